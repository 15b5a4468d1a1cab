// TNoteWindowHost: what a note window needs from the program around it. The note windows call
// the core for every table operation and reach the program's other windows, the help, and the
// sounds only through this interface; the main window implements it, tests implement it with a
// recording fake.
#pragma once

#include <QString>

namespace pinnix::core {
class TNoteMn;
}

namespace pinnix::ui {

// Help contexts of the windows (0 opens the contents).
inline constexpr int kHelpContents = 0;
inline constexpr int kHelpNoteWindow = 1000;
inline constexpr int kHelpNoteProperties = 1010;

class TNoteWindowHost {
 public:
  virtual ~TNoteWindowHost() = default;

  // The note manager core: write-backs, the trash, new notes, template menus, settings.
  virtual core::TNoteMn& Core() = 0;
  // "Notes && Reminders...": the Notes and reminders window, modal; returns once it has closed.
  virtual void ShowNotesAndReminders() = 0;
  // The help window at a topic's context number; kHelpContents opens its contents.
  virtual void ShowHelp(int context) = 0;
  // "About...": the about window.
  virtual void ShowAbout() = 0;
  // "Configure...": the configuration dialog, modal; returns once it has closed.
  virtual void ShowConfiguration() = 0;
  // Plays a wave file and returns once it has played; events keep running meanwhile. A missing
  // or unreadable file, or no sound device, plays nothing and returns at once.
  virtual void PlaySoundAndWait(const QString& file) = 0;
};

}  // namespace pinnix::ui
