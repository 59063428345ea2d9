#pragma once
// A message box as a window chooses it from an engine's outcome: the icon and
// the text, lines separated by CR.

#include <QString>

#include "gui/uiSeam.h"

namespace nv {

struct WindowMessage {
    UiSeam::Icon icon;
    QString text;
};

}  // namespace nv
