#pragma once
// The evaluation sheet "Auswertung": one row per care episode of the diagnosis
// file, joining the episode's keys, the client's personal data, the main
// diagnosis and the care data.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/failure.h"
#include "check/recordIndex.h"
#include "dataset/sourceFile.h"
#include "export/exportProgress.h"
#include "export/overviewSheet.h"
#include "spreadsheet/spreadsheet.h"

namespace nv {

// The main diagnosis of a diagnosis record: the first group (1 to 29) whose
// eighth field is exactly "1". Indexes 1 to 7 hold the group's first seven
// fields, index 8 the substance's name; index 0 is unused.
using MainDiagnosis = std::array<std::string, 9>;
std::optional<MainDiagnosis> findMainDiagnosis(std::string_view record);
// The same for a record already split into its fields (field n at index n - 1).
std::optional<MainDiagnosis> findMainDiagnosis(const std::vector<std::string_view>& fields);

// Adds "Auswertung" before the active sheet and fills it from the data set's
// three files. betrNames is the BetrDat name row (header row 3); its fields
// from 3 on title the care columns.
std::optional<Failure> buildEvaluationSheet(Workbook& workbook, const std::filesystem::path& kernDat,
                                            const std::filesystem::path& betrDat,
                                            const std::filesystem::path& diagDat, std::string_view betrNames,
                                            ExportProgress& progress);

// The same from the files read already: the sheet's rows are made from their
// bytes when the workbook is written, so they must stay as they are until then.
// overview, when given, counts each row of the sheet as it is looked over.
// indexesReady, when given, is handed the indexes of the client and the care
// file as soon as they are built, before the rows are looked over.
using IndexesReady =
    std::function<void(std::shared_ptr<const RecordIndex> clients, std::shared_ptr<const RecordIndex> episodes)>;
std::optional<Failure> buildEvaluationSheet(Workbook& workbook, const std::shared_ptr<const SourceFile>& kernDat,
                                            const std::shared_ptr<const SourceFile>& betrDat,
                                            const std::shared_ptr<const SourceFile>& diagDat,
                                            std::string_view betrNames, ExportProgress& progress,
                                            OverviewCounts* overview = nullptr, const IndexesReady& indexesReady = {});

}  // namespace nv
