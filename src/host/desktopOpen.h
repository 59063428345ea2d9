#pragma once
// Opening a finished document with the desktop's program for it (Qt Core only).

#include <QString>

namespace nv {

// Hands path to the desktop's opener (xdg-open on Linux) and waits up to
// patienceMs for its verdict (xdg-open without a program for the file took
// 3.3 s to give up on a busy machine): false when there is no opener or it exits with
// a non-zero status within that time, true when it exits with 0 or is still
// busy (some openers stay until the document is closed). The windows are
// serviced meanwhile.
bool openWithDesktop(const QString& path, int patienceMs = 8000);

}  // namespace nv
