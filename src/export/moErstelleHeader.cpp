/*
 * Builds the header rows that stand over the data sheets, each row as one record of separated
 * fields. The names of BetrDat come from a table of stems and number ranges, and its labels are
 * then looked up for exactly these names in text resources; the rows of DiagDat are put together
 * group by group from the substance lists. Rows and data line up by position alone, so a field
 * added to one row shifts everything right of it.
 */
#include "export/moErstelleHeader.h"

#include <charconv>
#include <vector>

#include "base/moMain.h"
#include "base/codec.h"
#include "base/text.h"
#include "records/records.h"

namespace nv {
namespace {

// Appends each field to row, followed by fieldSep.
void appendFields(std::string& row, std::initializer_list<std::string_view> fields) {
    // The separator also follows the last field, so a further call continues the same row. The
    // text is copied, so the views need to last only for the call.
    for (std::string_view f : fields) {
        row += f;
        row += fieldSep;
    }
}

// The BetrDat field names in file order: a stem alone, or a stem numbered from first to last.
struct NameRun {
    const char* stem;
    int first;
    int last;  // 0: the stem alone
};

// The position in this table decides the column: written out, the runs give 192 names with memoB
// as the last, the number betrMemoField holds. A run may start at 0, so LebenSit from 0 to 5 makes
// six names.
constexpr NameRun betrNames[] = {
    {"KernID", 0, 0},    {"betrID", 0, 0},    {"BetrBeg", 0, 0},   {"BetrEnd", 0, 0},  {"Wieder", 0, 0},
    {"BetrGru", 0, 0},   {"Angeho", 0, 0},    {"Problem", 0, 0},   {"Nation", 0, 0},   {"Sprache", 0, 0},
    {"Migrant1", 0, 0},  {"Migrant2", 0, 0},  {"Vermitt", 0, 0},   {"Auflagen1", 0, 0}, {"Auflagen2", 0, 0},
    {"Kosten", 1, 9},    {"Substitut", 0, 0}, {"zuvor", 0, 0},     {"MasInt", 1, 17},  {"MasExt", 1, 17},
    {"Zuvor", 1, 18},    {"Kooper", 1, 26},   {"FamSta", 0, 0},    {"Partner", 0, 0},  {"LebenSit", 0, 5},
    {"Kinder1", 0, 0},   {"Kinder2", 0, 0},   {"Wohnung1", 0, 0},  {"Wohnung2", 0, 0}, {"Wohnung3", 0, 0},
    {"LebUntV", 1, 12},  {"LebUntN", 1, 12},  {"LebUnterV", 0, 0}, {"LebUnterN", 0, 0}, {"Schule", 0, 0},
    {"Ausbild", 0, 0},   {"Erwerb1", 0, 0},   {"Erwerb2", 0, 0},   {"Erwerb3", 0, 0},  {"Schulden", 0, 0},
    {"HDohne", 0, 5},    {"ICDPoly", 0, 0},   {"HIVInfekt", 0, 0}, {"HepatB", 0, 0},   {"HepatC", 0, 0},
    {"IVKonsum", 0, 3},  {"Kontakte", 0, 0},  {"ArtEnd1", 0, 0},   {"ArtEnd2", 0, 0},  {"ProblEnde", 0, 0},
    {"Weiter", 0, 0},    {"Vermitt", 1, 23},  {"memoB", 0, 0},
};

std::string betrNameRow() {
    std::string row;
    for (const auto& run : betrNames) {
        if (run.last == 0) {
            // The separator goes in front of each name but the first, so unlike appendFields this
            // leaves none at the end of the row.
            if (!row.empty()) row += fieldSep;
            row += run.stem;
            continue;
        }
        for (int n = run.first; n <= run.last; ++n) {
            if (!row.empty()) row += fieldSep;
            row += run.stem;
            row += std::to_string(n);
        }
    }
    return row;
}

// The eight labels of every substance group on DiagDat row 2 (UTF-8).
constexpr const char* groupLabels[8] = {
    "Überwiegende Konsumart letzte 30 Tage vor BetrBeg",
    "# KonsumTage 30 Tage vor BetrBeg",
    "# KonsumTage 30 Tage am BetrEnd",
    "ICD10-4+5",
    "Alter bei Störungsbeginn",
    "Riskanter Konsum",
    "Alter Erstkonsum",
    "Hauptdiagnose",
};

// Name endings of the eight fields of a group on DiagDat row 3; nullptr marks "VOID".
constexpr const char* endingsFull[8] = {"1", "2", "3", "4", "5", "6", "_alterErstkonsum", "_HD"};
constexpr const char* endingsPartial[8] = {nullptr, "2", "3", "4", "5", nullptr, "_alterErstkonsum", "_HD"};
constexpr const char* endingsEating[8] = {nullptr, nullptr, nullptr, "4", "5", nullptr, nullptr, "_HD"};

// g counts from 1: groups 1 to 20 have all eight fields, 21 to 28 lack the first and sixth, and 29
// has just the fourth, fifth and eighth.
const char* const* groupEndings(int g) {
    if (g <= 20) return endingsFull;
    if (g <= 28) return endingsPartial;
    return endingsEating;
}

constexpr const char* extraDiagnosisNames[12] = {"icdpsy1", "icdpsy2", "icdpsy3", "icdpsy4", "icdneu1", "icdneu2",
                                                 "icdneu3", "icdneu4", "icdand1", "icdand2", "icdand3", "icdand4"};

}  // namespace

Header buildKernHeader() {
    Header h;
    // The empty first field keeps the labels in step with the records, whose field 1 is
    // kernEmptyField; memoK thus stands at 11, as kernMemoField says.
    appendFields(h[2], {"", "kernID", "", "Nachname", "Vorname", "Strasse", "PLZ", "Ort", "Geschlecht",
                        "Geburtsdatum", "memoK"});
    appendFields(h[3], {"", "kernID", "betrao", "nachname", "vorname", "strasse", "plz", "ort", "geschlecht",
                        "gebdatum"});
    return h;
}

BetrLabels buildBetrLabels(std::string_view names) {
    const std::string countText = loadResText(6000);
    long count = 0;
    // count stays 0 when the text does not begin with a number; then no entry is loaded and every
    // name falls back to its lower-case form.
    std::from_chars(countText.data(), countText.data() + countText.size(), count);

    struct Entry {
        std::string key, label, subLabel;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(std::max(count, 0L)));
    for (long i = 1; i <= count; ++i) {
        const std::string entry = loadResText(6000 + i);
        entries.push_back({lowerCp1252(getField(entry, 1)), std::string(getField(entry, 2)),
                           std::string(getField(entry, 3))});
    }

    BetrLabels labels;
    const std::size_t n = countFields(names);
    for (std::size_t j = 1; j <= n; ++j) {
        const std::string name = lowerCp1252(getField(names, static_cast<long>(j)));
        const Entry* found = nullptr;
        for (const auto& e : entries)
            if (e.key == name) {
                found = &e;
                break;
            }
        labels.row1 += found ? std::string_view(found->label) : std::string_view(name);
        labels.row1 += fieldSep;
        if (found) labels.row2 += found->subLabel;
        labels.row2 += fieldSep;
    }
    return labels;
}

Header buildBetrHeader(std::string_view target) {
    Header h;
    h[3] = betrNameRow();
    if (lowerCp1252(target) == "excel") {
        // The labels are looked up from row 3, so it has to be filled before.
        BetrLabels labels = buildBetrLabels(h[3]);
        h[1] = std::move(labels.row1);
        h[2] = std::move(labels.row2);
    }
    return h;
}

Header buildDiagHeader() {
    Header h;
    const auto& substances = substanceList();
    const auto& codes = substanceCodes();

    appendFields(h[1], {"", ""});
    appendFields(h[2], {"KernID", "betrID"});
    appendFields(h[3], {"fallnr", "betrnr"});
    // Group g starts at column 3 + 8 * (g - 1), behind the two number columns: group 21 starts at
    // 163 and group 29 ends at 234. VOID fields keep their column, or the groups behind them would
    // shift.
    for (int g = 1; g <= 29; ++g) {
        const std::string prefix = "icd" + std::to_string(codes[static_cast<std::size_t>(g)]);
        const char* const* endings = groupEndings(g);
        for (int k = 0; k < 8; ++k) {
            appendFields(h[1], {substances[static_cast<std::size_t>(g)]});
            appendFields(h[2], {utf8ToCp1252(groupLabels[k])});
            appendFields(h[3], {endings[k] ? prefix + endings[k] : std::string("VOID")});
        }
    }
    // These follow at columns 235 to 246, as diagPsychicFirst and diagOtherLast expect; row 1 gets
    // no fields here.
    for (int i = 1; i <= 12; ++i) {
        appendFields(h[2], {"ZusatzDiagnose " + std::to_string(i)});
        appendFields(h[3], {extraDiagnosisNames[i - 1]});
    }
    return h;
}

}  // namespace nv
