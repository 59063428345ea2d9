#pragma once
// A stand-in for the desktop seam in window tests: it records every message
// box and every opened document and answers file choices from a script, so
// that no test ever blocks on a real modal box.

#include <QString>
#include <QStringList>
#include <QVector>
#include <deque>

#include "gui/uiSeam.h"

namespace nv::test {

class FakeUi final : public UiSeam {
public:
    struct Message {
        Icon icon;
        QString text;
        QString window;  // objectName of the window that showed it
    };
    struct FileChoice {
        QString title;
        QStringList filters;
        QString startFolder;
    };

    FakeUi() { installUi(this); }
    ~FakeUi() override { installUi(nullptr); }

    void showMessage(QWidget* parent, Icon icon, const QString& text) override;
    QString chooseFileToOpen(QWidget* parent, const QString& title, const QStringList& filters,
                             const QString& startFolder) override;
    bool openDocument(const QString& path) override;
    // Records the findings shown before a merge and answers with goOnDespiteFindings.
    bool confirmFindings(QWidget* parent, const QString& lead, const QList<FindingRow>& rows) override;

    QVector<Message> messages;
    QVector<FileChoice> fileChoices;
    std::deque<QString> nextFiles;  // answers of the file dialog; empty text = cancel
    QStringList openedDocuments;
    bool openerWorks = true;
    struct FindingsShown {
        QString lead;
        QList<FindingRow> rows;
    };
    QVector<FindingsShown> findingsShown;
    bool goOnDespiteFindings = true;
};

}  // namespace nv::test
