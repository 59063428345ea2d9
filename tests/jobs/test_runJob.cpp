#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "check/dataCheck.h"
#include "dataset/recordReader.h"
#include "jobs/runJob.h"
#include "support/dataSets.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::test::lines;
using nv::test::rec;
using nv::test::TempFolder;
using testing::ElementsAre;
using testing::HasSubstr;

// A merge's progress that does something when a data set's turn comes.
struct MarkingMerge : nv::test::SilentMerge {
    std::function<void(int)> onMark;
    void markDataSet(int i) override {
        if (onMark) onMark(i);
    }
};

class MergeJobTest : public testing::Test {
protected:
    TempFolder dir;
    std::vector<nv::DataSetFiles> sets;
    MarkingMerge progress;

    void SetUp() override {
        // The first data set has its client twice, which the second has not.
        for (const auto& [name, extra] : {std::pair{"a", true}, std::pair{"b", false}}) {
            std::vector<std::string> kern{rec(std::string("·1·") + name + "·")};
            if (extra) kern.push_back(rec("·1·Meier·"));
            const auto files = nv::test::writeSet(dir / name, lines(kern), lines({rec("1·B1·b")}), lines({rec("1·B1·d")}));
            sets.push_back({files[2], files[0], files[1]});
        }
    }
    nv::MergeJobOutcome run() {
        return nv::runMergeJob({sets, dir / "neu"}, nv::RunContext{dir.path(), {}, {}}, progress);
    }
    std::vector<fs::path> entries() const {
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The findings come from the check before the merge, one count per source.
TEST_F(MergeJobTest, ChecksTheSourcesBeforeTheMerge) {
    const std::size_t first = nv::checkDataSet(sets[0]).findings.size(), second = nv::checkDataSet(sets[1]).findings.size();
    ASSERT_GT(first, second);
    const auto outcome = run();
    ASSERT_FALSE(outcome.failure) << outcome.failure->message();
    EXPECT_THAT(outcome.sources.findings, ElementsAre(first, second));
    EXPECT_FALSE(outcome.sources.failure);
    EXPECT_EQ(outcome.clients, 3u);
}

// A source that changes while the check reads it, or after the check and
// before the merge reads it, is refused, and nothing is written: the findings
// are always those of the bytes merged.
TEST_F(MergeJobTest, RefusesASourceThatChangesAfterItWasChecked) {
    const auto grow = [](const fs::path& file) {
        nv::test::writeBytes(file, nv::test::readBytes(file) + lines({rec("·7·Neu·")}));
    };
    const struct {
        const char* name;
        fs::path nv::DataSetFiles::*file;
        bool whileChecked;
    } cases[] = {
        {"while checked", &nv::DataSetFiles::betrDat, true},
        {"between check and merge", &nv::DataSetFiles::kernDat, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path changed = sets[1].*c.file;
        if (c.whileChecked)
            // The check's threads and the merge read side by side.
            nv::observeBlockReads([&, done = std::make_shared<std::atomic<bool>>(false)](const fs::path& read) {
                if (read == changed && !done->exchange(true)) grow(changed);
            });
        else
            progress.onMark = [&](int i) {
                if (i == 2) grow(changed);
            };
        const auto outcome = run();
        nv::observeBlockReads({});
        progress.onMark = nullptr;
        ASSERT_TRUE(outcome.failure);
        EXPECT_THAT(outcome.failure->reason, HasSubstr("Die Datei wurde während des Lesens verändert."));
        EXPECT_EQ(outcome.failure->file, nv::displayPath(changed));
        EXPECT_THAT(entries(), ElementsAre("a", "b"));
    }
}

// The check runs beside the merge or the handover, and its refusal has the
// last word: a source it cannot take is refused as when it runs first, even
// where the merge stops earlier for a reason of its own, and nothing is left
// behind.
TEST_F(MergeJobTest, ACheckThatRefusesHasTheLastWordOverTheMergeAndTheHandover) {
    // The merge stops at the first data set's client id, which is no number;
    // the check only notes it, and then refuses the second data set's
    // care file, which is UTF-8 text.
    nv::test::writeBytes(sets[0].kernDat, lines({rec("·x1·a·")}));
    nv::test::writeBytes(sets[1].betrDat, "\xEF\xBB\xBF" + lines({rec("1·B1·b")}));
    const auto checked = nv::checkDataSet(sets[1]);
    ASSERT_TRUE(checked.failure);
    const auto merged = run();
    ASSERT_TRUE(merged.failure);
    EXPECT_EQ(merged.failure->message(), checked.failure->message());
    // The handover the same way: neither it nor its key is left.
    const auto handedOver = nv::runHandoverJob({sets, dir / "neu", {}}, nv::RunContext{dir.path(), {}, {}}, progress);
    ASSERT_TRUE(handedOver.failure);
    EXPECT_EQ(handedOver.failure->message(), checked.failure->message());
    EXPECT_THAT(entries(), ElementsAre("a", "b"));
}

}  // namespace
