// Paths built from the engine's text and text read off paths: on Windows the
// system's names are UTF-16 and the text UTF-8, elsewhere both are bytes.

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "base/pathText.h"

namespace {

// Names that a centre gives its results; each holds characters beyond ASCII,
// "€" one that Windows-1252 holds at another place than Unicode, "Ω" and "😀"
// ones that no 8-bit code page of Western Europe holds at all.
const std::string names[] = {"Übersicht", "Süd", "März", "Straße", "Kosten in €", "Ω", "😀 Zusammen"};

}  // namespace

TEST(PathText, NamesGoThereAndBackUnchanged) {
    for (const std::string& name : names) {
        const std::filesystem::path p = nv::pathFromUtf8(name);
        EXPECT_EQ(nv::utf8Of(p), name);
        EXPECT_EQ(nv::displayPath(p), name);
        // Joined to a folder and taken apart again, the name stays the entry's.
        const std::filesystem::path joined = nv::pathFromUtf8("Ergebnisse") / nv::pathFromUtf8(name);
        EXPECT_EQ(nv::utf8Of(joined.filename()), name);
        EXPECT_EQ(nv::utf8Of(joined.parent_path()), "Ergebnisse");
    }
}

#ifdef _WIN32
// What reaches the system is the name in UTF-16, one unit a character here.
TEST(PathText, TheSystemGetsUtf16) {
    EXPECT_EQ(nv::pathFromUtf8("Übersicht März").native(), L"\u00DCbersicht M\u00E4rz");
    EXPECT_EQ(nv::pathFromUtf8("€").native(), L"\u20AC");
    EXPECT_EQ(nv::utf8Of(std::filesystem::path(L"S\u00FCd\\\u00DF")), "Süd\\ß");
}
#else
// Bytes that are no UTF-8, as an older system may have written a name, are
// kept as they are.
TEST(PathText, BytesStayBytes) {
    const std::string latin1 = "M\xE4rz";
    EXPECT_EQ(nv::pathFromUtf8(latin1).native(), latin1);
    EXPECT_EQ(nv::utf8Of(std::filesystem::path(latin1)), latin1);
}
#endif
