/*
 * Builds the small XML parts that hold an xlsx package together and returns each as a string. The
 * functions share no mutable state: each fills its own XmlWriter, and those that need the sheets
 * read them from the list. The parts agree only through numbering, so a sheet's position in the
 * list settles its file name, its relationship id and its place in the workbook. The styles work
 * by position as well, since a cell names its style by index.
 */
#include "spreadsheet/packageParts.h"

#include <charconv>

#include "base/codec.h"
#include "spreadsheet/memoryWorkbook.h"
#include "spreadsheet/sheetXml.h"
#include "spreadsheet/xmlWriter.h"

namespace nv {
namespace {

// The addresses carry no final slash, so callers add "/styles" and the like. The first two serve
// both as namespaces and as the beginnings of relationship types.
const std::string relationships = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string officeRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string mainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Ends in a dot, unlike the addresses above, so that a suffix can follow directly.
const std::string contentType = "application/vnd.openxmlformats-officedocument.";

std::string number(long long n) { return std::to_string(n); }

// Two digits, or four for the year, without the locale.
std::string digits(long long v, int width) {
    // The longest long long has 19 digits and a sign, so 24 characters suffice and to_chars cannot
    // run out of room. It writes no terminator, hence the string is made from the end pointer.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    std::string s(buffer, end);
    // Pads on the left: 7 with width 2 gives "07". A value longer than width stays whole; without
    // the max its negative difference would turn into a huge count in the cast.
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s;
}

// Ids must be unique within one relationships part. The workbook part refers to its sheets by the
// same "rId" form.
void relationship(XmlWriter& x, int id, const std::string& type, const std::string& target) {
    x.empty("Relationship", {{"Id", "rId" + number(id)}, {"Type", type}, {"Target", target}});
}

}  // namespace

std::string contentTypesXml(const Sheets& sheets) {
    bool anyNotes = false;
    // One sheet with notes is enough for the vml entry below. That entry goes by file extension,
    // so it covers all vml drawings without an override for each.
    for (const auto& s : sheets) anyNotes = anyNotes || !s->comments().empty();
    XmlWriter x;
    x.declaration()
        .start("Types", {{"xmlns", "http://schemas.openxmlformats.org/package/2006/content-types"}})
        .empty("Default", {{"Extension", "rels"},
                           {"ContentType", "application/vnd.openxmlformats-package.relationships+xml"}})
        .empty("Default", {{"Extension", "xml"}, {"ContentType", "application/xml"}});
    if (anyNotes) x.empty("Default", {{"Extension", "vml"}, {"ContentType", contentType + "vmlDrawing"}});
    // An override takes precedence over the default for the xml extension. Part names here start
    // with a slash, as they count from the package root.
    const auto override = [&](const std::string& part, const std::string& type) {
        x.empty("Override", {{"PartName", part}, {"ContentType", type}});
    };
    override("/docProps/app.xml", contentType + "extended-properties+xml");
    override("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    override("/xl/workbook.xml", contentType + "spreadsheetml.sheet.main+xml");
    override("/xl/styles.xml", contentType + "spreadsheetml.styles+xml");
    // These run through the whole package and not per sheet. If only sheets 1 and 3 have notes,
    // their parts are comments1.xml and comments2.xml, and the files must be stored under the same
    // numbers.
    int notes = 0, drawings = 0, charts = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        override("/xl/worksheets/sheet" + number(static_cast<long long>(i) + 1) + ".xml",
                 contentType + "spreadsheetml.worksheet+xml");
        if (!sheets[i]->comments().empty())
            override("/xl/comments" + number(++notes) + ".xml", contentType + "spreadsheetml.comments+xml");
        // Must stay below the notes, since a sheet may have notes but no charts.
        if (sheets[i]->charts().empty()) continue;
        override("/xl/drawings/drawing" + number(++drawings) + ".xml", contentType + "drawing+xml");
        // A sheet has one drawing for all its charts. Two charts on one sheet and one on the next
        // give drawings 1 and 2 and charts 1 to 3.
        for (std::size_t k = 0; k < sheets[i]->charts().size(); ++k)
            override("/xl/charts/chart" + number(++charts) + ".xml", contentType + "drawingml.chart+xml");
    }
    return x.end("Types").take();
}

std::string packageRelsXml() {
    XmlWriter x;
    x.declaration().start("Relationships", {{"xmlns", relationships}});
    // Targets are relative to the package root and have no leading slash, unlike the part names in
    // the content types.
    relationship(x, 1, officeRelationships + "/officeDocument", "xl/workbook.xml");
    relationship(x, 2, relationships + "/metadata/core-properties", "docProps/core.xml");
    relationship(x, 3, officeRelationships + "/extended-properties", "docProps/app.xml");
    return x.end("Relationships").take();
}

std::string appPropertiesXml(const Sheets& sheets) {
    // Used both as the number of worksheets and as the size of the title vector, which must match
    // the number of names the loop below writes.
    const std::string count = number(static_cast<long long>(sheets.size()));
    XmlWriter x;
    x.declaration()
        .start("Properties", {{"xmlns", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
                              {"xmlns:vt", "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"}})
        .element("Application", "Norvakel_mergeTool")
        .element("DocSecurity", "0")
        .element("ScaleCrop", "false")
        .start("HeadingPairs")
        .start("vt:vector", {{"size", "2"}, {"baseType", "variant"}})
        .start("vt:variant").element("vt:lpstr", "Worksheets").end("vt:variant")
        .start("vt:variant").element("vt:i4", count).end("vt:variant")
        .end("vt:vector")
        .end("HeadingPairs")
        .start("TitlesOfParts")
        .start("vt:vector", {{"size", count}, {"baseType", "lpstr"}});
    for (const auto& s : sheets) x.element("vt:lpstr", cp1252ToUtf8(s->name()));
    return x.end("vt:vector")
        .end("TitlesOfParts")
        .element("LinksUpToDate", "false")
        .element("SharedDoc", "false")
        .element("HyperlinksChanged", "false")
        .end("Properties")
        .take();
}

std::string corePropertiesXml(std::chrono::system_clock::time_point now, const std::string& title) {
    using namespace std::chrono;
    // floor rounds towards the past, so the time of day is never negative, even before 1970.
    // Fractions of a second are dropped below: 7:08:09.9 is written as T07:08:09Z.
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(now - day)};
    const std::string stamp = digits(static_cast<int>(date.year()), 4) + "-" +
                              digits(static_cast<unsigned>(date.month()), 2) + "-" +
                              digits(static_cast<unsigned>(date.day()), 2) + "T" + digits(time.hours().count(), 2) +
                              ":" + digits(time.minutes().count(), 2) + ":" + digits(time.seconds().count(), 2) + "Z";
    XmlWriter x;
    x.declaration().start("cp:coreProperties",
                          {{"xmlns:cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"},
                           {"xmlns:dc", "http://purl.org/dc/elements/1.1/"},
                           {"xmlns:dcterms", "http://purl.org/dc/terms/"},
                           {"xmlns:dcmitype", "http://purl.org/dc/dcmitype/"},
                           {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"}});
    // An empty title leaves the element out, whereas creator and last editor are written as empty
    // elements.
    if (!title.empty()) x.element("dc:title", title);
    return x.element("dc:creator", "")
        .element("cp:lastModifiedBy", "")
        .start("dcterms:created", {{"xsi:type", "dcterms:W3CDTF"}}).text(stamp).end("dcterms:created")
        .start("dcterms:modified", {{"xsi:type", "dcterms:W3CDTF"}}).text(stamp).end("dcterms:modified")
        .end("cp:coreProperties")
        .take();
}

std::string workbookXml(const Sheets& sheets, int active) {
    XmlWriter x;
    x.declaration()
        .start("workbook", {{"xmlns", mainNamespace}, {"xmlns:r", officeRelationships}})
        .start("bookViews")
        .begin("workbookView")
        .attribute("xWindow", "240")
        .attribute("yWindow", "15")
        .attribute("windowWidth", "16095")
        .attribute("windowHeight", "9660");
    // activeTab counts from 0, so sheet 3 is written as 2. For the first sheet, or 0 when there is
    // none, the attribute is left out and its default of 0 applies.
    if (active > 1) x.attribute("activeTab", number(active - 1));
    x.endEmpty().end("bookViews").start("sheets");
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = number(static_cast<long long>(i) + 1);
        // The relationship id must be the one workbookRelsXml gives the same sheet: position i in
        // both.
        x.empty("sheet", {{"name", cp1252ToUtf8(sheets[i]->name())}, {"sheetId", n}, {"r:id", "rId" + n}});
    }
    x.end("sheets");
    // Per sheet its filter's range (hidden, as the filter keeps it) and the
    // rows that print on every page.
    bool any = false;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        std::string quoted = "'";
        // An apostrophe inside a quoted sheet name is doubled, so A'B becomes 'A''B'!. Going byte
        // by byte is fine in UTF-8, where no multibyte character contains that byte.
        for (const char c : cp1252ToUtf8(sheets[i]->name())) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        quoted += "'!";
        // Counts from 0, unlike the sheetId above, which starts at 1.
        const std::string local = number(static_cast<long long>(i));
        const auto name = [&](const std::string& what, const std::string& refers, bool hidden) {
            // The list is opened by the first name only and closed after the loop under the same
            // flag, so a workbook without names gets no empty definedNames element.
            if (!any) x.start("definedNames");
            any = true;
            x.begin("definedName").attribute("name", what).attribute("localSheetId", local);
            if (hidden) x.attribute("hidden", "1");
            x.endStart().text(refers).end("definedName");
        };
        if (const std::string range = filterRange(*sheets[i], sheetExtent(*sheets[i]), true); !range.empty())
            name("_xlnm._FilterDatabase", quoted + range, true);
        // Two title rows give $1:$2 after the sheet name; zero gives no entry.
        if (const int titles = sheets[i]->layout().titleRows; titles > 0)
            name("_xlnm.Print_Titles", quoted + "$1:$" + number(titles), false);
    }
    if (any) x.end("definedNames");
    return x.end("workbook").take();
}

std::string workbookRelsXml(const Sheets& sheets) {
    XmlWriter x;
    x.declaration().start("Relationships", {{"xmlns", relationships}});
    const int n = static_cast<int>(sheets.size());
    for (int i = 1; i <= n; ++i)
        relationship(x, i, officeRelationships + "/worksheet", "worksheets/sheet" + number(i) + ".xml");
    // Takes the first id after the sheets: with three sheets the styles are rId4.
    relationship(x, n + 1, officeRelationships + "/styles", "styles.xml");
    return x.end("Relationships").take();
}

std::string stylesXml() {
    XmlWriter x;
    x.declaration().start("styleSheet", {{"xmlns", mainNamespace}});
    // Number formats: 164 the date (its dots escaped: some readers take a
    // bare "." after "MM" for the start of seconds), 165 + d - 1 a number with d decimals,
    // then a percentage with one decimal.
    const int percentFormat = 165 + maxDecimals;
    // The count covers the date, the maxDecimals number formats and the percentage.
    x.start("numFmts", {{"count", number(2 + maxDecimals)}})
        .empty("numFmt", {{"numFmtId", "164"}, {"formatCode", "DD\\.MM\\.YYYY"}});
    std::string zeros;
    for (int d = 1; d <= maxDecimals; ++d) {
        // Grows by one digit per pass, so d = 2 gives id 166 with "0.00".
        zeros += '0';
        x.empty("numFmt", {{"numFmtId", number(164 + d)}, {"formatCode", "0." + zeros}});
    }
    x.empty("numFmt", {{"numFmtId", number(percentFormat)}, {"formatCode", "0.0%"}});
    x.end("numFmts");
    const auto font = [&](bool bold) {
        x.start("font");
        if (bold) x.empty("b");
        x.empty("sz", {{"val", "11"}}).empty("name", {{"val", "Calibri"}}).empty("family", {{"val", "2"}}).end("font");
    };
    x.start("fonts", {{"count", "2"}});
    // Plain must come first: the cell styles below refer to the fonts by position, 0 for plain and
    // 1 for bold.
    font(false);
    font(true);
    // Spreadsheet programs reserve the first two fills for none and gray125, so both are written
    // although the styles here use only fill 0.
    x.end("fonts")
        .start("fills", {{"count", "2"}})
        .start("fill").empty("patternFill", {{"patternType", "none"}}).end("fill")
        .start("fill").empty("patternFill", {{"patternType", "gray125"}}).end("fill")
        .end("fills")
        .start("borders", {{"count", "1"}})
        .start("border").empty("left").empty("right").empty("top").empty("bottom").empty("diagonal").end("border")
        .end("borders")
        .start("cellStyleXfs", {{"count", "1"}})
        .empty("xf", {{"numFmtId", "0"}, {"fontId", "0"}, {"fillId", "0"}, {"borderId", "0"}})
        .end("cellStyleXfs");
    // Cell styles in the order sheetXml.h gives.
    const auto style = [&](int format, bool bold) {
        x.begin("xf")
            .attribute("numFmtId", number(format))
            .attribute("fontId", bold ? "1" : "0")
            .attribute("fillId", "0")
            .attribute("borderId", "0")
            .attribute("xfId", "0");
        // Format 0 is the general format and needs no flag.
        if (format) x.attribute("applyNumberFormat", "1");
        if (bold) x.attribute("applyFont", "1");
        x.endEmpty();
    };
    // The entries below number 6 + 2 * maxDecimals, so this count is right only while percentStyle
    // equals 4 + 2 * maxDecimals. Plain styles have even indexes, each followed by its bold twin:
    // general 0 and 1, date 2 and 3, one decimal 4 and 5. A new style in between would shift the
    // later ones and change the look of cells that use them.
    x.start("cellXfs", {{"count", number(percentStyle + 2)}});
    style(0, false);
    style(0, true);
    style(164, false);
    style(164, true);
    for (int d = 1; d <= maxDecimals; ++d) {
        style(164 + d, false);
        style(164 + d, true);
    }
    style(percentFormat, false);
    style(percentFormat, true);
    return x.end("cellXfs")
        .start("cellStyles", {{"count", "1"}})
        .empty("cellStyle", {{"name", "Normal"}, {"xfId", "0"}, {"builtinId", "0"}})
        .end("cellStyles")
        .end("styleSheet")
        .take();
}

}  // namespace nv
