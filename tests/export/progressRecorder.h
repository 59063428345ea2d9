#pragma once
// Records what the export reports, for tests of the export without its window.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "export/exportProgress.h"

namespace nv::test {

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

}  // namespace nv::test
