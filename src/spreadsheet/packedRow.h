#pragma once
// One row of a sheet in one allocation, so that a sheet of a hundred thousand
// records with hundreds of columns stays small: the end offset of every cell
// (two bytes each, four when the row's texts exceed 64 KiB), then one bit per
// cell that marks text-typed cells (only when the row has any), then the cell
// texts back to back. Trailing empty cells are not stored.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace nv {

struct CellRef {
    std::string_view text;
    bool isText = false;  // keep exactly as text when written
};

// A cell of a row that holds text, with its column: rows of data sets are
// mostly empty cells, which a row of filled cells leaves out.
struct FilledCell {
    std::string_view text;
    int column = 0;       // 1-based
    bool isText = false;  // keep exactly as text when written
};

// The cells of cells that hold text, in the order of their columns, into out.
void filledOf(const std::vector<CellRef>& cells, std::vector<FilledCell>& out);

class PackedRow {
public:
    // Number of stored cells: the column of the last non-empty cell.
    int size() const { return static_cast<int>(cells_); }
    bool empty() const { return cells_ == 0; }

    // 1-based; the empty text and false beyond the last cell.
    std::string_view text(int col) const;
    bool isText(int col) const;

    // Replaces out with cells 1..size(); the views stay valid until the row changes.
    void unpack(std::vector<CellRef>& out) const;
    // Stores cells (cell i + 1 = column i + 1). The views may point into this row.
    void pack(const std::vector<CellRef>& cells);

    // Bytes held by the row's buffer.
    std::size_t bytes() const { return size_; }

private:
    std::size_t endOffset(std::size_t i) const;
    std::size_t flagsAt() const { return cells_ * (wide_ ? 4u : 2u); }
    std::size_t textsAt() const { return flagsAt() + (flags_ ? (cells_ + 7u) / 8u : 0u); }

    std::unique_ptr<char[]> data_;
    std::uint32_t size_ = 0;
    std::uint32_t cells_ = 0;
    bool wide_ = false;
    bool flags_ = false;
};

}  // namespace nv
