#include "spreadsheet/xlsxWriter.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/parallelWork.h"
#include "platform/platformFiles.h"
#include "platform/stopRequest.h"
#include "platform/usableCores.h"
#include "spreadsheet/chartXml.h"
#include "spreadsheet/memoryWorkbook.h"
#include "spreadsheet/packageParts.h"
#include "spreadsheet/pieceDeflater.h"
#include "spreadsheet/sheetXml.h"
#include "spreadsheet/workbookLimits.h"
#include "spreadsheet/zipContainer.h"

namespace nv {
namespace {

// About the bytes of XML per piece: pieces of half a MB keep every core busy
// while each worker holds one piece's XML and the pieces made ahead are small.
constexpr std::size_t pieceXmlBytes = std::size_t{1} << 19;
// Parts whose XML may come near 4 GiB take the zip container's 64-bit form.
constexpr std::size_t largePart = (std::size_t{1} << 32) - (std::size_t{64} << 20);

// The failure of a workbook that memory ran short for.
constexpr const char* noMemory = "Die Arbeitsmappe konnte nicht geschrieben werden. Zu wenig Arbeitsspeicher.";

// One entry of the package.
struct Part {
    std::string name;
    std::string text;  // the whole XML of a small part
    bool large = false;
};

// What one worker turns into compressed bytes: a small part whole, or a range
// of a sheet's rows, with the sheet's head before the first and its foot after
// the last.
struct Piece {
    std::size_t part = 0;
    int sheetIndex = 0;  // 1-based for a sheet's piece
    const MemoryWorksheet* sheet = nullptr;
    SheetExtent extent;
    bool active = false;
    int firstRow = 1, lastRow = 0;
    bool head = false, foot = false;
    bool lastOfPart = false;  // ends the part's deflate stream
};

struct Compressed {
    std::string bytes;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool outOfMemory = false;  // the piece could not be made: memory ran short
};

// Splits the rows of a sheet into pieces of about pieceXmlBytes of XML.
void planSheet(std::vector<Piece>& pieces, std::size_t part, const MemoryWorksheet& sheet, bool active, int index) {
    Piece p;
    p.part = part;
    p.sheetIndex = index;
    p.sheet = &sheet;
    p.extent = sheetExtent(sheet);
    p.active = active;
    p.head = true;
    const int last = p.extent.lastRow;
    std::size_t bytes = 0;
    for (int r = 1; r <= last; ++r) {
        bytes += sheet.rowWeight(r);
        if (bytes >= pieceXmlBytes && r < last) {
            p.lastRow = r;
            pieces.push_back(p);
            p.head = false;
            p.firstRow = r + 1;
            bytes = 0;
        }
    }
    p.lastRow = last;
    p.foot = true;
    p.lastOfPart = true;
    pieces.push_back(p);
}

// Each worker keeps its XML buffer and its compressor from piece to piece.
class PieceWorker {
public:
    void make(const Piece& piece, const std::vector<Part>& parts, Compressed& out) {
        std::string_view xml;
        if (piece.sheet) {
            xml_.clear();
            if (piece.head) writeSheetHead(xml_, *piece.sheet, piece.extent, piece.active);
            writeSheetRows(xml_, *piece.sheet, piece.firstRow, piece.lastRow);
            if (piece.foot) writeSheetFoot(xml_, *piece.sheet, piece.extent);
            xml = xml_.view();
        } else {
            xml = parts[piece.part].text;
        }
        out.size = xml.size();
        out.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, xml.data(), xml.size()));
        if (!deflater_.compress(xml, piece.lastOfPart, out.bytes)) out.outOfMemory = true;
    }

private:
    XmlBuffer xml_;
    PieceDeflater deflater_;
};

// Makes the pieces on worker threads, at most `window` ahead of the one being
// written, and hands them out in order; where no thread starts, each piece is
// made here when its turn comes. Four pieces a worker ahead keep the workers
// busy while one piece takes longer than the others (with two they waited
// for it a third of the time on 15 cores), for about 70 KB each held.
class PiecePipeline {
public:
    PiecePipeline(const std::vector<Piece>& pieces, const std::vector<Part>& parts)
        : pieces_(pieces), parts_(parts), threads_(std::min<std::size_t>({usableCores(), 16, pieces.size()})),
          window_(4 * threads_ + 2), results_(window_), workers_(threads_ + 1),
          made_(pieces.size(), static_cast<unsigned>(threads_), window_,
                [this](std::size_t i, unsigned worker) { make(i, workers_[worker]); }) {}

    // Waits for piece i (taken in order, each once) and returns it; the
    // reference holds until the next call.
    Compressed& take(std::size_t i) {
        if (i > 0) results_[(i - 1) % window_] = Compressed{};
        made_.take(i);
        return results_[i % window_];
    }

private:
    // A worker's compressor and the memory it holds in hand.
    struct Worker {
        std::unique_ptr<PieceWorker> maker;
        MemoryInHand inHand;
    };

    // A worker's failure goes back with its piece: nothing leaves the thread.
    void make(std::size_t i, Worker& worker) {
        Compressed done;
        try {
            if (!worker.maker) {
                if (!worker.inHand.held()) throw std::bad_alloc();
                worker.maker = std::make_unique<PieceWorker>();
            }
            // Any piece may hold this thread's first row of a source.
            worker.inHand.giveBack();
            worker.maker->make(pieces_[i], parts_, done);
            worker.inHand = MemoryInHand();
        } catch (const std::bad_alloc&) {
            done = Compressed{};
            done.outOfMemory = true;
        }
        results_[i % window_] = std::move(done);
    }

    const std::vector<Piece>& pieces_;
    const std::vector<Part>& parts_;
    std::size_t threads_;
    std::size_t window_;
    std::vector<Compressed> results_;  // piece i in slot i % window_
    std::vector<Worker> workers_;      // by worker; the first when no thread could be started
    PiecesInOrder made_;               // last, so that its threads end first
};

std::optional<Failure> writeFailure(const std::string& reason) {
    return Failure{{}, 0, "Die Arbeitsmappe konnte nicht geschrieben werden. " + reason};
}

std::optional<Failure> writeChecked(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets, int active,
                                    const std::string& title, OutputSink& out, const Workbook::WriteProgress& progress) {
    std::vector<Part> parts;
    std::vector<Piece> pieces;
    const auto addWhole = [&](std::string name, std::string text) {
        Piece p;
        p.part = parts.size();
        p.lastOfPart = true;
        pieces.push_back(p);
        parts.push_back({std::move(name), std::move(text), false});
    };
    addWhole("[Content_Types].xml", contentTypesXml(sheets));
    addWhole("_rels/.rels", packageRelsXml());
    addWhole("docProps/app.xml", appPropertiesXml(sheets));
    addWhole("docProps/core.xml", corePropertiesXml(std::chrono::system_clock::now(), title));
    addWhole("xl/workbook.xml", workbookXml(sheets, active));
    addWhole("xl/_rels/workbook.xml.rels", workbookRelsXml(sheets));
    addWhole("xl/styles.xml", stylesXml());
    int notes = 0, drawings = 0, charts = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const MemoryWorksheet& sheet = *sheets[i];
        const std::string n = std::to_string(i + 1);
        const bool hasNotes = !sheet.comments().empty(), hasCharts = !sheet.charts().empty();
        const auto addRels = [&] {
            addWhole("xl/worksheets/_rels/sheet" + n + ".xml.rels",
                     sheetRelsXml(hasNotes ? notes + 1 : 0, hasCharts ? drawings : 0));
        };
        // A sheet's charts and relationships go before its rows, so that the
        // writing of a workbook whose last sheet has charts still ends on
        // that sheet's last row.
        if (hasCharts) {
            const std::string d = std::to_string(++drawings);
            const int count = static_cast<int>(sheet.charts().size());
            addWhole("xl/drawings/drawing" + d + ".xml", chartDrawingXml(sheet));
            addWhole("xl/drawings/_rels/drawing" + d + ".xml.rels", chartDrawingRelsXml(charts + 1, count));
            for (const SheetChart& chart : sheet.charts())
                addWhole("xl/charts/chart" + std::to_string(++charts) + ".xml", chartXml(sheet, chart));
            addRels();
        }
        Part part{"xl/worksheets/sheet" + n + ".xml", {}, false};
        part.large = rowsXmlBound(sheet, 1, sheetExtent(sheet).lastRow) >= largePart;
        planSheet(pieces, parts.size(), sheet, static_cast<int>(i) + 1 == active, static_cast<int>(i) + 1);
        parts.push_back(std::move(part));
        if (hasNotes && !hasCharts) addRels();
        if (hasNotes) {
            const std::string k = std::to_string(++notes);
            addWhole("xl/comments" + k + ".xml", commentsXml(sheet));
            addWhole("xl/drawings/vmlDrawing" + k + ".vml", notesDrawingVml(sheet, notes));
        }
    }

    ZipContainer zip(out);
    PiecePipeline pipeline(pieces, parts);
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const bool first = i == 0 || pieces[i - 1].part != piece.part;
        if (first) {
            if (const int err = zip.beginEntry(parts[piece.part].name, parts[piece.part].large))
                return writeFailure(describeErrno(err));
            crc = 0;
            size = 0;
        }
        // Once the program is asked to end, no further piece is written;
        // the workers finish the pieces they hold and are joined.
        if (auto stopped = stopFailure()) return stopped;
        Compressed& done = pipeline.take(i);
        // Handled once the pipeline's memory is given back (writeXlsx).
        if (done.outOfMemory) throw std::bad_alloc();
        if (const int err = zip.writeData(done.bytes)) return writeFailure(describeErrno(err));
        crc = static_cast<std::uint32_t>(crc32_combine(crc, done.crc, static_cast<z_off_t>(done.size)));
        size += done.size;
        if (piece.lastOfPart)
            if (const int err = zip.endEntry(crc, size)) return writeFailure(describeErrno(err));
        if (progress && piece.sheet)
            progress(piece.sheetIndex, piece.lastRow, piece.extent.lastRow,
                     static_cast<double>(i + 1) / static_cast<double>(pieces.size()));
    }
    if (const int err = zip.finish()) return writeFailure(describeErrno(err));
    return std::nullopt;
}

}  // namespace

std::optional<Failure> writeXlsx(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets, int active,
                                 const std::string& title, OutputSink& out, const Workbook::WriteProgress& progress) {
    if (auto refused = checkWorkbookLimits(sheets)) {
        refused->reason += "\rDie Arbeitsmappe wurde nicht geschrieben.";
        return refused;
    }
    ShortageFailures shortage(noMemory);
    try {
        return writeChecked(sheets, active, title, out, progress);
    } catch (const std::bad_alloc&) {
        return std::move(shortage.memory);
    }
}

std::optional<Failure> writeXlsxFile(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets, int active,
                                     const std::string& title, const std::filesystem::path& path, const Workbook::WriteProgress& progress) {
    const auto named = [&](std::optional<Failure> failure) {
        if (failure && failure->file.empty() && failure->kind != Failure::Kind::Interrupted)
            failure->file = displayPath(path);
        return failure;
    };
    if (auto refused = checkWorkbookLimits(sheets)) {
        refused->reason += "\rDie Arbeitsmappe wurde nicht geschrieben.";
        return named(std::move(refused));
    }
    std::FILE* file = createPrivateFile(path);
    if (!file)
        return Failure{displayPath(path), 0, "Die Arbeitsmappe kann nicht angelegt werden. " + describeErrno(errno)};
    FileDescriptorSink sink(descriptorOf(file));
    std::optional<Failure> failure;
    ShortageFailures shortage(noMemory);
    shortage.memory.file = displayPath(path);
    try {
        failure = writeChecked(sheets, active, title, sink, progress);
    } catch (const std::bad_alloc&) {
        failure = std::move(shortage.memory);
    }
    if (std::fclose(file) != 0 && !failure) failure = writeFailure(describeErrno(errno));
    if (failure) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return named(std::move(failure));
}

}  // namespace nv
