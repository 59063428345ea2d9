#include "host/programContext.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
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

}  // namespace nv
