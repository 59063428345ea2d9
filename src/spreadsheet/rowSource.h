#pragma once
// Rows of a sheet that are made only when they are needed, mostly while the
// workbook is written, from data held elsewhere (the bytes of a data-set
// file, an index over them). The sheet then holds no copy of their cells.

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "spreadsheet/packedRow.h"

namespace nv {

class RowSource {
public:
    virtual ~RowSource() = default;

    // How many rows it makes.
    virtual int rowCount() const = 0;

    // The cells of row k (0-based), from column 1: out[i] stands in column
    // i + 1, without empty cells at the end. The texts point into the
    // source's data or into scratch, and hold until the next call with the
    // same scratch. Called from several threads at once, each with its own
    // out and scratch.
    virtual void cells(int k, std::vector<CellRef>& out, std::string& scratch) const = 0;

    // The same row's cells that hold text, in the order of their columns;
    // dense is room for the row's cells, for a source that makes them first.
    virtual void filledCells(int k, std::vector<FilledCell>& out, std::vector<CellRef>& dense,
                             std::string& scratch) const {
        cells(k, dense, scratch);
        filledOf(dense, out);
    }
};

// A source's first row on a thread may register the destructor of a
// thread_local, for which the C library needs a few bytes and without which it
// ends the program. A worker thread takes a little memory before its first row
// (without it the thread does no rows) and gives it back right before, so that
// its allocator has those bytes at hand.
class MemoryInHand {
public:
    MemoryInHand() : bytes_(new (std::nothrow) char[16 << 10]) {}
    bool held() const { return bytes_ != nullptr; }
    void giveBack() { bytes_.reset(); }

private:
    std::unique_ptr<char[]> bytes_;
};

}  // namespace nv
