#pragma once
// What a screen reader learns of the windows beyond what Qt tells by itself:
// plain top-level windows are announced as windows, a progress bar marked
// idle tells no value, and status lines are status bars whose name is their
// text. The windows mark their widgets with the functions below; the first
// window built installs the accessibility factory that reads the marks.

#include <QString>

class QLabel;

class QProgressBar;
class QWidget;

namespace nv::a11y {

// Installs the factory once; called by every window as it is built.
void install();

// Gives a top-level window the role of a window and a name that tells it
// apart from the program's other windows (its caption stays the program's title).
void nameWindow(QWidget* window, const QString& name);

// A control's name and, where its caption is cryptic, what it does.
void describe(QWidget* control, const QString& name, const QString& description = {});

// A status line: announced as a status bar, its name its text.
void markStatus(QLabel* label);

// An idle progress bar tells no value (a full bar does not read as 100 %).
void setIdle(QProgressBar* bar, bool idle);

}  // namespace nv::a11y
