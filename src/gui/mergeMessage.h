#pragma once
// The merge window's words for the end of a merge: the summary of a finished
// merge, or the warning for a refused one.

#include "merge/mergeEngine.h"
#include "gui/windowMessage.h"

namespace nv {

WindowMessage mergeMessage(const MergeOutcome& outcome);

}  // namespace nv
