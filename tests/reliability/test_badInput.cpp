// Bad inputs fed to the merge and to the export alike: one row a case, what
// each engine must tell (or accept). badInputHarness runs each row and checks
// the file, the line, the icon, that nothing is left behind and that no source
// file has changed.
#include <gtest/gtest.h>

#include <random>

#include "badInputHarness.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::test::accepted;
using nv::test::Confine;
using nv::test::DataSet;
using nv::test::refused;
using nv::test::replaceLine;
using nv::test::BadInputCase;

const std::string sep = "\xB7";

TEST(BadInput, MergeAndExportRefuseCleanlyOrCarryOn) {
    nv::test::TempFolder dir;
    const std::string bom = "\xEF\xBB\xBF";
    const std::string unreadable = "Die Datei kann nicht geöffnet werden. Keine Berechtigung.";
    const std::string notAnId = " ist keine ganze Zahl.";
    const BadInputCase cases[] = {
        {"missing file",
         [](DataSet& s, auto&, auto&) { s.betrDat = s.folder / "fehlt.txt"; },
         refused(&DataSet::betrDat, 0, {"Die Datei kann nicht geöffnet werden. Die Datei oder der Ordner existiert nicht."}),
         refused(&DataSet::betrDat, 0, {"Die Datei kann nicht geöffnet werden. Die Datei oder der Ordner existiert nicht."})},
        {"folder instead of a file",
         [](DataSet& s, auto&, auto&) { fs::create_directory(s.diagDat = s.folder / "ordner.txt"); },
         refused(&DataSet::diagDat, 0, {"Das ist ein Ordner, keine Datei."}),
         refused(&DataSet::diagDat, 0, {"Das ist ein Ordner, keine Datei."})},
        {"no read permission",
         [](DataSet& s, auto&, auto&) { fs::permissions(s.kernDat, fs::perms::none); },
         refused(&DataSet::kernDat, 0, {unreadable}), refused(&DataSet::kernDat, 0, {unreadable}),
         Confine::Unprivileged},
        {"empty file", [](DataSet& s, auto&, auto&) { nv::test::writeBytes(s.kernDat, ""); }, accepted(), accepted()},
        {"binary garbage",
         [](DataSet& s, auto&, auto&) {
             std::mt19937 random(6);
             std::string bytes(8192, '\0');
             for (char& b : bytes) b = static_cast<char>(random());
             bytes.front() = '\0';  // so that the first client id is surely no number
             bytes.back() = 'x';    // and the last line holds something
             nv::test::writeBytes(s.betrDat, bytes);
         },
         refused(&DataSet::betrDat, 1, {"Die Klientennummer (Feld 1) „", notAnId}), accepted()},
        {"UTF-8 byte-order mark",
         [bom](DataSet& s, auto&, auto&) { nv::test::writeBytes(s.kernDat, bom + nv::test::readBytes(s.kernDat)); },
         refused(&DataSet::kernDat, 1, {"Die Datei beginnt mit der Kennung einer UTF-8-Textdatei (Byte-Order-Mark)."}),
         refused(&DataSet::kernDat, 1, {"Die Datei beginnt mit der Kennung einer UTF-8-Textdatei (Byte-Order-Mark)."})},
        {"record of 1 MB",
         [](DataSet& s, auto&, auto&) {
             replaceLine(s.kernDat, 2, sep + "2" + sep + std::string(1 << 20, 'x'));
         },
         accepted(),
         refused(&DataSet::kernDat, 2, {"Ein Feld der Zeile hat 1.048.576 Zeichen; eine Zelle fasst höchstens 32.767 Zeichen."})},
        {"only CR line ends",
         [](DataSet& s, auto&, auto&) {
             for (const auto& p : s.paths()) {
                 std::string text = nv::test::readBytes(p), out;
                 for (char c : text)
                     if (c != '\n') out += c;
                 nv::test::writeBytes(p, out);
             }
         },
         accepted(), accepted()},
        {"lone LF in a record",
         [](DataSet& s, auto&, auto&) {
             std::string text = nv::test::readBytes(s.kernDat);
             text.insert(text.find(sep, text.find(sep, text.find(sep) + 1) + 1) + 1, "Zeilen\numbruch");
             nv::test::writeBytes(s.kernDat, text);
         },
         accepted(), accepted()},
        {"client id not an integer",
         [](DataSet& s, auto&, auto&) { replaceLine(s.betrDat, 3, "12a" + sep + "B"); },
         refused(&DataSet::betrDat, 3, {"Die Klientennummer (Feld 1) „12a“" + notAnId}), accepted()},
        {"client id empty",
         [](DataSet& s, auto&, auto&) { replaceLine(s.diagDat, 2, sep + "B"); },
         refused(&DataSet::diagDat, 2, {"Die Klientennummer (Feld 1) „“" + notAnId}), accepted()},
        {"client id out of range",
         [](DataSet& s, auto&, auto&) { replaceLine(s.kernDat, 1, sep + "99999999999" + sep + "Name"); },
         refused(&DataSet::kernDat, 1, {"„99999999999“ liegt außerhalb des Zahlenbereichs"}), accepted()},
        {"more columns than a sheet holds",
         [](DataSet& s, auto&, auto&) {
             // The export leaves out field 192 (memoB): one field more than a sheet holds after that.
             std::string record = "5";
             for (int i = 2; i <= 16386; ++i) record += sep + "f";
             replaceLine(s.betrDat, 2, record);
         },
         accepted(),
         refused(&DataSet::betrDat, 2, {"Die Zeile hat 16.386 Felder; ihr Feld 16.386 käme in Spalte 16.385, eine "
                                        "Tabelle fasst höchstens 16.384 Spalten."})},
        {"more rows than a sheet holds",
         [](DataSet& s, auto&, auto&) {
             // The data go from row 4 on: line 1,048,574 is the first that no longer fits.
             const std::string record = "1" + sep + "B1" + sep + "x";
             nv::test::writeBytes(s.diagDat, record + std::string(1048572, '\r') + "\r" + record + "\r");
         },
         refused(&DataSet::diagDat, 2, {"Die Zeile ist leer; ihr fehlt die Klientennummer (Feld 1)."}),
         refused(&DataSet::diagDat, 1048574, {"Die Datei hat mehr Zeilen, als eine Tabelle fasst: diese Zeile käme "
                                              "in Tabellenzeile 1.048.577; eine Tabelle fasst höchstens 1.048.576 Zeilen."})},
        {"read-only program folder",
         [](DataSet&, const fs::path& program, const fs::path& output) {
             fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
             fs::permissions(output, fs::perms::owner_read | fs::perms::owner_exec);
         },
         refused(nullptr, 0, {"Der Ordner für die zusammengeführte Datenmenge kann nicht angelegt werden. Keine Berechtigung."}),
         refused(nullptr, 0, {"Die Arbeitsmappe kann nicht angelegt werden. Keine Berechtigung."}),
         Confine::Unprivileged, {"/prog/mergedDB-05032026_1\r", "/out/export-05032026_1.xlsx"}},
        {"disk fills while writing",
         [](DataSet& s, auto&, auto&) { s = nv::test::generated(s.folder, 2, 300); },
         refused(nullptr, 0, {"Die Datei kann nicht geschrieben werden. Die Datei würde größer, als der Datenträger "
                              "oder das System zulässt."}),
         refused(nullptr, 0, {"Die Arbeitsmappe konnte nicht geschrieben werden. "}),
         Confine::FileSizeCap, {"/prog/mergedDB-05032026_1/", "/out/export-05032026_1.xlsx"}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nv::test::runBadInputCase(c, dir / c.name);
    }
}

}  // namespace
