// ProgramWindows: the windows of the program that the main window opens through its options,
// so that tests can run the main window with fakes in their place.
#pragma once

#include "ui/shell/FrmNotesMain.h"

namespace pinnix::ui {

// Fills the options with the program's own windows: the Notes and reminders window, opened
// modally and freed when it closes.
void AddProgramWindows(TMainWindowOptions& options);

}  // namespace pinnix::ui
