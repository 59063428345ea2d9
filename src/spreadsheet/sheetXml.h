#pragma once
// The XML of one worksheet part, written piece by piece so that a large sheet
// never has to exist whole: the head (size, view, column widths), any range of
// rows, and the foot. Cell texts are Windows-1252 bytes and come out as UTF-8;
// numbers are written as the digits of their text, dates as day numbers.
//
// Every byte of a cell reaches the workbook: "&", "<" and ">" become entities,
// a carriage return a character reference, the other control characters the
// format's escape "_xHHHH_", and an underscore that would otherwise start such
// an escape is escaped itself ("_x005F_"), so that "_x0041_" reads back as
// written rather than as "A".

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace nv {

class MemoryWorksheet;

// A growing byte buffer with room asked for before each write.
class XmlBuffer {
public:
    // Room for at least n more bytes; write into it, then call commit.
    char* room(std::size_t n) {
        if (size_ + n > capacity_) grow(n);
        return data_.get() + size_;
    }
    void commit(std::size_t n) { size_ += n; }
    void append(std::string_view s) {
        char* p = room(s.size());
        if (!s.empty()) std::memcpy(p, s.data(), s.size());
        size_ += s.size();
    }
    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }

private:
    void grow(std::size_t n);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The cells that a sheet's XML covers, 1-based; all 0 for an empty sheet.
struct SheetExtent {
    int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
};
SheetExtent sheetExtent(const MemoryWorksheet& sheet);

// Cell styles of the workbook's style part: plain, bold, date, bold date, then
// for 1 to maxDecimals decimals a plain and a bold number style.
inline constexpr int maxDecimals = 14;
// After them a plain and a bold percentage with one decimal.
inline constexpr int percentStyle = 4 + 2 * maxDecimals;

// Cell text as XML element content (escaped, UTF-8).
void appendCellText(XmlBuffer& out, std::string_view cp1252);

void writeSheetHead(XmlBuffer& out, const MemoryWorksheet& sheet, const SheetExtent& extent, bool active);
// Rows first..last; rows without cells and without a bold mark are left out.
void writeSheetRows(XmlBuffer& out, const MemoryWorksheet& sheet, int first, int last);
// The foot: the filter, the page set-up, page breaks and the drawings.
void writeSheetFoot(XmlBuffer& out, const MemoryWorksheet& sheet, const SheetExtent& extent);
// The cells that the sheet's filter covers, from the last title row to the
// last filled one ("A1:X40", or "$A$1:$X$40" when absolute); empty for a
// sheet without a filter.
std::string filterRange(const MemoryWorksheet& sheet, const SheetExtent& extent, bool absolute);

// An upper bound of the XML bytes of rows first..last, for choosing the 64-bit zip form.
std::size_t rowsXmlBound(const MemoryWorksheet& sheet, int first, int last);

// The notes of a sheet: the comments part, its drawing (number: the drawing's
// number in the workbook, from 1).
std::string commentsXml(const MemoryWorksheet& sheet);
std::string notesDrawingVml(const MemoryWorksheet& sheet, int number);
// The sheet's relationships: to its notes' drawing and comments (notes: their
// number, 0 for none) and to the drawing of its charts (charts: the
// drawing's number, 0 for none).
std::string sheetRelsXml(int notes, int charts = 0);
// The relationship id of a sheet's chart drawing.
std::string chartDrawingRelId(const MemoryWorksheet& sheet);

}  // namespace nv
