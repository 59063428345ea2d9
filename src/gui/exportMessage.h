#pragma once
// The export window's words for a failed export.

#include "base/failure.h"
#include "gui/windowMessage.h"

namespace nv {

// An error: the failure's lines under a lead that tells how far the export
// got, then the closing line.
WindowMessage exportFailureMessage(const Failure& failure);

// A notice: the workbook was saved, but no program opened it; where it lies.
WindowMessage workbookNotOpenedMessage(const QString& path);

}  // namespace nv
