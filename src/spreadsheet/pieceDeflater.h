#pragma once
// Raw deflate of the pieces of one zip entry, one piece at a time. Each piece
// is compressed on its own; a piece that does not end its entry ends on a byte
// boundary without the final mark (a sync flush), so that the pieces, written
// one after the other, form one deflate stream.
//
// Built with Intel's storage acceleration library where it is found, which
// compresses the sheets' XML several times faster than zlib for a file about
// 5 % larger; with zlib elsewhere.

#include <memory>
#include <string>
#include <string_view>

namespace nv {

class PieceDeflater {
public:
    PieceDeflater();
    ~PieceDeflater();
    PieceDeflater(const PieceDeflater&) = delete;
    PieceDeflater& operator=(const PieceDeflater&) = delete;

    // Replaces out with the compressed piece; last marks the entry's last
    // piece. False when the compressor fails (it could not get its memory).
    bool compress(std::string_view piece, bool last, std::string& out);

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

}  // namespace nv
