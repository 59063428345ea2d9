#include "export/exportDriver.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <utility>
#include <variant>

#include "dataset/numberedNames.h"
#include "platform/platformFiles.h"
#include "dataset/publishNumbered.h"
#include "platform/stopRequest.h"
#include "export/dataSheetImport.h"
#include "export/evaluationSheet.h"
#include "export/moErstelleHeader.h"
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
// disk is whole, and publishes it under the day's next free name, or under
// exactName when one is given. Messages name the workbook by planned.
std::variant<std::filesystem::path, Failure> saveAndPublish(Workbook& workbook, StagingFolder& staging,
                                                           const std::filesystem::path& outputFolder,
                                                           const std::string& prefix, const std::string& exactName,
                                                           const std::filesystem::path& planned) {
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

    const auto publish = [&](const std::string& name) { return staging.publishFileAs(stagedName, name); };
    const PublishedName published = exactName.empty() ? publishUnderNextNumber(outputFolder, prefix, ".xlsx", publish)
                                                      : publishExactly(exactName, publish);
    if (published.error)
        return failure("Die Arbeitsmappe kann nicht abgelegt werden. " + describeErrno(published.error));
    return outputFolder / published.name;
}

}  // namespace

std::string nextWorkbookName(const std::filesystem::path& folder, std::chrono::year_month_day today) {
    return nextNumberedName(folder, "export-" + dateStamp(today) + "_") + ".xlsx";
}

namespace {

ExportOutcome buildAll(const DataSetFiles& sources, const std::filesystem::path& outputFolder,
                       std::chrono::year_month_day today, ExportProgress& progress, const std::string& exactName) {
    const Header kernHeader = buildKernHeader();
    const Header betrHeader = buildBetrHeader("excel");
    const Header diagHeader = buildDiagHeader();

    // The workbook is written in a private staging folder and appears under
    // its numbered name only when whole; messages name it by the name it
    // would have now.
    const std::string stem = "export-" + dateStamp(today);
    const std::filesystem::path planned =
        outputFolder / (exactName.empty() ? nextWorkbookName(outputFolder, today) : exactName);
    StagingFolder::removeStale(outputFolder, {"mergedDB-", "export-"});
    StagingFolder staging(outputFolder, stem);
    if (const int err = staging.error()) {
        return failed(Failure{displayPath(planned), 0,
                              "Die Arbeitsmappe kann nicht angelegt werden. " + describeErrno(err),
                              Failure::Kind::NotStarted});
    }

    std::unique_ptr<Workbook> workbook = createWorkbook(1);
    Worksheet& diag = workbook->addSheetBefore(1);
    Worksheet& betr = workbook->addSheetBefore(1);
    Worksheet& kern = workbook->addSheetBefore(1);
    diag.setName("DiagDat");
    betr.setName("BetrDat");
    kern.setName("KernDat");
    for (int n = workbook->sheetCount(), i = 3; i < n; ++i) workbook->deleteSheet(4);

    // A sheet row holds at most 2 GiB of text; only a record of about that
    // size can reach the limit, and then the export stops like on any other
    // record it cannot take.
    try {
        progress.reportStep(ExportStep::WriteKernDat);
        if (auto failure = fillDataSheet(kern, kernHeader, sources.kernDat, SheetKind::KernDat))
            return failed(*failure);
        progress.reportStep(ExportStep::WriteBetrDat);
        if (auto failure = fillDataSheet(betr, betrHeader, sources.betrDat, SheetKind::BetrDat))
            return failed(*failure);
        progress.reportStep(ExportStep::WriteDiagDat);
        if (auto failure = fillDataSheet(diag, diagHeader, sources.diagDat, SheetKind::DiagDat))
            return failed(*failure);
        progress.reportStep(ExportStep::DataSheetsWritten);

        if (auto failure = buildEvaluationSheet(*workbook, sources.kernDat, sources.betrDat, sources.diagDat,
                                                betrHeader[3], progress))
            return failed(*failure);
    } catch (const std::length_error&) {
        return failed(Failure{{}, 0,
                              "Ein Datensatz ist zu lang für eine Tabellenzeile (höchstens 2 GiB Text).\r"
                              "Die Arbeitsmappe wurde nicht geschrieben."});
    }

    if (auto stopped = stopFailure()) return failed(std::move(*stopped));
    auto saved = saveAndPublish(*workbook, staging, outputFolder, stem + "_", exactName, planned);
    workbook.reset();
    if (auto* failure = std::get_if<Failure>(&saved)) return failed(std::move(*failure));
    const auto& published = std::get<std::filesystem::path>(saved);
    progress.presentWorkbook(published);
    progress.reportStep(ExportStep::Done);
    return ExportOutcome{published, std::nullopt};
}

}  // namespace

ExportOutcome buildWorkbook(const DataSetFiles& sources, const std::filesystem::path& outputFolder,
                            std::chrono::year_month_day today, ExportProgress& progress,
                            const std::string& exactName) {
    try {
        return buildAll(sources, outputFolder, today, progress, exactName);
    } catch (const std::bad_alloc&) {
        // The workbook in memory and its reserved file are gone by now.
        return failed(Failure{{}, 0, "Der Arbeitsspeicher reicht für die Arbeitsmappe nicht aus."});
    }
}

}  // namespace nv
