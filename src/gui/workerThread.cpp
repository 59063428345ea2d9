/*
 * Keeps the calling thread's event loop turning while a job runs on a second thread, and carries
 * the job's reports back as queued calls. The receiver must live in the thread that calls
 * runOnWorker, which delivers the last reports there itself. A ReportBridge has no lock: its
 * methods belong to the job's thread alone.
 */
#include "gui/workerThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QInputEvent>
#include <QThread>

#include <memory>

namespace nv {

InputHeldBack::InputHeldBack() { qApp->installEventFilter(this); }

InputHeldBack::~InputHeldBack() { qApp->removeEventFilter(this); }

bool InputHeldBack::eventFilter(QObject* watched, QEvent* e) {
    if (dynamic_cast<QInputEvent*>(e)) return true;
    if (e->type() == QEvent::Close && watched->isWidgetType()) {
        // A close event starts out accepted, so swallowing it is not enough: only an ignored one
        // leaves the window open.
        e->ignore();
        return true;
    }
    return QObject::eventFilter(watched, e);
}

bool runOnWorker(QObject* receiver, const std::function<void()>& work) {
    const InputHeldBack held;
    QEventLoop waiting;
    const std::unique_ptr<QThread> worker(QThread::create(work));
    // Queued, the quit waits for exec(); a direct one from a job that ends sooner would be lost,
    // and the loop would never end.
    QObject::connect(worker.get(), &QThread::finished, &waiting, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    // A thread that the system does not start never finishes: nothing is waited for then.
    const bool started = worker->isRunning() || worker->isFinished();
    if (started) waiting.exec();
    // Asked to end the program, the event loop has ended early: the job, which
    // stops at its next block, is waited for all the same.
    worker->wait();
    QCoreApplication::sendPostedEvents(receiver);  // the last reports before the outcome
    return started;
}

ReportBridge::ReportBridge(QObject* receiver, ShowHeld showHeld)
    : receiver_(receiver), showHeld_(std::move(showHeld)) {}

void ReportBridge::step(std::function<void()> report) {
    flush();
    QMetaObject::invokeMethod(receiver_, std::move(report), Qt::QueuedConnection);
}

void ReportBridge::stepAndWait(const std::function<void()>& report) {
    flush();
    // Called from the receiver's own thread, this would deadlock.
    QMetaObject::invokeMethod(receiver_, report, Qt::BlockingQueuedConnection);
}

void ReportBridge::holdStatus(std::string_view status) {
    status_.assign(status);
    hasStatus_ = true;
    flushWhenDue();
}

void ReportBridge::holdAmount(double amount) {
    amount_ = amount;
    hasAmount_ = true;
    if (amount >= 1) flush();
    else flushWhenDue();
}

void ReportBridge::holdStatusAndAmount(std::string_view status, double amount) {
    // Stored without holdStatus, which might post the status before its amount.
    status_.assign(status);
    hasStatus_ = true;
    holdAmount(amount);
}

void ReportBridge::flush() {
    if ((!hasStatus_ && !hasAmount_) || !showHeld_) return;
    lastPost_ = Clock::now();
    std::optional<std::string> status;
    // The call gets copies, as the job may overwrite the held values before it runs.
    if (hasStatus_) status = status_;
    std::optional<double> amount;
    if (hasAmount_) amount = amount_;
    QMetaObject::invokeMethod(
        receiver_, [show = showHeld_, status = std::move(status), amount] { show(status, amount); },
        Qt::QueuedConnection);
    hasStatus_ = hasAmount_ = false;
}

void ReportBridge::flushWhenDue() {
    // No timer runs: 10 ms after a post a value waits, and later ones replace it until a call
    // finds 40 ms gone.
    if (Clock::now() - lastPost_ >= std::chrono::milliseconds(40)) flush();
}

}  // namespace nv
