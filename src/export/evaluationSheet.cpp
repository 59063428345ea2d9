#include "export/evaluationSheet.h"

#include "base/moMain.h"
#include "base/codec.h"
#include "dataset/recordReader.h"
#include "export/moErstelleHeader.h"
#include "records/records.h"

namespace nv {

namespace {

constexpr int groupCount = 29;

// Titles of row 1 that the program writes itself (UTF-8, converted once).
constexpr const char* diagnosisTitles[8] = {"ICDxxx1", "ICDxxx2", "ICDxxx3", "ICDxxx4",
                                            "ICDxxx5", "ICDxxx6", "v_AlterErstkonsum", "v_Hauptdiagnose"};
constexpr const char* clientTitles[7] = {"v_Nachname", "v_Vorname",      "v_Strasse",     "v_PLZ",
                                         "v_Ort",      "v_Geschlecht", "v_Geburtsdatum"};
constexpr const char* groupComments[6] = {
    "Überwiegende Konsumart letzte 30 Tage vor BetrBeg", "# KonsumTage 30 Tage vor BetrBeg",
    "# KonsumTage 30 Tage am BetrEnd",                   "ICD10 4. und 5. Stelle",
    "Alter bei Störungsbeginn",                          "Riskanter Konsum"};

// Columns of the sheet: 1 and 2 the episode's keys, then the client's data,
// the main diagnosis and the care record from its field 3 on.
constexpr int firstClientColumn = 3;     // kernDat fields 4 to 10 (clientTitles)
constexpr int firstClientField = 4;
constexpr int firstDiagnosisColumn = 10;  // the main diagnosis (diagnosisTitles)
constexpr int firstCareColumn = 18;       // the care record's field 3 ends up here
constexpr int firstCareField = 3;
// The care record's memo, removed at the end.
constexpr int memoColumn = firstCareColumn + betrMemoField - firstCareField;

std::optional<Failure> diagnosisPass(Worksheet& sheet, const std::filesystem::path& diagDat) {
    RecordReader reader(diagDat);
    std::string record;
    int row = 1;
    while (reader.next(record)) {
        ++row;
        sheet.setCell(row, 1, getField(record, 1));
        sheet.setCell(row, 2, getField(record, 2));
        if (const auto md = findMainDiagnosis(record))
            for (int k = 1; k <= 8; ++k) sheet.setCell(row, firstDiagnosisColumn + k - 1, (*md)[static_cast<std::size_t>(k)]);
    }
    return reader.failure();
}

std::optional<Failure> clientPass(Worksheet& sheet, const std::filesystem::path& kernDat) {
    RecordIndex clients;
    if (auto failure = RecordIndex::build(kernDat, false, clients)) return failure;
    for (int row = 2; !sheet.cell(row, 1).empty(); ++row) {
        const std::string& rec = clients.find(sheet.cell(row, 1));
        if (rec.empty()) continue;
        for (int k = 0; k < 7; ++k) sheet.setCell(row, firstClientColumn + k, getField(rec, firstClientField + k));
    }
    return std::nullopt;
}

// Writes each episode's care record into one cell, then splits them all at once.
std::optional<Failure> carePass(Worksheet& sheet, const std::filesystem::path& betrDat, ExportProgress& progress) {
    RecordIndex episodes;
    if (auto failure = RecordIndex::build(betrDat, true, episodes)) return failure;
    int last = 1;
    for (int row = 2; !sheet.cell(row, 1).empty(); ++row) {
        last = row;
        const std::string& rec = episodes.find(sheet.cell(row, 1), sheet.cell(row, 2));
        progress.showStatus("schreibe DS #" + std::to_string(row - 1));
        if (!rec.empty()) sheet.setCell(row, firstCareColumn, rec);
    }
    if (last >= 2) {
        sheet.textToColumns(2, last, firstCareColumn, fieldSep);
        // Fields 1 and 2 (client and episode id) stand in columns 1 and 2
        // already: they go, so that field 3 lands on firstCareColumn.
        sheet.deleteCellsShiftLeft(2, last, firstCareColumn, firstCareColumn + firstCareField - 2);
    }
    return std::nullopt;
}

}  // namespace

std::optional<MainDiagnosis> findMainDiagnosis(std::string_view record) {
    for (int g = 1; g <= groupCount; ++g) {
        const int flag = 8 * g + 2;
        if (getField(record, flag) != "1") continue;
        MainDiagnosis md;
        for (int k = 1; k <= 7; ++k) md[static_cast<std::size_t>(k)] = getField(record, flag - 8 + k);
        md[8] = substanceList()[static_cast<std::size_t>(g)];
        return md;
    }
    return std::nullopt;
}

std::string RecordIndex::key(std::string_view clientId, std::string_view episodeId) const {
    std::string k(clientId);
    if (withEpisode_) {
        // A field never holds the separator, so it keeps the two parts apart.
        k += fieldSep;
        k += episodeId;
    }
    return k;
}

std::optional<Failure> RecordIndex::build(const std::filesystem::path& path, bool withEpisode, RecordIndex& index) {
    index.withEpisode_ = withEpisode;
    index.records_.clear();
    RecordReader reader(path);
    std::string record;
    while (reader.next(record)) {
        std::string k = withEpisode ? index.key(getField(record, 1), getField(record, 2))
                                    : std::string(getField(record, 2));
        index.records_.try_emplace(std::move(k), record);  // the first record of a key wins
    }
    return reader.failure();
}

const std::string& RecordIndex::find(std::string_view clientId, std::string_view episodeId) const {
    static const std::string none;
    const auto it = records_.find(key(clientId, episodeId));
    return it == records_.end() ? none : it->second;
}

std::optional<Failure> buildEvaluationSheet(Workbook& workbook, const std::filesystem::path& kernDat,
                                            const std::filesystem::path& betrDat,
                                            const std::filesystem::path& diagDat, std::string_view betrNames,
                                            ExportProgress& progress) {
    Worksheet& sheet = workbook.addSheet();
    sheet.setName("Auswertung");
    sheet.setCell(1, 1, "fallnr");
    sheet.setCell(1, 2, "betrnr");

    progress.showProgress("suche Hauptdiagnose-Daten", false);
    for (int k = 0; k < 8; ++k) sheet.setCell(1, firstDiagnosisColumn + k, diagnosisTitles[k]);
    for (int k = 0; k < 6; ++k) sheet.addHiddenComment(1, firstDiagnosisColumn + k, utf8ToCp1252(groupComments[k]));
    if (auto failure = diagnosisPass(sheet, diagDat)) return failure;

    progress.showProgress("suche Kern-Daten", false);
    for (int k = 0; k < 7; ++k) sheet.setCell(1, firstClientColumn + k, clientTitles[k]);
    if (auto failure = clientPass(sheet, kernDat)) return failure;

    progress.showProgress("suche Betreuungsdaten", false);
    const auto n = static_cast<int>(countFields(betrNames));
    for (int j = firstCareField; j <= n; ++j) sheet.setCell(1, firstCareColumn + j - firstCareField, getField(betrNames, j));
    if (auto failure = carePass(sheet, betrDat, progress)) return failure;

    sheet.deleteColumn(memoColumn);
    sheet.setRowBold(1);
    return std::nullopt;
}

}  // namespace nv
