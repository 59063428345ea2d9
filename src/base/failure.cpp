#include "base/failure.h"

#include <cerrno>
#include <cstring>

namespace nv {

std::string Failure::message() const {
    std::string m = reason;
    if (!file.empty()) m += "\rDatei: " + file;
    if (line > 0) m += "\rZeile: " + std::to_string(line);
    return m;
}

std::string displayPath(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

std::string groupedNumber(long long n) {
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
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
    case EIO: return "Ein- oder Ausgabefehler des Datenträgers.";
    default: return std::string("Systemfehler: ") + std::strerror(err);
    }
}

}  // namespace nv
