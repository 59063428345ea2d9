// A data sheet filled from an arbitrary file, the evaluation sheet built with
// that file as all three files of the data set, and the workbook written.
#include <cstdint>
#include <string>

#include "export/dataSheetImport.h"
#include "export/evaluationSheet.h"
#include "export/moErstelleHeader.h"
#include "fuzzFiles.h"
#include "spreadsheet/spreadsheet.h"

namespace {
struct Quiet : nv::ExportProgress {
    void showProgress(std::string_view, bool) override {}
    void showStatus(std::string_view) override {}
    void presentWorkbook(const std::filesystem::path&) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const nv::Header headers[3] = {nv::buildKernHeader(), nv::buildBetrHeader("excel"), nv::buildDiagHeader()};
    const int kind = data[0] % 3;
    const auto file = nv::fuzz::writeInput("data.txt", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    auto workbook = nv::createWorkbook(1);
    nv::Worksheet& sheet = workbook->sheet(1);
    sheet.setName("Daten");
    if (nv::fillDataSheet(sheet, headers[kind], file, static_cast<nv::SheetKind>(kind))) return 0;
    Quiet quiet;
    if (nv::buildEvaluationSheet(*workbook, file, file, file, nv::buildBetrHeader("excel")[3], quiet)) return 0;

    const auto xlsx = nv::fuzz::scratch() / "out.xlsx";
    std::filesystem::remove(xlsx);
    if (workbook->saveAs(xlsx) && std::filesystem::exists(xlsx)) std::abort();  // a refusal leaves no file
    return 0;
}
