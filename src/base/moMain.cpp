/*
 * Holds the title and the substance groups for the whole process. The first call that needs either
 * builds both, and later calls hand out references into the same constant object. The version
 * functions stand apart: they are called while that object is built, so they must not use it in
 * turn.
 */
#include "base/moMain.h"

#include "base/codec.h"

namespace nv {
namespace {

// The substance groups: code and name, index 0 empty. Names are written in
// UTF-8 here and stored as Windows-1252 because they end up in data-set text.
struct Substance {
    int code;
    const char* name;
};
// The position is the group's number: the data check indexes the names with a record's diagnosis
// groups 1 to 29, so reordering rows would name the wrong substance. The codes are not sorted; 500
// stands last.
constexpr Substance substances[30] = {
    {0, ""},
    {100, "Alkohol"},
    {111, "Heroin"},
    {112, "Methadon"},
    {113, "Buprenorphin"},
    {114, "andere opiathaltige Mittel"},
    {120, "Cannabis"},
    {131, "Barbiturate"},
    {132, "Benzodiazepine"},
    {133, "andere Sedativa/Hypnotika"},
    {141, "Kokain"},
    {142, "Crack"},
    {151, "Amphetamine"},
    {152, "MDMA und verwandte Substanzen (Ecstasy)"},
    {153, "andere Stimulantien"},
    {161, "LSD"},
    {162, "Mescalin"},
    {163, "sonstige Halluzinogene"},
    {170, "Tabak"},
    {180, "Flüchtige Lösungsmittel"},
    {190, "andere psychotrope Substanzen"},
    {550, "Missbrauch von Antidepressiva"},
    {551, "Missbrauch von Laxantien"},
    {552, "Missbrauch von Analgetika"},
    {631, "Path. Glücksspiel - Geldspielautomaten in Spielhallen etc."},
    {632, "Path. Glücksspiel - Kleines Spiel der Spielbank"},
    {633, "Path. Glücksspiel - Großes Spiel der Spielbank"},
    {634, "Path. Glücksspiel - Wetten"},
    {635, "Path. Glücksspiel - Andere"},
    {500, "Essstörungen"},
};

struct SharedState {
    std::string title;
    std::array<std::string, 30> substanceNames;
    std::array<int, 30> substanceCodes;
};

SharedState build() {
    SharedState s;
    s.title = "Norvakel_mergeTool v" + std::to_string(versionMajor()) + "." +
              std::to_string(versionMinor()) + "." + std::to_string(versionRevision());
    // The table and both arrays have 30 entries, and these sizes must change together. A row left
    // out would have a null name, which cannot become a string_view.
    for (std::size_t i = 0; i < std::size(substances); ++i) {
        s.substanceNames[i] = utf8ToCp1252(substances[i].name);
        s.substanceCodes[i] = substances[i].code;
    }
    return s;
}

const SharedState& state() {
    // Built once even when several threads call first together: the others wait until it is
    // complete.
    static const SharedState s = build();
    return s;
}

}  // namespace

void initSharedState() { (void)state(); }
const std::string& appTitle() { return state().title; }
const std::array<std::string, 30>& substanceList() { return state().substanceNames; }
const std::array<int, 30>& substanceCodes() { return state().substanceCodes; }

int versionMajor() { return NORVAKEL_VERSION_MAJOR; }
int versionMinor() { return NORVAKEL_VERSION_MINOR; }
int versionRevision() { return NORVAKEL_VERSION_REVISION; }

}  // namespace nv
