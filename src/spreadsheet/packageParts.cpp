#include "spreadsheet/packageParts.h"

#include <charconv>

#include "spreadsheet/memoryWorkbook.h"
#include "spreadsheet/sheetXml.h"

namespace nv {
namespace {

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const std::string relationships = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string officeRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string contentType = "application/vnd.openxmlformats-officedocument.";

std::string number(long long n) { return std::to_string(n); }

// Two digits, or four for the year, without the locale.
std::string digits(long long v, int width) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    std::string s(buffer, end);
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s;
}

std::string relationship(int id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"rId" + number(id) + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

}  // namespace

std::string contentTypesXml(const Sheets& sheets) {
    bool anyNotes = false;
    for (const auto& s : sheets) anyNotes = anyNotes || !s->comments().empty();
    std::string x = declaration + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                  "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                                  "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    if (anyNotes) x += "<Default Extension=\"vml\" ContentType=\"" + contentType + "vmlDrawing\"/>";
    const auto override = [&](const std::string& part, const std::string& type) {
        x += "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
    };
    override("/docProps/app.xml", contentType + "extended-properties+xml");
    override("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    override("/xl/workbook.xml", contentType + "spreadsheetml.sheet.main+xml");
    override("/xl/styles.xml", contentType + "spreadsheetml.styles+xml");
    int notes = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        override("/xl/worksheets/sheet" + number(static_cast<long long>(i) + 1) + ".xml",
                 contentType + "spreadsheetml.worksheet+xml");
        if (!sheets[i]->comments().empty())
            override("/xl/comments" + number(++notes) + ".xml", contentType + "spreadsheetml.comments+xml");
    }
    return x + "</Types>";
}

std::string packageRelsXml() {
    return declaration + "<Relationships xmlns=\"" + relationships + "\">" +
           relationship(1, officeRelationships + "/officeDocument", "xl/workbook.xml") +
           relationship(2, relationships + "/metadata/core-properties", "docProps/core.xml") +
           relationship(3, officeRelationships + "/extended-properties", "docProps/app.xml") + "</Relationships>";
}

std::string appPropertiesXml(const Sheets& sheets) {
    std::string x = declaration +
                    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
                    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
                    "<Application>Norvakel_mergeTool</Application><DocSecurity>0</DocSecurity>"
                    "<ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector size=\"2\" baseType=\"variant\">"
                    "<vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>" +
                    number(static_cast<long long>(sheets.size())) +
                    "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" +
                    number(static_cast<long long>(sheets.size())) + "\" baseType=\"lpstr\">";
    for (const auto& s : sheets) x += "<vt:lpstr>" + escapedName(s->name()) + "</vt:lpstr>";
    return x + "</vt:vector></TitlesOfParts><LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>"
               "<HyperlinksChanged>false</HyperlinksChanged></Properties>";
}

std::string corePropertiesXml(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(now - day)};
    const std::string stamp = digits(static_cast<int>(date.year()), 4) + "-" +
                              digits(static_cast<unsigned>(date.month()), 2) + "-" +
                              digits(static_cast<unsigned>(date.day()), 2) + "T" + digits(time.hours().count(), 2) +
                              ":" + digits(time.minutes().count(), 2) + ":" + digits(time.seconds().count(), 2) + "Z";
    return declaration +
           "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dc:creator></dc:creator><cp:lastModifiedBy></cp:lastModifiedBy>"
           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + stamp + "</dcterms:created>"
           "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + stamp + "</dcterms:modified></cp:coreProperties>";
}

std::string workbookXml(const Sheets& sheets, int active) {
    std::string x = declaration + "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                  "xmlns:r=\"" + officeRelationships + "\"><bookViews><workbookView xWindow=\"240\" "
                                  "yWindow=\"15\" windowWidth=\"16095\" windowHeight=\"9660\"";
    if (active > 1) x += " activeTab=\"" + number(active - 1) + "\"";
    x += "/></bookViews><sheets>";
    for (std::size_t i = 0; i < sheets.size(); ++i)
        x += "<sheet name=\"" + escapedName(sheets[i]->name()) + "\" sheetId=\"" +
             number(static_cast<long long>(i) + 1) + "\" r:id=\"rId" + number(static_cast<long long>(i) + 1) + "\"/>";
    return x + "</sheets></workbook>";
}

std::string workbookRelsXml(const Sheets& sheets) {
    std::string x = declaration + "<Relationships xmlns=\"" + relationships + "\">";
    const int n = static_cast<int>(sheets.size());
    for (int i = 1; i <= n; ++i)
        x += relationship(i, officeRelationships + "/worksheet", "worksheets/sheet" + number(i) + ".xml");
    return x + relationship(n + 1, officeRelationships + "/styles", "styles.xml") + "</Relationships>";
}

std::string stylesXml() {
    // Number formats: 164 the date, 165 + d - 1 a number with d decimals.
    std::string formats = "<numFmt numFmtId=\"164\" formatCode=\"DD.MM.YYYY\"/>";
    std::string zeros;
    for (int d = 1; d <= maxDecimals; ++d) {
        zeros += '0';
        formats += "<numFmt numFmtId=\"" + number(164 + d) + "\" formatCode=\"0." + zeros + "\"/>";
    }
    // Cell styles in the order sheetXml.h gives.
    const auto style = [](int format, bool bold) {
        return "<xf numFmtId=\"" + number(format) + "\" fontId=\"" + (bold ? "1" : "0") +
               "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"" + (format ? " applyNumberFormat=\"1\"" : "") +
               (bold ? " applyFont=\"1\"" : "") + "/>";
    };
    std::string styles = style(0, false) + style(0, true) + style(164, false) + style(164, true);
    for (int d = 1; d <= maxDecimals; ++d) styles += style(164 + d, false) + style(164 + d, true);
    return declaration + "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                         "<numFmts count=\"" + number(1 + maxDecimals) + "\">" + formats + "</numFmts>"
                         "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
                         "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
                         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
                         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
                         "</cellStyleXfs><cellXfs count=\"" + number(4 + 2 * maxDecimals) + "\">" + styles +
                         "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
                         "</cellStyles></styleSheet>";
}

}  // namespace nv
