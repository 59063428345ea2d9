#pragma once
// What the export tells its window while it runs.

#include <filesystem>
#include <string_view>

namespace nv {

// The export's progress steps, in the order the export makes them: one
// showProgress each, the first of them with reset. The export names its steps
// by these values only; their texts and their number stand here.
enum class ExportStep {
    WriteKernDat,
    WriteBetrDat,
    WriteDiagDat,
    DataSheetsWritten,
    FindDiagnoses,
    FindClients,
    FindCare,
    Done,
};

// The status text of a step (UTF-8); empty keeps the text shown before.
constexpr std::string_view statusOf(ExportStep step) {
    switch (step) {
    case ExportStep::WriteKernDat: return "schreibe KernDat";
    case ExportStep::WriteBetrDat: return "schreibe BetrDat";
    case ExportStep::WriteDiagDat: return "schreibe DiagDat";
    case ExportStep::DataSheetsWritten: return "";
    case ExportStep::FindDiagnoses: return "suche Hauptdiagnose-Daten";
    case ExportStep::FindClients: return "suche Kern-Daten";
    case ExportStep::FindCare: return "suche Betreuungsdaten";
    case ExportStep::Done: return "Fertig";
    }
    return "";
}

// The number of progress steps of an export, from the first to "Fertig".
inline constexpr int exportProgressSteps = static_cast<int>(ExportStep::Done) + 1;

class ExportProgress {
public:
    virtual ~ExportProgress() = default;

    // One progress step: the status text (UTF-8; empty keeps the current one)
    // and whether the bar starts again from 0.
    virtual void showProgress(std::string_view status, bool reset) = 0;

    // Shows a status text at once, without a progress step.
    virtual void showStatus(std::string_view status) = 0;

    // The finished workbook file, handed to the user.
    virtual void presentWorkbook(const std::filesystem::path& file) = 0;

    // Makes the export's step `step`: its text, and a new start of the bar
    // with the first step.
    void reportStep(ExportStep step) { showProgress(statusOf(step), step == ExportStep::WriteKernDat); }
};

}  // namespace nv
