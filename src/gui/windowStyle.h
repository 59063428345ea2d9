#pragma once
// Helpers that give the windows their fixed look: places and sizes in twips
// (15 twips are one pixel at 96 dpi), colours, fonts and coloured buttons.

#include <QColor>
#include <QRect>
#include <QFont>
#include <QPushButton>
#include <QString>

class QLabel;
class QWidget;

namespace nv::style {

constexpr int twips(int t) { return (t + 7) / 15; }

// The colours the windows share.
inline const QColor darkBlue{0, 0, 64};
inline const QColor paleCyan{192, 255, 255};
inline const QColor paleBlue{192, 192, 255};
inline const QColor lightBlue{128, 128, 255};
inline const QColor paleRed{255, 192, 192};
inline const QColor lightRed{255, 128, 128};

// Maps the classic families the windows ask for ("MS Sans Serif", "Arial",
// "Courier New") to metric-compatible free fonts where those are installed, and
// makes the classic dialog font the program's default font.
void useMetricCompatibleFonts();

// Room kept above a window's client area for the title bar a window manager
// adds, in Qt's pixels; generous, for the bar's height is not known before the
// window is shown.
constexpr int titleBarRoom = 32;
// Room kept below it for the frame's lower edge.
constexpr int frameEdgeRoom = 4;

// The part of the screen that windows may take (task bars excluded).
QRect availableArea();

// Places a top-level window so that the middle of its client area (the frame
// excluded) lies on the middle of the screen, or of its owner's client area;
// a window too tall for the screen keeps its title bar on it.
void centreOnScreen(QWidget* window);
void centreOnOwner(QWidget* window, const QWidget* owner);

// Sets the widget's place and size, given in twips (left, top, width, height).
void place(QWidget* w, int left, int top, int width, int height);

// Gives a top-level window its fixed size (twips), background colour and
// caption, without minimise or maximise buttons, with or without a close box.
// Qt's window flags ask the window manager for exactly these buttons, on
// Windows through the window's style and under X through the Motif hints. A
// QDialog becomes a dialog window, so that a window manager keeps it in front
// of its owner.
void setupFixedWindow(QWidget* window, int width, int height, const QColor& background, bool closeBox = true);

// Brings a minimised window back at once. The windows have no minimise
// button, but a window manager may offer minimising anyway (openbox does,
// whatever the window asks for), and where no task bar runs the user could not
// get the window back.
void keepUnminimised(QWidget* window);

// Shows a top-level window and maps it again for as long as the display has
// not shown it. A window manager that starts at the same moment as the
// program takes over the screen's map requests and may drop one that came
// while it was starting: the window then exists but is never shown. Retried
// until the window is on the screen once (for half a minute at most); a
// minimised window is left alone.
void showMapped(QWidget* window);

// "MS Sans Serif" with a sans-serif fallback, "Courier New" with a monospace one.
QFont sansFont(double points);
QFont monoFont(double points);
QFont arialFont(double points);

QLabel* label(QWidget* parent, const char* name, const QString& text, const QColor& colour, const QFont& font,
              Qt::Alignment align);
// A push button whose caption wraps at blanks inside the button, as the
// captions of our narrow buttons need; text() keeps the caption unchanged.
// Enter and keypad Enter click it when it has the focus, as Space does.
class WrapButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QColor& face);

// Gives every button of window one point size: the largest, up to the
// buttons' own, at which each caption fits its button.
void shareButtonFont(QWidget* window);

}  // namespace nv::style
