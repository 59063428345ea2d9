#pragma once
// How the text of a general cell is stored when the workbook is written. Only
// texts that read back exactly the same become numbers or dates; everything
// else, formulas-to-be included, stays text.
//
// A number written with decimals keeps them: "3,50" is stored as the number 3.5
// shown with two decimals (number format "0.00"), so that a German spreadsheet
// shows "3,50" again and the cell still counts as a number. "1,0" keeps its one
// decimal, "0,10" its two.

#include <string_view>

namespace nv {

struct CellValue {
    enum class Kind { Text, Number, Date };
    Kind kind = Kind::Text;
    double number = 0;              // Number
    int decimals = 0;               // Number: the digits written after the comma
    int year = 0, month = 0, day = 0;  // Date
};

// Number: a whole decimal number (optional "-", at most 15 digits, no leading
// zero unless it is "0"), or the same with a decimal comma and digits after it
// ("3,5", "3,50"), 15 digits in all. Date: a valid calendar date dd.mm.yyyy from
// 01.01.1900 on. "-0" stays text, so does everything else.
CellValue classifyGeneral(std::string_view text);

}  // namespace nv
