/*
 * Gives widgets their geometry, colours and fonts from sizes in twips. label and button create
 * children owned by the parent and named through their object names, and place then positions
 * them. The order matters: place measures a label's font, and centreOnScreen uses the window's
 * current size, so fonts and sizes must be set first. WrapButton paints its own caption, since a
 * plain push button does not wrap text.
 */
#include "ui/windowStyle.h"

#include <QFontMetrics>
#include <algorithm>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QPalette>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWidget>

namespace nv::style {

void place(QWidget* w, int left, int top, int width, int height) {
    // A height of 195 twips gives 13 pixels; a one-line label whose font is 16 pixels high gets 16
    // instead. Wrapped labels and those with a picture keep the given height.
    int pixelHeight = twips(height);
    // The fallback fonts run taller than the classic ones: a one-line label
    // grows to its font's height so that underscores and descenders show.
    if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && l->pixmap().isNull())
        pixelHeight = std::max(pixelHeight, l->fontMetrics().height());
    w->setGeometry(twips(left), twips(top), twips(width), pixelHeight);
}

void centreOnScreen(QWidget* window) {
    // The available area leaves out taskbars and the like. Without a screen the window stays where
    // it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void setupFixedWindow(QWidget* window, int width, int height, const QColor& background, bool closeBox) {
    // CustomizeWindowHint turns off the default title bar buttons, so the close button appears
    // just when it is added below. Setting the flags hides a window that is already visible, so
    // this belongs before show().
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::MSWindowsFixedSizeDialogHint;
    if (closeBox) flags |= Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);
    window->setFixedSize(twips(width), twips(height));
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, background);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

namespace {
QFont namedFont(const char* family, QFont::StyleHint hint, double points) {
    QFont f(QString::fromLatin1(family));
    // Steers Qt's choice of a substitute when the named family is not installed.
    f.setStyleHint(hint);
    f.setPointSizeF(points);
    return f;
}
}  // namespace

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

void WrapButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws the face without a caption; the wrapped one is painted over it below.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setPen(palette().color(QPalette::ButtonText));
    // The fallback fonts are wider than the classic dialog font: shrink the
    // caption until its longest word fits instead of cutting it off.
    const QRect area = rect().adjusted(3, 2, -3, -2);
    // Captions break their lines with CR; Qt breaks them at LF.
    QString caption = text();
    caption.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QFont f = font();
    // Goes down in steps of half a point and stops at the first size of 6 or less, fitting or not:
    // from 8.25 the smallest is 5.75. A font set in pixels reports -1 points and so is drawn at
    // its own size. The button's own font is not changed, so every repaint starts from the full
    // size.
    for (;;) {
        const QFontMetrics metrics(f);
        const QRect needed = metrics.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, caption);
        if ((needed.width() <= area.width() && needed.height() <= area.height()) || f.pointSizeF() <= 6) break;
        f.setPointSizeF(f.pointSizeF() - 0.5);
    }
    painter.setFont(f);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, caption);
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QColor& face) {
    auto* b = new WrapButton(text, parent);
    b->setFont(sansFont(8.25));
    b->setObjectName(QString::fromUtf8(name));
    // The pressed shade is derived from the face colour, so a caller supplies one colour. The
    // style sheet fixes the caption to black whatever the system's palette says.
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: black; border: 1px solid #202020; }"
                                    "QPushButton:pressed { background-color: %2; }"
                                    "QPushButton:focus { border: 1px dotted black; }")
                         .arg(face.name(), face.darker(120).name()));
    return b;
}

}  // namespace nv::style
