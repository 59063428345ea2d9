#pragma once
// Paths fitted to the room a window has for them.

#include <QString>

class QFontMetrics;

namespace nv {

// A path as the lists and fields of the windows show it, fitted to pixels in
// the font of metrics: unchanged when it fits in at most 70 characters, else
// its drive prefix, " ... " and its end from a path separator on, keeping as
// many folders before the file name as fit. The drive prefix is "D:\" for a
// drive path and the first folder ("/home") for a path from the root. When
// not even the file name fits, the text is cut in its middle.
QString fitPathToWidth(const QString& path, const QFontMetrics& metrics, int pixels);

}  // namespace nv
