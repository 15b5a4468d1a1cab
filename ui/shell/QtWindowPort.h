// QtWindowPort: TQtWindowPort, the core's window interface on Qt. Note windows go to the note
// window registry, alarm windows open on their own, sounds and help go through the program's
// host, the progress window is the program's TFrmStatus, message boxes are Qt's, and "let pending
// events run" is the Qt event loop.
#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>

#include "core/WindowPort.h"

namespace pinnix::ui {

class TFrmStatus;
class TNoteWindows;
class TNoteWindowHost;

class TQtWindowPort : public core::TWindowPort {
 public:
  // Alarm windows belong to owner (the main window), which ends any still open.
  TQtWindowPort(TNoteWindows& notes, TNoteWindowHost& host, std::filesystem::path programDir,
                QWidget* owner);
  ~TQtWindowPort() override;

  core::WindowId CreateNoteWindow(const core::TNoteWindowData& data) override;
  void ShowNoteWindow(core::WindowId id, const core::TPlaceholderValues* placeholders) override;
  core::TSendResult SendNoteCommand(core::WindowId id, core::TNoteCommand command) override;
  // Closes the note properties dialogs (their queued commands run) and then every other modal
  // dialog that is open, as Cancel would.
  void CancelModalDialogs() override;

  void OpenAlarmWindow(const core::TAlarmWindowData& data) override;

  void ProcessEvents() override;
  void ProcessEventsFor(int ms) override;

  void ShowMessage(const std::string& text) override;
  void PlaySound(const std::string& file) override;

  void ShowProgress(const std::string& caption, const std::string& label, int maximum) override;
  void StepProgress() override;
  void HideProgress() override;
  TFrmStatus* Progress() const { return progress_; }

  // The primary screen's area free of panels, measured from its origin: a template's corner
  // codes then keep new notes clear of a bottom or right panel.
  int ScreenWidth() override;
  int ScreenHeight() override;

 private:
  TNoteWindows& notes_;
  TNoteWindowHost& host_;
  std::filesystem::path programDir_;
  QPointer<QWidget> owner_;
  QPointer<TFrmStatus> progress_;
};

}  // namespace pinnix::ui
