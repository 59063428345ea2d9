#include "ui/programContext.h"

#include <QCoreApplication>
#include <QDate>

#include "records/records.h"

namespace nv {

namespace {
std::optional<std::filesystem::path> fixedFolder;
std::optional<std::chrono::year_month_day> fixedDate;
}  // namespace

std::filesystem::path programFolder() {
    return fixedFolder ? *fixedFolder : toPath(QCoreApplication::applicationDirPath());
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
    const std::u8string utf8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), static_cast<qsizetype>(utf8.size()));
}

QString shortenedForDisplay(const QString& path) {
    int width = 0;  // the default width
    return QString::fromStdString(shortenPath(path.toStdString(), width));
}

}  // namespace nv
