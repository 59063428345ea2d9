#pragma once
// What the export tells its window while it runs.

#include <filesystem>
#include <string_view>

namespace nv {

// The export's progress steps, from "schreibe KernDat" to "Fertig": one
// showProgress each, the first of them with reset.
inline constexpr int exportProgressSteps = 8;

class ExportProgress {
public:
    virtual ~ExportProgress() = default;

    // One progress step: the status text (UTF-8; empty keeps the current one)
    // and whether the bar starts again from 0.
    virtual void showProgress(std::string_view status, bool reset) = 0;

    // Shows a status text at once, without a progress step.
    virtual void showStatus(std::string_view status) = 0;

    // How much of the current step is done, from 0 to 1, so that the bar
    // moves within a long step. Told now and then, from the thread that runs
    // the export.
    virtual void showShare(double) {}

    // The finished workbook file, handed to the user.
    virtual void presentWorkbook(const std::filesystem::path& file) = 0;
};

}  // namespace nv
