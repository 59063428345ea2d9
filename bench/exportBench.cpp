// bench_export <data-set folder> <output folder> [--without-check]
// Runs the whole export of one data set without a window (headers, the three
// data sheets, the evaluation sheet, the .xlsx file) and prints the wall time
// in seconds and the peak resident memory in MB. --without-check leaves the
// data check out, to measure what it costs.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "base/moMain.h"
#include "export/exportDriver.h"

namespace {
struct Silent : nv::ExportProgress {
    void showProgress(std::string_view, bool) override {}
    void showStatus(std::string_view) override {}
    void presentWorkbook(const std::filesystem::path&) override {}
};
}  // namespace

int main(int argc, char* argv[]) {
    const bool withoutCheck = argc == 4 && std::string_view(argv[3]) == "--without-check";
    if (argc != 3 && !withoutCheck) {
        std::fprintf(stderr, "usage: %s <data-set folder> <output folder> [--without-check]\n", argv[0]);
        return 2;
    }
    nv::initSharedState();
    const std::filesystem::path in = argv[1];
    const nv::DataSetFiles sources{in / "kernDat.txt", in / "betrDat.txt", in / "diagDat.txt"};
    Silent progress;
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = nv::buildWorkbook(sources, argv[2], std::chrono::year_month_day{std::chrono::year{2026} / 1 / 1},
                                           progress, {}, withoutCheck ? nv::DataCheck::Skip : nv::DataCheck::Run);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome.failure) {
        std::fprintf(stderr, "%s\n", outcome.failure->message().c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %.1f %s\n", seconds, usage.ru_maxrss / 1024.0, outcome.workbookFile.c_str());
    return 0;
}
