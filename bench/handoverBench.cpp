// norvakel_bench_handover <folder> <data-set folder>...
// Makes the handover of the data sets (each a folder with betrDat.txt,
// diagDat.txt and kernDat.txt) through the handover engine into a new folder
// in folder, its key beside it, as the handover job does after its check, and
// prints the wall time and the peak resident memory of the whole process.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/failure.h"
#include "handover/handover.h"

namespace {

struct Quiet : nv::mergeProgress {
    void showStatus(const std::string&) override {}
    void startProgress(int) override {}
    void markDataSet(int) override {}
    void setProgress(int) override {}
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <data-set folder>...\n", argv[0]);
        return 2;
    }
    nv::HandoverRequest request;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path set = argv[i];
        request.sources.push_back({set / "kernDat.txt", set / "betrDat.txt", set / "diagDat.txt"});
    }
    request.folder = request.keyFolder = argv[1];
    request.today = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};

    Quiet quiet;
    const auto start = std::chrono::steady_clock::now();
    const nv::HandoverOutcome outcome = nv::makeHandover(request, quiet);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (outcome.failure) {
        std::fprintf(stderr, "%s\n", outcome.failure->message().c_str());
        return 1;
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("folder %s\nwall_seconds %.3f\npeak_rss_kb %ld\n",
                nv::displayPath(outcome.result.kernDat.parent_path()).c_str(), wall.count(), usage.ru_maxrss);
    return 0;
}
