/*
 * Lets a window's widgets carry dynamic properties as marks, and turns these into accessibility
 * interfaces when Qt asks for one. The public functions set the marks and make sure that factory()
 * is registered. factory() then picks the interface class by the mark it finds, or leaves the
 * widget to Qt. Text, value and busy state are read from the live widget at each query, so nothing
 * has to be kept in step here.
 */
#include "gui/accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace nv::a11y {

namespace {

constexpr const char* windowMark = "nvAccessibleWindow";
constexpr const char* statusMark = "nvAccessibleStatus";
constexpr const char* idleMark = "nvAccessibleIdle";
constexpr const char* barMark = "nvAccessibleBar";

// A status line's text on one line.
QString oneLine(QString text) {
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Collapses runs of blanks, so "Eins\r\nZwei" reads "Eins Zwei".
    return text.simplified();
}

class StatusLine final : public QAccessibleWidget {
public:
    explicit StatusLine(QLabel* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override {
        // A name set explicitly on the label wins over its text.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return oneLine(static_cast<const QLabel*>(widget())->text());
        return QAccessibleWidget::text(t);
    }
};

// Qt's progress bar without its value while it is marked idle.
class Progress final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit Progress(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast matters: with two base classes the value interface lies at another address than
        // this, and a void* cannot correct that later. While idle the query falls through to the
        // base class.
        if (t == QAccessible::ValueInterface && !idle()) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = !idle();
        return s;
    }
    QVariant currentValue() const override { return bar()->value(); }
    // A value sent by assistive software is dropped; the program alone moves the bar.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }

private:
    const QProgressBar* bar() const { return static_cast<const QProgressBar*>(widget()); }
    bool idle() const { return widget()->property(idleMark).toBool(); }
};

// The static casts rely on markStatus and setIdle, which take a QLabel and a QProgressBar, being
// the setters of those marks. Null passes the object on to Qt's other factories.
QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w) return nullptr;
    if (w->property(windowMark).toBool()) return new QAccessibleWidget(w, QAccessible::Window);
    if (w->property(statusMark).toBool()) return new StatusLine(static_cast<QLabel*>(w));
    if (w->property(barMark).toBool()) return new Progress(static_cast<QProgressBar*>(w));
    return nullptr;
}

}  // namespace

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void nameWindow(QWidget* window, const QString& name) {
    install();
    // A dialog is announced as one by Qt already.
    if (!window->inherits("QDialog")) window->setProperty(windowMark, true);
    window->setAccessibleName(name);
}

void describe(QWidget* control, const QString& name, const QString& description) {
    control->setAccessibleName(name);
    // An empty description leaves an earlier one standing.
    if (!description.isEmpty()) control->setAccessibleDescription(description);
}

void markStatus(QLabel* label) {
    install();
    label->setProperty(statusMark, true);
}

void setIdle(QProgressBar* bar, bool idle) {
    install();
    bar->setProperty(barMark, true);
    bar->setProperty(idleMark, idle);
    // The event names the state that changed, not its new value. Listeners fetch that from
    // Progress::state(), so both properties must be set before it is sent.
    QAccessibleStateChangeEvent event(bar, [] {
        QAccessible::State changed;
        changed.busy = true;
        return changed;
    }());
    QAccessible::updateAccessibility(&event);
}

}  // namespace nv::a11y
