#pragma once
// What was dragged onto a window: the local files and folders among it.

#include <QStringList>

class QMimeData;

namespace nv {

// The local paths of the dropped items, in their order; empty when none is local.
QStringList droppedLocalPaths(const QMimeData* data);

}  // namespace nv
