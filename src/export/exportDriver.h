#pragma once
// The export of one data set into a workbook file, from the header rows to the
// hand-over of the finished file.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/failure.h"
#include "dataset/dataSetFiles.h"
#include "export/exportProgress.h"

namespace nv {

struct ExportOutcome {
    // The workbook file handed over; empty when the export failed.
    std::filesystem::path workbookFile;
    // Why the export failed, when it did; of kind NotStarted when the folder
    // for the workbook could not even be written into, so that nothing was
    // read, and Interrupted when the program was asked to end.
    std::optional<Failure> failure;
    // The findings of the data check; when there are any, the workbook ends
    // with the sheet "Prüfung" that lists them.
    std::size_t findings = 0;
};

// The file name of the next workbook of the day: "export-" + ddmmyyyy + "_" + n
// + ".xlsx", numbered on from the day's highest number in the folder.
std::string nextWorkbookName(const std::filesystem::path& folder, std::chrono::year_month_day today);

// Builds the workbook with the sheets Auswertung, KernDat, BetrDat, DiagDat,
// Übersicht, and Prüfung when the data check finds anything in the data set,
// saves it in a private staging folder in outputFolder, reads it back, and
// only when it is whole gives it the day's next free name there and hands it
// to progress. Given exactName, the workbook takes exactly that name instead,
// and the export is refused (EEXIST) when the name is taken by then. On any
// failure no workbook file is left behind. Without the data check (only for
// measuring what the check costs), no sheet Prüfung is made.
enum class DataCheck { Run, Skip };
ExportOutcome buildWorkbook(const DataSetFiles& sources, const std::filesystem::path& outputFolder,
                            std::chrono::year_month_day today, ExportProgress& progress,
                            const std::string& exactName = {}, DataCheck check = DataCheck::Run);

}  // namespace nv
