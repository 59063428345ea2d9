/*
 * Turns a worksheet held in memory into the XML of its package parts: the sheet, its notes, their
 * drawing and the relationships. sheetExtent comes first, since head and foot take its result;
 * writeSheetHead then leaves sheetData open, writeSheetRows adds ranges of rows in ascending
 * order, and writeSheetFoot closes it. The writers ask an XmlBuffer for worst-case room, fill it
 * through a bare pointer and commit what they used, so the size constants must cover whatever is
 * put there. The relationship ids in writeSheetFoot, chartDrawingRelId and sheetRelsXml have to
 * agree.
 */
#include "spreadsheet/sheetXml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <vector>

#include "base/codec.h"
#include "base/text.h"
#include "spreadsheet/cellValue.h"
#include "spreadsheet/memoryWorkbook.h"
#include "spreadsheet/xmlWriter.h"

namespace nv {
namespace {

constexpr std::string_view xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view mainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Bound to the prefix r in the sheet's root element, which the r:id attributes in the foot need.
constexpr std::string_view relNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Bytes a cell's head may take besides its text: tags, reference, style, value.
constexpr std::size_t cellOverhead = 96;
// The most XML bytes one text byte can become ("_x005F_", "_x001F_").
constexpr std::size_t textGrowth = 7;

// How each Windows-1252 byte is written as element content.
struct ByteTable {
    // False also for the underscore, tab and line feed: they end a run in appendCellText and go
    // through utf8, the underscore after a check for an escape.
    std::array<bool, 256> plain{};                // copied as it is
    // The longest entry is an escape of seven bytes, which with its length byte just fills the
    // eight.
    std::array<std::array<char, 8>, 256> utf8{};  // otherwise: these bytes (length first)
    ByteTable() {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            std::string out;
            if (b == '&') out = "&amp;";
            else if (b == '<') out = "&lt;";
            else if (b == '>') out = "&gt;";
            else if (b == '\r') out = "&#13;";  // a bare CR would read back as LF
            else if (b < 0x20 && b != '\t' && b != '\n') {
                // Not allowed in XML 1.0 at all: the format's escape.
                static constexpr char hex[] = "0123456789ABCDEF";
                // Byte 0x1F becomes _x001F_: the high and the low half give one hex digit each.
                out = std::string("_x00") + hex[b >> 4] + hex[b & 15] + '_';
            } else if (b >= 0x80) out = cp1252ToUtf8(std::string_view(&c, 1));
            else out = std::string(1, c);
            plain[static_cast<std::size_t>(b)] = b >= 0x20 && b < 0x80 && out.size() == 1 && b != '_';
            utf8[static_cast<std::size_t>(b)][0] = static_cast<char>(out.size());
            std::copy(out.begin(), out.end(), utf8[static_cast<std::size_t>(b)].begin() + 1);
        }
    }
};
const ByteTable& byteTable() {
    // Built at the first call; the language lets concurrent first calls wait until it is complete.
    static const ByteTable table;
    return table;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Does the underscore at i start what a reader could take for the escape
// "_xHHHH_"? Some readers take one to four hex digits, so any of those counts.
bool startsEscape(std::string_view text, std::size_t i) {
    // The shortest escape has four characters, as in _x1_, so fewer left from i on cannot be one.
    // This check also keeps text[i + 1] within the text.
    if (i + 3 >= text.size() || (text[i + 1] != 'x' && text[i + 1] != 'X')) return false;
    std::size_t j = i + 2;
    while (j < text.size() && j < i + 6 && isHex(text[j])) ++j;
    // At least one digit must have been read and an underscore must follow directly. _x41_ counts;
    // _x12345_ does not, because the scan stops after four digits and finds the 5.
    return j > i + 2 && j < text.size() && text[j] == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Column letters of columns 1 to sheetColumns, four bytes each (length first).
const std::array<char, 4 * (sheetColumns + 1)>& columnLetters() {
    static const auto table = [] {
        std::array<char, 4 * (sheetColumns + 1)> t{};
        for (int col = 1; col <= sheetColumns; ++col) {
            char letters[3];
            int n = 0;
            // Letters come out last first, in a base 26 that has no zero, hence the c - 1. Column
            // 28 gives B, then (28 - 1) / 26 = 1 gives A, and the loop below turns them round to
            // AB. Column 16384 is XFD, so three letters are enough.
            for (int c = col; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
            t[4 * col] = static_cast<char>(n);
            for (int i = 0; i < n; ++i) t[4 * col + 1 + i] = letters[n - 1 - i];
        }
        return t;
    }();
    return table;
}

// col must lie within 0 and sheetColumns, as nothing is checked here; entry 0 has length 0 and
// writes nothing.
char* putColumn(char* p, int col) {
    const char* entry = &columnLetters()[4 * static_cast<std::size_t>(col)];
    const int n = entry[0];
    for (int i = 0; i < n; ++i) *p++ = entry[1 + i];
    return p;
}

// Leaves it to the caller to have room for all of s at p.
char* put(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// The same for a text of at most eight bytes that lies in a buffer of at
// least eight, where p has room for eight: one fixed copy.
char* putShort(char* p, std::string_view s) {
    // Copies eight bytes whatever the length; the surplus is overwritten by what follows, as the
    // returned pointer moves on by the true length. For the row digits this works because 1048576,
    // the last row, has seven.
    std::memcpy(p, s.data(), 8);
    return p + s.size();
}

// The longest long long has 20 characters with its sign. to_chars adds no terminating zero, and
// the end of the number is the returned pointer.
char* putNumber(char* p, long long v) { return std::to_chars(p, p + 24, v).ptr; }

void appendNumber(XmlBuffer& out, long long v) {
    char* p = out.room(24);
    out.commit(static_cast<std::size_t>(putNumber(p, v) - p));
}

// The day number of a date: days since 30 December 1899, one less before
// 1 March 1900, because the format counts a 29 February 1900 that never was.
long long daySerial(int year, int month, int day) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / static_cast<unsigned>(month) / static_cast<unsigned>(day)};
    const sys_days epoch{std::chrono::year{1899} / December / 30};
    long long serial = (date - epoch).count();
    // 28 February 1900 is 60 days after the epoch and becomes 59, while 1 March 1900 stays 61.
    // Number 60 is left to the day that never was, and 1 January 1900 is 1.
    if (date < sys_days{std::chrono::year{1900} / March / 1}) --serial;
    return serial;
}

// Column width as stored: characters of the widest digit plus the cell's
// padding, in 1/256 of a character.
double storedWidth(double characters) {
    constexpr double digit = 7, padding = 5;
    // Below one character the padding shrinks along with the width, so that a narrow column does
    // not get the full five pixels. Both forms give 12 pixels at exactly one character.
    const double pixels = characters < 1 ? std::floor(characters * (digit + padding) + 0.5)
                                         : std::floor(characters * digit + 0.5) + padding;
    // Rounded down to 1/256: 10 characters are 75 pixels, 75 / 7 * 256 is 2742.86, and 2742 / 256
    // gives 10.7109375.
    return std::floor(pixels / digit * 256) / 256;
}

void appendDouble(XmlBuffer& out, double v) {
    char* p = out.room(32);
    // to_chars writes the shortest form that reads back as the same value, and with a point in
    // whatever locale the program runs.
    out.commit(static_cast<std::size_t>(std::to_chars(p, p + 32, v).ptr - p));
}

void appendRef(XmlBuffer& out, int row, int col) {
    char* p = out.room(16);
    // At most three letters and seven digits for a cell within the sheet's limits, so ten of the
    // sixteen bytes.
    char* q = putNumber(putColumn(p, col), row);
    out.commit(static_cast<std::size_t>(q - p));
}

// Writes the cell (row given as its digits) into p, which has room for it,
// with its reference: every cell carries one, since some readers cannot count
// a cell on from the one before. A number or a date is written whole; for a
// text only the head up to "<t", and textFollows is set.
char* putCell(char* p, std::string_view rowDigits, int col, std::string_view text, bool isText, bool bold,
              bool percent, bool& textFollows) {
    textFollows = false;
    p = putShort(putColumn(put(p, "<c r=\""), col), rowDigits);
    *p++ = '"';
    // Comes before the look at isText, so a percent cell is written as a number even when it is
    // marked as text. Its text goes out unescaped and with its comma, if any, untouched.
    if (percent) {
        // The text is the share's shortest exact form, written as it is.
        p = putNumber(put(p, " s=\""), percentStyle + (bold ? 1 : 0));
        return put(put(put(p, "\"><v>"), text), "</v></c>");
    }
    // Most cells of a data set are one digit: a number without more ado.
    const CellValue v = isText                                     ? CellValue{}
                        : text.size() == 1 && isDigit(text.front()) ? CellValue{.kind = CellValue::Kind::Number}
                                                                    : classifyGeneral(text);
    switch (v.kind) {
    case CellValue::Kind::Number: {
        // Styles 0 and 1 are the plain and the bold cell, 2 and 3 dates, and from 4 on there is a
        // pair for each number of decimals. Two decimals in a bold row give 4 + 2 * 1 + 1 = 7. The
        // numbers are positions in the workbook's list of cell formats, so they must change
        // together with that list.
        const int style = v.decimals > 0 ? 4 + 2 * (v.decimals - 1) + (bold ? 1 : 0) : (bold ? 1 : 0);
        // Style 0 is the default of the format and is left out, which saves bytes in plain number
        // cells.
        if (style > 0) {
            p = putNumber(put(p, " s=\""), style);
            *p++ = '"';
        }
        p = put(p, "><v>");
        // The text is the number's shortest exact form already; only the comma changes.
        for (char c : text) *p++ = c == ',' ? '.' : c;
        return put(p, "</v></c>");
    }
    case CellValue::Kind::Date:
        p = put(p, bold ? " s=\"3\"><v>" : " s=\"2\"><v>");
        p = putNumber(p, daySerial(v.year, v.month, v.day));
        return put(p, "</v></c>");
    case CellValue::Kind::Text: break;
    }
    // The tag stays open at <t because the caller may still add xml:space, and the text needs the
    // escaping of appendCellText.
    textFollows = true;
    return put(p, bold ? " s=\"1\" t=\"inlineStr\"><is><t" : " t=\"inlineStr\"><is><t");
}

}  // namespace

// Makes room for n more bytes by at least doubling, so that many small appends cost few copies.
// With 60,000 of 65,536 bytes used, a request for 100,000 gives max(131,072, 160,000, 65,536) =
// 160,000.
void XmlBuffer::grow(std::size_t n) {
    const std::size_t capacity = std::max({capacity_ * 2, size_ + n, std::size_t{1} << 16});
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    // Just the first size_ bytes move. Bytes written into room but not yet committed are lost, and
    // pointers from an earlier room() no longer hold, so commit before asking for room again.
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

void appendCellText(XmlBuffer& out, std::string_view text) {
    const ByteTable& t = byteTable();
    // Taken once for the worst case, in which each byte becomes an escape of seven; the loop then
    // writes without checks.
    char* const start = out.room(text.size() * textGrowth);
    char* p = start;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t run = i;
        while (run < text.size() && t.plain[static_cast<unsigned char>(text[run])]) ++run;
        p = put(p, text.substr(i, run - i));
        if (run == text.size()) break;
        const auto b = static_cast<unsigned char>(text[run]);
        // Only the underscore is replaced, the rest follows as it is: _x41_ becomes _x005F_x41_,
        // which a reader turns back into _x41_. Without this it would be read as the letter A.
        // Other underscores are copied through the table.
        if (b == '_' && startsEscape(text, run)) p = put(p, "_x005F_");
        else {
            const auto& bytes = t.utf8[b];
            p = put(p, std::string_view(bytes.data() + 1, static_cast<std::size_t>(bytes[0])));
        }
        i = run + 1;
    }
    out.commit(static_cast<std::size_t>(p - start));
}

SheetExtent sheetExtent(const MemoryWorksheet& sheet) {
    SheetExtent e;
    const auto& rows = sheet.rows();
    // Widens the extent by one cell. Column 0 stands for a row without filled cells and changes
    // the rows alone; a 0 in the extent means that nothing was noted yet.
    const auto note = [&](int row, int col) {
        if (e.firstRow == 0 || row < e.firstRow) e.firstRow = row;
        e.lastRow = std::max(e.lastRow, row);
        if (col > 0) {
            if (e.firstColumn == 0 || col < e.firstColumn) e.firstColumn = col;
            e.lastColumn = std::max(e.lastColumn, col);
        }
    };
    const StreamedRows* streamed = sheet.streamed();
    // Stored rows at or after the first made one are not the sheet's.
    const int storedEnd = streamed ? std::min<int>(static_cast<int>(rows.size()), streamed->first - 1)
                                   : static_cast<int>(rows.size());
    // The list of bold rows may reach further than the stored rows, and a bold row counts even
    // without cells.
    const int last = std::max<int>(static_cast<int>(rows.size()), static_cast<int>(sheet.boldRows().size()));
    for (int r = 1; r <= last; ++r) {
        const PackedRow* row = r <= storedEnd ? &rows[r - 1] : nullptr;
        if (row && !row->empty()) {
            // The search ends within the row, because pack() drops empty cells at the end and the
            // last stored cell therefore holds text.
            int first = 1;
            while (row->text(first).empty()) ++first;
            note(r, first);
            note(r, row->size());
        } else if (sheet.isRowBold(r) && !(streamed && sheet.rowFilled(r))) {
            note(r, 0);
        }
    }
    // The made rows bring their corners with them, so none has to be made here.
    if (streamed && streamed->lastFilled > 0) {
        note(streamed->firstFilled, streamed->firstColumn);
        note(streamed->lastFilled, streamed->lastColumn);
    }
    return e;
}

void writeSheetHead(XmlBuffer& out, const MemoryWorksheet& sheet, const SheetExtent& extent, bool active) {
    out.append(xmlDeclaration);
    out.append("<worksheet xmlns=\"");
    out.append(mainNamespace);
    out.append("\" xmlns:r=\"");
    out.append(relNamespace);
    out.append("\">");
    if (sheet.layout().fitToWidth) out.append("<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>");
    out.append("<dimension ref=\"");
    // An empty sheet gets A1. A sheet with nothing but an empty bold row 3 has no columns, so
    // column 1 stands in and the reference is A3.
    if (extent.firstRow == 0) out.append("A1");
    else {
        appendRef(out, extent.firstRow, std::max(extent.firstColumn, 1));
        if (extent.lastRow != extent.firstRow || extent.lastColumn > std::max(extent.firstColumn, 1)) {
            out.append(":");
            appendRef(out, extent.lastRow, std::max(extent.lastColumn, 1));
        }
    }
    out.append("\"/><sheetViews><sheetView ");
    if (active) out.append("tabSelected=\"1\" ");
    out.append("workbookViewId=\"0\"");
    if (const int titles = sheet.layout().titleRows; titles > 0) {
        // The title rows stand frozen above the rows that scroll.
        out.append("><pane ySplit=\"");
        // Two title rows give a ySplit of 2 and A3 as the first cell that scrolls; the selection
        // is put there as well.
        appendNumber(out, titles);
        out.append("\" topLeftCell=\"");
        appendRef(out, titles + 1, 1);
        out.append("\" activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\" activeCell=\"");
        appendRef(out, titles + 1, 1);
        out.append("\" sqref=\"");
        appendRef(out, titles + 1, 1);
        out.append("\"/></sheetView></sheetViews>");
    } else {
        out.append("/></sheetViews>");
    }
    // The format fixes the order of the elements in a worksheet: sheetPr, dimension, sheetViews,
    // sheetFormatPr, cols, sheetData. A new one must go in at its place, or readers may reject the
    // sheet.
    out.append("<sheetFormatPr defaultRowHeight=\"15\"/>");

    // Column widths, neighbouring columns of one width as one range.
    const auto& widths = sheet.widths();
    // Opens cols at the first range that has a width, since the format wants at least one col
    // inside it.
    bool any = false;
    for (std::size_t c = 0; c < widths.size();) {
        std::size_t end = c;
        while (end + 1 < widths.size() && widths[end + 1] == widths[c]) ++end;
        // A width of zero means none was set, and the column keeps the default. Widths of 10, 10,
        // 0 and 12 give one range for columns 1 to 2 and one for column 4.
        if (widths[c] > 0) {
            out.append(any ? "<col min=\"" : "<cols><col min=\"");
            any = true;
            appendNumber(out, static_cast<long long>(c) + 1);
            out.append("\" max=\"");
            appendNumber(out, static_cast<long long>(end) + 1);
            out.append("\" width=\"");
            appendDouble(out, storedWidth(widths[c]));
            out.append("\" customWidth=\"1\"/>");
        }
        c = end + 1;
    }
    if (any) out.append("</cols>");
    out.append("<sheetData>");
}

// Writes rows first to last, both included and 1-based, and nothing around them, so the output of
// neighbouring ranges can stand one after the other.
void writeSheetRows(XmlBuffer& out, const MemoryWorksheet& sheet, int first, int last) {
    // Declared outside the loop so that rows reuse their memory. The texts in cells may point into
    // scratch, so a row must be written out before the next one is fetched.
    std::vector<FilledCell> cells;
    std::vector<CellRef> dense;
    std::string scratch;
    const auto& percents = sheet.percentCells();
    for (int r = first; r <= last; ++r) {
        const bool bold = sheet.isRowBold(r);
        const bool filled = sheet.rowFilled(r);
        // Rows left out are empty to a reader. A bold row without cells is still written, as its
        // element carries the style.
        if (!bold && !filled) continue;
        char digits[24];
        const std::string_view rowDigits(digits, static_cast<std::size_t>(putNumber(digits, r) - digits));
        // The longest opening tag of a row takes 40 bytes.
        char* const head = out.room(64);
        char* p = put(put(head, "<row r=\""), rowDigits);
        p = put(p, bold ? "\" s=\"1\" customFormat=\"1\">" : "\">");
        out.commit(static_cast<std::size_t>(p - head));
        if (filled) sheet.rowFilledCells(r, cells, dense, scratch);
        else cells.clear();
        for (const FilledCell& cell : cells) {
            const std::string_view text = cell.text;
            const int c = cell.column;
            // putCell copies the text of numbers and percents itself without checks, so the room
            // covers the text as well as the tags. The tags of the longest text cell, xml:space
            // included, come to 79 of the 96 bytes.
            char* const start = out.room(cellOverhead + text.size() * textGrowth);
            bool textFollows = false;
            const bool percent = !percents.empty() && percents.contains({r, c});
            p = putCell(start, rowDigits, c, text, cell.isText, bold, percent, textFollows);
            if (!textFollows) {
                out.commit(static_cast<std::size_t>(p - start));
                continue;
            }
            // A reader may drop blanks at either end of the text without this mark. A filled cell
            // holds text, so front() and back() have a byte to read.
            if (isBlank(text.front()) || isBlank(text.back())) p = put(p, " xml:space=\"preserve\"");
            *p++ = '>';
            // Committed before appendCellText asks for room of its own, which may move the buffer
            // and leave p and start behind.
            out.commit(static_cast<std::size_t>(p - start));
            appendCellText(out, text);
            out.append("</t></is></c>");
        }
        out.append("</row>");
    }
}

// The range of the filter from the last title row, which carries its buttons, down to the end of
// the sheet; empty when there is no filter or no title row. One title row, last row 50 and last
// column 4 give A1:D50, or $A$1:$D$50 when absolute.
std::string filterRange(const MemoryWorksheet& sheet, const SheetExtent& extent, bool absolute) {
    const int titles = sheet.layout().titleRows;
    if (!sheet.layout().filter || titles < 1) return {};
    XmlBuffer out;
    const auto corner = [&](int row, int col) {
        char* const start = out.room(24);
        char* p = start;
        if (absolute) *p++ = '$';
        p = putColumn(p, col);
        if (absolute) *p++ = '$';
        out.commit(static_cast<std::size_t>(putNumber(p, row) - start));
    };
    corner(titles, 1);
    out.append(":");
    // With no rows below the titles the range ends in the title row itself, not above its start.
    corner(std::max(titles, extent.lastRow), std::max(1, extent.lastColumn));
    return std::string(out.view());
}

// Here too the order of the elements is fixed by the format: autoFilter, pageMargins, pageSetup,
// rowBreaks, drawing, legacyDrawing.
void writeSheetFoot(XmlBuffer& out, const MemoryWorksheet& sheet, const SheetExtent& extent) {
    const SheetLayout& layout = sheet.layout();
    out.append("</sheetData>");
    if (const std::string range = filterRange(sheet, extent, false); !range.empty()) {
        out.append("<autoFilter ref=\"");
        out.append(range);
        out.append("\"/>");
    }
    // A4 (paper size 9), landscape.
    out.append("<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
               "footer=\"0.3\"/><pageSetup paperSize=\"9\" orientation=\"landscape\"");
    // A height of 0 leaves the number of pages downwards open, so only the width is fitted to one
    // page. It takes effect together with the fitToPage mark in the head.
    out.append(layout.fitToWidth ? " fitToWidth=\"1\" fitToHeight=\"0\"/>" : "/>");
    if (!layout.breaksAfter.empty()) {
        out.append("<rowBreaks count=\"");
        appendNumber(out, static_cast<long long>(layout.breaksAfter.size()));
        out.append("\" manualBreakCount=\"");
        appendNumber(out, static_cast<long long>(layout.breaksAfter.size()));
        out.append("\">");
        for (const int row : layout.breaksAfter) {
            out.append("<brk id=\"");
            appendNumber(out, row);
            // The break runs across the whole sheet: 16383 is its last column, counted from 0.
            out.append("\" max=\"16383\" man=\"1\"/>");
        }
        out.append("</rowBreaks>");
    }
    if (!sheet.charts().empty()) {
        out.append("<drawing r:id=\"");
        out.append(chartDrawingRelId(sheet));
        out.append("\"/>");
    }
    // rId1 is the notes' drawing in sheetRelsXml; the comments part itself has no element in the
    // sheet.
    if (!sheet.comments().empty()) out.append("<legacyDrawing r:id=\"rId1\"/>");
    out.append("</worksheet>");
}

// An upper bound for what writeSheetRows appends for these rows, reckoned with the same constants
// and without writing them. A change to the tags there has to be matched here.
std::size_t rowsXmlBound(const MemoryWorksheet& sheet, int first, int last) {
    const auto& rows = sheet.rows();
    std::size_t bound = 0;
    const StreamedRows* streamed = sheet.streamed();
    // Holds when the range covers the made rows from the first to the last filled one; their ready
    // sum is then used and the loop is left with the stored rows before them. A range that cuts
    // through them has to make each of its rows to measure it.
    if (streamed && first <= streamed->first && last >= streamed->lastFilled) {
        // The made rows were counted when they were looked over.
        bound += streamed->xmlBound;
        last = std::min(last, streamed->first - 1);
    }
    for (int r = first; r <= last; ++r) {
        // The tags of a row, opening and closing, take at most 46 bytes.
        bound += 64;
        if (streamed && r >= streamed->first) {
            std::vector<CellRef> cells;
            std::string scratch;
            sheet.rowCells(r, cells, scratch);
            bound += cells.size() * cellOverhead;
            for (const auto& c : cells) bound += c.text.size() * textGrowth;
            continue;
        }
        if (static_cast<std::size_t>(r) <= rows.size()) {
            const PackedRow& row = rows[r - 1];
            // bytes() also counts the offsets and text bits, which makes the bound larger but
            // spares a walk over the cells. Three cells with 12 bytes of text in all hold 6 + 12 =
            // 18 bytes, so the row counts 64 + 3 * 96 + 18 * 7 = 478.
            bound += static_cast<std::size_t>(row.size()) * cellOverhead + row.bytes() * textGrowth;
        }
    }
    return bound;
}

std::string commentsXml(const MemoryWorksheet& sheet) {
    XmlBuffer out;
    out.append(xmlDeclaration);
    out.append("<comments xmlns=\"");
    out.append(mainNamespace);
    out.append("\"><authors><author></author></authors><commentList>");
    // The key is the row, then the column, both 1-based. Every note refers to author 0, the single
    // empty one above.
    for (const auto& [at, text] : sheet.comments()) {
        out.append("<comment ref=\"");
        appendRef(out, at.first, at.second);
        out.append("\" authorId=\"0\"><text><r><rPr><sz val=\"8\"/><color indexed=\"81\"/><rFont val=\"Tahoma\"/>"
                   "<family val=\"2\"/></rPr><t xml:space=\"preserve\">");
        appendCellText(out, text);
        out.append("</t></r></text></comment>");
    }
    out.append("</commentList></comments>");
    return std::string(out.view());
}

std::string notesDrawingVml(const MemoryWorksheet& sheet, int number) {
    XmlBuffer out;
    out.append("<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
               "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\">"
               "<o:idmap v:ext=\"edit\" data=\"");
    appendNumber(out, number);
    out.append("\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
               "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/>"
               "<v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>");
    // Each drawing has its own block of 1024 shape numbers, matching the number in idmap: drawing
    // 1 starts at 1025, drawing 2 at 2049. Taking the block's start off again gives the z-index,
    // which counts from 1.
    long long shape = 1024LL * number;
    for (const auto& [at, text] : sheet.comments()) {
        const int row0 = at.first - 1, col0 = at.second - 1;
        // A note box of 2 × 4 cells, right of its cell, hidden until the cell is pointed at.
        const int top = row0 == 0 ? 0 : row0 - 1;
        out.append("<v:shape id=\"_x0000_s");
        appendNumber(out, ++shape);
        out.append("\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:");
        // The position in points assumes columns of 48 and rows of 15 points. For a note at B3 it
        // is 48 * 2 + 11.25 = 107.25 from the left and 15 * 1 + 7.5 = 22.5 from the top.
        appendDouble(out, 48.0 * (col0 + 1) + 11.25);
        out.append("pt;margin-top:");
        appendDouble(out, row0 == 0 ? 1.5 : 15.0 * top + 7.5);
        out.append("pt;width:96pt;height:55.5pt;z-index:");
        appendNumber(out, shape - 1024LL * number);
        out.append(";visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\"><v:fill color2=\"#ffffe1\"/>"
                   "<v:shadow on=\"t\" color=\"black\" obscured=\"t\"/><v:path o:connecttype=\"none\"/>"
                   "<v:textbox style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"></div></v:textbox>"
                   "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>");
        // The anchor says the same in cells: left column, offset, top row, offset, then right and
        // bottom alike, with offsets in pixels. B3 gives 2, 15, 1, 10, 4, 15, 5, 4.
        appendNumber(out, col0 + 1);
        out.append(", 15, ");
        appendNumber(out, top);
        out.append(row0 == 0 ? ", 2, " : ", 10, ");
        appendNumber(out, col0 + 3);
        out.append(", 15, ");
        appendNumber(out, top + 4);
        out.append(row0 == 0 ? ", 16" : ", 4");
        out.append("</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>");
        appendNumber(out, row0);
        out.append("</x:Row><x:Column>");
        appendNumber(out, col0);
        out.append("</x:Column></x:ClientData></v:shape>");
    }
    out.append("</xml>");
    return std::string(out.view());
}

// Notes take rId1 and rId2 in sheetRelsXml, so the charts' drawing moves to rId3 when there are
// any.
std::string chartDrawingRelId(const MemoryWorksheet& sheet) { return sheet.comments().empty() ? "rId1" : "rId3"; }

// notes and charts are the numbers in the names of the sheet's parts, not counts, and 0 means that
// the sheet has none. notes must be above 0 exactly when the sheet has comments, or the ids no
// longer fit those written by writeSheetFoot.
std::string sheetRelsXml(int notes, int charts) {
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    XmlWriter x;
    x.declaration().start("Relationships", {{"xmlns", "http://schemas.openxmlformats.org/package/2006/relationships"}});
    if (notes > 0) {
        const std::string n = std::to_string(notes);
        x.empty("Relationship", {{"Id", "rId1"}, {"Type", type + "vmlDrawing"}, {"Target", "../drawings/vmlDrawing" + n + ".vml"}})
            .empty("Relationship", {{"Id", "rId2"}, {"Type", type + "comments"}, {"Target", "../comments" + n + ".xml"}});
    }
    if (charts > 0)
        x.empty("Relationship", {{"Id", notes > 0 ? "rId3" : "rId1"},
                                 {"Type", type + "drawing"},
                                 {"Target", "../drawings/drawing" + std::to_string(charts) + ".xml"}});
    return x.end("Relationships").take();
}

}  // namespace nv
