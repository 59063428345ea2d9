// Runs of the command line that memory or threads run short for. Each ends
// with 0, or with 1 and a German message; none ends the program otherwise,
// and none leaves a staging folder or a part of its result behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dataSetGenerator.h"
#include "support/childProcess.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::test::ProgramRun;
using testing::AnyOf;
using testing::HasSubstr;
using testing::IsEmpty;

// The sanitizers reserve terabytes of address space: no cap on it there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSpaceCapWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSpaceCapWorks = false;
#else
constexpr bool addressSpaceCapWorks = true;
#endif
#else
constexpr bool addressSpaceCapWorks = true;
#endif

const fs::path prlimit = "/usr/bin/prlimit";

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Limits : public testing::Test {
protected:
    nv::test::TempFolder dir;
    fs::path out = dir / "out";

    void SetUp() override {
        if (!fs::exists(prlimit)) GTEST_SKIP() << "no " << prlimit;
        fs::create_directory(out);
        fs::permissions(out, fs::perms::owner_all, fs::perm_options::replace);
    }
    void generate(std::size_t clients) {
        ASSERT_FALSE(nv::generateDataSet(dir / "a", {clients, 7, 1}));
        ASSERT_FALSE(nv::generateDataSet(dir / "b", {clients, 8, 1}));
    }
    // The export of a and the merge of a and b, each with the result named.
    std::vector<std::vector<std::string>> commands() const {
        return {{"export", (dir / "a").string(), "--output", (out / "x.xlsx").string()},
                {"merge", (dir / "a").string(), (dir / "b").string(), "--into", (out / "m").string()}};
    }
    // A run ended with 0 and left its result alone, or with 1, a German
    // message and nothing at all.
    void expectWholeOrNothing(const ProgramRun& r, const std::string& result, const std::vector<std::string>& told) {
        ASSERT_THAT(r.status, AnyOf(0, 1)) << r.err;
        EXPECT_THAT(r.err, testing::Not(HasSubstr("terminate")));
        if (r.status == 0) {
            EXPECT_EQ(entries(out), std::vector<std::string>{result});
        } else {
            bool german = false;
            for (const std::string& t : told) german = german || r.err.find(t) != std::string::npos;
            EXPECT_TRUE(german) << r.err;
            EXPECT_THAT(r.out, IsEmpty());
            EXPECT_THAT(entries(out), IsEmpty());
        }
        for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    }
};

// An export of 100,000 clients and the merge of two such data sets, with the
// address space capped from 200 to 300 MB.
TEST_F(Limits, ShortMemoryEndsARunWithOneAndLeavesNothing) {
    if (!addressSpaceCapWorks) GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
    generate(100000);
    for (int megabytes = 200; megabytes <= 300; megabytes += 10)
        for (const auto& command : commands()) {
            SCOPED_TRACE(command.front() + " under " + std::to_string(megabytes) + " MB");
            std::vector<std::string> args{"--as=" + std::to_string(megabytes * 1000000), nv::test::programUnderTest().string()};
            args.insert(args.end(), command.begin(), command.end());
            expectWholeOrNothing(nv::test::runProgram(prlimit, args), command.front() == "export" ? "x.xlsx" : "m",
                                 {"Arbeitsspeicher", "Threads"});
        }
}

// With no thread beyond its own, as an account that is not the superuser (whom
// the system's cap on processes does not bind): the merge, whose check of its
// sources needs threads, is refused and says so; the export goes on with
// fewer threads.
TEST_F(Limits, NoThreadsRefuseTheMergeAndTheExportGoesOnWithout) {
    generate(2000);
    // A copy the other account can reach, wherever the build lies.
    const fs::path program = dir / "prog/Norvakel_mergeTool";
    fs::create_directories(program.parent_path());
    nv::test::copyProgram(program);
    nv::test::handToUnprivileged(dir.path());
    for (const auto& command : commands()) {
        SCOPED_TRACE(command.front());
        const auto child = nv::test::inChild(nv::test::Confine::Unprivileged, [&] {
            std::vector<std::string> args{"--nproc=1", program.string()};
            args.insert(args.end(), command.begin(), command.end());
            const ProgramRun r = nv::test::runProgram(prlimit, args);
            return std::to_string(r.status) + '\n' + r.out + "stderr:\n" + r.err;
        });
        ASSERT_TRUE(child.ran && !child.skipped);
        if (command.front() == "export") {
            EXPECT_THAT(child.reply, testing::StartsWith("0\n")) << child.reply;
            EXPECT_EQ(entries(out), std::vector<std::string>{"x.xlsx"});
        } else {
            EXPECT_EQ(child.reply, "1\nstderr:\nDas System lässt keine weiteren Threads zu; bitte andere Programme "
                                   "schließen und erneut versuchen.\nNichts wurde verändert\n");
            EXPECT_EQ(entries(out), std::vector<std::string>{"x.xlsx"});  // the export's, from before
        }
    }
}

}  // namespace
