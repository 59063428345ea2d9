#pragma once
// The words for the end of a merge or an export, shown in a message box.

#include "gui/uiSeam.h"
#include "jobs/jobMessage.h"

namespace nv {

// The message box's icon for how grave a message is.
UiSeam::Icon iconFor(JobMessage::Severity severity);

// Shows message through ui() over parent.
void showJobMessage(QWidget* parent, const JobMessage& message);

}  // namespace nv
