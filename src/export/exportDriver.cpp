#include "export/exportDriver.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "dataset/platformFiles.h"
#include "export/dataSheetImport.h"
#include "export/moErstelleHeader.h"
#include "dataset/numberedNames.h"
#include "spreadsheet/spreadsheet.h"

namespace nv {

namespace {

// Holds the name of the workbook file from the start of the export, so that a
// failure to create it is known before any data-set file is read, and removes
// the file again unless the export finished.
class ReservedFile {
public:
    explicit ReservedFile(std::filesystem::path path) : path_(std::move(path)) {
        if (std::FILE* f = createPrivateFile(path_)) {
            std::fclose(f);
            reserved_ = true;
        } else {
            error_ = errno;
        }
    }
    ~ReservedFile() {
        if (reserved_ && !kept_) {
            std::error_code ec;
            std::filesystem::remove(path_, ec);
        }
    }
    bool reserved() const { return reserved_; }

    // Writes the workbook under the reserved name. The writer creates its file
    // new and never overwrites one, so the empty reservation goes first.
    std::optional<Failure> save(Workbook& workbook) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        reserved_ = false;
        if (auto failure = workbook.saveAs(path_)) return failure;
        reserved_ = true;
        return std::nullopt;
    }
    int error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool reserved_ = false;
    bool kept_ = false;
    int error_ = 0;
};

ExportOutcome failed(Failure failure) { return ExportOutcome{{}, std::move(failure)}; }

}  // namespace

std::string nextWorkbookName(const std::filesystem::path& folder, std::chrono::year_month_day today) {
    return nextNumberedName(folder, "export-" + dateStamp(today) + "_") + ".xlsx";
}

namespace {

ExportOutcome buildAll(const ExportSources& sources, const std::filesystem::path& outputFolder,
                       std::chrono::year_month_day today, ExportProgress& progress) {
    const Header kernHeader = buildKernHeader();
    const Header betrHeader = buildBetrHeader("excel");
    const Header diagHeader = buildDiagHeader();

    ReservedFile target(outputFolder / nextWorkbookName(outputFolder, today));
    if (!target.reserved()) {
        return failed(Failure{displayPath(target.path()), 0,
                              "Die Arbeitsmappe kann nicht angelegt werden. " + describeErrno(target.error()),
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

    progress.showProgress("schreibe KernDat", true);
    if (auto failure = fillDataSheet(kern, kernHeader, sources.kernDat, SheetKind::KernDat)) return failed(*failure);
    progress.showProgress("schreibe BetrDat", false);
    if (auto failure = fillDataSheet(betr, betrHeader, sources.betrDat, SheetKind::BetrDat)) return failed(*failure);
    progress.showProgress("schreibe DiagDat", false);
    if (auto failure = fillDataSheet(diag, diagHeader, sources.diagDat, SheetKind::DiagDat)) return failed(*failure);
    progress.showProgress("", false);

    if (auto failure = buildEvaluationSheet(*workbook, sources, progress)) return failed(*failure);

    if (auto failure = target.save(*workbook)) return failed(*failure);
    target.keep();
    workbook.reset();
    progress.presentWorkbook(target.path());
    progress.showProgress("Fertig", false);
    return ExportOutcome{target.path(), std::nullopt};
}

}  // namespace

ExportOutcome buildWorkbook(const ExportSources& sources, const std::filesystem::path& outputFolder,
                            std::chrono::year_month_day today, ExportProgress& progress) {
    try {
        return buildAll(sources, outputFolder, today, progress);
    } catch (const std::bad_alloc&) {
        // The workbook in memory and its reserved file are gone by now.
        return failed(Failure{{}, 0, "Der Arbeitsspeicher reicht für die Arbeitsmappe nicht aus."});
    }
}

}  // namespace nv
