// FakeWindowPort: note and alarm windows without a screen. Each fake note window keeps the
// state a real one keeps (in the record's terms), obeys the window commands by writing itself
// back through the core the way a note window does, can have a modal dialog open over it (which
// queues the commands), and every call is logged. Code queued with WhileEvents runs the next
// time the core lets events be processed, which is how tests write notes back in the middle of
// a table walk.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/NoteMn.h"
#include "core/WindowPort.h"

namespace pinnix::core::testing {

class FakeWindowPort : public TWindowPort {
 public:
  struct Window {
    WindowId id = 0;
    TNoteWindowData data;  // what it was made with
    TNoteFields state;     // what it holds now
    bool shown = false;
    bool dialogOpen = false;
    std::vector<TNoteCommand> queued;
    size_t caret = 0;
  };
  struct Sent {
    WindowId id;
    TNoteCommand command;
    TSendResult result;
  };

  TNoteMn* mn = nullptr;
  std::map<WindowId, Window> windows;  // the live ones
  std::vector<TNoteWindowData> created;
  std::vector<Sent> sent;
  std::vector<TAlarmWindowData> alarms;
  std::vector<std::string> messages;
  std::vector<std::string> sounds;
  std::vector<std::string> progress;  // "show caption/label/max", "step", "hide"
  int processEvents = 0;
  int waitedMs = 0;
  int screenWidth = 1024;
  int screenHeight = 768;
  // Runs on every ProcessEvents (after the queued code), until reset.
  std::function<void()> everyEvent;

  // Code to run the next time events are processed.
  void WhileEvents(std::function<void()> code) { pending_.push_back(std::move(code)); }

  Window* Find(WindowId id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : &it->second;
  }
  // The live window showing record recNo, or null.
  Window* ForRecord(uint32_t recNo) {
    for (auto& [id, w] : windows) {
      if (w.data.recNo == recNo) return &w;
    }
    return nullptr;
  }
  std::vector<TNoteCommand> CommandsTo(WindowId id) const {
    std::vector<TNoteCommand> out;
    for (const Sent& s : sent) {
      if (s.id == id) out.push_back(s.command);
    }
    return out;
  }

  // ---- What the user does in a window
  void Type(WindowId id, const std::string& text) { Find(id)->state.text = text; }
  // The hide button: write back hidden, close.
  bool UserHide(WindowId id) {
    Window* w = Find(id);
    const bool ok = mn->UpdateNote(w->data.recNo, w->state, kShowModeHide);
    windows.erase(id);
    return ok;
  }
  // "Trash Note": the window closes only when the note went to the trash.
  bool UserTrash(WindowId id) {
    Window* w = Find(id);
    if (!mn->TrashNote(w->data.recNo, w->state)) return false;
    windows.erase(id);
    return true;
  }
  // The properties dialog opens over the window (WM_EDITNOTE does the same).
  void OpenDialog(WindowId id) { Find(id)->dialogOpen = true; }
  // The dialog closes; with OK its edit is applied and written back (SHOWING unchanged). Then
  // the commands queued behind it run.
  void CloseDialog(WindowId id, bool ok, const std::function<void(TNoteFields&)>& edit = {}) {
    Window* w = Find(id);
    w->dialogOpen = false;
    if (ok) {
      if (edit) edit(w->state);
      mn->UpdateNote(w->data.recNo, w->state, kShowModeKeep);
    }
    RunQueued(id);
  }

  // ---- TWindowPort
  WindowId CreateNoteWindow(const TNoteWindowData& data) override {
    created.push_back(data);
    Window w;
    w.id = nextId_++;
    w.data = data;
    w.state = data.note;
    windows[w.id] = w;
    if (data.note.minimized) {
      // The collapse animation lets events run, then the sound plays.
      ProcessEvents();
      if (data.enableSounds) PlaySound("Collapse.wav");
    }
    return w.id;
  }
  void ShowNoteWindow(WindowId id, const TPlaceholderValues* placeholders) override {
    Window* w = Find(id);
    if (!w) return;
    w->shown = true;
    if (placeholders) w->caret = ReplacePlaceholders(w->state.text, *placeholders);
  }
  TSendResult SendNoteCommand(WindowId id, TNoteCommand command) override {
    Window* w = Find(id);
    TSendResult result = TSendResult::NoWindow;
    if (w && w->dialogOpen) {
      w->queued.push_back(command);
      result = TSendResult::Queued;
    } else if (w) {
      Run(id, command);
      result = TSendResult::Handled;
    }
    sent.push_back({id, command, result});
    return result;
  }
  void CancelModalDialogs() override {
    std::vector<WindowId> ids;
    for (auto& [id, w] : windows) {
      if (w.dialogOpen) ids.push_back(id);
    }
    for (WindowId id : ids) CloseDialog(id, false);
  }
  void OpenAlarmWindow(const TAlarmWindowData& data) override { alarms.push_back(data); }
  void ProcessEvents() override {
    ++processEvents;
    std::deque<std::function<void()>> now;
    now.swap(pending_);
    for (auto& code : now) code();
    if (everyEvent) everyEvent();
  }
  void ProcessEventsFor(int ms) override {
    waitedMs += ms;
    ProcessEvents();
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void PlaySound(const std::string& file) override { sounds.push_back(file); }
  void ShowProgress(const std::string& caption, const std::string& label, int maximum) override {
    progress.push_back("show " + caption + "/" + label + "/" + std::to_string(maximum));
    if (onProgressShown) onProgressShown();
  }
  void StepProgress() override { progress.push_back("step"); }
  void HideProgress() override { progress.push_back("hide"); }
  int ScreenWidth() override { return screenWidth; }
  int ScreenHeight() override { return screenHeight; }

  std::function<void()> onProgressShown;

 private:
  void Run(WindowId id, TNoteCommand command) {
    Window* w = Find(id);
    switch (command) {
      case TNoteCommand::WM_HIDENOTE:
        mn->UpdateNote(w->data.recNo, w->state, kShowModeHide);
        windows.erase(id);
        break;
      case TNoteCommand::WM_CLOSENOTE:
        mn->UpdateNote(w->data.recNo, w->state, kShowModeShow);
        windows.erase(id);
        break;
      case TNoteCommand::WM_EDITNOTE:
        w->dialogOpen = true;
        break;
    }
  }
  void RunQueued(WindowId id) {
    Window* w = Find(id);
    if (!w) return;
    std::vector<TNoteCommand> queued;
    queued.swap(w->queued);
    for (TNoteCommand c : queued) {
      if (!Find(id)) break;
      Run(id, c);
    }
  }

  WindowId nextId_ = 101;
  std::deque<std::function<void()>> pending_;
};

}  // namespace pinnix::core::testing
