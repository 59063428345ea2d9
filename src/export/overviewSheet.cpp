#include "export/overviewSheet.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/codec.h"
#include "base/moMain.h"

namespace nv {

namespace {

using namespace std::chrono;

// Columns of "Auswertung" that the overview counts (1-based).
constexpr std::size_t sexColumn = 8, birthColumn = 9, diagnosisColumn = 17, beginColumn = 18, endColumn = 19;

constexpr std::array<const char*, 8> ageLabels = {"unter 18", "18–24", "25–29",        "30–39",
                                                  "40–49",    "50–59", "60 und älter", "unbekannt"};
constexpr std::array<const char*, 7> lengthLabels = {"bis 1 Monat",          "über 1 bis 3 Monate",
                                                     "über 3 bis 6 Monate",  "über 6 bis 12 Monate",
                                                     "über 12 Monate",       "laufend",
                                                     "unbekannt"};
constexpr std::size_t unknownAge = 7, ongoing = 5, unknownLength = 6;

// A date written dd.mm.yyyy that exists in the calendar, from 01.01.1900 on,
// as the workbook's date cells are; nothing otherwise.
std::optional<year_month_day> parseDate(std::string_view text) {
    if (text.size() != 10 || text[2] != '.' || text[5] != '.') return std::nullopt;
    int parts[3] = {0, 0, 0};
    const std::size_t at[3] = {0, 3, 6}, length[3] = {2, 2, 4};
    for (int i = 0; i < 3; ++i)
        for (std::size_t k = at[i]; k < at[i] + length[i]; ++k) {
            if (text[k] < '0' || text[k] > '9') return std::nullopt;
            parts[i] = parts[i] * 10 + (text[k] - '0');
        }
    const year_month_day date{year{parts[2]}, month{static_cast<unsigned>(parts[1])}, day{static_cast<unsigned>(parts[0])}};
    if (!date.ok() || parts[2] < 1900) return std::nullopt;
    return date;
}

// months later, on the same day of the month or the month's last day where it has none.
year_month_day addMonths(year_month_day date, int months) {
    // Year and month are moved without the day, so the sum is valid before the day is fitted in:
    // 31.01.2023 plus one month gives February 2023 and then the 28th.
    const year_month ym = year_month{date.year(), date.month()} + std::chrono::months{months};
    const day last = year_month_day_last{ym.year(), month_day_last{ym.month()}}.day();
    return {ym.year(), ym.month(), std::min(date.day(), last)};
}

std::size_t ageGroup(const std::optional<year_month_day>& birth, const std::optional<year_month_day>& begin) {
    if (!birth || !begin) return unknownAge;
    int age = static_cast<int>(begin->year()) - static_cast<int>(birth->year());
    // The year difference is one too high until the birthday: born 15.06.2000 and begun 14.06.2018
    // gives 17, a day later 18.
    if (month_day{begin->month(), begin->day()} < month_day{birth->month(), birth->day()}) --age;
    if (age < 0) return unknownAge;
    constexpr int lowest[] = {18, 25, 30, 40, 50, 60};
    // group ends as the number of lower bounds reached: 17 gives 0, 18 gives 1, 60 and more give
    // 6, which stays below unknownAge.
    std::size_t group = 0;
    while (group < std::size(lowest) && age >= lowest[group]) ++group;
    return group;
}

// The order of the tests matters: without a begin the length is unknown even for an open episode,
// and only an empty end means ongoing, while an end that is no date counts as unknown.
std::size_t lengthGroup(const std::optional<year_month_day>& begin, std::string_view endText) {
    if (!begin) return unknownLength;
    if (endText.empty()) return ongoing;
    const auto end = parseDate(endText);
    if (!end || sys_days{*end} < sys_days{*begin}) return unknownLength;
    constexpr int months[] = {1, 3, 6, 12};
    // Each limit is inclusive and reckoned from begin itself, so a short month does not shorten
    // the later limits. Begun 31.01.2023, an end on 28.02.2023 is in group 0 and on 01.03.2023 in
    // group 1; the three-month limit is 30.04.2023.
    std::size_t group = 0;
    while (group < std::size(months) && sys_days{*end} > sys_days{addMonths(*begin, months[group])}) ++group;
    return group;
}

// The text of a column among a row's filled cells, which come by column; the few columns counted stand at the front.
std::string_view cellAt(std::span<const FilledCell> cells, std::size_t column) {
    for (const FilledCell& cell : cells) {
        if (static_cast<std::size_t>(cell.column) == column) return cell.text;
        if (static_cast<std::size_t>(cell.column) > column) break;
    }
    return {};
}

void count(std::map<std::string, long long, std::less<>>& counts, std::string_view key, long long n = 1) {
    const auto it = counts.find(key);
    if (it != counts.end()) it->second += n;
    else counts.emplace(std::string(key), n);
}

// The counts of a map largest first, equal counts in the order of their keys.
std::vector<std::pair<std::string, long long>> largestFirst(const std::map<std::string, long long, std::less<>>& counts) {
    std::vector<std::pair<std::string, long long>> rows(counts.begin(), counts.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return rows;
}

}  // namespace

void OverviewCounts::add(const EpisodeFacts& episode) {
    if (episode.mainDiagnosis.empty()) ++withoutDiagnosis_;
    else count(diagnoses_, episode.mainDiagnosis);
    if (episode.sex.empty()) ++withoutSex_;
    else count(sexes_, episode.sex);
    const auto begin = parseDate(episode.begin);
    ++ages_[ageGroup(parseDate(episode.birthDate), begin)];
    if (begin) ++years_[static_cast<int>(begin->year())];
    else ++withoutYear_;
    // The end is passed as text, since a parsed date could not tell an empty end from an
    // unreadable one.
    ++lengths_[lengthGroup(begin, episode.end)];
}

void OverviewCounts::addRow(std::span<const FilledCell> cells) {
    if (cells.empty()) return;
    add({cellAt(cells, diagnosisColumn), cellAt(cells, sexColumn), cellAt(cells, birthColumn),
         cellAt(cells, beginColumn), cellAt(cells, endColumn)});
}

void OverviewCounts::add(const OverviewCounts& other) {
    for (const auto& [name, n] : other.diagnoses_) count(diagnoses_, name, n);
    withoutDiagnosis_ += other.withoutDiagnosis_;
    for (const auto& [name, n] : other.sexes_) count(sexes_, name, n);
    withoutSex_ += other.withoutSex_;
    for (std::size_t i = 0; i < ages_.size(); ++i) ages_[i] += other.ages_[i];
    for (const auto& [year, n] : other.years_) years_[year] += n;
    withoutYear_ += other.withoutYear_;
    for (std::size_t i = 0; i < lengths_.size(); ++i) lengths_[i] += other.lengths_[i];
}

std::array<OverviewTable, 5> OverviewCounts::tables() const {
    std::array<OverviewTable, 5> t;
    t[0] = {"Betreuungen nach Hauptdiagnose", "Hauptdiagnose", {}, ChartKind::Bars};
    // Diagnoses in the order of the substance groups where counts are equal.
    std::vector<std::pair<std::string, long long>> diagnoses;
    for (const std::string& name : substanceList())
        if (const auto it = diagnoses_.find(name); !name.empty() && it != diagnoses_.end()) diagnoses.push_back(*it);
    // A diagnosis that matches no name in the substance list would otherwise vanish from the table
    // and its sum.
    for (const auto& entry : diagnoses_)
        if (std::find(substanceList().begin(), substanceList().end(), entry.first) == substanceList().end())
            diagnoses.push_back(entry);
    std::stable_sort(diagnoses.begin(), diagnoses.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    t[0].rows = std::move(diagnoses);
    // Added after the sort, so this row stands last however large it is; it is left out at zero.
    if (withoutDiagnosis_ > 0) t[0].rows.emplace_back(utf8ToCp1252("ohne Hauptdiagnose"), withoutDiagnosis_);

    t[1] = {"Betreuungen nach Geschlecht", "Geschlecht", largestFirst(sexes_), ChartKind::Pie};
    if (withoutSex_ > 0) t[1].rows.emplace_back("unbekannt", withoutSex_);

    t[2] = {"Betreuungen nach Alter bei Betreuungsbeginn", "Alter in Jahren", {}, ChartKind::Columns};
    // Age groups keep their fixed order and are shown with 0 too, unlike the years below, where a
    // year without episodes has no row.
    for (std::size_t i = 0; i < ageLabels.size(); ++i) t[2].rows.emplace_back(utf8ToCp1252(ageLabels[i]), ages_[i]);

    t[3] = {"Betreuungen nach Jahr des Betreuungsbeginns", "Jahr", {}, ChartKind::Columns};
    for (const auto& [y, n] : years_) t[3].rows.emplace_back(std::to_string(y), n);
    if (withoutYear_ > 0) t[3].rows.emplace_back("unbekannt", withoutYear_);

    t[4] = {"Betreuungen nach Betreuungsdauer", "Betreuungsdauer", {}, ChartKind::Columns};
    for (std::size_t i = 0; i < lengthLabels.size(); ++i)
        t[4].rows.emplace_back(utf8ToCp1252(lengthLabels[i]), lengths_[i]);
    return t;
}

void fillOverviewSheet(Worksheet& sheet, const std::array<OverviewTable, 5>& tables) {
    sheet.setName(overviewSheetName);
    // Each table: its title, a head row, its rows and a sum row; its chart
    // stands right of it, a little apart from its last column, at least
    // chartHeight pixels high and more for a bar chart of many rows, so that
    // every bar keeps its label. A row is 20 pixels high. The sheet prints
    // one page wide, each table with its chart on a page of its own; a chart
    // is drawn no higher than a page holds, while its table keeps the rows it
    // would take beside the chart at its full height.
    constexpr int chartWidth = 480, chartHeight = 300, barPixels = 26, rowPixels = 20, pageHeight = 600;
    SheetLayout layout{.fitToWidth = true};
    int row = 1;
    for (const OverviewTable& table : tables) {
        const int first = row;
        sheet.setCell(row, 1, utf8ToCp1252(table.title), ColumnType::Text);
        sheet.setRowBold(row);
        ++row;
        const std::string labelTitle = utf8ToCp1252(table.labelTitle), share = "Anteil in %";
        const std::string_view head[] = {labelTitle, "Anzahl", share};
        sheet.setCells(row, 1, head, ColumnType::Text);
        sheet.setRowBold(row);
        long long total = 0;
        for (const auto& entry : table.rows) total += entry.second;
        const int firstRow = row + 1;
        for (const auto& [label, n] : table.rows) {
            ++row;
            sheet.setCell(row, 1, label, ColumnType::Text);
            sheet.setCell(row, 2, std::to_string(n), ColumnType::General);
            if (total > 0) sheet.setPercent(row, 3, static_cast<double>(n) / static_cast<double>(total));
        }
        const int lastRow = row;
        ++row;
        sheet.setCell(row, 1, "Summe", ColumnType::Text);
        sheet.setCell(row, 2, std::to_string(total), ColumnType::General);
        if (total > 0) sheet.setPercent(row, 3, 1.0);
        sheet.setRowBold(row);
        const int height = table.chart == ChartKind::Bars
                               ? std::max(chartHeight, 80 + barPixels * static_cast<int>(table.rows.size()))
                               : chartHeight;
        if (lastRow >= firstRow)
            sheet.addChart({table.chart, utf8ToCp1252(table.title), firstRow, lastRow, 1, 2, first, 4, 16,
                            chartWidth, std::min(height, pageHeight)});
        row = std::max(row, first + (height + rowPixels - 1) / rowPixels) + 2;
        if (&table != &tables.back()) layout.breaksAfter.push_back(row - 1);
    }
    sheet.autoFitColumns();
    sheet.setLayout(std::move(layout));
}

}  // namespace nv
