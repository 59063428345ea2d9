#pragma once
// Recorders of what the engines report while they run, and stand-ins that
// take it and do nothing, for tests of the engines without their windows.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "export/exportProgress.h"
#include "merge/mergeEngine.h"

namespace nv::test {

// Every progress call of a merge, as "status <text>", "start <n>", "mark <i>", "set <value>".
struct MergeRecorder : mergeProgress {
    std::vector<std::string> calls;

    void showStatus(const std::string& text) override { calls.push_back("status " + text); }
    void startProgress(int n) override { calls.push_back("start " + std::to_string(n)); }
    void markDataSet(int i) override { calls.push_back("mark " + std::to_string(i)); }
    void setProgress(int value) override { calls.push_back("set " + std::to_string(value)); }
};

struct ProgressRecorder : ExportProgress {
    std::vector<std::pair<std::string, bool>> steps;  // status and reset of each progress step
    std::vector<std::string> statuses;
    std::vector<std::filesystem::path> presented;

    void showProgress(std::string_view status, bool reset) override { steps.emplace_back(status, reset); }
    void showStatus(std::string_view status) override { statuses.emplace_back(status); }
    void presentWorkbook(const std::filesystem::path& file) override {
        EXPECT_TRUE(std::filesystem::exists(file)) << "the file is complete before it is handed over";
        presented.push_back(file);
    }
};

// A merge's progress that goes nowhere.
struct SilentMerge : mergeProgress {
    void showStatus(const std::string&) override {}
    void startProgress(int) override {}
    void markDataSet(int) override {}
    void setProgress(int) override {}
};

// An export's progress that goes nowhere.
struct SilentExport : ExportProgress {
    void showProgress(std::string_view, bool) override {}
    void showStatus(std::string_view) override {}
    void presentWorkbook(const std::filesystem::path&) override {}
};

}  // namespace nv::test
