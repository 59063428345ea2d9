// norvakel_bench_merge <program folder> <data-set folder>...
// Merges the data sets (each a folder with betrDat.txt, diagDat.txt and
// kernDat.txt) through the merge engine into a new folder in program folder,
// as the merge window does, and prints the result folder, the wall time and
// the peak resident memory of the whole process.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/failure.h"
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
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <program folder> <data-set folder> <data-set folder>...\n", argv[0]);
        return 2;
    }
    std::vector<nv::DataSetFiles> sources;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path set = argv[i];
        sources.push_back({set / "kernDat.txt", set / "betrDat.txt", set / "diagDat.txt"});
    }
    const std::filesystem::path program = argv[1];
    const auto today = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    const std::string folder = nv::buildOutputFolderName(program, today);

    Quiet quiet;
    const auto start = std::chrono::steady_clock::now();
    const nv::MergeOutcome merged = nv::mergeDataSets(sources, program, today, quiet);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (merged.failure) {
        std::fprintf(stderr, "%s\n", merged.failure->message().c_str());
        return 1;
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("folder %s\nwall_seconds %.3f\npeak_rss_kb %ld\n", nv::displayPath(program / folder).c_str(),
                wall.count(), usage.ru_maxrss);
    return 0;
}
