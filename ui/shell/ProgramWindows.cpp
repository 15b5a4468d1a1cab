#include "ui/shell/ProgramWindows.h"

namespace pinnix::ui {

void AddProgramWindows(TMainWindowOptions& options) {
  // The Notes and reminders window is not part of the program yet: its menu entry stays
  // disabled until it is.
  options.showNotesAndReminders = nullptr;
}

}  // namespace pinnix::ui
