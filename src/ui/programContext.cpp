#include "ui/programContext.h"

#include <QCoreApplication>
#include <QDate>

#include "base/failure.h"
#include "dataset/platformFiles.h"
#include "records/records.h"

namespace nv {

namespace {
std::optional<std::filesystem::path> fixedFolder;
std::optional<std::chrono::year_month_day> fixedDate;
}  // namespace

std::filesystem::path programFolder() {
    if (fixedFolder) return *fixedFolder;
    // Qt's own answer passes through text and loses a folder name that is not
    // valid UTF-8; the system's answer keeps the name's bytes.
    if (std::filesystem::path folder = executableFolder(); !folder.empty()) return folder;
    return toPath(QCoreApplication::applicationDirPath());
}

std::chrono::year_month_day today() {
    if (fixedDate) return *fixedDate;
    const QDate d = QDate::currentDate();
    return std::chrono::year_month_day{std::chrono::year{d.year()}, std::chrono::month{static_cast<unsigned>(d.month())},
                                       std::chrono::day{static_cast<unsigned>(d.day())}};
}

void fixProgramFolder(std::optional<std::filesystem::path> folder) { fixedFolder = std::move(folder); }
void fixToday(std::optional<std::chrono::year_month_day> date) { fixedDate = date; }

std::filesystem::path toPath(const QString& path) {
    const QByteArray utf8 = path.toUtf8();
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
}

QString toQString(const std::filesystem::path& path) {
    // Readable also when a folder's name is not valid UTF-8 (see displayPath).
    return QString::fromStdString(displayPath(path));
}

QString shortenedForDisplay(const QString& path) {
    int width = 0;  // the default width
    return QString::fromStdString(shortenPath(path.toStdString(), width));
}

}  // namespace nv
