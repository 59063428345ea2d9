#include "export/exportDriver.h"

#include <cerrno>
#include <cstdio>

#include "dataset/platformFiles.h"
#include "export/fillDataSheet.h"
#include "export/moErstelleHeader.h"
#include "merge/mergeEngine.h"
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
    int error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool reserved_ = false;
    bool kept_ = false;
    int error_ = 0;
};

ExportOutcome failed(Failure failure) { return ExportOutcome{{}, std::move(failure), false}; }

}  // namespace

std::string nextWorkbookName(const std::filesystem::path& folder, std::chrono::year_month_day today) {
    const std::string prefix = "export-" + dateStamp(today) + "_";
    return prefix + std::to_string(highestNumberAfterPrefix(folder, prefix) + 1) + ".xlsx";
}

ExportOutcome buildWorkbook(const ExportSources& sources, const std::filesystem::path& outputFolder,
                            std::chrono::year_month_day today, ExportProgress& progress) {
    const Header kernHeader = buildKernHeader();
    const Header betrHeader = buildBetrHeader("excel");
    const Header diagHeader = buildDiagHeader();

    ReservedFile target(outputFolder / nextWorkbookName(outputFolder, today));
    if (!target.reserved()) {
        return ExportOutcome{{},
                             Failure{displayPath(target.path()), 0,
                                     "Die Arbeitsmappe kann nicht angelegt werden. " + describeErrno(target.error())},
                             true};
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

    if (auto failure = saveWorkbookOver(*workbook, target.path())) return failed(*failure);
    target.keep();
    workbook.reset();
    progress.presentWorkbook(target.path());
    progress.showProgress("Fertig", false);
    return ExportOutcome{target.path(), std::nullopt, false};
}

}  // namespace nv
