#include "dataset/sourceShape.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdint>

#include "base/moMain.h"
#include "dataset/pickedBytes.h"

namespace nv {

namespace {

constexpr std::size_t none = std::string_view::npos;

// What one pass over a record found.
struct Scan {
    std::size_t control = none;  // where the first byte stands that no text holds
    std::size_t utf8 = none;     // where the first UTF-8 sequence stands
    std::size_t utf8Length = 0;  // its length in bytes
    bool lf = false;             // the record holds an LF
};

// The C0 control bytes that text holds: all but NUL. Stray controls (a
// pasted escape sequence, an old end-of-file mark) turn up in real memos and
// are carried as they are; a NUL does not stand in any text file.
bool textControl(unsigned char b) { return b != 0x00; }

// The length of the UTF-8 sequence that begins at record[i] among those that
// German Windows-1252 text never holds (see the header), 0 when none does.
std::size_t utf8At(std::string_view record, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(record[k]); };
    const auto continuation = [&](std::size_t k) { return k < record.size() && (at(k) & 0xC0) == 0x80; };
    switch (at(i)) {
        case 0xC2: return i + 1 < record.size() && at(i + 1) == 0xB7 ? 2 : 0;
        case 0xC3: return continuation(i + 1) ? 2 : 0;
        case 0xE2: return i + 1 < record.size() && (at(i + 1) == 0x80 || at(i + 1) == 0x82) && continuation(i + 2) ? 3 : 0;
        default: return 0;
    }
}

// Looks at a byte that the fast pass picked out (a C0 control, C2, C3, E2 or
// E3). False once the scan can stop: a byte that no text holds was found.
bool look(std::string_view record, std::size_t i, Scan& scan) {
    const auto b = static_cast<unsigned char>(record[i]);
    if (b < 0x20) {
        if (b == '\n') scan.lf = true;
        else if (!textControl(b)) {
            scan.control = i;
            return false;
        }
    } else if (scan.utf8 == none) {
        if (const std::size_t length = utf8At(record, i)) {
            scan.utf8 = i;
            scan.utf8Length = length;
        }
    }
    return true;
}

// One pass over the record. German text holds none of the bytes picked out
// but now and then an LF or TAB in a memo, so the pass looks at 64 bytes at a
// time (SSE2, which every x86-64 processor has), then 16, and only at the rare
// bytes picked out one by one.
Scan scan(std::string_view record) {
    Scan found;
    const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
    const std::size_t size = record.size();
    std::size_t i = 0;
#ifdef NV_PICKED_SSE2
    const auto picked = [&](std::size_t at) { return pickedIn16(bytes + at); };
    // 64 bytes are passed over at once when none of them is picked out.
    for (; i + 64 <= size; i += 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(picked(i), picked(i + 16)), _mm_or_si128(picked(i + 32), picked(i + 48)));
        if (_mm_movemask_epi8(any) == 0) continue;
        for (std::size_t k = i; k < i + 64; ++k)
            if (pickedOut(bytes[k]) && !look(record, k, found)) return found;
    }
    for (; i + 16 <= size; i += 16) {
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(picked(i)));
        while (mask != 0) {
            if (!look(record, i + static_cast<std::size_t>(__builtin_ctz(mask)), found)) return found;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i)
        if (pickedOut(bytes[i]) && !look(record, i, found)) return found;
    return found;
}

std::size_t fieldsOf(std::string_view record) {
    return static_cast<std::size_t>(std::count(record.begin(), record.end(), fieldSep)) + 1;
}

std::string hex(unsigned char b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

const char* const chooseTheTextFiles =
    " Eine Datenmenge besteht aus den Textdateien kernDat.txt, betrDat.txt und diagDat.txt; bitte die richtige "
    "Datei wählen.";

std::string notText(std::string_view role, unsigned char control) {
    return "Die als " + std::string(role) + " gewählte Datei ist keine Textdatei: die Zeile enthält das Byte " +
           hex(control) + ", ein Steuerzeichen, das in Text nicht vorkommt." + chooseTheTextFiles;
}

std::string utf8Text(std::string_view record, const Scan& found) {
    const std::string_view sequence = record.substr(found.utf8, found.utf8Length);
    std::string bytes;
    for (const char b : sequence) {
        if (!bytes.empty()) bytes += ' ';
        bytes += hex(static_cast<unsigned char>(b));
    }
    // The sequence is valid UTF-8, as the message is: it shows as the character it stands for.
    const std::string what = sequence == "\xC2\xB7" ? "das Feldtrennzeichen „·“" : "„" + std::string(sequence) + "“";
    return "Die Datei ist als UTF-8-Text gespeichert: die Zeile enthält " + what + " als " +
           (found.utf8Length == 2 ? "zwei" : "drei") + " Bytes (" + bytes +
           "). Datenmengen-Dateien sind Windows-1252-Text; bitte die Datei im ANSI-Zeichensatz speichern.";
}

// Whether a record holding LFs holds further records of the file behind them.
bool joinedRecords(std::string_view record, std::size_t recordFields) {
    if (recordFields < 2 || fieldsOf(record) < recordFields + recordFields / 2) return false;
    const std::size_t half = std::max<std::size_t>(2, (recordFields + 1) / 2);
    std::size_t recordLike = 0;
    for (std::size_t from = 0; from <= record.size() && recordLike < 2;) {
        const std::size_t lf = std::min(record.find('\n', from), record.size());
        if (fieldsOf(record.substr(from, lf - from)) >= half) ++recordLike;
        from = lf + 1;
    }
    return recordLike >= 2;
}

const char* const mixedLineEnds =
    "Die Datei mischt Zeilenenden: diese Zeile enthält weitere Datensätze, die nur mit LF statt mit CR LF enden; "
    "sie würden alle als ein einziger Datensatz gelesen. Bitte die Datei mit einheitlichen Zeilenenden CR LF "
    "speichern.";

std::optional<std::string> problemOf(std::string_view record, const Scan& found, const SourceShape& shape) {
    if (found.control != none) return notText(shape.role, static_cast<unsigned char>(record[found.control]));
    if (found.utf8 != none) return utf8Text(record, found);
    if (found.lf && joinedRecords(record, shape.recordFields)) return std::string(mixedLineEnds);
    return std::nullopt;
}

}  // namespace

std::size_t fieldsOfRole(std::string_view role) {
    if (role == "kernDat") return kernDatFields;
    if (role == "betrDat") return betrDatFields;
    if (role == "diagDat") return diagDatFields;
    return 0;
}

std::optional<std::string> firstRecordProblem(std::string_view record, std::string_view role, SourceShape& shape) {
    shape = SourceShape{std::string(role), fieldsOfRole(role)};
    if (record.starts_with("PK\x03\x04") || record.starts_with("PK\x05\x06"))
        return "Die als " + shape.role + " gewählte Datei ist keine Textdatei, sondern ein ZIP-Archiv (etwa eine "
                                         "Arbeitsmappe .xlsx)." +
               chooseTheTextFiles;
    const Scan found = scan(record);
    if (found.control != none || found.utf8 != none) return problemOf(record, found, shape);
    if (record.empty()) return std::nullopt;
    // Every record of a data set has at least two fields. A first record
    // without a single separator shows a file of another kind (for instance
    // one split by ";"), whose records would otherwise all land in one field.
    if (record.find(fieldSep) == std::string_view::npos)
        return "Die als " + shape.role +
               " gewählte Datei ist keine Datenmengen-Datei: ihre erste Zeile enthält kein Feldtrennzeichen „·“.";
    const std::size_t fields = fieldsOf(record);
    if (shape.recordFields != 0 && fields != shape.recordFields)
        for (const char* other : {"kernDat", "betrDat", "diagDat"})
            if (fields == fieldsOfRole(other))
                return "Die als " + shape.role + " gewählte Datei ist eine " + other + "-Datei: ihre Zeilen haben " +
                       std::to_string(fields) + " Felder, " + shape.role + "-Zeilen haben " +
                       std::to_string(shape.recordFields) + ". Bitte die Dateien den richtigen Feldern zuordnen.";
    // A first record of fewer fields than its role's (an older layout, a
    // small file) tells the file's own record.
    if (shape.recordFields == 0 || fields < shape.recordFields) shape.recordFields = fields;
    return problemOf(record, found, shape);
}

std::optional<std::string> recordProblem(std::string_view record, const SourceShape& shape) {
    return problemOf(record, scan(record), shape);
}

const char* frameAndLook(const char* from, const char* to, char lineEnd, const SourceShape& shape,
                         std::optional<std::string>& problem) {
    // The bytes up to the line end are looked at as scan looks at a record;
    // a sequence that runs on to the line end is cut by it, as a record ends
    // there, since a line end is no byte that continues one.
    const std::string_view bytes(from, static_cast<std::size_t>(to - from));
    const auto* u = reinterpret_cast<const unsigned char*>(from);
    const std::size_t size = bytes.size();
    Scan found;
    const auto framed = [&](std::size_t end) {
        problem = problemOf(bytes.substr(0, end), found, shape);
        return from + end;
    };
    // After a byte that no text holds, only the line end is sought.
    const auto controlFound = [&](std::size_t at) -> const char* {
        const void* end = std::memchr(from + at, lineEnd, size - at);
        return end ? framed(static_cast<std::size_t>(static_cast<const char*>(end) - from)) : nullptr;
    };
    std::size_t i = 0;
#ifdef NV_PICKED_SSE2
    // The line end is a control byte: it is among the bytes picked out.
    for (; i + 64 <= size; i += 64) {
        for (std::uint64_t mask = pickedIn64(u + i); mask != 0; mask &= mask - 1) {
            const std::size_t k = i + static_cast<std::size_t>(__builtin_ctzll(mask));
            if (from[k] == lineEnd) return framed(k);
            if (!look(bytes, k, found)) return controlFound(k);
        }
    }
#endif
    for (; i < size; ++i) {
        if (!pickedOut(u[i])) continue;
        if (from[i] == lineEnd) return framed(i);
        if (!look(bytes, i, found)) return controlFound(i);
    }
    return nullptr;
}

}  // namespace nv
