#include "export/evaluationSheet.h"

#include <algorithm>
#include <vector>

#include "base/moMain.h"
#include "base/codec.h"
#include "dataset/recordReader.h"
#include "platform/stopRequest.h"
#include "export/moErstelleHeader.h"
#include "records/records.h"
#include "spreadsheet/memoryWorkbook.h"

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
// Field n of a split record (1 = first); the empty text beyond its last field.
std::string_view fieldOf(const std::vector<std::string_view>& fields, int n) {
    return n >= 1 && static_cast<std::size_t>(n) <= fields.size() ? fields[static_cast<std::size_t>(n) - 1]
                                                                     : std::string_view{};
}

// The most fields a care record may have so that its last field, placed from
// firstCareColumn on with fields 1 and 2 and the memo column taken out, still
// fits into the sheet.
constexpr std::size_t mostCareFields = sheetColumns - (firstCareColumn - 3) + 1;

// Columns 1 and 2 take the episode's keys, columns 10 to 17 its main diagnosis.
std::optional<Failure> diagnosisPass(Worksheet& sheet, const std::filesystem::path& diagDat) {
    RecordReader reader(diagDat);
    std::string_view record;
    std::vector<std::string_view> fields;
    std::array<std::string_view, firstDiagnosisColumn + 7> cells{};
    int row = 1;
    while (reader.next(record)) {
        ++row;
        splitFields(record, fields);
        cells.fill({});
        cells[0] = fieldOf(fields, 1);
        cells[1] = fieldOf(fields, 2);
        const auto md = findMainDiagnosis(fields);
        if (md)
            for (int k = 1; k <= 8; ++k) cells[firstDiagnosisColumn + k - 2] = (*md)[static_cast<std::size_t>(k)];
        sheet.setCells(row, 1, cells, ColumnType::General);
    }
    return reader.failure();
}

std::optional<Failure> clientPass(Worksheet& sheet, const std::filesystem::path& kernDat) {
    RecordIndex clients;
    if (auto failure = RecordIndex::build(kernDat, false, clients)) return failure;
    std::vector<std::string_view> fields;
    std::array<std::string_view, 7> cells{};
    for (int row = 2; !sheet.cell(row, 1).empty(); ++row) {
        if (auto stopped = stopFailure()) return stopped;
        const std::string& rec = clients.find(sheet.cell(row, 1));
        if (rec.empty()) continue;
        splitFields(rec, fields);
        for (int k = 0; k < 7; ++k) cells[static_cast<std::size_t>(k)] = fieldOf(fields, firstClientField + k);
        sheet.setCells(row, firstClientColumn, cells, ColumnType::General);
    }
    return std::nullopt;
}

// The fields of a care record (or of the care name row) from field 3 on,
// without the memo: what stands from firstCareColumn on.
void careCells(std::string_view record, std::vector<std::string_view>& fields) {
    splitFields(record, fields);
    if (fields.size() >= static_cast<std::size_t>(betrMemoField))
        fields.erase(fields.begin() + (betrMemoField - 1));
    fields.erase(fields.begin(), fields.begin() + std::min<std::ptrdiff_t>(firstCareField - 1, std::ssize(fields)));
}

std::optional<Failure> carePass(Worksheet& sheet, const std::filesystem::path& betrDat, ExportProgress& progress) {
    RecordIndex episodes;
    if (auto failure = RecordIndex::build(betrDat, true, episodes, mostCareFields)) return failure;
    std::vector<std::string_view> fields;
    for (int row = 2; !sheet.cell(row, 1).empty(); ++row) {
        if (auto stopped = stopFailure()) return stopped;
        const std::string& rec = episodes.find(sheet.cell(row, 1), sheet.cell(row, 2));
        progress.showStatus("schreibe DS #" + std::to_string(row - 1));
        if (rec.empty()) continue;
        careCells(rec, fields);
        sheet.setCells(row, firstCareColumn, fields, ColumnType::General);
    }
    return std::nullopt;
}

}  // namespace

std::optional<MainDiagnosis> findMainDiagnosis(std::string_view record) {
    std::vector<std::string_view> fields;
    splitFields(record, fields);
    return findMainDiagnosis(fields);
}

std::optional<MainDiagnosis> findMainDiagnosis(const std::vector<std::string_view>& fields) {
    for (int g = 1; g <= groupCount; ++g) {
        const int flag = 8 * g + 2;
        if (fieldOf(fields, flag) != "1") continue;
        MainDiagnosis md;
        for (int k = 1; k <= 7; ++k) md[static_cast<std::size_t>(k)] = fieldOf(fields, flag - 8 + k);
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

std::optional<Failure> RecordIndex::build(const std::filesystem::path& path, bool withEpisode, RecordIndex& index,
                                          std::size_t mostFields) {
    index.withEpisode_ = withEpisode;
    index.records_.clear();
    RecordReader reader(path);
    std::string_view record;
    while (reader.next(record)) {
        // Empty fields at the end make no cells and take no room.
        const std::string_view filled = record.substr(0, record.find_last_not_of(fieldSep) + 1);
        if (const std::size_t fields = filled.empty() ? 0 : countFields(filled); fields > mostFields)
            return Failure{displayPath(path), reader.lineNumber(),
                           "Die Zeile hat " + groupedNumber(static_cast<long long>(fields)) +
                               " Felder; in der Tabelle „Auswertung“ fasst eine Zeile höchstens " +
                               groupedNumber(static_cast<long long>(mostFields)) + " Felder einer Betreuung."};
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

    progress.reportStep(ExportStep::FindDiagnoses);
    for (int k = 0; k < 8; ++k) sheet.setCell(1, firstDiagnosisColumn + k, diagnosisTitles[k]);
    for (int k = 0; k < 6; ++k) sheet.addHiddenComment(1, firstDiagnosisColumn + k, utf8ToCp1252(groupComments[k]));
    if (auto failure = diagnosisPass(sheet, diagDat)) return failure;

    progress.reportStep(ExportStep::FindClients);
    for (int k = 0; k < 7; ++k) sheet.setCell(1, firstClientColumn + k, clientTitles[k]);
    if (auto failure = clientPass(sheet, kernDat)) return failure;

    progress.reportStep(ExportStep::FindCare);
    std::vector<std::string_view> careTitles;
    careCells(betrNames, careTitles);
    sheet.setCells(1, firstCareColumn, careTitles, ColumnType::General);
    if (auto failure = carePass(sheet, betrDat, progress)) return failure;

    sheet.setRowBold(1);
    return std::nullopt;
}

}  // namespace nv
