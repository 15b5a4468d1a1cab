// WindowPort: the one way the note manager core reaches windows. The core never sees a window
// class: it asks the port to create a note window for a record, sends window commands to a
// window id, opens alarm windows, lets pending events run, shows message boxes and the progress
// window, and plays sounds. The Qt windows implement it; tests implement it with fakes.
#pragma once

#include <cstdint>
#include <string>

#include "core/NoteFuncs.h"

namespace pinnix::core {

// A note window's id: positive, unique within a run, valid for the window's whole life. It is
// what a note record's HANDLE holds. 0 names no window.
using WindowId = int32_t;

// The window commands a note window obeys (their numbers are the window message numbers).
enum class TNoteCommand : int {
  WM_HIDENOTE = 1026,   // write back with SHOWING "N", close
  WM_CLOSENOTE = 1027,  // write back with SHOWING "Y", close
  WM_EDITNOTE = 1028,   // open the properties dialog
};

// What became of a command.
enum class TSendResult {
  Handled,   // the window ran the command (and wrote its record back) before the call returned
  Queued,    // a modal dialog is open over the window: the command runs when it closes
  NoWindow,  // no live window has this id
};

// The state of a note as its record stores it and its window shows it. Geometry is always that
// of the expanded window; `minimized` tells that the window is collapsed to its caption bar.
struct TNoteFields {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 120;
  int32_t height = 120;
  bool minimized = false;
  int32_t color = 10092543;
  bool stayOnTop = false;
  std::string caption;
  std::string text;  // the body, rich text
  bool alarmActive = false;
  int alarmType = 0;
  Date alarmDate;
  TimeOfDay alarmTime;
  bool expires = false;
  int expireType = 1;
  bool expireToTrash = true;
  Date expireDate;
  TimeOfDay expireTime;
  std::string capFontName = "MS Sans Serif";
  int capFontSize = 8;
  int32_t capFontColor = 0;
};

// The window-text system colour, a note window's default caption colour.
inline constexpr int32_t kWindowTextColor = static_cast<int32_t>(0x80000008u);

// Everything a new note window is filled with.
struct TNoteWindowData {
  uint32_t recNo = 0;  // the window's Tag: its record in the notes table
  TNoteFields note;
  std::string dateCreated;  // DATECREATE as engine date text
  bool enableURL = true;    // automatic link detection
  bool enableSounds = true;
};

// The texts that replace a new note's placeholders.
struct TPlaceholderValues {
  std::string time;      // <TIME>: the long time form
  std::string date;      // <DATE>: the short date form
  std::string longDate;  // <LONGDATE>: "dddd, mmmm d, yyyy"
};

// What an alarm window shows.
struct TAlarmWindowData {
  uint32_t recNo = 0;
  std::string caption;
  int32_t color = 0;
  std::string text;  // rich text
};

class TWindowPort {
 public:
  virtual ~TWindowPort() = default;

  // Creates a hidden note window filled from data (a collapsed note performs its collapse, with
  // its sound, which may let events run). Returns its id, or 0 when no window could be made.
  virtual WindowId CreateNoteWindow(const TNoteWindowData& data) = 0;
  // Shows a window made by CreateNoteWindow. For a new note, placeholders holds the texts that
  // replace the placeholders of its body once it shows (see ReplacePlaceholders).
  virtual void ShowNoteWindow(WindowId id, const TPlaceholderValues* placeholders) = 0;
  // Delivers a command synchronously to the window with this id.
  virtual TSendResult SendNoteCommand(WindowId id, TNoteCommand command) = 0;
  // Closes every modal dialog that is open (as Cancel would), running the commands queued
  // behind them.
  virtual void CancelModalDialogs() = 0;

  // Opens an alarm window without waiting for it; several may be open at once.
  virtual void OpenAlarmWindow(const TAlarmWindowData& data) = 0;

  // Lets pending events run.
  virtual void ProcessEvents() = 0;
  // Waits about ms milliseconds while letting events run.
  virtual void ProcessEventsFor(int ms) = 0;

  // A modal warning box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // Plays a wave file and returns when it has played.
  virtual void PlaySound(const std::string& file) = 0;

  // The progress window: shown with a caption, a label and a bar from 0 to maximum.
  virtual void ShowProgress(const std::string& caption, const std::string& label, int maximum) = 0;
  virtual void StepProgress() = 0;
  virtual void HideProgress() = 0;

  // The primary screen's size in pixels.
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
};

}  // namespace pinnix::core
