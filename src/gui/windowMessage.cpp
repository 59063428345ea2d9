/*
 * Passes a finished job's message to the seam returned by ui(), turning its severity into an icon
 * and its UTF-8 text into a QString.
 */
#include "gui/windowMessage.h"

namespace nv {

UiSeam::Icon iconFor(JobMessage::Severity severity) {
    switch (severity) {
    case JobMessage::Severity::Information: return UiSeam::Icon::Information;
    case JobMessage::Severity::Warning: return UiSeam::Icon::Warning;
    case JobMessage::Severity::Error: break;
    }
    return UiSeam::Icon::Error;
}

void showJobMessage(QWidget* parent, const JobMessage& message) {
    ui().showMessage(parent, iconFor(message.severity), QString::fromStdString(message.text));
}

}  // namespace nv
