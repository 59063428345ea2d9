#pragma once
// Helpers that give the windows their fixed look: places and sizes in twips
// (15 twips are one pixel at 96 dpi), colours, fonts and coloured buttons.

#include <QColor>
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

// Moves a top-level window to the middle of the screen.
void centreOnScreen(QWidget* window);

// Sets the widget's place and size, given in twips (left, top, width, height).
void place(QWidget* w, int left, int top, int width, int height);

// Gives a top-level window its fixed size (twips), background colour and
// caption, without minimise or maximise buttons.
void setupFixedWindow(QWidget* window, int width, int height, const QColor& background, bool closeBox = true);

// "MS Sans Serif" with a sans-serif fallback, "Courier New" with a monospace one.
QFont sansFont(double points);
QFont monoFont(double points);
QFont arialFont(double points);

QLabel* label(QWidget* parent, const char* name, const QString& text, const QColor& colour, const QFont& font,
              Qt::Alignment align);
// A push button whose caption wraps at blanks inside the button, as the
// captions of our narrow buttons need; text() keeps the caption unchanged.
class WrapButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QColor& face);

}  // namespace nv::style
