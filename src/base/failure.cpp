/*
 * Turns failures, paths, foreign bytes and numbers into text for the user, with German messages.
 * Path display and text cleaning share one UTF-8 check and walk their input the same way: a valid
 * sequence is taken whole, and anything else advances by one byte, so the loops end on malformed
 * input too. They differ in what a bad byte becomes: a Windows-1252 character in a path, a
 * replacement character in other text.
 */
#include "base/failure.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/codec.h"

namespace nv {

std::string Failure::message() const {
    std::string m = reason;
    if (!file.empty()) m += "\rDatei: " + file;
    if (line > 0) m += "\rZeile: " + std::to_string(line);
    return m;
}

namespace {
// The length of the valid UTF-8 sequence at the start of text, 0 when none
// starts there (a stray byte, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so text must not be empty; both callers ask only while bytes
    // remain.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    // C0 and C1 could only begin overlong forms, and leads from F5 up would pass U+10FFFF, so
    // these get 0, as do continuation bytes 80 to BF.
    const std::size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || text.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    const unsigned char second = byte(1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return n;
}
}  // namespace

std::string displayPath(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    const std::string_view bytes(reinterpret_cast<const char*>(u8.data()), u8.size());
    // A name that is not UTF-8 was mostly written by an older system in an
    // 8-bit character set: each stray byte is shown as its Windows-1252 character.
    std::string shown;
    shown.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8SequenceLength(bytes.substr(i));
        // The converted string is a temporary that lives until the end of this statement, so the
        // view of it must be appended here and not stored.
        shown += n > 0 ? bytes.substr(i, n) : std::string_view(cp1252ToUtf8(bytes.substr(i, 1)));
        i += n > 0 ? n : 1;
    }
    return shown;
}

std::string printableText(std::string_view bytes, std::string_view kept) {
    static constexpr std::string_view replacement = "\uFFFD";
    std::string shown;
    shown.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8SequenceLength(bytes.substr(i));
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // U+0080 to U+009F are encoded as C2 80 to C2 9F; testing n == 2 first guarantees that
        // bytes[i + 1] exists.
        const bool c1 = n == 2 && lead == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0;
        const bool control = (n == 1 && (lead < 0x20 || lead == 0x7F)) || c1;
        // Only single-byte characters can be kept, so a multi-byte character in kept has no
        // effect.
        const bool keep = n == 1 && kept.find(bytes[i]) != std::string_view::npos;
        if (n == 0 || (control && !keep)) shown += replacement;
        else shown += bytes.substr(i, n);
        i += n > 0 ? n : 1;
    }
    return shown;
}

std::string groupedNumber(long long n) {
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes wherever a multiple of three digits remains: 1234567 gets one before the 2
        // (six left) and the 5 (three left), giving 1.234.567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

std::string describeErrno(int err) {
    switch (err) {
    case ENOENT: return "Die Datei oder der Ordner existiert nicht.";
    case EACCES:
    case EPERM: return "Keine Berechtigung.";
    case EISDIR: return "Das ist ein Ordner, keine Datei.";
    case ENOSPC: return "Der Datenträger ist voll.";
    case EFBIG: return "Die Datei würde größer, als der Datenträger oder das System zulässt.";
#ifdef EDQUOT
    case EDQUOT: return "Der zugeteilte Speicherplatz auf dem Datenträger ist erschöpft.";
#endif
    case EROFS: return "Der Datenträger ist schreibgeschützt.";
    case EEXIST: return "Ein Eintrag dieses Namens existiert bereits.";
    case ENOTDIR: return "Ein Teil des Pfades ist kein Ordner.";
    case ENAMETOOLONG: return "Der Pfad ist länger, als das System zulässt.";
    case EIO: return "Ein- oder Ausgabefehler des Datenträgers.";
    default: return std::string("Systemfehler: ") + std::strerror(err);
    }
}

}  // namespace nv
