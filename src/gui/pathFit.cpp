#include "gui/pathFit.h"

#include <QFontMetrics>

namespace nv {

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
