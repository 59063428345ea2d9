#pragma once
// The progress of a merge or an export as one line on standard error.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "cli/output.h"
#include "export/exportProgress.h"
#include "merge/mergeEngine.h"
#include "platform/console.h"

namespace nv::cli {

// The progress of a merge or an export as one line on standard error, redrawn
// in place; silent unless standard error is a terminal.
class TerminalProgress final : public mergeProgress, public ExportProgress {
public:
    explicit TerminalProgress(int steps) : on_(isTerminal(stderr)), steps_(steps) {}
    ~TerminalProgress() override { clear(); }

    // Takes the line away, before a message or at the end.
    void clear() {
        if (on_ && drawn_) clearTerminalLine(stderr);
        drawn_ = false;
    }

    // The merge: one step a data set.
    void showStatus(const std::string&) override {}
    void startProgress(int n) override { steps_ = n; }
    void markDataSet(int i) override { draw("Datenmenge " + std::to_string(i) + " von " + std::to_string(steps_), true); }
    void setProgress(int) override {}

    // The export: its steps, and the rows of the evaluation sheet.
    void showProgress(std::string_view status, bool reset) override {
        step_ = reset ? 1 : step_ + 1;
        if (!status.empty()) status_ = status;
        detail_.clear();
        share_ = 0;
        draw(stepText(), true);
    }
    void showStatus(std::string_view status) override {
        detail_ = status;
        draw(stepText(), false);
    }
    // Within a long step the line tells how much of it is done.
    void showShare(double share) override {
        share_ = share;
        draw(stepText(), share >= 1);
    }
    void presentWorkbook(const fs::path&) override {}

private:
    std::string stepText() const {
        std::string text = "Schritt " + std::to_string(step_) + " von " + std::to_string(steps_) + ": " + status_;
        if (!detail_.empty()) text += ", " + detail_;
        if (share_ > 0) text += " (" + std::to_string(static_cast<int>(share_ * 100)) + " %)";
        return text;
    }
    // Row counts change faster than anyone can read: they are drawn a few times a second.
    void draw(const std::string& text, bool always) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        if (!always && drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
        lastDrawn_ = now;
        drawn_ = true;
        clearTerminalLine(stderr);
        put(stderr, text);
    }

    bool on_;
    int steps_;
    int step_ = 0;
    std::string status_;
    std::string detail_;  // the row or part being worked on
    double share_ = 0;    // of the current step
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace nv::cli
