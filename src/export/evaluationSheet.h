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

// The first record of a data-set file for each key, found by exact byte
// comparison: the record's number in the file, not a copy of it. Built in one
// pass over the file's records, so that looking up every row of the sheet
// takes time in proportion to the files' lengths. Safe to look up from
// several threads at once.
class RecordIndex {
public:
    // Keys are field 2 of each record (the client file), or fields 1 and 2
    // together when withEpisode is set (the care file). A record of more than
    // mostFields fields is refused with its file and line.
    static std::optional<Failure> build(std::shared_ptr<const SourceFile> file, bool withEpisode, RecordIndex& index,
                                        std::size_t mostFields = SIZE_MAX);

    // The first record with that key, or the empty text.
    std::string_view find(std::string_view clientId, std::string_view episodeId = {}) const;

private:
    static constexpr std::uint32_t none = UINT32_MAX;
    std::size_t hash(std::string_view clientId, std::string_view episodeId) const;
    std::size_t firstSlot(std::string_view clientId, std::string_view episodeId) const;
    std::size_t nextSlot(std::size_t at) const { return at + 1 == slots_.size() ? 0 : at + 1; }
    bool matches(std::uint32_t record, std::string_view clientId, std::string_view episodeId) const;

    std::shared_ptr<const SourceFile> file_;
    bool withEpisode_ = false;
    std::vector<std::uint32_t> slots_;  // record numbers, open addressing; none where free
};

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
std::optional<Failure> buildEvaluationSheet(Workbook& workbook, const std::shared_ptr<const SourceFile>& kernDat,
                                            const std::shared_ptr<const SourceFile>& betrDat,
                                            const std::shared_ptr<const SourceFile>& diagDat,
                                            std::string_view betrNames, ExportProgress& progress,
                                            OverviewCounts* overview = nullptr);

}  // namespace nv
