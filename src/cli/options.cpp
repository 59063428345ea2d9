/*
 * Builds the help text and answers lookups in the shared table of options. The option list is
 * generated from that table and set between two fixed texts, so a new option with a help text
 * appears in the list by itself, while the usage lines and explanations around it have to be
 * edited by hand.
 */
#include "cli/options.h"

#include <algorithm>

namespace nv::cli {

namespace {

// The help before its list of options.
constexpr std::string_view helpHead =
    R"(Aufruf: Norvakel_mergeTool
       Norvakel_mergeTool merge DATENMENGE DATENMENGE... [--into ORDNER]
       Norvakel_mergeTool export DATENMENGE [--output DATEI.xlsx] [--open]
       Norvakel_mergeTool check DATENMENGE...
       Norvakel_mergeTool weitergabe DATENMENGE... [--into ORDNER]
                          [--zuordnung DATEI]
       Norvakel_mergeTool zuordnung DATEI PSEUDONYM...

Ohne Argumente öffnet das Programm sein Hauptmenü. Mit einem Befehl arbeitet
es ohne Fenster und ohne Bildschirm:

  merge    führt zwei oder mehr Datenmengen in einer neuen Datenmenge
           zusammen; gibt ihren Ordner und die Zahl der Klienten und
           Betreuungen aus.
  export   bildet eine Datenmenge in einer neuen Arbeitsmappe (.xlsx) ab
           und gibt deren Pfad aus.
  check    prüft Datenmengen auf doppelte Nummern, Klientennummern, die
           keine schlicht geschriebenen ganzen Zahlen sind, Zeilen mit einer
           anderen Zahl von Feldern, fehlende Klienten, Betreuungen und
           Diagnosen, Daten, die keine sind oder nicht zusammenpassen, und
           die Markierung der Hauptdiagnose; gibt jeden
           Hinweis in einer Zeile aus (Datei, Zeile, Klient, Betreuung,
           Hinweis; durch Tabulatoren getrennt, Steuerzeichen als \t, \n,
           \r, \xHH oder \u00HH) und danach die Zahlen jeder Datenmenge.
  weitergabe
           führt eine oder mehr Datenmengen wie merge zusammen, ohne
           Namen, Anschriften und Freitexte: von der Postleitzahl bleiben
           zwei Ziffern, vom Geburtsdatum das Jahr (als 01.07.); Klienten-
           und Betreuungsnummern werden Pseudonyme. Die Zuordnung der
           Pseudonyme kommt als zuordnung-<Datum>_<n>.txt in den Ordner der
           Ergebnisse, nie in die Weitergabe; mit --zuordnung behalten die
           Klienten und Betreuungen einer früheren Zuordnung ihre
           Pseudonyme. Gibt den Ordner, die Zahlen und die Zuordnung aus.
  zuordnung
           gibt zu jedem PSEUDONYM aus der Zuordnung DATEI die Datenmenge
           und die ursprünglichen Nummern aus (Pseudonym, Klient oder
           Betreuung, Ordner, Klientennummer, Betreuungsnummer; durch
           Tabulatoren getrennt), für ein unbekanntes „unbekannt“.

Eine DATENMENGE ist ein Ordner mit kernDat.txt, betrDat.txt und diagDat.txt
oder drei einzeln genannte Dateien: --kern DATEI --betr DATEI --diag DATEI.

)";

// The help after its list of options.
constexpr std::string_view helpTail =
    R"(Ohne --into und --output kommen die Ergebnisse neben das Programm, wenn der
Benutzer in dessen Ordner schreiben darf und andere Benutzer dort nichts
umbenennen oder löschen dürfen; sonst, und bei einem installierten Programm
immer, in den Ordner Norvakel_mergeTool im Dokumente-Ordner des Benutzers.
Auch --into und --output müssen in einem solchen Ordner liegen. Vorhandene
Dateien und Ordner werden nie überschrieben; neue sind nur für den Benutzer
lesbar.

Rückgabewert: 0 bei Erfolg; 1, wenn eine Eingabe abgelehnt wurde (dann wurde
nichts verändert) oder die Ausgabe nicht geschrieben werden konnte (ein
Ergebnis ist dann schon abgelegt); 2 bei einem falschen Aufruf und wenn das
Programm ohne Argumente keinen Bildschirm findet; 3, wenn check Hinweise
gefunden hat (ohne Hinweise 0) und wenn zuordnung ein Pseudonym nicht
kennt; 128 + die Nummer des Signals, wenn ein
Signal das Programm beendet hat (130 bei SIGINT, Strg+C; 143 bei SIGTERM;
129 bei SIGHUP): eine laufende Arbeit hält dann an und hinterlässt nichts.

Läuft die Arbeit an einem Terminal, zeigt eine Zeile auf der
Standardfehlerausgabe ihren Fortschritt.
)";

// The help's list of options: each option's names and value at the left, its
// help beside them from one column on. The options that stand alone keep room
// for a short name, so that their long names line up.
std::string optionList() {
    constexpr std::size_t helpColumn = 23;
    std::string list = "Optionen:\n";
    for (const Option& option : options) {
        // An option without help text stays out of the list, though the lookups below can still
        // find it.
        if (option.help.empty()) continue;
        std::string names = "  ";
        // A short name of two characters and its ", " take four columns, as many as the blanks the
        // other branch adds.
        if (!option.shortName.empty()) names.append(option.shortName).append(", ");
        else if (option.commands == 0) names += "    ";
        names += option.name;
        if (!option.valueName.empty()) names.append(" ").append(option.valueName);
        // At least two blanks part the names from the help. Names of 12 characters are padded to
        // 23; names of 22 grow to 24, so their first help line starts one column late while the
        // following ones start at 23. Lengths are counted in bytes, so a non-ASCII value name
        // would shift the column.
        names.resize(std::max(helpColumn, names.size() + 2), ' ');
        std::string_view help = option.help;
        // The first help line follows the names, and each further one is indented by blanks alone.
        // For "a\nb" the first pass writes "a" and drops two characters, the second finds no line
        // end, writes "b" and stops.
        for (std::string indent = names;; indent = std::string(helpColumn, ' ')) {
            const std::size_t end = help.find('\n');
            list.append(indent).append(help.substr(0, end)).append("\n");
            // The test comes after the append, because the last line has no line end of its own
            // and substr with npos takes all that is left. A help text ending in a line end would
            // add a line of blanks.
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
        }
    }
    return list;
}

}  // namespace

// The option of that name that command takes; nullptr when it takes none.
const Option* optionFor(std::string_view name, unsigned command) {
    // commands is a set of bits, one option serving several commands. An option with no bit set
    // never matches here, whatever command is, and short names are not compared. If two entries
    // fit, the first in the table wins.
    for (const Option& option : options)
        if ((option.commands & command) != 0 && option.name == name) return &option;
    return nullptr;
}

// The data-set file options, for messages about a data set named file by file.
std::vector<const Option*> dataSetFileOptions() {
    // The pointers lead into the table itself and keep its order.
    std::vector<const Option*> found;
    for (const Option& option : options)
        if (option.does == Option::Does::DataSetFile) found.push_back(&option);
    return found;
}

// The list already ends with a line end, so the added one makes a blank line before the tail. The
// views are turned into strings because + does not join a string and a view.
std::string helpText() { return std::string(helpHead) + optionList() + "\n" + std::string(helpTail); }

}  // namespace nv::cli
