#include "spreadsheet/pieceDeflater.h"

#include <cstdint>

#if NORVAKEL_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

namespace nv {
namespace {

// The output is taken in chunks of this size: XML shrinks to a fifth or less,
// so one chunk mostly holds a whole piece.
std::size_t chunkFor(std::size_t pieceSize) { return pieceSize / 4 + (std::size_t{1} << 16); }

}  // namespace

#if NORVAKEL_HAVE_ISAL

// Level 1, chosen by measurement on a 10,000-client export: it takes about a
// quarter of the CPU time of zlib's level 2 for a workbook about 5 % larger;
// level 3 costs three times as much for the size of zlib's level 2.
struct PieceDeflater::Stream {
    isal_zstream z{};
    std::unique_ptr<std::uint8_t[]> levelBuffer = std::make_unique<std::uint8_t[]>(ISAL_DEF_LVL1_DEFAULT);
    std::unique_ptr<char[]> chunk;
    std::size_t chunkSize = 0;
};

PieceDeflater::PieceDeflater() : stream_(std::make_unique<Stream>()) {}
PieceDeflater::~PieceDeflater() = default;

bool PieceDeflater::compress(std::string_view piece, bool last, std::string& out) {
    Stream& s = *stream_;
    isal_deflate_init(&s.z);  // raw deflate, nothing carried over from the last piece
    s.z.level = 1;
    s.z.level_buf = s.levelBuffer.get();
    s.z.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    s.z.flush = SYNC_FLUSH;
    s.z.end_of_stream = last ? 1 : 0;
    s.z.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(piece.data()));
    s.z.avail_in = static_cast<std::uint32_t>(piece.size());
    // The size is taken only with the chunk: when memory runs short the
    // stream keeps the chunk it has, and its size, for the next piece.
    if (chunkFor(piece.size()) > s.chunkSize) {
        s.chunk = std::make_unique_for_overwrite<char[]>(chunkFor(piece.size()));
        s.chunkSize = chunkFor(piece.size());
    }
    out.clear();
    do {
        s.z.next_out = reinterpret_cast<std::uint8_t*>(s.chunk.get());
        s.z.avail_out = static_cast<std::uint32_t>(s.chunkSize);
        if (isal_deflate(&s.z) != COMP_OK) return false;
        out.append(s.chunk.get(), s.chunkSize - s.z.avail_out);
    } while (s.z.avail_out == 0);
    return s.z.avail_in == 0 && (!last || s.z.internal_state.state == ZSTATE_END);
}

#else

// Level 2: about 5 % smaller than level 1 for about the same CPU time; level 3
// costs a third more.
struct PieceDeflater::Stream {
    z_stream z{};
    bool ok = false;
    std::unique_ptr<char[]> chunk;
    std::size_t chunkSize = 0;
    Stream() { ok = deflateInit2(&z, 2, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Stream() {
        if (ok) deflateEnd(&z);
    }
};

PieceDeflater::PieceDeflater() : stream_(std::make_unique<Stream>()) {}
PieceDeflater::~PieceDeflater() = default;

bool PieceDeflater::compress(std::string_view piece, bool last, std::string& out) {
    Stream& s = *stream_;
    if (!s.ok || deflateReset(&s.z) != Z_OK) return false;  // nothing carried over from the last piece
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    s.z.avail_in = static_cast<uInt>(piece.size());
    // The size is taken only with the chunk: when memory runs short the
    // stream keeps the chunk it has, and its size, for the next piece.
    if (chunkFor(piece.size()) > s.chunkSize) {
        s.chunk = std::make_unique_for_overwrite<char[]>(chunkFor(piece.size()));
        s.chunkSize = chunkFor(piece.size());
    }
    out.clear();
    int result = Z_OK;
    do {
        s.z.next_out = reinterpret_cast<Bytef*>(s.chunk.get());
        s.z.avail_out = static_cast<uInt>(s.chunkSize);
        result = deflate(&s.z, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) return false;
        out.append(s.chunk.get(), s.chunkSize - s.z.avail_out);
    } while (s.z.avail_out == 0);
    return s.z.avail_in == 0 && result == (last ? Z_STREAM_END : Z_OK);
}

#endif

}  // namespace nv
