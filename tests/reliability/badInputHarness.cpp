#include "badInputHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "dataSetGenerator.h"
#include "dataset/recordReader.h"
#include "export/exportDriver.h"
#include "export/ui/exportMessage.h"
#include "merge/mergeEngine.h"
#include "merge/ui/mergeMessage.h"
#include "support/dataSets.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace nv::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::EndsWith;
using testing::HasSubstr;

constexpr year_month_day today{year{2026}, March, day{5}};

// What a run of an engine told the user, as the window would show it.
struct Told {
    bool ok = false;
    char icon = '-';  // 'I'nformation, 'W'arning, 'E'rror, '-' no message
    std::string message;

    std::string encoded() const { return (ok ? "y" : "n") + std::string(1, icon) + message; }
    static Told decoded(const std::string& reply) {
        if (reply.size() < 2) return {false, '?', "no reply"};
        return {reply[0] == 'y', reply[1], reply.substr(2)};
    }
};

Told told(bool ok, const WindowMessage& shown) {
    const char icon = shown.icon == UiSeam::Icon::Information ? 'I' : shown.icon == UiSeam::Icon::Warning ? 'W' : 'E';
    return {ok, icon, shown.text.toStdString()};
}

// A run of the program through a child's reply: status, output, error output.
std::string encoded(const ProgramRun& run) {
    return std::to_string(run.status) + '\n' + std::to_string(run.out.size()) + '\n' + run.out + run.err;
}
ProgramRun decoded(const std::string& reply) {
    ProgramRun run;
    std::size_t at = reply.find('\n');
    const std::size_t sizeEnd = reply.find('\n', at + 1);
    if (at == std::string::npos || sizeEnd == std::string::npos) return run;
    run.status = std::stoi(reply.substr(0, at));
    const std::size_t outSize = std::stoul(reply.substr(at + 1, sizeEnd - at - 1));
    run.out = reply.substr(sizeEnd + 1, outSize);
    run.err = reply.substr(sizeEnd + 1 + outSize);
    return run;
}

// A window's message as the command line prints it: one line a line, and
// control characters (C0 but line end and TAB, DEL, C1) as U+FFFD.
std::string linesOf(const std::string& message) {
    std::string out;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto b = static_cast<unsigned char>(message[i]);
        const bool c1 = b == 0xC2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) < 0xA0;
        if (b == '\r') out += '\n';
        else if ((b < 0x20 && b != '\t') || b == 0x7F) out += "\uFFFD";
        else if (c1) out += "\uFFFD", ++i;
        else out += message[i];
    }
    return out + '\n';
}

std::size_t records(const fs::path& p) { return countRecords(p).records; }

// The number of rows openpyxl finds on each sheet of a workbook.
std::map<std::string, int> sheetRows(const fs::path& xlsx) {
    std::map<std::string, int> rows;
    for (const auto& fact : readXlsx(xlsx)) {
        const std::size_t tab1 = fact.find('\t'), tab2 = fact.rfind('\t');
        if (fact.compare(0, tab1, "rows") == 0) rows[fact.substr(tab1 + 1, tab2 - tab1 - 1)] = std::stoi(fact.substr(tab2 + 1));
    }
    return rows;
}

}  // namespace

DataSet generated(const fs::path& folder, std::uint64_t seed, std::size_t clients) {
    GeneratorOptions options;
    options.clients = clients;
    options.seed = seed;
    if (auto failure = generateDataSet(folder, options)) ADD_FAILURE() << failure->message();
    return {folder, folder / "kernDat.txt", folder / "betrDat.txt", folder / "diagDat.txt"};
}

void replaceLine(const fs::path& file, std::size_t line, const std::string& bytes) {
    std::string text = readBytes(file);
    std::size_t start = 0;
    for (std::size_t l = 1; l < line; ++l) start = text.find("\r\n", start) + 2;
    const std::size_t end = text.find("\r\n", start);
    text.replace(start, end - start, bytes);
    writeBytes(file, text);
}

void runBadInputCase(const BadInputCase& c, const fs::path& root) {
    const fs::path program = root / "prog", output = root / "out";
    fs::create_directories(program);
    fs::create_directories(output);
    const DataSet first = generated(root / "a", 1);
    DataSet second = generated(root / "b", 2);
    c.spoil(second, program, output);
    if (c.confine == Confine::Unprivileged) handToUnprivileged(root);

    std::map<fs::path, std::string> before;
    for (const auto& set : {first, second})
        for (const auto& p : set.paths())
            if (fs::is_regular_file(p)) {
                const auto perms = fs::status(p).permissions();
                fs::permissions(p, fs::perms::owner_read, fs::perm_options::add);
                before[p] = readBytes(p);
                fs::permissions(p, perms);
            }

    std::vector<fs::path> sources = first.paths();
    for (const auto& p : second.paths()) sources.push_back(p);
    const ChildRun mergeRun = inChild(c.confine, [&] {
        MergeRecorder progress;
        const auto outcome = mergeDataSets(sources, program, today, progress);
        return told(!outcome.failure, mergeMessage(outcome)).encoded();
    });
    const ChildRun exportRun = inChild(c.confine, [&] {
        ProgressRecorder progress;
        const auto outcome = buildWorkbook({second.kernDat, second.betrDat, second.diagDat}, output, today, progress);
        return (outcome.failure ? told(false, exportFailureMessage(*outcome.failure)) : Told{true, '-', {}}).encoded();
    });

    // The same case through the command line, its results named as the
    // engine's were, so that the messages must be the window's word for word.
    // What the engine wrote moves aside first.
    const fs::path mergedName = "mergedDB-05032026_1", workbookName = "export-05032026_1.xlsx";
    const fs::path aside = root / "engine";
    fs::create_directories(aside);
    std::error_code gone;
    fs::rename(program / mergedName, aside / mergedName, gone);
    fs::rename(output / workbookName, aside / workbookName, gone);
    const auto cli = [&](const std::vector<std::string>& args) {
        return inChild(c.confine, [&] { return encoded(runProgram(programUnderTest(), args)); });
    };
    // The first data set as its folder, the spoiled second as its three files.
    const std::vector<std::string> secondFiles{"--kern", second.kernDat.string(), "--betr", second.betrDat.string(),
                                               "--diag", second.diagDat.string()};
    std::vector<std::string> mergeArgs{"merge", first.folder.string()};
    mergeArgs.insert(mergeArgs.end(), secondFiles.begin(), secondFiles.end());
    mergeArgs.insert(mergeArgs.end(), {"--into", (program / mergedName).string()});
    std::vector<std::string> exportArgs{"export"};
    exportArgs.insert(exportArgs.end(), secondFiles.begin(), secondFiles.end());
    exportArgs.insert(exportArgs.end(), {"--output", (output / workbookName).string()});
    const ChildRun cliMergeRun = cli(mergeArgs), cliExportRun = cli(exportArgs);

    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(output, fs::perms::owner_all, fs::perm_options::add);
    if (fs::is_regular_file(second.kernDat)) fs::permissions(second.kernDat, fs::perms::owner_read, fs::perm_options::add);

    ASSERT_TRUE(mergeRun.ran) << "the merge crashed";
    ASSERT_TRUE(exportRun.ran) << "the export crashed";
    ASSERT_TRUE(cliMergeRun.ran && cliExportRun.ran) << "the command line could not be run";
    if (mergeRun.skipped || exportRun.skipped) {
        std::cout << "[ skipped  ] " << c.name << ": rights could not be dropped\n";
        return;
    }
    const Told merged = Told::decoded(mergeRun.reply), exported = Told::decoded(exportRun.reply);
    std::cout << "[ case     ] " << c.name << "\n  merge:  " << merged.icon << ' '
              << (merged.ok ? "ok" : merged.message) << "\n  export: " << exported.icon << ' '
              << (exported.ok ? "ok" : exported.message) << "\n";

    const auto check = [&](const char* what, const Told& run, const Expect& expect, const fs::path& folder,
                           std::size_t namedIndex, char refusedIcon, char acceptedIcon) {
        SCOPED_TRACE(what);
        const auto left = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
        if (!expect.refused) {
            EXPECT_TRUE(run.ok) << run.message;
            EXPECT_EQ(run.icon, acceptedIcon);
            EXPECT_EQ(left, 1) << "one result in " << folder;
            return;
        }
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.icon, refusedIcon);
        EXPECT_THAT(run.message, EndsWith("\rNichts wurde verändert"));
        EXPECT_EQ(left, 0) << "something left behind in " << folder;
        for (const auto& part : expect.shown) EXPECT_THAT(run.message, HasSubstr(part));
        if (expect.file) {
            EXPECT_THAT(run.message, HasSubstr("Datei: " + displayPath(second.*expect.file)));
        } else {
            EXPECT_THAT(run.message, HasSubstr(c.namedInstead.at(namedIndex)));
        }
        if (expect.line > 0) {
            EXPECT_THAT(run.message, HasSubstr("\rZeile: " + std::to_string(expect.line)));
        } else {
            EXPECT_THAT(run.message, testing::Not(HasSubstr("Zeile: ")));
        }
    };
    check("merge", merged, c.merge, program, 0, 'W', 'I');
    check("export", exported, c.exportToo, output, 1, 'E', '-');

    // The command line refuses with the window's words, or writes what the engine wrote.
    const auto checkCommandLine = [&](const char* what, const ChildRun& run, const Told& engine,
                                      const fs::path& result) {
        SCOPED_TRACE(what);
        const ProgramRun cli = decoded(run.reply);
        if (!engine.ok) {
            EXPECT_EQ(cli.status, 1);
            EXPECT_EQ(cli.err, linesOf(engine.message));
            EXPECT_EQ(cli.out, "");
            return;
        }
        EXPECT_EQ(cli.status, 0) << cli.err;
        EXPECT_EQ(cli.err, "");
        EXPECT_THAT(cli.out, testing::StartsWith(displayPath(program.parent_path() / result) + "\n"));
    };
    checkCommandLine("command-line merge", cliMergeRun, merged, "prog" / mergedName);
    checkCommandLine("command-line export", cliExportRun, exported, "out" / workbookName);
    if (merged.ok) {
        for (const char* file : {"kernDat.txt", "betrDat.txt", "diagDat.txt"})
            EXPECT_EQ(readBytes(program / mergedName / file), readBytes(aside / mergedName / file)) << file;
    }
    if (exported.ok) {
        EXPECT_TRUE(sameWorkbookApartFromTimestamps(output / workbookName, aside / workbookName));
    }

    for (const auto& [p, bytes] : before) EXPECT_EQ(readBytes(p), bytes) << p << " has changed";

    // What was accepted is all there.
    if (merged.ok) {
        const fs::path result = aside / "mergedDB-05032026_1";
        EXPECT_EQ(records(result / "kernDat.txt"), records(first.kernDat) + records(second.kernDat));
        EXPECT_EQ(records(result / "betrDat.txt"), records(first.betrDat) + records(second.betrDat));
        EXPECT_EQ(records(result / "diagDat.txt"), records(first.diagDat) + records(second.diagDat));
    }
    if (exported.ok) {
        const auto rows = sheetRows(aside / "export-05032026_1.xlsx");
        const auto dataRows = [](std::size_t n) { return n == 0 ? 1 : static_cast<int>(n) + 3; };
        EXPECT_EQ(rows.at("KernDat"), dataRows(records(second.kernDat)));
        EXPECT_EQ(rows.at("BetrDat"), dataRows(records(second.betrDat)));
        EXPECT_EQ(rows.at("DiagDat"), dataRows(records(second.diagDat)));
    }
}

}  // namespace nv::test
