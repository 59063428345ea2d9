#include "base/moMain.h"

#include "base/codec.h"

namespace nv {
namespace {

// Written in UTF-8 here; stored as Windows-1252 because they end up in data-set text.
constexpr const char* substanceNames[30] = {
    "",
    "Alkohol",
    "Heroin",
    "Methadon",
    "Buprenorphin",
    "andere opiathaltige Mittel",
    "Cannabis",
    "Barbiturate",
    "Benzodiazepine",
    "andere Sedativa/Hypnotika",
    "Kokain",
    "Crack",
    "Amphetamine",
    "MDMA und verwandte Substanzen (Ecstasy)",
    "andere Stimulantien",
    "LSD",
    "Mescalin",
    "sonstige Halluzinogene",
    "Tabak",
    "Flüchtige Lösungsmittel",
    "andere psychotrope Substanzen",
    "Missbrauch von Antidepressiva",
    "Missbrauch von Laxantien",
    "Missbrauch von Analgetika",
    "Path. Glücksspiel - Geldspielautomaten in Spielhallen etc.",
    "Path. Glücksspiel - Kleines Spiel der Spielbank",
    "Path. Glücksspiel - Großes Spiel der Spielbank",
    "Path. Glücksspiel - Wetten",
    "Path. Glücksspiel - Andere",
    "Essstörungen",
};

struct SharedState {
    std::string title;
    std::array<std::string, 30> substances;
};

SharedState build() {
    SharedState s;
    s.title = "Norvakel_mergeTool v" + std::to_string(versionMajor()) + "." +
              std::to_string(versionMinor()) + "." + std::to_string(versionRevision());
    for (std::size_t i = 0; i < s.substances.size(); ++i) s.substances[i] = utf8ToCp1252(substanceNames[i]);
    return s;
}

const SharedState& state() {
    static const SharedState s = build();
    return s;
}

}  // namespace

void initSharedState() { (void)state(); }
const std::string& appTitle() { return state().title; }
const std::array<std::string, 30>& substanceList() { return state().substances; }

int versionMajor() { return NORVAKEL_VERSION_MAJOR; }
int versionMinor() { return NORVAKEL_VERSION_MINOR; }
int versionRevision() { return NORVAKEL_VERSION_REVISION; }

}  // namespace nv
