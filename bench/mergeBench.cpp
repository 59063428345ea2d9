// norvakel_bench_merge <program folder> <data-set folder>...
// norvakel_bench_merge --weitergabe <folder> <data-set folder>...
// Merges the data sets (each a folder with betrDat.txt, diagDat.txt and
// kernDat.txt) through the merge engine into a new folder in program folder,
// as the merge window does, or makes their handover through the handover
// engine in folder, its key beside it, as the handover job does after its
// check; prints the result folder, the wall time and the peak resident memory
// of the whole process.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "handover/handover.h"
#include "merge/mergeEngine.h"

namespace {

struct Quiet : nv::mergeProgress {
    void showStatus(const std::string&) override {}
    void startProgress(int) override {}
    void markDataSet(int) override {}
    void setProgress(int) override {}
};

}  // namespace

int main(int argc, char* argv[]) {
    const bool handover = argc > 1 && std::string_view(argv[1]) == "--weitergabe";
    if (handover) {
        --argc;
        ++argv;
    }
    if (argc < (handover ? 3 : 4)) {
        std::fprintf(stderr, "usage: %s [--weitergabe] <program folder> <data-set folder> <data-set folder>...\n", argv[0]);
        return 2;
    }
    std::vector<nv::DataSetFiles> sources;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path set = argv[i];
        sources.push_back({set / "kernDat.txt", set / "betrDat.txt", set / "diagDat.txt"});
    }
    const std::filesystem::path program = argv[1];
    const auto today = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};

    Quiet quiet;
    const auto start = std::chrono::steady_clock::now();
    std::optional<nv::Failure> failure;
    std::filesystem::path folder;
    if (handover) {
        const nv::HandoverOutcome made = nv::makeHandover({sources, program, {}, program, today, nullptr, {}, {}}, quiet);
        failure = made.failure;
        folder = made.result.kernDat.parent_path();
    } else {
        const nv::MergeOutcome merged = nv::mergeDataSets(sources, program, today, quiet);
        failure = merged.failure;
        folder = merged.result.kernDat.parent_path();
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (failure) {
        std::fprintf(stderr, "%s\n", failure->message().c_str());
        return 1;
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("folder %s\nwall_seconds %.3f\npeak_rss_kb %ld\n", nv::displayPath(folder).c_str(),
                wall.count(), usage.ru_maxrss);
    return 0;
}
