#pragma once
// The sheet "Übersicht": the rows of "Auswertung" (one per care episode)
// counted five ways, each count a small table with its chart beside it.

#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/packedRow.h"
#include "spreadsheet/spreadsheet.h"

namespace nv {

// The sheet's name (Windows-1252).
inline constexpr const char* overviewSheetName = "\xDC" "bersicht";

// One counted table: its title, the name of what it counts, its rows in the
// order shown (labels in Windows-1252) and how its chart draws them.
struct OverviewTable {
    std::string title;  // UTF-8
    std::string labelTitle;  // UTF-8
    std::vector<std::pair<std::string, long long>> rows;
    ChartKind chart = ChartKind::Columns;
};

// What an episode of "Auswertung" tells about itself (Windows-1252 texts as
// they stand in its cells; dates as dd.mm.yyyy).
struct EpisodeFacts {
    std::string_view mainDiagnosis, sex, birthDate, begin, end;
};

class OverviewCounts {
public:
    // Counts one episode.
    void add(const EpisodeFacts& episode);
    // Counts one row of "Auswertung" from its cells (column 1 first); a row
    // without any cell, made from an empty line, is no episode.
    void addRow(std::span<const FilledCell> cells);
    // Adds the counts of other, as if its episodes had been counted here.
    void add(const OverviewCounts& other);

    // The five tables: by main diagnosis, sex, age at the begin, year of the
    // begin and length of care.
    std::array<OverviewTable, 5> tables() const;

private:
    std::map<std::string, long long, std::less<>> diagnoses_;
    long long withoutDiagnosis_ = 0;
    std::map<std::string, long long, std::less<>> sexes_;
    long long withoutSex_ = 0;
    std::array<long long, 8> ages_{};
    std::map<int, long long> years_;
    long long withoutYear_ = 0;
    std::array<long long, 7> lengths_{};
};

// Fills sheet with the five tables one under another, from column A, and a
// chart right of each.
void fillOverviewSheet(Worksheet& sheet, const std::array<OverviewTable, 5>& tables);

}  // namespace nv
