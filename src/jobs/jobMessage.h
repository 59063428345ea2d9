#pragma once
// The words for the end of a merge or an export, as the windows show them in
// a message box and the command line prints them: plain UTF-8 text, lines
// separated by CR, and how grave it is.

#include <filesystem>
#include <string>

#include "base/failure.h"
#include "merge/mergeEngine.h"

namespace nv {

struct JobMessage {
    enum class Severity { Information, Warning, Error };
    Severity severity;
    std::string text;
};

// The summary of a finished merge, or the warning for a refused one.
JobMessage mergeMessage(const MergeOutcome& outcome);

// An error: the failure's lines under a lead that tells how far the export
// got, then the closing line.
JobMessage exportFailureMessage(const Failure& failure);

// A notice: the workbook was saved, but no program opened it; where it lies.
JobMessage workbookNotOpenedMessage(const std::filesystem::path& workbook);

}  // namespace nv
