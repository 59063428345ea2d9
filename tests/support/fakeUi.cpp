/*
 * Logs each call before answering it at once from fields the test sets.
 */
#include "support/fakeUi.h"

#include <QWidget>

namespace nv::test {

void FakeUi::showMessage(QWidget* parent, Icon icon, const QString& text) {
    // Filed under the top-level window, even when a nested widget is the parent.
    messages.push_back({icon, text, parent ? parent->window()->objectName() : QString()});
}

QString FakeUi::chooseFileToOpen(QWidget*, const QString& title, const QStringList& filters,
                                 const QString& startFolder) {
    fileChoices.push_back({title, filters, startFolder});
    // With the script used up, the call answers as a cancel; each scripted answer serves one call.
    if (nextFiles.empty()) return {};
    QString answer = nextFiles.front();
    nextFiles.pop_front();
    return answer;
}

bool FakeUi::openDocument(const QString& path) {
    openedDocuments.push_back(path);
    return openerWorks;
}

bool FakeUi::confirmFindings(QWidget*, const QString& lead, const QList<FindingRow>& rows) {
    findingsShown.append({lead, rows});
    return goOnDespiteFindings;
}

}  // namespace nv::test
