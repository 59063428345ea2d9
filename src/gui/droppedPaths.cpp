/*
 * Turns a drag's MIME data into plain path strings, skipping URLs that aren't local files.
 */
#include "gui/droppedPaths.h"

#include <QMimeData>
#include <QUrl>

namespace nv {

QStringList droppedLocalPaths(const QMimeData* data) {
    QStringList paths;
    // Null data gives an empty list, like a drag without URLs.
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

}  // namespace nv
