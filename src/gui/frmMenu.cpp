#include "gui/frmMenu.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "base/moMain.h"
#include "gui/accessibility.h"
#include "gui/frmDatmengeAuswaehlen.h"
#include "gui/frmZuExcel.h"
#include "gui/frmMergeMenue.h"
#include "gui/windowStyle.h"

namespace nv {

frmMenu::frmMenu(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMenu"));
    style::setupFixedWindow(this, 3495, 3195, style::darkBlue);
    setWindowTitle(QString::fromStdString(appTitle()));
    setWindowIcon(QIcon(QStringLiteral(":/images/logo.png")));
    a11y::nameWindow(this, QStringLiteral("Hauptmenü"));

    lblHeader_ = style::label(this, "lblHeader", QStringLiteral("Norvakel_tools"), Qt::white, style::sansFont(13.5),
                              Qt::AlignCenter);
    style::place(lblHeader_, 1320, 840, 1935, 375);

    Picture1_ = new QLabel(this);
    Picture1_->setObjectName(QStringLiteral("Picture1"));
    Picture1_->setPixmap(QPixmap(QStringLiteral(":/images/logo.png")));
    style::place(Picture1_, 240, 360, 960, 960);
    Picture1_->setAccessibleName(QStringLiteral("Logo"));

    cmdMerge_ = style::button(this, "cmdMerge", QStringLiteral("Datenbanken zusammenführen"), style::lightBlue);
    style::place(cmdMerge_, 360, 1560, 1335, 735);
    cmdExcel_ = style::button(this, "cmdExcel", QStringLiteral("Daten in Excel abbilden"), style::lightBlue);
    style::place(cmdExcel_, 1920, 1560, 1335, 735);
    cmdExit_ = style::button(this, "cmdExit", QStringLiteral("Exit"), style::lightRed);
    style::place(cmdExit_, 2520, 2520, 735, 375);

    a11y::describe(cmdMerge_, QStringLiteral("Datenbanken zusammenführen"),
                   QStringLiteral("Öffnet das Fenster, in dem Datenmengen zusammengeführt werden"));
    a11y::describe(cmdExcel_, QStringLiteral("Daten in Excel abbilden"),
                   QStringLiteral("Wählt eine Datenmenge und schreibt sie in eine Excel-Arbeitsmappe"));
    a11y::describe(cmdExit_, QStringLiteral("Programm beenden"), QStringLiteral("Exit"));

    connect(cmdExit_, &QPushButton::clicked, this, &frmMenu::cmdExitClick);
    connect(cmdMerge_, &QPushButton::clicked, this, &frmMenu::cmdMergeClick);
    connect(cmdExcel_, &QPushButton::clicked, this, &frmMenu::cmdExcelClick);
    style::shareButtonFont(this);
}

bool frmMenu::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        setWindowTitle(QString::fromStdString(appTitle()));
    return QWidget::event(e);
}

void frmMenu::cmdExitClick() {
    // close() hides the window as well. Hiding it first would make Qt no longer
    // count it as the last visible window, and the program would not end.
    close();
}

void frmMenu::cmdMergeClick() {
    // The merge window opens before the menu closes: the program ends when its
    // last visible window closes, and the user sees the same either way.
    openMergeWindow([] { openMainMenu(); });
    close();
}

void frmMenu::cmdExcelClick() {
    // The dialog and the export window belong to the menu, so that closing them
    // while the menu is hidden does not count as closing the program's last window.
    hide();
    const auto feedback =
        frmDatmengeAuswählen::open(this, QStringLiteral("Bitte die in Excel zu übertragende Norvakel-Datenmenge auswählen"));
    show();
    if (!feedback) return;

    frmZuExcel exportWindow(this);
    exportWindow.dataSet = *feedback;
    exportWindow.exec();
}

frmMenu* openMainMenu() {
    auto* menu = new frmMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    style::centreOnScreen(menu);
    style::showMapped(menu);
    return menu;
}

}  // namespace nv
