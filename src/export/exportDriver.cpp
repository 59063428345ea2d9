#include "export/exportDriver.h"

#include <cerrno>
#include <cstdio>

#include <stdexcept>

#include "dataset/numberedNames.h"
#include "dataset/platformFiles.h"
#include "export/dataSheetImport.h"
#include "export/evaluationSheet.h"
#include "export/moErstelleHeader.h"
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

ExportOutcome buildWorkbook(const ExportSources& sources, const std::filesystem::path& outputFolder,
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

    // A sheet row holds at most 2 GiB of text; only a record of about that
    // size can reach the limit, and then the export stops like on any other
    // record it cannot take.
    try {
        progress.showProgress("schreibe KernDat", true);
        if (auto failure = fillDataSheet(kern, kernHeader, sources.kernDat, SheetKind::KernDat))
            return failed(*failure);
        progress.showProgress("schreibe BetrDat", false);
        if (auto failure = fillDataSheet(betr, betrHeader, sources.betrDat, SheetKind::BetrDat))
            return failed(*failure);
        progress.showProgress("schreibe DiagDat", false);
        if (auto failure = fillDataSheet(diag, diagHeader, sources.diagDat, SheetKind::DiagDat))
            return failed(*failure);
        progress.showProgress("", false);

        if (auto failure = buildEvaluationSheet(*workbook, sources.kernDat, sources.betrDat, sources.diagDat,
                                                betrHeader[3], progress))
            return failed(*failure);
    } catch (const std::length_error&) {
        return failed(Failure{{}, 0,
                              "Ein Datensatz ist zu lang für eine Tabellenzeile (höchstens 2 GiB Text).\r"
                              "Die Arbeitsmappe wurde nicht geschrieben."});
    }

    if (auto failure = target.save(*workbook)) return failed(*failure);
    target.keep();
    workbook.reset();
    progress.presentWorkbook(target.path());
    progress.showProgress("Fertig", false);
    return ExportOutcome{target.path(), std::nullopt};
}

}  // namespace nv
