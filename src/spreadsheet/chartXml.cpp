/*
 * Builds the XML of a sheet's charts, of the drawing that places them and of the relationships
 * that join the two. chartXml writes one chart: title, plot area with a single series, then axes
 * for bars and columns or a legend for a pie. The helpers append to the same XmlWriter, so their
 * call order is the element order, which the DrawingML schema fixes. Labels, sheet names and
 * titles are converted from Windows-1252 to UTF-8. The drawing and its relationships agree only
 * through the ids rId1, rId2 and so on, in the order of the charts.
 */
#include "spreadsheet/chartXml.h"

#include <charconv>
#include <iterator>

#include "base/codec.h"
#include "spreadsheet/memoryWorkbook.h"
#include "spreadsheet/xmlWriter.h"

namespace nv {
namespace {

const std::string chartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";
const std::string drawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string relNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Base 26 without a zero digit, hence the c - 1: 28 gives B, then (28 - 1) / 26 = 1 puts A in
// front, "AB"; 26 gives "Z". Zero or less gives an empty name.
std::string columnName(int col) {
    std::string name;
    for (int c = col; c > 0; c = (c - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
    return name;
}

std::string number(long long n) { return std::to_string(n); }

// English metric units of a pixel at 96 dpi.
constexpr long long emuPerPixel = 9525;

// Colours of the bars and, in turn, of the slices: the drawing carries its
// own, as the workbook has no theme to take them from.
constexpr const char* colours[] = {"4472C4", "ED7D31", "A5A5A5", "FFC000", "5B9BD5", "70AD47",
                                   "264478", "9E480E", "636363", "997300", "255E91", "43682B"};

void solidFill(XmlWriter& x, std::string_view colour) {
    x.start("a:solidFill").empty("a:srgbClr", {{"val", colour}}).end("a:solidFill");
}

// A line of the given colour, width in EMU.
void line(XmlWriter& x, std::string_view colour, std::string_view width) {
    x.start("c:spPr").start("a:ln", {{"w", width}});
    solidFill(x, colour);
    x.end("a:ln").end("c:spPr");
}

// A value element: <name val="v"/>.
void val(XmlWriter& x, std::string_view name, std::string_view v) { x.empty(name, {{"val", v}}); }

// The title of a chart, or of nothing when text is empty.
void title(XmlWriter& x, const std::string& utf8) {
    x.start("c:title").start("c:tx").start("c:rich").empty("a:bodyPr").empty("a:lstStyle").start("a:p");
    // Font sizes are in hundredths of a point: 1200 is 12 pt.
    x.start("a:pPr").empty("a:defRPr", {{"sz", "1200"}, {"b", "1"}}).end("a:pPr");
    x.start("a:r").empty("a:rPr", {{"lang", "de-DE"}, {"sz", "1200"}, {"b", "1"}}).element("a:t", utf8).end("a:r");
    x.end("a:p").end("c:rich").end("c:tx");
    val(x, "c:overlay", "0");
    x.end("c:title");
}

// The series: its name, labels and values, each a reference with its cached values.
void series(XmlWriter& x, const MemoryWorksheet& sheet, const SheetChart& chart) {
    const std::string& name = sheet.name();
    const int count = chart.lastRow - chart.firstRow + 1;
    val(x, "c:idx", "0");
    val(x, "c:order", "0");
    const int nameRow = chart.firstRow - 1;
    // The series takes its name from the cell above the first value; a range that starts in row 1
    // has none, and the name is left out.
    if (nameRow >= 1) {
        x.start("c:tx").start("c:strRef").element("c:f", sheetRange(name, nameRow, nameRow, chart.valueColumn));
        x.start("c:strCache");
        val(x, "c:ptCount", "1");
        x.start("c:pt", {{"idx", "0"}}).element("c:v", cp1252ToUtf8(sheet.cell(nameRow, chart.valueColumn))).end("c:pt");
        x.end("c:strCache").end("c:strRef").end("c:tx");
    }
    if (chart.kind != ChartKind::Pie) {
        x.start("c:spPr");
        solidFill(x, colours[0]);
        x.end("c:spPr");
        val(x, "c:invertIfNegative", "0");
    } else {
        // Each slice gets a point of its own for its colour and a white edge of 12700 EMU, 1 pt.
        // The twelve colours repeat: slice 12, counted from 0, has the first again.
        for (int k = 0; k < count; ++k) {
            x.start("c:dPt");
            val(x, "c:idx", number(k));
            val(x, "c:bubble3D", "0");
            x.start("c:spPr");
            solidFill(x, colours[static_cast<std::size_t>(k) % std::size(colours)]);
            x.start("a:ln", {{"w", "12700"}});
            solidFill(x, "FFFFFF");
            x.end("a:ln").end("c:spPr").end("c:dPt");
        }
    }
    // Each bar tells its count, each slice its share.
    x.start("c:dLbls");
    val(x, "c:showLegendKey", "0");
    val(x, "c:showVal", chart.kind == ChartKind::Pie ? "0" : "1");
    val(x, "c:showCatName", "0");
    val(x, "c:showSerName", "0");
    val(x, "c:showPercent", chart.kind == ChartKind::Pie ? "1" : "0");
    val(x, "c:showBubbleSize", "0");
    x.end("c:dLbls");

    x.start("c:cat").start("c:strRef").element("c:f", sheetRange(name, chart.firstRow, chart.lastRow, chart.labelColumn));
    x.start("c:strCache");
    // The count covers blank cells too, and idx is counted from 0 within the range, not by sheet
    // row.
    val(x, "c:ptCount", number(count));
    for (int k = 0; k < count; ++k)
        x.start("c:pt", {{"idx", number(k)}})
            .element("c:v", cp1252ToUtf8(sheet.cell(chart.firstRow + k, chart.labelColumn)))
            .end("c:pt");
    x.end("c:strCache").end("c:strRef").end("c:cat");

    x.start("c:val").start("c:numRef").element("c:f", sheetRange(name, chart.firstRow, chart.lastRow, chart.valueColumn));
    x.start("c:numCache").element("c:formatCode", "General");
    val(x, "c:ptCount", number(count));
    for (int k = 0; k < count; ++k) {
        const std::string v = sheet.cell(chart.firstRow + k, chart.valueColumn);
        // An empty cell gets no point, while the others keep their idx, so a blank in the middle
        // shifts nothing. The text goes in unconverted: the file format wants a decimal point
        // here.
        if (!v.empty()) x.start("c:pt", {{"idx", number(k)}}).element("c:v", v).end("c:pt");
    }
    x.end("c:numCache").end("c:numRef").end("c:val");
}

void axes(XmlWriter& x, bool bars) {
    x.start("c:catAx");
    // The ids 1 and 2 tie the axes together through crossAx and have to match the two axId
    // elements chartXml writes in the bar chart.
    val(x, "c:axId", "1");
    // Horizontal bars run from the top down in the table's order.
    x.start("c:scaling");
    val(x, "c:orientation", bars ? "maxMin" : "minMax");
    x.end("c:scaling");
    val(x, "c:delete", "0");
    val(x, "c:axPos", bars ? "l" : "b");
    x.empty("c:numFmt", {{"formatCode", "General"}, {"sourceLinked", "0"}});
    val(x, "c:majorTickMark", "out");
    val(x, "c:minorTickMark", "none");
    val(x, "c:tickLblPos", "nextTo");
    line(x, "808080", "9525");
    val(x, "c:crossAx", "2");
    val(x, "c:crosses", "autoZero");
    val(x, "c:auto", "1");
    val(x, "c:lblAlgn", "ctr");
    val(x, "c:lblOffset", "100");
    val(x, "c:noMultiLvlLbl", "0");
    x.end("c:catAx");

    x.start("c:valAx");
    val(x, "c:axId", "2");
    x.start("c:scaling");
    val(x, "c:orientation", "minMax");
    x.end("c:scaling");
    val(x, "c:delete", "0");
    // With the category order reversed, the value axis crosses at the first category, which is
    // then at the top: hence "t" for bars.
    val(x, "c:axPos", bars ? "t" : "l");
    x.start("c:majorGridlines");
    line(x, "D9D9D9", "9525");
    x.end("c:majorGridlines");
    // A format of its own, not the cells': the scale shows whole numbers.
    x.empty("c:numFmt", {{"formatCode", "0"}, {"sourceLinked", "0"}});
    val(x, "c:majorTickMark", "out");
    val(x, "c:minorTickMark", "none");
    val(x, "c:tickLblPos", "nextTo");
    val(x, "c:crossAx", "1");
    val(x, "c:crosses", "autoZero");
    val(x, "c:crossBetween", "between");
    x.end("c:valAx");
}

}  // namespace

std::string sheetRange(const std::string& cp1252SheetName, int firstRow, int lastRow, int column) {
    std::string quoted = "'";
    // A quote inside the quoted sheet name is doubled: Max's with rows 2 to 5 of column 2 gives
    // 'Max''s'!$B$2:$B$5. A single row gives one cell without a colon.
    for (char c : cp1252ToUtf8(cp1252SheetName)) {
        quoted += c;
        if (c == '\'') quoted += c;
    }
    quoted += "'!$" + columnName(column) + "$" + number(firstRow);
    if (lastRow != firstRow) quoted += ":$" + columnName(column) + "$" + number(lastRow);
    return quoted;
}

std::string chartXml(const MemoryWorksheet& sheet, const SheetChart& chart) {
    const bool pie = chart.kind == ChartKind::Pie;
    XmlWriter x;
    x.declaration().start("c:chartSpace",
                          {{"xmlns:c", chartNamespace}, {"xmlns:a", drawingNamespace}, {"xmlns:r", relNamespace}});
    val(x, "c:lang", "de-DE");
    val(x, "c:roundedCorners", "0");
    x.start("c:chart");
    title(x, cp1252ToUtf8(chart.title));
    val(x, "c:autoTitleDeleted", "0");
    x.start("c:plotArea").empty("c:layout");
    if (pie) {
        x.start("c:pieChart");
        val(x, "c:varyColors", "1");
        x.start("c:ser");
        series(x, sheet, chart);
        x.end("c:ser");
        val(x, "c:firstSliceAng", "0");
        x.end("c:pieChart");
    } else {
        x.start("c:barChart");
        val(x, "c:barDir", chart.kind == ChartKind::Bars ? "bar" : "col");
        val(x, "c:grouping", "clustered");
        val(x, "c:varyColors", "0");
        x.start("c:ser");
        series(x, sheet, chart);
        x.end("c:ser");
        val(x, "c:gapWidth", "60");
        val(x, "c:axId", "1");
        val(x, "c:axId", "2");
        x.end("c:barChart");
        axes(x, chart.kind == ChartKind::Bars);
    }
    x.end("c:plotArea");
    // The slices are labelled with their share only, so the legend is what names them; bars have
    // their labels on the axis.
    if (pie) {
        x.start("c:legend");
        val(x, "c:legendPos", "r");
        val(x, "c:overlay", "0");
        x.end("c:legend");
    }
    // Rows hidden in the sheet, by a filter for example, drop out of the chart.
    val(x, "c:plotVisOnly", "1");
    val(x, "c:dispBlanksAs", "gap");
    return x.end("c:chart").end("c:chartSpace").take();
}

std::string chartDrawingXml(const MemoryWorksheet& sheet) {
    XmlWriter x;
    x.declaration().start("xdr:wsDr", {{"xmlns:xdr", "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"},
                                       {"xmlns:a", drawingNamespace}});
    int k = 0;
    for (const SheetChart& chart : sheet.charts()) {
        ++k;
        // Anchored at one cell with a fixed size: wider columns before it move the chart but do
        // not stretch it. Columns and rows count from 0 here, hence the - 1; a width of 400 pixels
        // becomes 400 * 9525 = 3810000 EMU.
        x.start("xdr:oneCellAnchor")
            .start("xdr:from")
            .element("xdr:col", number(chart.fromColumn - 1))
            .element("xdr:colOff", number(chart.offset * emuPerPixel))
            .element("xdr:row", number(chart.fromRow - 1))
            .element("xdr:rowOff", "0")
            .end("xdr:from")
            .empty("xdr:ext", {{"cx", number(chart.width * emuPerPixel)}, {"cy", number(chart.height * emuPerPixel)}});
        // The anchor sets place and size, so the frame's own xfrm stays zero. Shape ids must
        // differ within the drawing: k + 1 gives 2, 3 and so on.
        x.start("xdr:graphicFrame", {{"macro", ""}})
            .start("xdr:nvGraphicFramePr")
            .empty("xdr:cNvPr", {{"id", number(k + 1)}, {"name", "Diagramm " + number(k)}})
            .empty("xdr:cNvGraphicFramePr")
            .end("xdr:nvGraphicFramePr")
            .start("xdr:xfrm")
            .empty("a:off", {{"x", "0"}, {"y", "0"}})
            .empty("a:ext", {{"cx", "0"}, {"cy", "0"}})
            .end("xdr:xfrm")
            .start("a:graphic")
            .start("a:graphicData", {{"uri", chartNamespace}})
            .empty("c:chart", {{"xmlns:c", chartNamespace}, {"xmlns:r", relNamespace}, {"r:id", "rId" + number(k)}})
            .end("a:graphicData")
            .end("a:graphic")
            .end("xdr:graphicFrame")
            .empty("xdr:clientData")
            .end("xdr:oneCellAnchor");
    }
    return x.end("xdr:wsDr").take();
}

// The ids start at rId1 for each drawing, while the part numbers start at firstChart: 4 with a
// count of 2 gives rId1 for chart4.xml and rId2 for chart5.xml. count has to match the number of
// charts in chartDrawingXml, or an rId there leads nowhere.
std::string chartDrawingRelsXml(int firstChart, int count) {
    XmlWriter x;
    x.declaration().start("Relationships", {{"xmlns", "http://schemas.openxmlformats.org/package/2006/relationships"}});
    for (int k = 0; k < count; ++k)
        x.empty("Relationship", {{"Id", "rId" + number(k + 1)},
                                 {"Type", relNamespace + "/chart"},
                                 {"Target", "../charts/chart" + number(firstChart + k) + ".xml"}});
    return x.end("Relationships").take();
}

}  // namespace nv
