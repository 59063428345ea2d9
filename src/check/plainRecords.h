// The pass over the plain records of a piece (pieceReader.cpp), written
// once and built there once for each way of looking at 64 bytes: 16 at a
// time (SSE2, which every x86-64 processor has) and 32 at a time (AVX2, where
// the processor has it). pieceReader.cpp includes it for each in a namespace
// of its own, NV_PLAIN_BY32 telling which, after the headers it needs; hence
// no include guard.

template <bool processorCount>
[[gnu::always_inline]] inline int bitsIn(std::uint64_t x) {
    if constexpr (processorCount) return __builtin_popcountll(x);
    else return setBits(x);
}

// The bytes picked out among the 64 at p, a bit each, and those that are byte.
[[gnu::always_inline]] inline std::uint64_t pickedAt(const char* p) {
#if NV_PLAIN_BY32
    return pickedIn64By32(reinterpret_cast<const unsigned char*>(p));
#else
    return pickedIn64(reinterpret_cast<const unsigned char*>(p));
#endif
}
[[gnu::always_inline]] inline std::uint64_t bytesAt(const char* p, char byte) {
#if NV_PLAIN_BY32
    return bytesIn64By32(p, byte);
#else
    return separatorMask64(p, byte);
#endif
}

// Frames the records from start on, reads their marks and hands them to
// record, all in one pass over the bytes, 64 at a time, a bit per byte
// picked out (pickedBytes.h), per separator and per "1": as long as the only
// byte picked out in a record is its line end, it holds nothing for the look
// at its bytes to find (sourceShape.h), and the separators up to it are the
// record's. A record with any other byte picked out (a TAB, an LF in a memo,
// a byte that may begin UTF-8), one that runs on past the bytes read or is
// too long is left to the careful way, which frames and looks at it alone.
template <bool processorCount>
[[gnu::always_inline]] inline PlainRun plainRecordsOf(const PieceBytes& bytes, std::uint64_t start, const LineFraming& framing,
                                                      MarksWanted wanted, Marks& marks, const RecordHandler& record) {
    const char lineEnd = framing.lineEnd;
    // The record being read, and what its bytes so far showed.
    std::uint64_t recordStart = start;
    std::size_t separators = 0, n = 0;
    std::uint64_t fieldStart = start;  // of field n
    int flags = 0;
    bool separatorBefore = true;  // the byte before the block is a separator of the record, or the record begins the block
    for (std::uint64_t b = start;; b += 64) {
        // Blocks inside the record after the fields wanted, wholly read and
        // without a byte picked out, as many of a record's blocks are: their
        // separators are counted, and in diagDat the "1"s between two are
        // told, with nothing else to do for them.
        if (n >= wanted.fields) {
            const auto quiet = [&](auto flagsWanted) {
                for (; b + 64 <= bytes.to; b += 64) {
                    const char* const q = bytes.at(b);
                    if (pickedAt(q) != 0) return;
                    const std::uint64_t seps = bytesAt(q, fieldSep);
                    if constexpr (decltype(flagsWanted)::value) {
                        const std::uint64_t endsAfter = std::uint64_t{q[64] == fieldSep || q[64] == lineEnd} << 63;
                        for (std::uint64_t one = bytesAt(q, '1') & (seps << 1 | std::uint64_t{separatorBefore}) &
                                                 (seps >> 1 | endsAfter);
                             one != 0; one &= one - 1)
                            flagField(separators + static_cast<std::size_t>(bitsIn<processorCount>(
                                                       seps & below(static_cast<std::size_t>(std::countr_zero(one))))),
                                      marks, flags);
                        separatorBefore = (seps >> 63) != 0;
                    }
                    separators += static_cast<std::size_t>(bitsIn<processorCount>(seps));
                }
            };
            if (wanted.flags) quiet(std::true_type{});
            else quiet(std::false_type{});
        }
        if (b >= bytes.to) return {recordStart, true};
        const char* const q = bytes.at(b);
        const std::uint64_t valid = below(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.to - b, 64)));
        // The record's first byte in the block: 0 for a record begun in a block before.
        std::size_t s = recordStart > b ? static_cast<std::size_t>(recordStart - b) : 0;
        if (s >= 64) continue;  // the LF of a CR LF began the block
        std::uint64_t picked = pickedAt(q) & valid & ~below(s);
        const std::uint64_t seps = bytesAt(q, fieldSep) & valid;
        const std::uint64_t ones = wanted.flags ? bytesAt(q, '1') & valid : 0;
        for (;;) {
            // The record's bytes [s, e) of the block; ends: its line end stands at e.
            std::size_t e = 64;
            const bool ends = picked != 0;
            if (ends) {
                e = static_cast<std::size_t>(std::countr_zero(picked));
                if (q[e] != lineEnd) return {recordStart, true};
            } else if (valid != ~std::uint64_t{0}) {
                return {recordStart, true};  // the record runs on past the bytes read
            }
            const std::uint64_t mine = below(e) & ~below(s);
            const std::uint64_t mySeps = seps & mine;
            const std::size_t before = separators;
            separators += static_cast<std::size_t>(bitsIn<processorCount>(mySeps));
            for (std::uint64_t left = mySeps; left != 0 && n < wanted.fields; left &= left - 1) {
                const std::uint64_t at = b + static_cast<std::uint64_t>(std::countr_zero(left));
                marks.fields[n++] = std::string_view(bytes.at(fieldStart), static_cast<std::size_t>(at - fieldStart));
                fieldStart = at + 1;
            }
            if (wanted.flags) {
                // The record's last byte is followed by its end, and so is the block's last
                // byte when the next byte ends the record.
                const std::uint64_t endsAfter =
                    ends ? (e > 0 ? std::uint64_t{1} << (e - 1) : 0)
                         : std::uint64_t{q[64] == fieldSep || q[64] == lineEnd} << 63;
                const std::uint64_t afterSeparator = mySeps << 1 | (separatorBefore ? std::uint64_t{1} << s : 0);
                const std::uint64_t beforeSeparator = mySeps >> 1 | endsAfter;
                for (std::uint64_t one = ones & mine & afterSeparator & beforeSeparator; one != 0; one &= one - 1) {
                    const auto at = static_cast<std::size_t>(std::countr_zero(one));
                    flagField(before + static_cast<std::size_t>(bitsIn<processorCount>(mySeps & below(at))), marks, flags);
                }
                separatorBefore = (mySeps >> 63) != 0;
            }
            if (!ends) break;
            const std::uint64_t stop = b + e;
            if (LineFraming::tooLong(static_cast<std::size_t>(stop - recordStart))) return {recordStart, true};
            if (n < wanted.fields) marks.fields[n++] = std::string_view(bytes.at(fieldStart), static_cast<std::size_t>(stop - fieldStart));
            for (; n < wanted.fields; ++n) marks.fields[n] = {};
            marks.separators = separators;
            marks.flags = flags;
            record(std::string_view(bytes.at(recordStart), static_cast<std::size_t>(stop - recordStart)), marks);
            // The next record, after the line end (and the LF of a CR LF).
            std::uint64_t next = stop + 1;
            if (next >= bytes.end) return {next, false};
            if (next < bytes.size && framing.continuesEnd(*bytes.at(next))) ++next;
            if (next == bytes.size) return {next, false};
            recordStart = fieldStart = next;
            separators = n = 0;
            flags = 0;
            separatorBefore = true;
            s = static_cast<std::size_t>(next - b);
            if (s >= 64) break;
            picked &= ~below(s);
        }
    }
}

