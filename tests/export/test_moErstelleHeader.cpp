/*
 * Checks the header rows for the client, care and diagnosis sheets: their field counts, their
 * names and labels, and the field numbers that the export refers to by constant. A header has an
 * unused element 0 and the rows 1 to 3. Row 3 names the columns, and the care and diagnosis labels
 * in rows 1 and 2 must line up with it field by field. Fields are read by number from 1; columnOf
 * turns a name from row 3 into the number under which its labels are then looked up.
 */
#include <gtest/gtest.h>

#include "base/moMain.h"
#include "export/moErstelleHeader.h"
#include "records/records.h"
#include "support/tempFolder.h"

namespace {

using nv::countFields;
using nv::getField;
using nv::test::rec;

// The column of a name in a name row; 0 when it is missing.
long columnOf(const std::string& row, std::string_view name) {
    for (long j = 1; j <= static_cast<long>(countFields(row)); ++j)
        if (getField(row, j) == name) return j;
    return 0;
}

TEST(Header, FieldCountsAndLengths) {
    const auto kern = nv::buildKernHeader();
    const auto betr = nv::buildBetrHeader("excel");
    const auto diag = nv::buildDiagHeader();
    // A separator at the end of a row adds an empty last field, so the 192 care names have label
    // rows of 193 fields. Row 1 of the diagnosis header ends after the groups: 2 + 29 * 8 = 234
    // fields and the empty one make 235.
    const struct {
        const char* what;
        const std::string& row;
        std::size_t fields;
    } cases[] = {
        {"KernDat 1", kern[1], 0},   {"KernDat 2", kern[2], 12},  {"KernDat 3", kern[3], 11},
        {"BetrDat 1", betr[1], 193}, {"BetrDat 2", betr[2], 193}, {"BetrDat 3", betr[3], 192},
        {"DiagDat 1", diag[1], 235}, {"DiagDat 2", diag[2], 247}, {"DiagDat 3", diag[3], 247},
    };
    for (const auto& c : cases) EXPECT_EQ(countFields(c.row), c.fields) << c.what;
    // The care header's rows in bytes.
    const std::pair<int, std::size_t> betrBytes[] = {{1, 5938u}, {2, 5208u}, {3, 1653u}};
    // The byte totals catch a changed label text that leaves the field count as it was.
    for (const auto& [row, bytes] : betrBytes) EXPECT_EQ(betr[static_cast<std::size_t>(row)].size(), bytes) << row;
    for (const auto& h : {kern, betr, diag}) EXPECT_TRUE(h[0].empty());
}

TEST(KernHeader, NamesAndLabels) {
    const auto h = nv::buildKernHeader();
    EXPECT_EQ(h[2], rec("·kernID··Nachname·Vorname·Strasse·PLZ·Ort·Geschlecht·Geburtsdatum·memoK·"));
    EXPECT_EQ(h[3], rec("·kernID·betrao·nachname·vorname·strasse·plz·ort·geschlecht·gebdatum·"));
}

TEST(BetrHeader, LabelRowsOnlyForExcelInAnyLetterCase) {
    const auto excel = nv::buildBetrHeader("excel");
    for (const char* target : {"Excel", "EXCEL", "eXcEl"}) EXPECT_EQ(nv::buildBetrHeader(target), excel) << target;
    // The whole text has to match apart from letter case, so the blank after excel already costs
    // the label rows.
    for (const char* target : {"", "excel ", "calc"}) {
        const auto h = nv::buildBetrHeader(target);
        EXPECT_TRUE(h[1].empty() && h[2].empty()) << target;
        EXPECT_EQ(h[3], excel[3]) << target;
    }
    const std::pair<long, const char*> names[] = {
        {1, "KernID"}, {16, "Kosten1"}, {107, "LebenSit0"}, {191, "Vermitt23"}, {192, "memoB"},
    };
    for (const auto& [field, name] : names) EXPECT_EQ(getField(excel[3], field), name) << field;
}

TEST(BetrHeader, LabelsComeFromTheFirstMatchingEntry) {
    const auto h = nv::buildBetrHeader("excel");
    // A name without an entry gets its own lower-case form in row 1 and nothing in row 2, as
    // LebenSit0 does. FamSta shows that an empty label is not replaced by the name, and Vermitt
    // and Vermitt1 that a name is not confused with a longer one that starts the same way.
    const struct {
        const char* name;
        const char* row1;  // UTF-8
        const char* row2;
    } cases[] = {
        {"Zuvor5", "Anzahl bisheriger Maßnahmen (inkl. aktuelle)", "Entzug / Entgiftung"},
        {"Vermitt", "Vermittelnde Instanz", ""},
        {"Vermitt1", "Weitervermittlung in / zu", "Selbsthilfegruppe"},
        {"LebenSit0", "lebensit0", ""},
        {"LebenSit1", "Lebenssituation", "Partner/in"},
        {"LebenSit2", "Zusammenlebend mit", "Kind(ern) "},
        {"FamSta", "", ""},
        {"KernID", "kernid", ""},
        {"memoB", "memob", ""},
        {"HDohne3", "hdohne3", ""},
        {"Angeho", "Angehöriger kommt als", ""},
    };
    for (const auto& c : cases) {
        const long j = columnOf(h[3], c.name);
        ASSERT_GT(j, 0) << c.name;
        EXPECT_EQ(getField(h[1], j), rec(c.row1)) << c.name;
        EXPECT_EQ(getField(h[2], j), rec(c.row2)) << c.name;
    }
    EXPECT_EQ(getField(h[1], 193), "");
}

TEST(BetrLabels, IgnoreLetterCaseOnBothSidesAndEndWithASeparator) {
    // Two names give two labels, each followed by a separator, so each row has three fields and
    // the last is empty.
    const auto labels = nv::buildBetrLabels(rec("ZUVOR5·gibtsnicht"));
    EXPECT_EQ(labels.row1, rec("Anzahl bisheriger Maßnahmen (inkl. aktuelle)·gibtsnicht·"));
    EXPECT_EQ(labels.row2, rec("Entzug / Entgiftung··"));
}

TEST(DiagHeader, GroupsAndTheirNames) {
    const auto h = nv::buildDiagHeader();
    const auto& codes = nv::substanceCodes();
    // A group's substance code and the names of its eight fields, each followed by a space.
    auto names = [&](int g) {
        std::string out;
        // Group g takes fields 8g - 5 to 8g + 2: group 1 has 3 to 10, group 21 has 163 to 170 and
        // group 29 has 227 to 234, right before the further codes.
        for (long j = 8L * g - 5; j <= 8L * g + 2; ++j) out += std::string(getField(h[3], j)) + " ";
        return out;
    };
    // The first six names join icd, the substance code and the position, so icd5502 is code 550 at
    // position 2. Codes do not rise with the group number: group 21 has 550, group 29 has 500.
    // VOID keeps an unused position occupied, so the step of eight fields holds for these groups
    // too.
    const struct {
        int group;
        int code;
        const char* names;
    } groups[] = {
        {1, 100, "icd1001 icd1002 icd1003 icd1004 icd1005 icd1006 icd100_alterErstkonsum icd100_HD "},
        {21, 550, "VOID icd5502 icd5503 icd5504 icd5505 VOID icd550_alterErstkonsum icd550_HD "},
        {29, 500, "VOID VOID VOID icd5004 icd5005 VOID VOID icd500_HD "},
    };
    for (const auto& g : groups) {
        SCOPED_TRACE("group " + std::to_string(g.group));
        EXPECT_EQ(codes[static_cast<std::size_t>(g.group)], g.code);
        EXPECT_EQ(names(g.group), g.names);
    }

    int voids = 0;
    for (long j = 1; j <= 247; ++j) voids += getField(h[3], j) == "VOID";
    // Together with the unnamed field 247 these are the columns the DiagDat import removes, which
    // leaves 225 of 247.
    EXPECT_EQ(voids, 21);

    // Header row, field and its text (UTF-8).
    const struct {
        int row;
        long field;
        const char* text;
    } fields[] = {
        {3, 1, "fallnr"},
        {3, 235, "icdpsy1"},
        {3, 246, "icdand4"},
        {2, 235, "ZusatzDiagnose 1"},
        {2, 246, "ZusatzDiagnose 12"},
        {2, 3, "Überwiegende Konsumart letzte 30 Tage vor BetrBeg"},
        {2, 234, "Hauptdiagnose"},
        {1, 2, ""},
        {1, 3, "Alkohol"},
        {1, 234, "Essstörungen"},
        {1, 235, ""},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE("row " + std::to_string(f.row) + ", field " + std::to_string(f.field));
        EXPECT_EQ(getField(h[static_cast<std::size_t>(f.row)], f.field), rec(f.text));
    }
}

// The field numbers the export handles by name stand where the header rows name them.
TEST(NamedFields, StandWhereTheHeadersNameThem) {
    const auto kern = nv::buildKernHeader(), betr = nv::buildBetrHeader(""), diag = nv::buildDiagHeader();
    // memoK is looked up in row 2 because the eleventh field of row 3 is empty.
    const std::tuple<const std::string&, int, const char*> cases[] = {
        {kern[2], nv::kernEmptyField, ""},
        {kern[2], nv::kernMemoField, "memoK"},
        {betr[3], nv::betrMemoField, "memoB"},
        {diag[3], nv::diagPsychicFirst, "icdpsy1"},
        {diag[3], nv::diagPsychicFirst + nv::diagCodesPerChapter - 1, "icdpsy4"},
        {diag[3], nv::diagNeuroFirst, "icdneu1"},
        {diag[3], nv::diagNeuroFirst + nv::diagCodesPerChapter - 1, "icdneu4"},
        {diag[3], nv::diagOtherLast, "icdand4"},
    };
    for (const auto& [row, field, name] : cases) EXPECT_EQ(getField(row, field), name) << field;
    EXPECT_EQ(nv::countFields(betr[3]), static_cast<std::size_t>(nv::betrMemoField)) << "memoB is the last field";
}

}  // namespace
