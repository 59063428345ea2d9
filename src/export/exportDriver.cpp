#include "export/exportDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

#include "base/codec.h"
#include "base/pathText.h"
#include "base/text.h"
#include "dataset/dataSetFiles.h"
#include "dataset/numberedNames.h"
#include "dataset/sourceFile.h"
#include "platform/parallelWork.h"
#include "platform/platformFiles.h"
#include "dataset/publishNumbered.h"
#include "platform/stopRequest.h"
#include "export/checkSheet.h"
#include "export/dataSheetImport.h"
#include "export/evaluationSheet.h"
#include "export/moErstelleHeader.h"
#include "export/overviewSheet.h"
#include "spreadsheet/wholeZip.h"
#include "spreadsheet/spreadsheet.h"

namespace nv {

namespace {

ExportOutcome failed(Failure failure) { return ExportOutcome{{}, std::move(failure)}; }

// The workbook's name inside the staging folder.
constexpr std::string_view stagedName = "export.xlsx";

// The workbook's file in the staging folder, created by the folder at the
// writer's first bytes, so that a workbook that the format cannot hold is
// refused before any file is made.
class StagedFile final : public OutputSink {
public:
    explicit StagedFile(StagingFolder& staging) : staging_(staging) {}
    ~StagedFile() override { close(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    int write(std::string_view bytes) override {
        if (!file_ && createError_ == 0) {
            file_ = staging_.createFile(stagedName);
            if (!file_) createError_ = errno;
        }
        return file_ ? writeAll(descriptorOf(file_), bytes) : createError_;
    }
    // 0, or the system error number that kept the file from being made.
    int createError() const { return createError_; }
    // Closes the file; 0, or the system error number.
    int close() {
        std::FILE* file = std::exchange(file_, nullptr);
        return !file || std::fclose(file) == 0 ? 0 : errno;
    }

private:
    StagingFolder& staging_;
    std::FILE* file_ = nullptr;
    int createError_ = 0;
};

// Writes the workbook into a file of the staging folder. A failure that names
// no file names planned, the workbook's name in messages.
std::optional<Failure> saveStaged(Workbook& workbook, StagingFolder& staging, const std::filesystem::path& planned) {
    StagedFile file(staging);
    std::optional<Failure> failure = workbook.saveTo(file);
    if (file.createError())
        failure = Failure{{}, 0, "Die Arbeitsmappe kann nicht angelegt werden. " + describeErrno(file.createError())};
    if (const int err = file.close(); err && !failure)
        failure = Failure{{}, 0, "Die Arbeitsmappe konnte nicht geschrieben werden. " + describeErrno(err)};
    if (failure && failure->file.empty() && failure->kind != Failure::Kind::Interrupted)
        failure->file = displayPath(planned);
    return failure;
}

// Saves the workbook into the staging folder, checks that what reached the
// disk is whole, and publishes it under the result's name. Messages name the
// workbook by the name it would take now.
std::variant<std::filesystem::path, Failure> saveAndPublish(Workbook& workbook, StagedResult& result,
                                                           const std::function<std::optional<Failure>()>& sourcesChanged) {
    StagingFolder& staging = result.staging();
    const std::filesystem::path& planned = result.planned();
    const auto failure = [&](std::string reason) { return Failure{displayPath(planned), 0, std::move(reason)}; };
    if (auto saved = saveStaged(workbook, staging, planned)) return *saved;
    if (const int err = staging.syncFile(stagedName))
        return failure("Die Arbeitsmappe konnte nicht geschrieben werden. " + describeErrno(err));
    std::FILE* written = staging.openForReading(stagedName);
    const bool whole = isWholeZip(written);
    if (written) std::fclose(written);
    if (!whole) return failure("Die Arbeitsmappe wurde nicht vollständig geschrieben.");
    if (const int err = staging.syncFolder())
        return failure("Die Arbeitsmappe konnte nicht geschrieben werden. " + describeErrno(err));
    // A request to end that came while the file went onto the disk still
    // keeps the workbook from appearing.
    if (auto stopped = stopFailure()) return *stopped;
    // The workbook was made from the sources' bytes as they were read; a
    // source that changed since then would make it disagree with the files.
    if (auto changed = sourcesChanged()) return *changed;

    const PublishedName published = result.publish(stagedName);
    if (published.error)
        return failure("Die Arbeitsmappe kann nicht abgelegt werden. " + describeErrno(published.error));
    return result.pathOf(published.name);
}

}  // namespace

std::string nextWorkbookName(const std::filesystem::path& folder, std::chrono::year_month_day today) {
    return nextNumberedName(folder, "export-" + dateStamp(today) + "_") + ".xlsx";
}

namespace {

// The document's title: the data set by its folder's name, and the day of the export.
std::string workbookTitle(const DataSetFiles& sources, std::chrono::year_month_day today) {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(sources.kernDat, ec);
    const std::string folder = displayPath((ec ? sources.kernDat : file).parent_path().filename());
    const std::string stamp = dateStamp(today);  // ddmmyyyy
    const std::string day = stamp.substr(0, 2) + "." + stamp.substr(2, 2) + "." + stamp.substr(4);
    return (folder.empty() ? std::string("Datenmenge") : "Datenmenge " + folder) + ", Export vom " + day;
}

// The three data sheets, named and in the order of the files, before the
// workbook's one default sheet, which goes.
struct DataSheets {
    Worksheet& kern;
    Worksheet& betr;
    Worksheet& diag;
};
DataSheets addDataSheets(Workbook& workbook) {
    Worksheet& diag = workbook.addSheetBefore(1);
    Worksheet& betr = workbook.addSheetBefore(1);
    Worksheet& kern = workbook.addSheetBefore(1);
    diag.setName("DiagDat");
    betr.setName("BetrDat");
    kern.setName("KernDat");
    for (int n = workbook.sheetCount(), i = 3; i < n; ++i) workbook.deleteSheet(4);
    return {kern, betr, diag};
}

// Each source is read once, whole; its data sheet and the evaluation are
// made from those bytes, and the workbook is published only if no source
// has changed since.
struct ReadSources {
    std::shared_ptr<SourceFile> kern = std::make_shared<SourceFile>();
    std::shared_ptr<SourceFile> betr = std::make_shared<SourceFile>();
    std::shared_ptr<SourceFile> diag = std::make_shared<SourceFile>();

    std::optional<Failure> changedSinceRead() const {
        for (const SourceFile* source : {kern.get(), betr.get(), diag.get()})
            if (auto changed = source->changedSinceRead()) return changed;
        return std::nullopt;
    }
};

// The header rows of the data sheets, built once.
struct SheetHeaders {
    Header kern = buildKernHeader();
    Header betr = buildBetrHeader("excel");
    Header diag = buildDiagHeader();
};

// Reads the three files and fills KernDat, BetrDat and DiagDat from them,
// telling each sheet's step; the header rows stay in view and print on every
// page.
std::optional<Failure> fillDataSheets(const DataSetFiles& sources, const SheetHeaders& headers, const ReadSources& read,
                                      const DataSheets& sheets, ExportProgress& progress) {
    const auto readShare = [&](std::uintmax_t done, std::uintmax_t size) {
        // Reading is the first half of a data sheet's step, looking over its rows the second.
        progress.showShare(size == 0 ? 0.5 : 0.5 * static_cast<double>(done) / static_cast<double>(size));
    };
    // Once KernDat is read, BetrDat and DiagDat are read on threads of their
    // own while its sheet is filled here; their failures are told in the
    // order of the files all the same. (KernDat goes first alone, so that a
    // line too long for a record is told as such, not as memory that two
    // more threads took.) Each future waits for its reading as it goes.
    const auto readAside = [](std::shared_ptr<SourceFile> source, const std::filesystem::path& path, SheetKind kind) {
        // Without a thread for it, the file is read when its sheet is filled.
        return besideThis([source = std::move(source), path, kind] { return SourceFile::read(path, roleOf(kind), *source); });
    };
    std::future<std::optional<Failure>> betrRead, diagRead;
    const auto fill = [&](Worksheet& sheet, const Header& header, const std::shared_ptr<SourceFile>& source,
                          const std::filesystem::path& path, SheetKind kind) -> std::optional<Failure> {
        if (kind == SheetKind::KernDat) {
            if (auto failure = SourceFile::read(path, roleOf(kind), *source, readShare)) return failure;
            betrRead = readAside(read.betr, sources.betrDat, SheetKind::BetrDat);
            diagRead = readAside(read.diag, sources.diagDat, SheetKind::DiagDat);
        } else {
            if (auto failure = (kind == SheetKind::BetrDat ? betrRead : diagRead).get()) return failure;
            readShare(1, 1);
        }
        const double rows = std::max<double>(1, static_cast<double>(source->records()));
        return fillDataSheet(sheet, header, source, kind, [&](int done) {
            if (done % 1024 == 0 || done == static_cast<int>(source->records())) progress.showShare(0.5 + 0.5 * done / rows);
        });
    };
    progress.reportStep(ExportStep::WriteKernDat);
    if (auto failure = fill(sheets.kern, headers.kern, read.kern, sources.kernDat, SheetKind::KernDat)) return failure;
    progress.reportStep(ExportStep::WriteBetrDat);
    if (auto failure = fill(sheets.betr, headers.betr, read.betr, sources.betrDat, SheetKind::BetrDat)) return failure;
    progress.reportStep(ExportStep::WriteDiagDat);
    if (auto failure = fill(sheets.diag, headers.diag, read.diag, sources.diagDat, SheetKind::DiagDat)) return failure;
    progress.reportStep(ExportStep::DataSheetsWritten);
    for (Worksheet* sheet : {&sheets.kern, &sheets.betr, &sheets.diag}) sheet->setLayout({.titleRows = 3});
    return std::nullopt;
}

// Adds "Auswertung" before the data sheets, then "Übersicht" and, when the
// data check finds anything, "Prüfung" after them; the evaluation stays the
// active sheet. The check runs meanwhile, unless skipped.
CheckSheetResult addEvaluationOverviewAndCheck(Workbook& workbook, const DataSetFiles& sources,
                                               const SheetHeaders& headers, const ReadSources& read,
                                               ExportProgress& progress, DataCheck check) {
    // The check looks over the bytes read, through the evaluation's
    // indexes of their keys, on some of the cores while the evaluation's
    // rows are looked over on the others. Should the evaluation fail, the
    // future waits for the check before the sources go.
    std::future<CheckOutcome> checking;
    const auto startCheck = [&](std::shared_ptr<const RecordIndex> clients,
                                std::shared_ptr<const RecordIndex> episodes) {
        if (check != DataCheck::Run) return;
        const auto& diagSource = read.diag;
        // Without a thread for it, the check runs when its outcome is asked for.
        checking = besideThis([&sources, &diagSource, clients, episodes] {
            return checkDataSet(sources, *clients, *episodes, *diagSource);
        });
    };

    OverviewCounts overview;
    if (auto failure = buildEvaluationSheet(workbook, read.kern, read.betr, read.diag, headers.betr[3], progress,
                                            &overview, startCheck))
        return {0, std::move(failure)};
    const int active = workbook.activeSheetIndex();
    fillOverviewSheet(workbook.addSheetBefore(workbook.sheetCount() + 1), overview.tables());
    CheckSheetResult checked = addCheckSheet(workbook, checking.valid() ? checking.get() : CheckOutcome{});
    workbook.activateSheet(active);
    return checked;
}

// While the file is written, the status names the sheet and its rows.
void showWritingProgress(Workbook& workbook, ExportProgress& progress) {
    workbook.reportWriting([&workbook, &progress](int sheet, int row, int lastRow, double done) {
        progress.showStatusAndShare("speichere " + cp1252ToUtf8(workbook.sheet(sheet).name()) + ": Zeile " +
                                        groupedNumber(row) + " von " + groupedNumber(lastRow),
                                    0.5 + 0.5 * done);
    });
}

ExportOutcome buildAll(const DataSetFiles& sources, const std::filesystem::path& outputFolder,
                       std::chrono::year_month_day today, ExportProgress& progress, const std::string& exactName,
                       DataCheck check) {
    const SheetHeaders headers;

    // The workbook is written in a private staging folder and appears under
    // its numbered name only when whole; messages name it by the name it
    // would have now.
    StagedResult result(outputFolder, "export-" + dateStamp(today), ".xlsx", exactName, {"mergedDB-", "export-"});
    if (const int err = result.error()) {
        return failed(Failure{displayPath(result.planned()), 0,
                              "Die Arbeitsmappe kann nicht angelegt werden. " + describeErrno(err),
                              Failure::Kind::NotStarted});
    }

    std::unique_ptr<Workbook> workbook = createWorkbook(1);
    const DataSheets sheets = addDataSheets(*workbook);
    const ReadSources read;
    CheckSheetResult checked;
    // A sheet row holds at most 2 GiB of text; only a record of about that
    // size can reach the limit, and then the export stops like on any other
    // record it cannot take.
    try {
        if (auto failure = fillDataSheets(sources, headers, read, sheets, progress)) return failed(*failure);
        checked = addEvaluationOverviewAndCheck(*workbook, sources, headers, read, progress, check);
        if (checked.failure) return failed(*checked.failure);
    } catch (const std::length_error&) {
        return failed(Failure{{}, 0,
                              "Ein Datensatz ist zu lang für eine Tabellenzeile (höchstens 2 GiB Text).\r"
                              "Die Arbeitsmappe wurde nicht geschrieben."});
    }

    if (auto stopped = stopFailure()) return failed(std::move(*stopped));
    const auto sourcesChanged = [&read] { return read.changedSinceRead(); };
    if (auto changed = sourcesChanged()) return failed(std::move(*changed));

    workbook->setTitle(workbookTitle(sources, today));
    showWritingProgress(*workbook, progress);
    auto saved = saveAndPublish(*workbook, result, sourcesChanged);
    workbook.reset();
    if (auto* failure = std::get_if<Failure>(&saved)) return failed(std::move(*failure));
    const auto& published = std::get<std::filesystem::path>(saved);
    progress.presentWorkbook(published);
    progress.reportStep(ExportStep::Done);
    return ExportOutcome{published, std::nullopt, checked.findings};
}

}  // namespace

ExportOutcome buildWorkbook(const DataSetFiles& sources, const std::filesystem::path& outputFolder,
                            std::chrono::year_month_day today, ExportProgress& progress,
                            const std::string& exactName, DataCheck check) {
    // A file picked in two roles is refused before anything is made.
    if (auto failure = sameFileInTwoRoles(sources)) return failed(std::move(*failure));
    ShortageFailures shortage("Der Arbeitsspeicher reicht für die Arbeitsmappe nicht aus.");
    // The workbook in memory and its staging folder are gone by the time a
    // handler runs; the failure it hands back was made before.
    try {
        return buildAll(sources, outputFolder, today, progress, exactName, check);
    } catch (const std::bad_alloc&) {
        return failed(std::move(shortage.memory));
    } catch (const std::system_error&) {  // a thread that could not be started
        return failed(std::move(shortage.threads));
    }
}

}  // namespace nv
