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
    EXPECT_EQ(betr[1].size(), 5938u);
    EXPECT_EQ(betr[2].size(), 5208u);
    EXPECT_EQ(betr[3].size(), 1653u);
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
    for (const char* target : {"", "excel ", "calc"}) {
        const auto h = nv::buildBetrHeader(target);
        EXPECT_TRUE(h[1].empty() && h[2].empty()) << target;
        EXPECT_EQ(h[3], excel[3]) << target;
    }
    EXPECT_EQ(getField(excel[3], 1), "KernID");
    EXPECT_EQ(getField(excel[3], 16), "Kosten1");
    EXPECT_EQ(getField(excel[3], 107), "LebenSit0");
    EXPECT_EQ(getField(excel[3], 191), "Vermitt23");
    EXPECT_EQ(getField(excel[3], 192), "memoB");
}

TEST(BetrHeader, LabelsComeFromTheFirstMatchingEntry) {
    const auto h = nv::buildBetrHeader("excel");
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
    const auto labels = nv::buildBetrLabels(rec("ZUVOR5·gibtsnicht"));
    EXPECT_EQ(labels.row1, rec("Anzahl bisheriger Maßnahmen (inkl. aktuelle)·gibtsnicht·"));
    EXPECT_EQ(labels.row2, rec("Entzug / Entgiftung··"));
}

TEST(DiagHeader, GroupsAndTheirNames) {
    const auto h = nv::buildDiagHeader();
    const auto& codes = nv::substanceCodes();
    EXPECT_EQ(codes[1], 100);
    EXPECT_EQ(codes[21], 550);
    EXPECT_EQ(codes[29], 500);

    auto names = [&](int g) {
        std::string out;
        for (long j = 8L * g - 5; j <= 8L * g + 2; ++j) out += std::string(getField(h[3], j)) + " ";
        return out;
    };
    EXPECT_EQ(names(1), "icd1001 icd1002 icd1003 icd1004 icd1005 icd1006 icd100_alterErstkonsum icd100_HD ");
    EXPECT_EQ(names(21), "VOID icd5502 icd5503 icd5504 icd5505 VOID icd550_alterErstkonsum icd550_HD ");
    EXPECT_EQ(names(29), "VOID VOID VOID icd5004 icd5005 VOID VOID icd500_HD ");

    int voids = 0;
    for (long j = 1; j <= 247; ++j) voids += getField(h[3], j) == "VOID";
    EXPECT_EQ(voids, 21);

    EXPECT_EQ(getField(h[3], 1), "fallnr");
    EXPECT_EQ(getField(h[3], 235), "icdpsy1");
    EXPECT_EQ(getField(h[3], 246), "icdand4");
    EXPECT_EQ(getField(h[2], 235), "ZusatzDiagnose 1");
    EXPECT_EQ(getField(h[2], 246), "ZusatzDiagnose 12");
    EXPECT_EQ(getField(h[2], 3), rec("Überwiegende Konsumart letzte 30 Tage vor BetrBeg"));
    EXPECT_EQ(getField(h[2], 234), "Hauptdiagnose");
    EXPECT_EQ(getField(h[1], 2), "");
    EXPECT_EQ(getField(h[1], 3), "Alkohol");
    EXPECT_EQ(getField(h[1], 234), rec("Essstörungen"));
    EXPECT_EQ(getField(h[1], 235), "");
}

// The field numbers the export handles by name stand where the header rows name them.
TEST(NamedFields, StandWhereTheHeadersNameThem) {
    const auto kern = nv::buildKernHeader(), betr = nv::buildBetrHeader(""), diag = nv::buildDiagHeader();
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
