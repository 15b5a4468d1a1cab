// TNoteWindows: the note windows of one run, by window id. A note record's HANDLE holds the id
// this registry gave its window; the id stays the same for the window's whole life, whatever Qt
// does to the native window underneath (stay-on-top changes re-create it), and is never given to
// another window during the run. The four note methods of core::TWindowPort live here; the
// program's window port forwards them.
#pragma once

#include <QObject>
#include <QPointer>

#include <map>
#include <vector>

#include "core/WindowPort.h"

namespace pinnix::ui {

class TFrmNote;
class TNoteWindowHost;

//
// The host (and the core it hands out) must outlive the registry: the windows write back through
// it up to the application's aboutToQuit. Note windows are tool windows, which do not keep an
// application running, so a program of note windows turns QApplication's quit-on-last-window-
// closed off (or it ends when the last dialog closes).
class TNoteWindows : public QObject {
  Q_OBJECT

 public:
  explicit TNoteWindows(TNoteWindowHost& host, QObject* parent = nullptr);
  // Destroys the windows still open without writing them back (the shutdown sequence and the
  // session-end write-back have done that).
  ~TNoteWindows() override;

  // ---- The note methods of core::TWindowPort
  // Makes a hidden note window filled from data; a collapsed note collapses, with its sound.
  // Returns its id (0 when the window went again while it collapsed).
  core::WindowId CreateNoteWindow(const core::TNoteWindowData& data);
  // Shows the window; for a new note, replaces its body's placeholders once it shows.
  void ShowNoteWindow(core::WindowId id, const core::TPlaceholderValues* placeholders);
  // Runs a window command synchronously. While the window's properties dialog is open the
  // command waits (Queued) and runs when the dialog closes.
  core::TSendResult SendNoteCommand(core::WindowId id, core::TNoteCommand command);
  // Closes every note properties dialog as Cancel would; the commands queued behind them run.
  void CancelModalDialogs();

  // ---- The registry
  // The live window with this id, or null.
  TFrmNote* Find(core::WindowId id) const;
  // The ids of the live windows, in the order they were made.
  std::vector<core::WindowId> Ids() const;
  // Writes every open window back, leaving each open (the session is ending).
  void WriteBackAll();

  TNoteWindowHost& Host() const { return host_; }

 private:
  friend class TFrmNote;
  // A window has closed: its id now reaches nothing.
  void Forget(core::WindowId id);

  TNoteWindowHost& host_;
  core::WindowId nextId_ = 1;
  std::map<core::WindowId, QPointer<TFrmNote>> windows_;
};

}  // namespace pinnix::ui
