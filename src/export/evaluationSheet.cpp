#include "export/evaluationSheet.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/moMain.h"
#include "base/codec.h"
#include "dataset/recordReader.h"
#include "platform/stopRequest.h"
#include "export/moErstelleHeader.h"
#include "records/fieldSplit.h"
#include "records/records.h"
#include "spreadsheet/rowSource.h"
#include "spreadsheet/sheetLimits.h"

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

// The fields of a care record (or of the care name row) from field 3 on,
// without the memo: what stands from firstCareColumn on.
void careCells(std::string_view record, std::vector<std::string_view>& fields) {
    splitFields(record, fields);
    if (fields.size() >= static_cast<std::size_t>(betrMemoField))
        fields.erase(fields.begin() + (betrMemoField - 1));
    fields.erase(fields.begin(), fields.begin() + std::min<std::ptrdiff_t>(firstCareField - 1, std::ssize(fields)));
}

// Fields first to first + count - 1 of record into out, the empty text for
// those beyond its last field.
void pickFields(std::string_view record, int first, int count, CellRef* out) {
    forFieldsBetween(record, fieldSep, static_cast<std::size_t>(first), static_cast<std::size_t>(first + count - 1),
                     [&](std::size_t n, std::string_view field) { out[n - static_cast<std::size_t>(first)].text = field; });
}

// The group of a diagnosis record's main diagnosis: the first g whose flag,
// field 8 * g + 2, is "1"; 0 when none is.
int mainGroupOf(std::string_view record) {
    constexpr std::size_t lastFlag = 8 * groupCount + 2;
    int group = 0;
    forEachFilledField(record, fieldSep, [&](std::size_t j, std::string_view field) {
        const std::size_t n = j + 1;
        if (group == 0 && n >= 10 && n <= lastFlag && (n - 2) % 8 == 0 && field == "1")
            group = static_cast<int>((n - 2) / 8);
    });
    return group;
}

// The rows of the sheet from row 2 on, one per diagnosis record: columns 1 and
// 2 the episode's keys, 10 to 17 its main diagnosis, 3 to 9 the client's data
// and from column 18 on the care record. A record without a client id has no
// client and no episode to look up, not even a client file's record whose id
// is empty as well.
//
// What a row looks up (its main diagnosis group, the client's and the care
// record's numbers) is kept from the row's first making, the look-over's, so
// that the writer makes it again from those without looking anything up.
class EvaluationRows final : public RowSource {
public:
    EvaluationRows(std::shared_ptr<const SourceFile> diag, std::shared_ptr<const RecordIndex> clients,
                   std::shared_ptr<const RecordIndex> episodes)
        : diag_(std::move(diag)), clients_(std::move(clients)), episodes_(std::move(episodes)),
          found_(std::make_unique<std::atomic<std::uint64_t>[]>(diag_->records())) {}

    int rowCount() const override { return static_cast<int>(diag_->records()); }

    void cells(int k, std::vector<CellRef>& out, std::string&) const override {
        if (const std::string_view care = lookedUp(k, out); !care.empty()) {
            // The care record from its field 3 on, without the memo.
            int n = 0;
            forEachField(care, fieldSep, [&out, &n](std::string_view field) {
                if (++n >= firstCareField && n != betrMemoField) out.push_back({field, false});
            });
        }
        std::size_t used = out.size();
        while (used > 0 && out[used - 1].text.empty()) --used;
        out.resize(used);
    }

    // The same cells, of the care record only those that hold something.
    void filledCells(int k, std::vector<FilledCell>& out, std::vector<CellRef>& dense, std::string&) const override {
        const std::string_view care = lookedUp(k, dense);
        filledOf(dense, out);
        forEachFilledField(care, fieldSep, [&out](std::size_t j, std::string_view field) {
            const int n = static_cast<int>(j) + 1;
            if (n < firstCareField || n == betrMemoField) return;
            out.push_back({field, firstCareColumn + (n - firstCareField) - (n > betrMemoField ? 1 : 0), false});
        });
    }

private:
    // Columns 1 to firstCareColumn - 1 of row k into out, looked up or from
    // what the row's first making kept; returns the care record, or the empty
    // text when the row has none.
    std::string_view lookedUp(int k, std::vector<CellRef>& out) const {
        const std::string_view record = diag_->record(static_cast<std::size_t>(k));
        std::atomic<std::uint64_t>& kept = found_[static_cast<std::size_t>(k)];
        Found found = Found::from(kept.load(std::memory_order_relaxed));
        out.assign(firstCareColumn - 1, CellRef{});
        pickFields(record, 1, 2, out.data());
        if (!found.known) {
            found.group = mainGroupOf(record);
            if (!out[0].text.empty()) {
                found.client = clients_->firstWith(out[0].text);
                found.care = episodes_->firstWith(out[0].text, out[1].text);
            }
            found.known = true;
            if (found.fits()) kept.store(found.packed(), std::memory_order_relaxed);
        }
        if (found.group > 0) {
            // The group's fields 8 * g - 5 to 8 * g + 1 (its flag follows them), then its substance.
            pickFields(record, 8 * found.group - 5, 7, &out[firstDiagnosisColumn - 1]);
            out[firstDiagnosisColumn + 6].text = substanceList()[static_cast<std::size_t>(found.group)];
        }
        if (found.client != RecordIndex::none)
            pickFields(clients_->file().record(found.client), firstClientField, 7, &out[firstClientColumn - 1]);
        return found.care != RecordIndex::none ? episodes_->file().record(found.care) : std::string_view{};
    }

    // What a row looked up, in one word: the main diagnosis group (0 for
    // none) and the numbers of the client's and the care record.
    struct Found {
        bool known = false;
        int group = 0;
        std::size_t client = RecordIndex::none, care = RecordIndex::none;

        static constexpr std::uint64_t noRecord = (std::uint64_t{1} << 28) - 1;
        // Record numbers beyond the word's are looked up each time the row is made.
        bool fits() const {
            const auto fitting = [](std::size_t r) { return r == RecordIndex::none || r < noRecord; };
            return fitting(client) && fitting(care);
        }
        std::uint64_t packed() const {
            const auto number = [](std::size_t r) { return r == RecordIndex::none ? noRecord : std::uint64_t{r}; };
            return std::uint64_t{1} << 63 | std::uint64_t(group) << 56 | number(client) << 28 | number(care);
        }
        static Found from(std::uint64_t word) {
            Found f;
            if (!(word >> 63)) return f;
            const auto number = [](std::uint64_t n) { return n == noRecord ? RecordIndex::none : std::size_t(n); };
            f.known = true;
            f.group = static_cast<int>(word >> 56 & 0x7F);
            f.client = number(word >> 28 & noRecord);
            f.care = number(word & noRecord);
            return f;
        }
    };

    std::shared_ptr<const SourceFile> diag_;
    std::shared_ptr<const RecordIndex> clients_;
    std::shared_ptr<const RecordIndex> episodes_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> found_;  // per row, Found::packed() once made
};

// The first care record with more fields than the sheet has columns for, as a
// refusal naming its file and line. Empty fields at the end make no cells and
// take no room; a record shorter than the limit cannot have more fields.
std::optional<Failure> tooWideCareRecord(const SourceFile& betr) {
    for (std::size_t i = 0; i < betr.records(); ++i) {
        const std::string_view record = betr.record(i);
        if (record.size() < mostCareFields) continue;
        const std::string_view filled = record.substr(0, record.find_last_not_of(fieldSep) + 1);
        if (const std::size_t fields = filled.empty() ? 0 : countFields(filled); fields > mostCareFields)
            return Failure{displayPath(betr.path()), i + 1,
                           "Die Zeile hat " + groupedNumber(static_cast<long long>(fields)) +
                               " Felder; in der Tabelle „Auswertung“ fasst eine Zeile höchstens " +
                               groupedNumber(static_cast<long long>(mostCareFields)) + " Felder einer Betreuung."};
    }
    return std::nullopt;
}

std::shared_ptr<SourceFile> readWhole(const std::filesystem::path& path, std::optional<Failure>& failure) {
    auto file = std::make_shared<SourceFile>();
    failure = SourceFile::read(path, {}, *file);
    return file;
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

std::optional<Failure> buildEvaluationSheet(Workbook& workbook, const std::filesystem::path& kernDat,
                                            const std::filesystem::path& betrDat,
                                            const std::filesystem::path& diagDat, std::string_view betrNames,
                                            ExportProgress& progress) {
    std::optional<Failure> failure;
    const auto diag = readWhole(diagDat, failure);
    if (failure) return failure;
    const auto kern = readWhole(kernDat, failure);
    if (failure) return failure;
    const auto betr = readWhole(betrDat, failure);
    if (failure) return failure;
    return buildEvaluationSheet(workbook, kern, betr, diag, betrNames, progress);
}

std::optional<Failure> buildEvaluationSheet(Workbook& workbook, const std::shared_ptr<const SourceFile>& kernDat,
                                            const std::shared_ptr<const SourceFile>& betrDat,
                                            const std::shared_ptr<const SourceFile>& diagDat,
                                            std::string_view betrNames, ExportProgress& progress,
                                            OverviewCounts* overview, const IndexesReady& indexesReady) {
    Worksheet& sheet = workbook.addSheet();
    sheet.setName("Auswertung");
    sheet.setCell(1, 1, "fallnr");
    sheet.setCell(1, 2, "betrnr");

    progress.reportStep(ExportStep::FindDiagnoses);
    for (int k = 0; k < 8; ++k) sheet.setCell(1, firstDiagnosisColumn + k, diagnosisTitles[k]);
    for (int k = 0; k < 6; ++k) sheet.addHiddenComment(1, firstDiagnosisColumn + k, utf8ToCp1252(groupComments[k]));

    progress.reportStep(ExportStep::FindClients);
    for (int k = 0; k < 7; ++k) sheet.setCell(1, firstClientColumn + k, clientTitles[k]);
    auto clients = std::make_shared<RecordIndex>();
    if (auto failure = RecordIndex::build(kernDat, false, *clients)) return failure;

    progress.reportStep(ExportStep::FindCare);
    std::vector<std::string_view> careTitles;
    careCells(betrNames, careTitles);
    sheet.setCells(1, firstCareColumn, careTitles, ColumnType::General);
    sheet.setRowBold(1);
    if (auto failure = tooWideCareRecord(*betrDat)) return failure;
    auto episodes = std::make_shared<RecordIndex>();
    if (auto failure = RecordIndex::build(betrDat, true, *episodes)) return failure;
    if (indexesReady) indexesReady(clients, episodes);

    // Each row looked over tells its number, as the rows of the care pass did.
    auto rows = std::make_shared<EvaluationRows>(diagDat, clients, episodes);
    const double rowCount = std::max(1, rows->rowCount());
    const auto told = [&](int done) {
        progress.showStatus("schreibe DS #" + std::to_string(done));
        // Looking the rows over is the first half of the step, writing them the second.
        if (done % 1024 == 0 || done == rows->rowCount()) progress.showShare(0.5 * done / rowCount);
    };
    // The overview's counts are tallied per thread of the look-over and added up after it.
    std::vector<OverviewCounts> tallies(overview ? Worksheet::mostLookOverThreads : 0);
    Worksheet::RowLook look;
    if (overview)
        look = [&tallies](int thread, int, std::span<const FilledCell> cells) {
            tallies[static_cast<std::size_t>(thread)].addRow(cells);
        };
    auto failure = sheet.attachRows(2, rows, {}, told, look);
    for (const OverviewCounts& tally : tallies) overview->add(tally);
    if (failure) return failure;
    // Widths as the data sheets fit theirs; the title row with its filter stays in view and prints on every page.
    sheet.autoFitColumns();
    sheet.setLayout({.titleRows = 1, .filter = true});
    return std::nullopt;
}

}  // namespace nv
