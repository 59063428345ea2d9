// The record reader and the record functions on arbitrary bytes: every record
// the reader frames is split, counted, read as a client id and searched for a
// main diagnosis, and its Windows-1252 text survives the round trip to UTF-8.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/codec.h"
#include "dataset/recordReader.h"
#include "export/evaluationSheet.h"
#include "fuzzFiles.h"
#include "merge/mergeEngine.h"
#include "records/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto file = nv::fuzz::writeInput("records.txt", bytes);

    nv::RecordReader reader(file);
    std::string record;
    std::size_t framed = 0, lastLine = 0;
    while (reader.next(record)) {
        ++framed;
        if (reader.lineNumber() != lastLine + 1) std::abort();
        lastLine = reader.lineNumber();
        if (record.find('\r') != std::string::npos) std::abort();  // a CR always ends a line
        // In a file without any CR, LF ends the lines.
        if (bytes.find('\r') == std::string_view::npos && record.find('\n') != std::string::npos) std::abort();

        const std::size_t fields = nv::countFields(record);
        std::size_t joined = 0;
        for (long n = 1; n <= static_cast<long>(fields) && n <= 300; ++n) joined += nv::getField(record, n).size() + 1;
        if (fields <= 300 && !record.empty() && joined - 1 != record.size()) std::abort();
        if (!nv::getField(record, static_cast<long>(fields) + 1).empty()) std::abort();
        (void)nv::parseClientId(nv::getField(record, 1));
        (void)nv::findMainDiagnosis(record);
        if (nv::utf8ToCp1252(nv::cp1252ToUtf8(record)) != record) std::abort();

        int width = record.empty() ? 0 : static_cast<unsigned char>(record[0]) - 64;
        try {
            (void)nv::shortenPath(nv::cp1252ToUtf8(record), width);
        } catch (const std::invalid_argument&) {
        }
    }
    if (!reader.failure() && nv::fuzz::recordsIn(file) != framed) std::abort();
    return 0;
}
