/*
 * Installs the Notes and reminders opener: a local TFrmMaintainNotes on the host's core, run
 * modally.
 */
#include "ui/shell/ProgramWindows.h"

#include "ui/reminders/FrmMaintainNotes.h"

namespace pinnix::ui {

void AddProgramWindows(TMainWindowOptions& options) {
  options.showNotesAndReminders = [](TNoteWindowHost& host) {
    TFrmMaintainNotes window(host.Core());
    window.exec();
  };
}

}  // namespace pinnix::ui
