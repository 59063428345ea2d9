#pragma once
// A window's job on a thread of its own, so that the windows stay painted and
// the bar moves while it works: runOnWorker runs it and waits, and a
// ReportBridge hands the job's reports to the window's thread, in order.

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nv {

// While it lives, the windows take no input: clicks and keys are dropped, not
// saved up for the window after the work, and no window closes (a window
// manager may still offer to close one).
class InputHeldBack final : public QObject {
public:
    InputHeldBack();
    ~InputHeldBack() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// Runs work on a thread of its own and returns once it has ended; meanwhile
// the event loop keeps the windows painted, with input held back. The reports
// work posted to receiver are handled before it returns. False when the system
// did not start the thread: work has not run then. Nothing may leave work.
// A request to end the program that the event loop learns of meanwhile ends
// the wait only once work has ended too.
bool runOnWorker(QObject* receiver, const std::function<void()>& work);

// Hands a job's reports from its thread to receiver's thread through queued
// calls, in the order made. A status that changes with every row and an
// amount (the bar's share of a step, or its value) go together, at most every
// 40 ms, and always before the next step and at the end (flush), so that the
// bar shown never lags behind the status shown. showHeld gets what is held:
// the status, the amount or both; a bridge without it hands on steps only.
class ReportBridge {
public:
    using ShowHeld = std::function<void(const std::optional<std::string>& status, std::optional<double> amount)>;
    explicit ReportBridge(QObject* receiver, ShowHeld showHeld = {});

    // A report of its own, such as the next step: what is held goes first.
    void step(std::function<void()> report);
    // A report that must be done before the job goes on, waited for.
    void stepAndWait(const std::function<void()>& report);
    void holdStatus(std::string_view status);
    // An amount of 1 or more, a step's end, is shown at once.
    void holdAmount(double amount);
    void holdStatusAndAmount(std::string_view status, double amount);
    // What is still held back, shown now.
    void flush();

private:
    using Clock = std::chrono::steady_clock;
    void flushWhenDue();

    QObject* receiver_;
    ShowHeld showHeld_;
    std::string status_;
    bool hasStatus_ = false;
    double amount_ = 0;
    bool hasAmount_ = false;
    Clock::time_point lastPost_{};
};

}  // namespace nv
