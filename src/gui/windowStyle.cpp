/*
 * Gives windows and widgets their geometry, fonts and colours, and keeps top-level windows where
 * the user can see and reach them. The order of calls matters: setupFixedWindow comes before the
 * window is centred and shown, for centring uses its size and setting window flags hides a visible
 * window. A label needs its font before place, which measures it, and shareButtonFont needs
 * buttons that already have their final size. The font helpers ask for the classic family names
 * and rely on useMetricCompatibleFonts for the substitutes.
 */
#include "gui/windowStyle.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace nv::style {

// Each measure is rounded to pixels by itself: a height of 255 twips gives 17 pixels, and a
// one-line label whose font is 19 pixels high gets 19. The label grows downwards only, as its top
// stays.
void place(QWidget* w, int left, int top, int width, int height) {
    int pixelHeight = twips(height);
    // The fallback fonts run taller than the classic ones: a one-line label
    // grows to its font's height so that underscores and descenders show.
    if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && l->pixmap().isNull())
        pixelHeight = std::max(pixelHeight, l->fontMetrics().height());
    w->setGeometry(twips(left), twips(top), twips(width), pixelHeight);
}

namespace {
// setGeometry places the client area itself: the frame a window manager adds
// goes around it and does not shift the window's middle.
void centreOn(QWidget* window, const QRect& area) {
    // Both centres are in pixels: a window of 400 x 300 on an area of 1000 x 800 at the origin
    // gets 499 - 199 = 300 and 399 - 149 = 250 as its corner.
    QPoint topLeft = area.center() - window->rect().center();
    // The title bar stays on the screen, where the user can take the window.
    const QRect screen = availableArea();
    // A window 900 pixels high on an area of 768 would start at 383 - 449 = -66; it starts at 32
    // instead, and its lower end runs off the screen. Without a screen there is no limit to apply.
    if (!screen.isEmpty()) topLeft.setY(std::max(topLeft.y(), screen.top() + titleBarRoom));
    window->setGeometry(QRect(topLeft, window->size()));
}
}  // namespace

QRect availableArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void centreOnScreen(QWidget* window) { centreOn(window, availableArea()); }

void centreOnOwner(QWidget* window, const QWidget* owner) {
    // owner may be a widget inside a window: window() finds the top-level one, whose geometry is
    // in screen coordinates.
    if (owner) centreOn(window, owner->window()->geometry());
    else centreOnScreen(window);
}

void useMetricCompatibleFonts() {
    const QStringList installed = QFontDatabase::families();
    const std::pair<const char*, const char*> substitutes[] = {
        {"MS Sans Serif", "Liberation Sans"}, {"Arial", "Liberation Sans"}, {"Courier New", "Liberation Mono"}};
    for (const auto& [family, substitute] : substitutes) {
        const QString free = QString::fromLatin1(substitute);
        // Where the free font is missing, no substitute is entered, and the style hint set in
        // namedFont guides Qt's own choice.
        if (installed.contains(free)) QFont::insertSubstitution(QString::fromLatin1(family), free);
    }
    QApplication::setFont(sansFont(8.25));
}

void setupFixedWindow(QWidget* window, int width, int height, const QColor& background, bool closeBox) {
    const Qt::WindowType type = qobject_cast<QDialog*>(window) ? Qt::Dialog : Qt::Window;
    // CustomizeWindowHint switches off the default title bar buttons, so that only the hints named
    // here count.
    Qt::WindowFlags flags = type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
    if (closeBox) flags |= Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);
    window->setFixedSize(twips(width), twips(height));
    keepUnminimised(window);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, background);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

namespace {

// Undoes minimising: a window manager may offer it whatever the window asks,
// and a minimised window is lost where no task bar runs.
class StayUnminimised : public QObject {
public:
    using QObject::QObject;

protected:
    // The cast holds because keepUnminimised makes the watched window the filter's parent.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::WindowStateChange && watched == parent()) {
            auto* window = static_cast<QWidget*>(watched);
            // The window is restored from the event loop, after the state change has been handled.
            // As the timer's context, a window destroyed before then cancels the call.
            if (window->isMinimized())
                QTimer::singleShot(0, window, [window] {
                    // Only the minimised bit is cleared; other states, such as maximised, stay.
                    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                    window->show();
                    window->activateWindow();
                });
        }
        // The event is only observed, so the window still gets it.
        return false;
    }
};

QFont namedFont(const char* family, QFont::StyleHint hint, double points) {
    QFont f(QString::fromLatin1(family));
    f.setStyleHint(hint);
    f.setPointSizeF(points);
    return f;
}
}  // namespace

void showMapped(QWidget* window) {
    window->show();
    // As a child of the window the timer goes with it, should the window be destroyed during the
    // retries.
    auto* retry = new QTimer(window);
    retry->setInterval(400);
    // A window still not shown after half a minute is left to the user's desktop.
    QObject::connect(retry, &QTimer::timeout, window, [window, retry, tries = 0]() mutable {
        const QWindow* handle = window->windowHandle();
        // A window that is no longer visible was hidden or closed by the program and must not come
        // back. 75 tries of 400 ms make the 30 seconds; ticks on which the window is minimised
        // count too.
        if (!window->isVisible() || (handle && handle->isExposed()) || ++tries > 75) {
            retry->deleteLater();
            return;
        }
        if (window->isMinimized()) return;
        // show() does nothing on a window Qt already counts as visible; hiding it first makes Qt
        // ask for the mapping again.
        window->hide();
        window->show();
    });
    retry->start();
}

// The window owns the filter. Each call adds another one, and setupFixedWindow already makes this
// call.
void keepUnminimised(QWidget* window) { window->installEventFilter(new StayUnminimised(window)); }

QFont sansFont(double points) { return namedFont("MS Sans Serif", QFont::SansSerif, points); }
QFont monoFont(double points) { return namedFont("Courier New", QFont::Monospace, points); }
QFont arialFont(double points) { return namedFont("Arial", QFont::SansSerif, points); }

QLabel* label(QWidget* parent, const char* name, const QString& text, const QColor& colour, const QFont& font,
              Qt::Alignment align) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromUtf8(name));
    l->setFont(font);
    l->setAlignment(align);
    l->setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

namespace {

// Measuring and painting share these flags and captionArea, so that a caption found to fit is also
// drawn that way.
constexpr int captionFlags = Qt::AlignCenter | Qt::TextWordWrap;

QRect captionArea(const QPushButton* b) { return b->rect().adjusted(3, 2, -3, -2); }

// Captions break their lines with CR; Qt breaks them at LF.
QString captionLines(const QPushButton* b) {
    QString caption = b->text();
    caption.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return caption;
}

// The largest point size, in half points from the button's own down to 6, at
// which the caption fits the button without cutting a word.
double fittingPointSize(const QPushButton* b) {
    const QRect area = captionArea(b);
    const QString caption = captionLines(b);
    QFont f = b->font();
    while (f.pointSizeF() > 6) {
        const QRect needed = QFontMetrics(f).boundingRect(area, captionFlags, caption);
        // Wrapping breaks at blanks only, so a single word wider than the area shows up as too
        // great a width.
        if (needed.width() <= area.width() && needed.height() <= area.height()) break;
        f.setPointSizeF(f.pointSizeF() - 0.5);
    }
    return f.pointSizeF();
}

}  // namespace

void WrapButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws the face and border without a caption, as it would not wrap it; the wrapped
    // text is painted on top.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(captionArea(this), captionFlags, captionLines(this));
}

void WrapButton::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter carries KeypadModifier, which must not count as a held key.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        click();
        // The key ends here; passed on, it could reach a dialog and press its default button.
        return;
    }
    QPushButton::keyPressEvent(event);
}

// If one caption fits only at 7.25 points and the others at 8.25, all get 7.25. Measuring starts
// from the present font, so a second call never enlarges the captions again.
void shareButtonFont(QWidget* window) {
    const QList<WrapButton*> buttons = window->findChildren<WrapButton*>();
    double points = 72;
    for (const WrapButton* b : buttons) points = std::min(points, fittingPointSize(b));
    for (WrapButton* b : buttons) {
        QFont f = b->font();
        f.setPointSizeF(points);
        b->setFont(f);
    }
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QColor& face) {
    auto* b = new WrapButton(text, parent);
    b->setFont(sansFont(8.25));
    b->setObjectName(QString::fromUtf8(name));
    // darker(120) divides the brightness by 1.2, so a face of brightness 255 turns to about 212
    // while pressed. name() leaves out any transparency.
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: black; border: 1px solid #202020; }"
                                    "QPushButton:pressed { background-color: %2; }"
                                    "QPushButton:focus { border: 1px dotted black; }")
                         .arg(face.name(), face.darker(120).name()));
    return b;
}

}  // namespace nv::style
