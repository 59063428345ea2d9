#include "gui/programContext.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFontMetrics>
#include <QStandardPaths>

#include "base/failure.h"
#include "platform/platformFiles.h"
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

RunContext runContext() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return RunContext{programFolder(), documents.isEmpty() ? std::filesystem::path() : toPath(documents), today()};
}

void fixProgramFolder(std::optional<std::filesystem::path> folder) { fixedFolder = std::move(folder); }
void fixToday(std::optional<std::chrono::year_month_day> date) { fixedDate = date; }

std::filesystem::path toPath(const QString& path) {
    // Qt's file dialog and its folder lookups give "/" on Windows too; the
    // engine names paths in its messages with the system's own separators.
    const QByteArray utf8 = QDir::toNativeSeparators(path).toUtf8();
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
}

QString toQString(const std::filesystem::path& path) {
    // Readable also when a folder's name is not valid UTF-8 (see displayPath),
    // with the system's own separators (a path put together from the file
    // dialog's answer holds "/" on Windows too).
    return QDir::toNativeSeparators(QString::fromStdString(displayPath(path)));
}

namespace {

constexpr qsizetype longestShown = 70;  // characters

bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

QString drivePrefix(const QString& path) {
    const bool drive = path.size() >= 3 && path[1] == QLatin1Char(':') && isSeparator(path[2]);
    if (drive || path.isEmpty() || !isSeparator(path[0])) return path.left(3);
    qsizetype start = 0;  // "//server/share" keeps its server
    while (start < path.size() && isSeparator(path[start])) ++start;
    qsizetype end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    return path.left(end);
}

}  // namespace

QString fitPathToWidth(const QString& path, const QFontMetrics& metrics, int pixels) {
    const auto fits = [&](const QString& text) {
        return text.size() <= longestShown && metrics.horizontalAdvance(text) <= pixels;
    };
    if (fits(path)) return path;
    const QString prefix = drivePrefix(path);
    QString shortest = path;
    // The tails from each separator on, longest first: the first that fits
    // keeps the most folders in front of the file name.
    for (qsizetype i = prefix.size(); i < path.size(); ++i) {
        if (!isSeparator(path[i])) continue;
        const QString candidate = prefix + QStringLiteral(" ... ") + path.mid(i);
        if (candidate.size() >= path.size()) continue;
        if (fits(candidate)) return candidate;
        shortest = candidate;
    }
    return metrics.elidedText(shortest, Qt::ElideMiddle, pixels);
}

}  // namespace nv
