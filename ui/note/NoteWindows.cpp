#include "ui/note/NoteWindows.h"

#include <QGuiApplication>
#include <QSessionManager>

#include "ui/note/FrmNote.h"

namespace pinnix::ui {

TNoteWindows::TNoteWindows(TNoteWindowHost& host, QObject* parent) : QObject(parent), host_(host) {
  // A log-off or the end of the program must not lose what was typed since the last write.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::commitDataRequest, this, [this] { WriteBackAll(); });
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { WriteBackAll(); });
  }
}

TNoteWindows::~TNoteWindows() {
  std::map<core::WindowId, QPointer<TFrmNote>> windows;
  windows.swap(windows_);
  for (auto& [id, window] : windows) {
    if (!window) continue;
    window->closed_ = true;  // it is being destroyed, not closed by the user
    delete window.data();
  }
}

core::WindowId TNoteWindows::CreateNoteWindow(const core::TNoteWindowData& data) {
  // Ids are never reused within a run, so a stale HANDLE cannot reach a newer window.
  const core::WindowId id = nextId_++;
  auto* window = new TFrmNote(*this, id, data);
  windows_[id] = window;
  if (data.note.minimized) window->BtnCloseUpClick();
  return Find(id) ? id : 0;
}

void TNoteWindows::ShowNoteWindow(core::WindowId id, const core::TPlaceholderValues* placeholders) {
  if (TFrmNote* window = Find(id)) window->ShowNote(placeholders);
}

core::TSendResult TNoteWindows::SendNoteCommand(core::WindowId id, core::TNoteCommand command) {
  TFrmNote* window = Find(id);
  if (!window) return core::TSendResult::NoWindow;
  return window->Command(command);
}

void TNoteWindows::CancelModalDialogs() {
  for (core::WindowId id : Ids()) {
    if (TFrmNote* window = Find(id)) window->CancelProperties();
  }
}

TFrmNote* TNoteWindows::Find(core::WindowId id) const {
  const auto it = windows_.find(id);
  if (it == windows_.end() || !it->second || !it->second->IsOpen()) return nullptr;
  return it->second.data();
}

std::vector<core::WindowId> TNoteWindows::Ids() const {
  std::vector<core::WindowId> ids;
  for (const auto& [id, window] : windows_) {
    if (window && window->IsOpen()) ids.push_back(id);
  }
  return ids;
}

void TNoteWindows::WriteBackAll() {
  for (core::WindowId id : Ids()) {
    if (TFrmNote* window = Find(id)) window->SaveChanges();
  }
}

void TNoteWindows::Forget(core::WindowId id) {
  windows_.erase(id);
}

}  // namespace pinnix::ui
