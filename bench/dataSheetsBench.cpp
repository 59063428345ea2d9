// Fills the three data sheets of a generated data set as the export does and
// writes the workbook; prints the wall time of each step and the peak resident
// memory. With --evaluation it also builds a sheet shaped like the evaluation
// sheet (each care record split into its own row), to see the memory of a
// whole export.
//
//   bench_dataSheets [clients] [--evaluation]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/moMain.h"
#include "dataSetGenerator.h"
#include "dataset/recordReader.h"
#include "records/records.h"
#include "export/dataSheetImport.h"
#include "export/moErstelleHeader.h"
#include "spreadsheet/spreadsheet.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;  // KiB on Linux
}

bool check(const std::optional<nv::Failure>& failure) {
    if (failure) std::fprintf(stderr, "%s\n", failure->message().c_str());
    return !failure;
}

// One row per care record, the whole record in column 18, split and its keys
// dropped: the shape of the evaluation sheet without its lookups.
bool fillEvaluationLike(nv::Worksheet& sheet, const std::filesystem::path& betrDat) {
    nv::RecordReader reader(betrDat);
    std::string record;
    int row = 1;
    while (reader.next(record)) {
        ++row;
        sheet.setCell(row, 1, nv::getField(record, 1));
        sheet.setCell(row, 18, record);
    }
    if (reader.failure()) return check(reader.failure());
    sheet.textToColumns(2, row, 18, nv::fieldSep);
    sheet.deleteCellsShiftLeft(2, row, 18, 19);
    sheet.deleteColumn(207);
    sheet.setRowBold(1);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::size_t clients = 10000;
    bool evaluation = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--evaluation") == 0) evaluation = true;
        else clients = std::stoul(argv[i]);
    }
    const auto folder = std::filesystem::temp_directory_path() / ("nv-bench-sheets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    auto start = Clock::now();
    nv::GeneratorOptions options;
    options.clients = clients;
    if (!check(nv::generateDataSet(folder, options))) return 1;
    std::uintmax_t bytes = 0;
    for (const char* f : {"kernDat.txt", "betrDat.txt", "diagDat.txt"}) bytes += std::filesystem::file_size(folder / f);
    std::printf("clients %zu, data set %.1f MiB, generated in %.2f s\n", clients, bytes / 1048576.0, seconds(start));

    start = Clock::now();
    auto wb = nv::createWorkbook();
    for (const char* name : {"DiagDat", "BetrDat", "KernDat"}) wb->addSheetBefore(1).setName(name);
    wb->deleteSheet(4);
    const struct {
        int sheet;
        nv::Header header;
        const char* file;
        nv::SheetKind kind;
    } sheets[] = {
        {1, nv::buildKernHeader(), "kernDat.txt", nv::SheetKind::KernDat},
        {2, nv::buildBetrHeader("excel"), "betrDat.txt", nv::SheetKind::BetrDat},
        {3, nv::buildDiagHeader(), "diagDat.txt", nv::SheetKind::DiagDat},
    };
    for (const auto& s : sheets) {
        const auto t = Clock::now();
        if (!check(nv::fillDataSheet(wb->sheet(s.sheet), s.header, folder / s.file, s.kind))) return 1;
        std::printf("  fill %-8s %6.2f s  (%d rows x %d columns)\n", wb->sheet(s.sheet).name().c_str(), seconds(t),
                    wb->sheet(s.sheet).lastRow(), wb->sheet(s.sheet).lastColumn());
    }
    if (evaluation) {
        const auto t = Clock::now();
        auto& sheet = wb->addSheet();
        sheet.setName("Auswertung");
        if (!fillEvaluationLike(sheet, folder / "betrDat.txt")) return 1;
        std::printf("  fill %-8s %6.2f s  (%d rows x %d columns, without lookups)\n", "Auswertung", seconds(t),
                    sheet.lastRow(), sheet.lastColumn());
    }
    std::printf("fill total %.2f s, peak RSS %ld MiB\n", seconds(start), peakRssMiB());

    start = Clock::now();
    const auto xlsx = folder / "export.xlsx";
    if (!check(wb->saveAs(xlsx))) return 1;
    std::printf("write xlsx %.2f s, %.1f MiB, peak RSS %ld MiB\n", seconds(start),
                std::filesystem::file_size(xlsx) / 1048576.0, peakRssMiB());

    std::filesystem::remove_all(folder);
    return 0;
}
