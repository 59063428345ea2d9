// norvakel_generate <folder> <clients> [seed] [first id]
// Writes a synthetic data set (kernDat.txt, betrDat.txt, diagDat.txt) into folder.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dataSetGenerator.h"

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <clients> [seed] [first id]\n", argv[0]);
        return 2;
    }
    nv::GeneratorOptions options;
    options.clients = std::stoul(argv[2]);
    if (argc > 3) options.seed = std::stoull(argv[3]);
    if (argc > 4) options.firstId = std::stol(argv[4]);
    if (auto failure = nv::generateDataSet(argv[1], options)) {
        std::fprintf(stderr, "%s\n", failure->message().c_str());
        return 1;
    }
    return 0;
}
