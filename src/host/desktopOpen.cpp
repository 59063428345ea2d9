#include "host/desktopOpen.h"

#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "host/programContext.h"
#include "platform/shellOpen.h"

namespace nv {

bool openWithDesktop(const QString& path, int patienceMs) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Starting the opener is not opening the document: only its exit status
    // tells, e.g. 3 when no program for spreadsheets is installed.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return false;
    // Not deleted while the opener runs: deleting a QProcess kills its process.
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) process->deleteLater();
    });
    process->setProgram(opener);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    enum class Verdict { Waiting, Opened, NotOpened } verdict = Verdict::Waiting;
    QEventLoop wait;
    QObject::connect(process, &QProcess::finished, &wait, [&](int code, QProcess::ExitStatus status) {
        verdict = status == QProcess::NormalExit && code == 0 ? Verdict::Opened : Verdict::NotOpened;
        wait.quit();
    });
    QObject::connect(process, &QProcess::errorOccurred, &wait, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        verdict = Verdict::NotOpened;
        wait.quit();
    });
    QTimer::singleShot(patienceMs, &wait, &QEventLoop::quit);
    process->start();
    if (verdict == Verdict::Waiting) wait.exec();
    return verdict != Verdict::NotOpened;
#elif defined(_WIN32)
    (void)patienceMs;
    return shellOpen(toPath(path));
#else
    (void)path;
    (void)patienceMs;
    return false;  // the program is built for Linux and Windows only
#endif
}

}  // namespace nv
