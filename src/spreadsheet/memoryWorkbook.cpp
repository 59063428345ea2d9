#include "spreadsheet/memoryWorkbook.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "base/moMain.h"
#include "platform/parallelWork.h"
#include "platform/stopRequest.h"
#include "platform/usableCores.h"
#include "spreadsheet/xlsxWriter.h"

namespace nv {
namespace {

// Column width in characters for a longest text of length characters: a little
// room for wide letters and the bold header row, at least 4, at most 255.
double fitWidth(std::size_t length) {
    return std::min(255.0, std::max(4.0, std::ceil(static_cast<double>(length) * 1.1) + 1.0));
}

}  // namespace

// ---- MemoryWorksheet ----

PackedRow& MemoryWorksheet::rowAt(int row) {
    if (rows_.size() < static_cast<std::size_t>(row)) rows_.resize(static_cast<std::size_t>(row));
    return rows_[static_cast<std::size_t>(row) - 1];
}

// A row made by the row source, and how many rows it makes.
namespace {
bool isStreamedRow(const std::optional<StreamedRows>& streamed, int row) {
    return streamed && row >= streamed->first && row - streamed->first < streamed->source->rowCount();
}
}  // namespace

std::string MemoryWorksheet::cell(int row, int col) const {
    if (isStreamedRow(streamed_, row)) {
        std::vector<CellRef> cells;
        std::string scratch;
        rowCells(row, cells, scratch);
        return col >= 1 && static_cast<std::size_t>(col) <= cells.size() ? std::string(cells[col - 1].text) : "";
    }
    if (row < 1 || static_cast<std::size_t>(row) > rows_.size()) return {};
    return std::string(rows_[static_cast<std::size_t>(row) - 1].text(col));
}

ColumnType MemoryWorksheet::cellType(int row, int col) const {
    if (isStreamedRow(streamed_, row)) {
        std::vector<CellRef> cells;
        std::string scratch;
        rowCells(row, cells, scratch);
        const bool text = col >= 1 && static_cast<std::size_t>(col) <= cells.size() && cells[col - 1].isText &&
                          !cells[col - 1].text.empty();
        return text ? ColumnType::Text : ColumnType::General;
    }
    if (row < 1 || static_cast<std::size_t>(row) > rows_.size()) return ColumnType::General;
    return rows_[static_cast<std::size_t>(row) - 1].isText(col) ? ColumnType::Text : ColumnType::General;
}

void MemoryWorksheet::rowCells(int row, std::vector<CellRef>& out, std::string& scratch) const {
    if (isStreamedRow(streamed_, row)) {
        streamed_->source->cells(row - streamed_->first, out, scratch);
        return;
    }
    if (row >= 1 && static_cast<std::size_t>(row) <= rows_.size()) rows_[static_cast<std::size_t>(row) - 1].unpack(out);
    else out.clear();
}

void MemoryWorksheet::rowFilledCells(int row, std::vector<FilledCell>& out, std::vector<CellRef>& dense,
                                     std::string& scratch) const {
    if (isStreamedRow(streamed_, row)) {
        streamed_->source->filledCells(row - streamed_->first, out, dense, scratch);
        return;
    }
    rowCells(row, dense, scratch);
    filledOf(dense, out);
}

namespace {
// What a row's cells add to its XML beyond their text, about: the tags and
// the cell's reference.
constexpr std::size_t cellWeight = 40;
constexpr std::size_t rowWeightOf(std::size_t cells, std::size_t textBytes) { return 16 + cells * cellWeight + textBytes; }
}  // namespace

bool MemoryWorksheet::rowFilled(int row) const {
    if (isStreamedRow(streamed_, row)) {
        const auto k = static_cast<std::size_t>(row - streamed_->first);
        return (streamed_->filled[k / StreamedRows::rowsPerGroup] >> (k % StreamedRows::rowsPerGroup)) & 1;
    }
    return row >= 1 && static_cast<std::size_t>(row) <= rows_.size() && !rows_[static_cast<std::size_t>(row) - 1].empty();
}

std::size_t MemoryWorksheet::rowWeight(int row) const {
    if (isStreamedRow(streamed_, row)) {
        const auto k = static_cast<std::size_t>(row - streamed_->first);
        const std::size_t group = k / StreamedRows::rowsPerGroup;
        const std::size_t rows = std::min<std::size_t>(
            StreamedRows::rowsPerGroup,
            static_cast<std::size_t>(streamed_->source->rowCount()) - group * StreamedRows::rowsPerGroup);
        return static_cast<std::size_t>(streamed_->groupWeights[group] / rows);
    }
    if (row < 1 || static_cast<std::size_t>(row) > rows_.size()) return 0;
    const PackedRow& packed = rows_[static_cast<std::size_t>(row) - 1];
    return packed.empty() ? 0 : rowWeightOf(static_cast<std::size_t>(packed.size()), packed.bytes());
}

namespace {

// Rows per block of the look-over: the threads take the blocks one at a time,
// and the progress is told block by block, in order.
constexpr int lookOverRows = 4096;
static_assert(lookOverRows % StreamedRows::rowsPerGroup == 0, "a group of rows lies in one block");

// What the look-over found in one block of rows; the blocks' findings are
// merged in their order, so that the result is that of one pass over all.
struct BlockFindings {
    int firstFilled = 0, lastFilled = 0;
    int firstColumn = 0, lastColumn = 0;
    std::vector<std::size_t> longest;
    std::size_t xmlBound = 0;
    int tooLongRow = 0, tooLongColumn = 0;
    std::size_t tooLongLength = 0;
};

// Looks over the source's rows k0..k1-1 (sheet row `row` holds row 0): which
// are filled and their weights go into the groups of rows of s (which no
// other block shares), the rest into found.
void lookOverBlock(const RowSource& source, int row, int k0, int k1, StreamedRows& s,
                   BlockFindings& found, std::vector<CellRef>& cells, std::string& scratch,
                   const Worksheet::RowLook& look, int thread) {
    std::vector<FilledCell> filled;
    for (int k = k0; k < k1; ++k) {
        source.filledCells(k, filled, cells, scratch);
        if (look) look(thread, k, filled);
        if (filled.empty()) continue;
        const int r = row + k;
        if (found.firstFilled == 0) found.firstFilled = r;
        found.lastFilled = r;
        const int first = filled.front().column;
        if (found.firstColumn == 0 || first < found.firstColumn) found.firstColumn = first;
        const auto used = static_cast<std::size_t>(filled.back().column);
        found.lastColumn = std::max(found.lastColumn, static_cast<int>(used));
        if (found.longest.size() < used) found.longest.resize(used);
        std::size_t textBytes = 0;
        for (const FilledCell& cell : filled) {
            const std::size_t length = cell.text.size();
            textBytes += length;
            std::size_t& longest = found.longest[static_cast<std::size_t>(cell.column) - 1];
            longest = std::max(longest, length);
            if (length > cellCharacters && found.tooLongRow == 0) {
                found.tooLongRow = r;
                found.tooLongColumn = cell.column;
                found.tooLongLength = length;
            }
        }
        const auto group = static_cast<std::size_t>(k / StreamedRows::rowsPerGroup);
        s.filled[group] |= std::uint64_t{1} << (k % StreamedRows::rowsPerGroup);
        s.groupWeights[group] += rowWeightOf(filled.size(), textBytes);
        found.xmlBound += used * 96 + textBytes * 7;
    }
}

}  // namespace

// The rows are looked over once, before the workbook is written: which are
// filled, their columns, their bytes, the longest text of each column and the
// first cell too long. The blocks of rows are shared out among the cores; the
// calling thread works on them too and tells the progress row by row, in
// order, as far as the blocks before are done, and looks for a request to stop.
std::optional<Failure> MemoryWorksheet::attachRows(int row, std::shared_ptr<const RowSource> source,
                                                   const std::filesystem::path& importedFrom,
                                                   const std::function<void(int done)>& progress,
                                                   const RowLook& look) {
    if (row < 1) return Failure{{}, 0, "Ungültige Zielzeile für die Zeilen der Tabelle."};
    StreamedRows s;
    s.first = row;
    const int count = source->rowCount();
    const auto groups = static_cast<std::size_t>((count + StreamedRows::rowsPerGroup - 1) / StreamedRows::rowsPerGroup);
    s.filled.assign(groups, 0);
    s.groupWeights.assign(groups, 0);
    const int blocks = (count + lookOverRows - 1) / lookOverRows;
    std::vector<BlockFindings> found(static_cast<std::size_t>(blocks));
    const auto finished = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(blocks));
    const RowSource& rows = *source;
    {
        const unsigned cores = usableCores();
        const int threads = std::max(1, std::min({static_cast<int>(cores), mostLookOverThreads, blocks}));
        // Each worker's cells and text, kept from block to block.
        std::vector<std::vector<CellRef>> cells(static_cast<std::size_t>(threads));
        std::vector<std::string> scratch(cells.size());
        int told = 0;  // blocks whose rows the progress has been told
        const auto tell = [&] {
            for (; told < blocks && finished[static_cast<std::size_t>(told)].load(std::memory_order_acquire); ++told)
                if (progress)
                    for (int k = told * lookOverRows, end = std::min(count, k + lookOverRows); k < end; ++k)
                        progress(k + 1);
        };
        // This thread looks for a request to stop before each of its blocks
        // and tells the progress after it.
        const auto lookOver = [&](std::size_t b, unsigned worker) -> std::optional<Failure> {
            if (worker == 0)
                if (auto stopped = stopFailure()) return stopped;
            const int k0 = static_cast<int>(b) * lookOverRows;
            lookOverBlock(rows, row, k0, std::min(count, k0 + lookOverRows), s, found[b], cells[worker],
                          scratch[worker], look, static_cast<int>(worker));
            finished[b].store(true, std::memory_order_release);
            if (worker == 0) tell();
            return std::nullopt;
        };
        // A helper thread without a little memory in hand takes no block.
        const auto joins = [](unsigned) { return MemoryInHand().held(); };
        MemoryInHand inHand;
        inHand.giveBack();
        if (auto stopped = forEachIndex(static_cast<std::size_t>(blocks), static_cast<unsigned>(threads), lookOver, joins))
            return stopped;
        if (auto stopped = stopFailure()) return stopped;
        tell();
    }
    for (const BlockFindings& f : found) {
        s.xmlBound += f.xmlBound;
        if (f.lastFilled == 0) continue;
        if (s.firstFilled == 0) s.firstFilled = f.firstFilled;
        s.lastFilled = f.lastFilled;
        if (s.firstColumn == 0 || f.firstColumn < s.firstColumn) s.firstColumn = f.firstColumn;
        s.lastColumn = std::max(s.lastColumn, f.lastColumn);
        if (s.longest.size() < f.longest.size()) s.longest.resize(f.longest.size());
        for (std::size_t c = 0; c < f.longest.size(); ++c) s.longest[c] = std::max(s.longest[c], f.longest[c]);
        if (s.tooLongRow == 0 && f.tooLongRow > 0) {
            s.tooLongRow = f.tooLongRow;
            s.tooLongColumn = f.tooLongColumn;
            s.tooLongLength = f.tooLongLength;
        }
    }
    s.xmlBound += static_cast<std::size_t>(count) * 64;
    s.source = std::move(source);
    streamed_ = std::move(s);
    if (!importedFrom.empty() && count > 0)
        imports_.push_back({row, static_cast<int>(std::min<long long>(static_cast<long long>(row) + count - 1, sheetRows)),
                            importedFrom});
    return std::nullopt;
}

void MemoryWorksheet::setPercent(int row, int col, double share) {
    if (row < 1 || col < 1) return;
    // The shortest text that reads back as the same number; a percent cell is
    // written as that number, never classified as a text.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, share).ptr;
    setCell(row, col, std::string_view(digits, static_cast<std::size_t>(end - digits)), ColumnType::General);
    if (!(streamed_ && row >= streamed_->first)) percents_.insert({row, col});
}

bool MemoryWorksheet::isPercent(int row, int col) const { return percents_.contains({row, col}); }

void MemoryWorksheet::setCell(int row, int col, std::string_view text) { setCell(row, col, text, ColumnType::General); }

void MemoryWorksheet::setCell(int row, int col, std::string_view text, ColumnType type) {
    setCells(row, col, std::span(&text, 1), type);
}

void MemoryWorksheet::setCells(int row, int col, std::span<const std::string_view> texts, ColumnType type) {
    if (row < 1 || col < 1 || texts.empty()) return;
    if (streamed_ && row >= streamed_->first) return;  // the row source's rows stay as it makes them
    // Empty texts beyond the row's last cell change nothing.
    const bool anyText = std::any_of(texts.begin(), texts.end(), [](std::string_view t) { return !t.empty(); });
    if (!anyText && (static_cast<std::size_t>(row) > rows_.size() || col > rows_[row - 1].size())) return;
    for (std::size_t i = 0; i < texts.size() && !percents_.empty(); ++i)
        percents_.erase({row, col + static_cast<int>(i)});
    PackedRow& r = rowAt(row);
    r.unpack(scratch_);
    const std::size_t first = static_cast<std::size_t>(col) - 1;
    if (scratch_.size() < first + texts.size()) scratch_.resize(first + texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) scratch_[first + i] = {texts[i], type == ColumnType::Text};
    r.pack(scratch_);
}

int MemoryWorksheet::lastRow() const {
    int last = 0;
    for (std::size_t i = rows_.size(); i > 0; --i)
        if (!rows_[i - 1].empty()) {
            last = static_cast<int>(i);
            break;
        }
    for (std::size_t i = bold_.size(); i > static_cast<std::size_t>(last); --i)
        if (bold_[i - 1]) {
            last = static_cast<int>(i);
            break;
        }
    if (!comments_.empty()) last = std::max(last, comments_.rbegin()->first.first);
    if (streamed_) last = std::max(last, streamed_->lastFilled);
    return last;
}

int MemoryWorksheet::lastColumn() const {
    int last = 0;
    for (const auto& r : rows_) last = std::max(last, r.size());
    for (const auto& [at, text] : comments_) last = std::max(last, at.second);
    if (streamed_) last = std::max(last, streamed_->lastColumn);
    return last;
}

const ImportedRows* MemoryWorksheet::importedRow(int row) const {
    // The latest import over a row is the one whose cells it holds.
    for (auto it = imports_.rbegin(); it != imports_.rend(); ++it)
        if (row >= it->first && row <= it->last) return &*it;
    return nullptr;
}

void MemoryWorksheet::autoFitColumns() {
    std::vector<std::size_t> longest;
    for (const auto& r : rows_) {
        if (longest.size() < static_cast<std::size_t>(r.size())) longest.resize(static_cast<std::size_t>(r.size()));
        for (int c = 1; c <= r.size(); ++c)
            longest[static_cast<std::size_t>(c) - 1] = std::max(longest[static_cast<std::size_t>(c) - 1], r.text(c).size());
    }
    if (streamed_) {
        if (longest.size() < streamed_->longest.size()) longest.resize(streamed_->longest.size());
        for (std::size_t c = 0; c < streamed_->longest.size(); ++c) longest[c] = std::max(longest[c], streamed_->longest[c]);
    }
    if (widths_.size() < longest.size()) widths_.resize(longest.size());
    for (std::size_t c = 0; c < longest.size(); ++c)
        if (longest[c] > 0) widths_[c] = fitWidth(longest[c]);
}

void MemoryWorksheet::setRowBold(int row) {
    if (row < 1) return;
    if (bold_.size() < static_cast<std::size_t>(row)) bold_.resize(static_cast<std::size_t>(row));
    bold_[static_cast<std::size_t>(row) - 1] = true;
}

bool MemoryWorksheet::isRowBold(int row) const {
    return row >= 1 && static_cast<std::size_t>(row) <= bold_.size() && bold_[static_cast<std::size_t>(row) - 1];
}

double MemoryWorksheet::columnWidth(int col) const {
    if (col < 1 || static_cast<std::size_t>(col) > widths_.size()) return 0;
    return widths_[static_cast<std::size_t>(col) - 1];
}

void MemoryWorksheet::addHiddenComment(int row, int col, std::string_view text) {
    if (row < 1 || col < 1) return;
    comments_[{row, col}] = std::string(text);
}

std::optional<std::string> MemoryWorksheet::comment(int row, int col) const {
    const auto it = comments_.find({row, col});
    if (it == comments_.end()) return std::nullopt;
    return it->second;
}

// ---- MemoryWorkbook ----

MemoryWorkbook::MemoryWorkbook(int defaultSheets) {
    for (int i = 0; i < defaultSheets; ++i)
        sheets_.push_back(std::make_unique<MemoryWorksheet>("Tabelle" + std::to_string(nextNumber_++)));
    active_ = sheets_.empty() ? 0 : 1;
}

Worksheet& MemoryWorkbook::addSheetBefore(int index) {
    index = std::clamp(index, 1, sheetCount() + 1);
    auto sheet = std::make_unique<MemoryWorksheet>("Tabelle" + std::to_string(nextNumber_++));
    MemoryWorksheet& added = *sheet;
    sheets_.insert(sheets_.begin() + (index - 1), std::move(sheet));
    active_ = index;
    return added;
}

Worksheet& MemoryWorkbook::addSheet() { return addSheetBefore(active_ > 0 ? active_ : 1); }

void MemoryWorkbook::deleteSheet(int index) {
    if (index < 1 || index > sheetCount()) return;
    sheets_.erase(sheets_.begin() + (index - 1));
    if (sheets_.empty()) active_ = 0;
    else if (index < active_) --active_;
    else if (index == active_) active_ = std::min(index, sheetCount());
}

std::optional<Failure> MemoryWorkbook::saveAs(const std::filesystem::path& path) {
    return writeXlsxFile(sheets_, active_, title_, path, progress_);
}

std::optional<Failure> MemoryWorkbook::saveTo(OutputSink& out) {
    return writeXlsx(sheets_, active_, title_, out, progress_);
}

std::unique_ptr<Workbook> createWorkbook(int defaultSheets) {
    return std::make_unique<MemoryWorkbook>(std::max(defaultSheets, 0));
}

}  // namespace nv
