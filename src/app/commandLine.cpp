#include "app/commandLine.h"

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#endif

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "base/failure.h"
#include "base/moMain.h"
#include "base/pathText.h"
#include "check/dataCheck.h"
#include "dataset/dataSetFiles.h"
#include "platform/console.h"
#include "platform/platformFiles.h"
#include "platform/stopRequest.h"
#include "export/exportDriver.h"
#include "gui/programContext.h"
#include "gui/uiSeam.h"
#include "handover/keyFile.h"
#include "jobs/jobMessage.h"
#include "jobs/runJob.h"
#include "merge/mergeEngine.h"

namespace nv {

namespace {

namespace fs = std::filesystem;

// A run stopped by a signal ends with 128 + the signal's number (stoppedExitStatus).
enum Exit { Success = 0, Refused = 1, OutputFailed = 1, WrongUsage = 2, Findings = 3 };

constexpr std::string_view program = "Norvakel_mergeTool";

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

// ------------------------------------------------------------------ options

// The commands that take options.
enum Command : unsigned { MergeCommand = 1, ExportCommand = 2, CheckCommand = 4, HandoverCommand = 8 };

// Every option of the command line, once: the parser takes its names from
// here and the help lists it from here.
struct Option {
    enum class Does { Help, Version, DataSetFile, Place, Open, Key };
    std::string_view shortName;  // "-h"; empty when the option has none
    std::string_view name;
    std::string_view valueName;  // empty for an option that takes no value
    // Lines separated by "\n"; empty for an option the help describes in its
    // text instead of the list.
    std::string_view help;
    unsigned commands;  // MergeCommand, ExportCommand, CheckCommand, HandoverCommand; 0 for an option that stands alone
    Does does;
    DataSetFile file = nullptr;  // the data-set file it names (Does::DataSetFile)
};

constexpr Option options[] = {
    {"", "--into", "ORDNER", "die zusammengeführte Datenmenge oder die Weitergabe in\ndiesen neuen Ordner schreiben",
     MergeCommand | HandoverCommand, Option::Does::Place},
    {"", "--zuordnung", "DATEI", "die Pseudonyme dieser früheren Zuordnung beibehalten", HandoverCommand,
     Option::Does::Key},
    {"", "--output", "DATEI.xlsx", "die Arbeitsmappe als diese neue Datei schreiben", ExportCommand,
     Option::Does::Place},
    {"", "--open", "", "die Arbeitsmappe danach im Tabellenprogramm öffnen", ExportCommand, Option::Does::Open},
    {"-h", "--help", "", "diese Hilfe zeigen", 0, Option::Does::Help},
    {"", "--version", "", "die Version zeigen", 0, Option::Does::Version},
    {"", "--betr", "DATEI", "", MergeCommand | ExportCommand | CheckCommand | HandoverCommand, Option::Does::DataSetFile, &DataSetFiles::betrDat},
    {"", "--diag", "DATEI", "", MergeCommand | ExportCommand | CheckCommand | HandoverCommand, Option::Does::DataSetFile, &DataSetFiles::diagDat},
    {"", "--kern", "DATEI", "", MergeCommand | ExportCommand | CheckCommand | HandoverCommand, Option::Does::DataSetFile, &DataSetFiles::kernDat},
};

// The option of that name that command takes; nullptr when it takes none.
const Option* optionFor(std::string_view name, unsigned command) {
    for (const Option& option : options)
        if ((option.commands & command) != 0 && option.name == name) return &option;
    return nullptr;
}

// The data-set file options, for messages about a data set named file by file.
std::vector<const Option*> dataSetFileOptions() {
    std::vector<const Option*> found;
    for (const Option& option : options)
        if (option.does == Option::Does::DataSetFile) found.push_back(&option);
    return found;
}

// The help's list of options: each option's names and value at the left, its
// help beside them from one column on. The options that stand alone keep room
// for a short name, so that their long names line up.
std::string optionList() {
    constexpr std::size_t helpColumn = 23;
    std::string list = "Optionen:\n";
    for (const Option& option : options) {
        if (option.help.empty()) continue;
        std::string names = "  ";
        if (!option.shortName.empty()) names += std::string(option.shortName) + ", ";
        else if (option.commands == 0) names += "    ";
        names += option.name;
        if (!option.valueName.empty()) names += " " + std::string(option.valueName);
        names.resize(std::max(helpColumn, names.size() + 2), ' ');
        std::string_view help = option.help;
        for (std::string indent = names;; indent = std::string(helpColumn, ' ')) {
            const std::size_t end = help.find('\n');
            list += indent + std::string(help.substr(0, end)) + "\n";
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
        }
    }
    return list;
}

std::string helpText() { return std::string(helpHead) + optionList() + "\n" + std::string(helpTail); }

// ------------------------------------------------------------------ arguments

struct Request {
    enum class Kind { Help, Version, Merge, Export, Check, Handover, KeyLookup } kind;
    std::vector<DataSetFiles> sets;
    std::optional<fs::path> place;  // --into or --output
    bool open = false;
    std::optional<fs::path> key = {};  // weitergabe --zuordnung, the file of zuordnung
    std::vector<std::int32_t> pseudonyms = {};  // those zuordnung looks up
    // Why a folder named as a data set cannot be taken as one; the command
    // refuses it before anything is read.
    std::optional<Failure> refusal = {};
};

struct UsageError {
    std::string text;
};

// A path named on the command line. Windows hands the arguments over as UTF-16,
// which arguments() turned into UTF-8; elsewhere they are the bytes as given.
fs::path argumentPath(const std::string& a) { return pathFromUtf8(a); }

class Parser {
public:
    explicit Parser(std::vector<std::string> args) : args_(std::move(args)) {}

    std::variant<Request, UsageError> parse() {
        // Help is asked for anywhere before "--"; the version only alone.
        for (const std::string& a : args_) {
            if (a == "--") break;
            for (const Option& option : options)
                if (option.does == Option::Does::Help && (a == option.name || a == option.shortName))
                    return Request{Request::Kind::Help, {}, {}, false};
        }
        const std::string& command = args_.front();
        for (const Option& option : options)
            if (option.does == Option::Does::Version && command == option.name)
                return Request{Request::Kind::Version, {}, {}, false};
        Request request{Request::Kind::Merge, {}, {}, false};
        if (command == "export") request.kind = Request::Kind::Export;
        else if (command == "check") request.kind = Request::Kind::Check;
        else if (command == "weitergabe") request.kind = Request::Kind::Handover;
        else if (command == "zuordnung") return parseKeyLookup();
        else if (command != "merge") return error(command.starts_with("-") ? "unbekannte Option „" + command + "“"
                                                                           : "unbekannter Befehl „" + command + "“");

        const bool merge = request.kind == Request::Kind::Merge;
        const bool check = request.kind == Request::Kind::Check;
        const bool handover = request.kind == Request::Kind::Handover;
        const unsigned commandBit = merge ? MergeCommand : check ? CheckCommand : handover ? HandoverCommand : ExportCommand;
        DataSetFiles single;  // the files of the data set being named file by file; empty while not given
        bool onlyOperands = false;
        for (std::size_t i = 1; i < args_.size(); ++i) {
            std::string name = args_[i], value;
            const bool isOption = !onlyOperands && name.size() > 1 && name.front() == '-';
            if (!isOption) {
                if (anyGiven(single)) return error(missingSingles(single));
                FolderDataSet found = dataSetFilesIn(argumentPath(name));
                if (!request.refusal) request.refusal = std::move(found.refusal);
                request.sets.push_back(found);
                continue;
            }
            if (name == "--") {
                onlyOperands = true;
                continue;
            }
            const std::size_t equals = name.find('=');
            const bool inlineValue = name.starts_with("--") && equals != std::string::npos;
            if (inlineValue) {
                value = name.substr(equals + 1);
                name.resize(equals);
            }
            const Option* option = optionFor(name, commandBit);
            // An option without a value is unknown with one.
            if (!option || (option->valueName.empty() && inlineValue))
                return error("unbekannte Option „" + name + "“ für " + args_.front());
            if (option->does == Option::Does::Open) {
                request.open = true;
                continue;
            }
            if (!inlineValue) {
                if (i + 1 >= args_.size()) return error("„" + name + "“ verlangt einen Wert");
                value = args_[++i];
            }
            if (value.empty()) return error("„" + name + "“ verlangt einen Wert");
            if (option->does == Option::Does::Key) {
                if (request.key) return error("„" + name + "“ ist zweimal angegeben");
                request.key = argumentPath(value);
                continue;
            }
            if (option->does == Option::Does::Place) {
                if (request.place) return error("„" + name + "“ ist zweimal angegeben");
                request.place = argumentPath(value);
                continue;
            }
            fs::path& slot = single.*option->file;
            if (!slot.empty()) return error("„" + name + "“ ist für eine Datenmenge zweimal angegeben");
            slot = argumentPath(value);
            if (!anyMissing(single)) {
                request.sets.push_back(single);
                single = {};
            }
        }
        if (anyGiven(single)) return error(missingSingles(single));
        if (check && request.sets.empty()) return error("check verlangt mindestens eine Datenmenge");
        if (handover) {
            if (request.sets.empty()) return error("weitergabe verlangt mindestens eine Datenmenge");
            return request;
        }
        if (!merge && !check && request.sets.size() != 1) return error("export bildet genau eine Datenmenge ab");
        if (!merge && request.place && !namesAWorkbook(*request.place))
            return error("„--output“ verlangt einen Dateinamen mit der Endung .xlsx, nicht „" +
                         displayPath(request.place->filename()) + "“");
        return request;
    }

private:
    // zuordnung DATEI PSEUDONYM...: no options, every pseudonym a number.
    std::variant<Request, UsageError> parseKeyLookup() {
        Request request{Request::Kind::KeyLookup, {}, {}, false};
        if (args_.size() < 3) return error("zuordnung verlangt eine Zuordnung und mindestens ein Pseudonym");
        request.key = argumentPath(args_[1]);
        for (std::size_t i = 2; i < args_.size(); ++i) {
            const std::string& text = args_[i];
            std::int32_t value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec != std::errc() || end != text.data() + text.size() || value < 1)
                return error("„" + text + "“ ist kein Pseudonym; ein Pseudonym ist eine positive ganze Zahl");
            request.pseudonyms.push_back(value);
        }
        return request;
    }
    // Whether a file name ends in ".xlsx", in any letter case, after a name of its own.
    static bool namesAWorkbook(const fs::path& p) {
        const std::u8string name = p.filename().u8string();
        if (name.size() <= 5) return false;
        std::string ending(name.end() - 5, name.end());
        for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return ending == ".xlsx";
    }
    static bool anyGiven(const DataSetFiles& single) {
        for (const Option* option : dataSetFileOptions())
            if (!(single.*option->file).empty()) return true;
        return false;
    }
    static bool anyMissing(const DataSetFiles& single) {
        for (const Option* option : dataSetFileOptions())
            if ((single.*option->file).empty()) return true;
        return false;
    }
    static std::string missingSingles(const DataSetFiles& single) {
        std::string missing;
        for (const Option* option : dataSetFileOptions())
            if ((single.*option->file).empty()) missing += (missing.empty() ? "" : " und ") + std::string(option->name);
        return "zur Datenmenge aus einzelnen Dateien fehlt " + missing;
    }
    static UsageError error(std::string text) { return {std::move(text)}; }

    std::vector<std::string> args_;
};

// ------------------------------------------------------------------ output

// What the command line prints goes out at once. The first failure to write
// standard output is kept: the run then ends with exit status 1, although its
// result, when it has one, is already in place.
int outputError = 0;

void put(std::FILE* stream, std::string_view bytes) {
    if (writeText(stream, bytes)) return;
    if (stream == stdout && outputError == 0) outputError = errno != 0 ? errno : EIO;
}

// Control characters, which a message may quote from a data-set file and a
// path may hold, are printed as "�" (printableText): sent to a terminal as they
// are, they could steer it, and a line end would split a line in two.

// Prints a text of the windows, whose lines are separated by CR, one line a
// line; TABs stay, they line up the merge's counts.
void printLines(std::FILE* stream, const std::string& text) {
    std::string lines = printableText(text, "\t\r");
    std::replace(lines.begin(), lines.end(), '\r', '\n');
    put(stream, lines + '\n');
}


// Prints a path on a line of its own, every control character in it, and every
// byte of its name that is not UTF-8, as "�".
void printPath(std::FILE* stream, const fs::path& p) {
    const std::u8string u8 = p.u8string();
    put(stream, printableText(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size())) + '\n');
}

// Prints a line of the program's own.
void printLine(std::FILE* stream, std::string_view text) { put(stream, std::string(text) + '\n'); }

// The exit status once everything is printed: a failure to write standard
// output or standard error turns success into 1. Standard error tells why,
// unless the reader of standard output has gone (a closed pipe is no news to
// anyone reading).
int afterOutput(int status) {
    if (status != Success && status != Findings) return status;
    if (outputError == 0 && std::ferror(stdout)) outputError = EIO;
    if (outputError != 0) {
        if (outputError != EPIPE)
            printLines(stderr, "Die Ausgabe kann nicht geschrieben werden: " + describeErrno(outputError));
        return OutputFailed;
    }
    return std::ferror(stderr) ? OutputFailed : status;
}

// A refusal ends with 1; a run that a signal stopped with 128 + its number.
int exitStatusOf(const Failure& failure) {
    return failure.kind == Failure::Kind::Interrupted ? stoppedExitStatus() : int{Refused};
}

// The progress of a merge or an export as one line on standard error, redrawn
// in place; silent unless standard error is a terminal.
class TerminalProgress final : public mergeProgress, public ExportProgress {
public:
    explicit TerminalProgress(int steps) : on_(isTerminal(stderr)), steps_(steps) {}
    ~TerminalProgress() override { clear(); }

    // Takes the line away, before a message or at the end.
    void clear() {
        if (on_ && drawn_) clearTerminalLine(stderr);
        drawn_ = false;
    }

    // The merge: one step a data set.
    void showStatus(const std::string&) override {}
    void startProgress(int n) override { steps_ = n; }
    void markDataSet(int i) override { draw("Datenmenge " + std::to_string(i) + " von " + std::to_string(steps_), true); }
    void setProgress(int) override {}

    // The export: its steps, and the rows of the evaluation sheet.
    void showProgress(std::string_view status, bool reset) override {
        step_ = reset ? 1 : step_ + 1;
        if (!status.empty()) status_ = status;
        detail_.clear();
        share_ = 0;
        draw(stepText(), true);
    }
    void showStatus(std::string_view status) override {
        detail_ = status;
        draw(stepText(), false);
    }
    // Within a long step the line tells how much of it is done.
    void showShare(double share) override {
        share_ = share;
        draw(stepText(), share >= 1);
    }
    void presentWorkbook(const fs::path&) override {}

private:
    std::string stepText() const {
        std::string text = "Schritt " + std::to_string(step_) + " von " + std::to_string(steps_) + ": " + status_;
        if (!detail_.empty()) text += ", " + detail_;
        if (share_ > 0) text += " (" + std::to_string(static_cast<int>(share_ * 100)) + " %)";
        return text;
    }
    // Row counts change faster than anyone can read: they are drawn a few times a second.
    void draw(const std::string& text, bool always) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        if (!always && drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
        lastDrawn_ = now;
        drawn_ = true;
        clearTerminalLine(stderr);
        put(stderr, text);
    }

    bool on_;
    int steps_;
    int step_ = 0;
    std::string status_;
    std::string detail_;  // the row or part being worked on
    double share_ = 0;    // of the current step
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDrawn_;
};

fs::path absolutePath(const fs::path& p) {
    std::error_code ec;
    const fs::path a = fs::absolute(p, ec);
    return ec ? p : a.lexically_normal();
}

// ------------------------------------------------------------------ merge

// Says on standard error, before the run, why the results go where they go.
void printNotice(const std::string& text) { printLines(stderr, text); }

int runMerge(const Request& request) {
    if (request.refusal) {
        MergeOutcome refused;
        refused.failure = request.refusal;
        printLines(stderr, mergeMessage(refused).text);
        return Refused;
    }
    MergeJob job{request.sets, std::nullopt};
    if (request.place) job.into = absolutePath(*request.place);
    TerminalProgress progress(static_cast<int>(request.sets.size()));
    const MergeJobOutcome outcome = runMergeJob(job, runContext(), progress, printNotice);
    progress.clear();
    if (outcome.failure) {
        printLines(stderr, mergeMessage(outcome).text);
        return exitStatusOf(*outcome.failure);
    }
    printPath(stdout, absolutePath(outcome.result.betrDat.parent_path()));
    printLine(stdout, "#Klienten:\t" + std::to_string(outcome.clients) + "\n#Betreuungen:\t" +
                          std::to_string(outcome.episodes));
    if (const auto more = sourceCheckMessage(outcome.sources, request.sets)) printLines(stderr, more->text);
    return Success;
}

// ------------------------------------------------------------------ handover

int runHandover(const Request& request) {
    if (request.refusal) {
        HandoverOutcome refused;
        refused.failure = request.refusal;
        printLines(stderr, handoverMessage(refused).text);
        return Refused;
    }
    HandoverJob job{request.sets, std::nullopt, std::nullopt};
    if (request.place) job.into = absolutePath(*request.place);
    if (request.key) job.key = absolutePath(*request.key);
    TerminalProgress progress(static_cast<int>(request.sets.size()));
    const HandoverJobOutcome outcome = runHandoverJob(job, runContext(), progress, printNotice);
    progress.clear();
    if (outcome.failure) {
        printLines(stderr, handoverMessage(outcome).text);
        return exitStatusOf(*outcome.failure);
    }
    printPath(stdout, absolutePath(outcome.result.betrDat.parent_path()));
    printLine(stdout, "#Klienten:\t" + std::to_string(outcome.clients) + "\n#Betreuungen:\t" +
                          std::to_string(outcome.episodes));
    put(stdout, "Zuordnung:\t");
    printPath(stdout, absolutePath(outcome.keyFile));
    printLines(stderr, "Die Zuordnung führt zu den Klienten zurück: sie bleibt in der Beratungsstelle und wird nie mit "
                       "der Weitergabe verschickt.");
    if (const auto more = sourceCheckMessage(outcome.sources, request.sets)) printLines(stderr, more->text);
    return Success;
}

// ------------------------------------------------------------------ export

int runExport(const Request& request) {
    if (request.refusal) {
        printLines(stderr, exportFailureMessage(*request.refusal).text);
        return Refused;
    }
    ExportJob job{request.sets.front(), std::nullopt};
    if (request.place) job.output = absolutePath(*request.place);
    TerminalProgress progress(exportProgressSteps);
    const ExportOutcome outcome = runExportJob(job, runContext(), progress, printNotice);
    progress.clear();
    if (outcome.failure) {
        printLines(stderr, exportFailureMessage(*outcome.failure).text);
        return exitStatusOf(*outcome.failure);
    }
    const fs::path workbook = absolutePath(outcome.workbookFile);
    printPath(stdout, workbook);
    if (outcome.findings > 0) printLines(stderr, exportFindingsMessage(outcome.findings).text);
    if (request.open && !openWithDesktop(toQString(workbook)))
        printLines(stderr, workbookNotOpenedMessage(workbook).text);
    return Success;
}

// ------------------------------------------------------------------ check

// A text for a line of the check's output (UTF-8): control characters, which
// would steer a terminal or split the line into fields or lines, written as
// \t, \n, \r, \xHH, or \u00HH for those of U+0080 to U+009F.
std::string escaped(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (b == '\t') out += "\\t";
        else if (b == '\n') out += "\\n";
        else if (b == '\r') out += "\\r";
        else if (b < 0x20 || b == 0x7F) out += {'\\', 'x', hex[b >> 4], hex[b & 15]};
        else if (b == 0xC2 && next >= 0x80 && next < 0xA0) {
            out += {'\\', 'u', '0', '0', hex[next >> 4], hex[next & 15]};
            ++i;
        } else out += text[i];
    }
    return out;
}

// The data set as the check's counts name it: its folder, or its three files
// when they lie in different folders.
std::string dataSetName(const DataSetFiles& set) {
    const fs::path folder = set.kernDat.parent_path();
    if (set.betrDat.parent_path() == folder && set.diagDat.parent_path() == folder) return displayPath(folder);
    return displayPath(set.kernDat) + ", " + displayPath(set.betrDat) + ", " + displayPath(set.diagDat);
}

std::string idOrNone(const std::optional<std::int32_t>& id) { return id ? std::to_string(*id) : "–"; }

// Each data set in turn: its findings, one a line, then its counts. A data
// set that cannot be read ends the check; what was printed before stays. The
// sets are checked side by side, and printed in their order.
int runCheck(const Request& request) {
    // A folder that holds two spellings of a file, or a data set that names
    // one file in two roles, is refused before any data set is checked.
    std::optional<Failure> refusal = request.refusal;
    for (std::size_t i = 0; i < request.sets.size() && !refusal; ++i) refusal = sameFileInTwoRoles(request.sets[i]);
    if (refusal) {
        printLines(stderr, checkFailureMessage(*refusal).text);
        return Refused;
    }
    bool found = false;
    std::optional<int> refused;
    checkDataSets(request.sets, [&](std::size_t i, CheckOutcome&& outcome) {
        if (outcome.failure) {
            printLines(stderr, checkFailureMessage(*outcome.failure).text);
            refused = exitStatusOf(*outcome.failure);
            return false;
        }
        std::string text;
        for (const Finding& f : outcome.findings)
            text += escaped(displayPath(fileOf(outcome.files, f.file))) + '\t' + std::to_string(f.line) + '\t' +
                    escaped(cp1252ToUtf8(f.client)) + '\t' + escaped(cp1252ToUtf8(f.episode)) + '\t' +
                    escaped(f.text) + '\n';
        const DataSetCounts& c = outcome.counts;
        text += "Datenmenge " + std::to_string(i + 1) + ": " + escaped(dataSetName(outcome.files)) +
                "\n#Klienten:\t" + std::to_string(c.clients) + "\n#Betreuungen:\t" + std::to_string(c.episodes) +
                "\n#Diagnosen:\t" + std::to_string(c.diagnoses) + "\nkleinste Klientennummer:\t" +
                idOrNone(c.smallestId) + "\ngrößte Klientennummer:\t" + idOrNone(c.largestId) + "\n#Hinweise:\t" +
                std::to_string(outcome.findings.size()) + "\n";
        put(stdout, text);
        found = found || !outcome.findings.empty();
        return true;
    });
    if (refused) return *refused;
    return found ? Findings : Success;
}

// ------------------------------------------------------------------ key lookup

// Each pseudonym on a line of its own: what it stands for, or "unbekannt".
int runKeyLookup(const Request& request) {
    KeyTable key;
    if (auto failure = readKeyFile(*request.key, key)) {
        printLines(stderr, failure->message());
        return Refused;
    }
    std::unordered_map<std::int32_t, const KeyEntry*> byPseudonym;
    for (const KeyEntry& entry : key.entries) byPseudonym.emplace(entry.pseudonym, &entry);
    bool unknown = false;
    std::string text;
    for (const std::int32_t pseudonym : request.pseudonyms) {
        text += std::to_string(pseudonym) + '\t';
        const auto found = byPseudonym.find(pseudonym);
        if (found == byPseudonym.end()) {
            text += "unbekannt\n";
            unknown = true;
            continue;
        }
        const KeyEntry& entry = *found->second;
        text += std::string(entry.episode ? "Betreuung" : "Klient") + '\t' + escaped(key.folders[entry.folder]) + '\t' +
                std::to_string(entry.client) + (entry.episode ? '\t' + escaped(entry.episodeId) : "") + '\n';
    }
    put(stdout, text);
    return unknown ? Findings : Success;
}

}  // namespace

bool displayAvailable() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    const auto given = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (given("DISPLAY") || given("WAYLAND_DISPLAY")) return true;
    // Qt's platforms that draw without a display: into memory, onto the
    // framebuffer, or for a VNC client. The variable may list several
    // platforms, separated by ";", each with options after ":".
    const char* platforms = std::getenv("QT_QPA_PLATFORM");
    if (platforms == nullptr) return false;
    static constexpr std::string_view withoutDisplay[] = {"offscreen", "minimal", "minimalegl", "eglfs",
                                                          "linuxfb",   "vnc",     "vkkhrdisplay"};
    std::string_view list = platforms;
    while (!list.empty()) {
        const std::string_view entry = list.substr(0, list.find(';'));
        list.remove_prefix(std::min(list.size(), entry.size() + 1));
        const std::string_view name = entry.substr(0, entry.find(':'));
        for (const std::string_view known : withoutDisplay)
            if (name == known) return true;
    }
    return false;
#endif
}

int refuseWithoutDisplay() {
    put(stderr, std::string(program) + ": Kein Bildschirm gefunden; ohne Bildschirm arbeitet das Programm nur mit "
                                       "einem Befehl, siehe „" + std::string(program) + " --help“.\n");
    return WrongUsage;
}

namespace {

int runCommand(int argc, char* argv[]) {
    // No display is needed: the command line never shows a window.
    QCoreApplication app(argc, argv);
    // Numbers in written files must not follow the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    initSharedState();

    // The arguments after the program's name. On Windows argv is in the
    // system's 8-bit code page, which cannot hold every file name.
#ifdef _WIN32
    std::vector<std::string> args;
    for (const QString& a : QCoreApplication::arguments().mid(1)) args.push_back(a.toStdString());
    // The console shows what the program prints as UTF-8.
    SetConsoleOutputCP(CP_UTF8);
#else
    std::vector<std::string> args(argv + 1, argv + argc);
#endif
    auto parsed = Parser(std::move(args)).parse();
    if (const auto* wrong = std::get_if<UsageError>(&parsed)) {
        // The text may quote an argument: printed as a message, its control characters show as "�".
        printLines(stderr, std::string(program) + ": " + wrong->text + "\r„" + std::string(program) +
                               " --help“ zeigt, wie das Programm aufgerufen wird.");
        return WrongUsage;
    }
    const Request& request = std::get<Request>(parsed);
    // The engines hand back what memory or threads ran short for as a
    // failure; should it happen around them, a fixed line says so, without
    // asking for memory.
    try {
        switch (request.kind) {
        case Request::Kind::Help: put(stdout, helpText()); return Success;
        case Request::Kind::Version: printLine(stdout, appTitle()); return Success;
        case Request::Kind::Merge: return runMerge(request);
        case Request::Kind::Export: return runExport(request);
        case Request::Kind::Check: return runCheck(request);
        case Request::Kind::Handover: return runHandover(request);
        case Request::Kind::KeyLookup: return runKeyLookup(request);
        }
    } catch (const std::bad_alloc&) {
        std::fputs("Der Arbeitsspeicher reicht nicht aus.\n", stderr);
        return Refused;
    } catch (const std::system_error&) {
        std::fputs(noThreadsReason, stderr);
        std::fputs("\n", stderr);
        return Refused;
    }
    return WrongUsage;
}

}  // namespace

int runCommandLine(int argc, char* argv[]) { return afterOutput(runCommand(argc, argv)); }

}  // namespace nv
