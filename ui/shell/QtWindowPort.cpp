/*
 * Forwards the core's window requests to Qt. Note calls go straight to the registry, modal dialogs
 * are cancelled innermost first, and event pumping uses Qt's event loop. One progress window is
 * made on first use and reused until the port is destroyed.
 */
#include "ui/shell/QtWindowPort.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include "ui/alarm/FrmAlarm.h"
#include "ui/common/ProgressWindow.h"
#include "ui/common/StoredValues.h"
#include "ui/note/NoteWindowHost.h"
#include "ui/note/NoteWindows.h"

namespace pinnix::ui {

TQtWindowPort::TQtWindowPort(TNoteWindows& notes, TNoteWindowHost& host,
                             std::filesystem::path programDir, QWidget* owner)
    : notes_(notes), host_(host), programDir_(std::move(programDir)), owner_(owner) {}

TQtWindowPort::~TQtWindowPort() {
  // progress_ is a guarded pointer, so data() is null if the window was already deleted, and
  // deleting null does nothing.
  delete progress_.data();
}

core::WindowId TQtWindowPort::CreateNoteWindow(const core::TNoteWindowData& data) {
  return notes_.CreateNoteWindow(data);
}

void TQtWindowPort::ShowNoteWindow(core::WindowId id,
                                   const core::TPlaceholderValues* placeholders) {
  notes_.ShowNoteWindow(id, placeholders);
}

core::TSendResult TQtWindowPort::SendNoteCommand(core::WindowId id, core::TNoteCommand command) {
  return notes_.SendNoteCommand(id, command);
}

void TQtWindowPort::CancelModalDialogs() {
  notes_.CancelModalDialogs();
  // Innermost first: a dialog opened over another must end before the one under it.
  while (QWidget* modal = QApplication::activeModalWidget()) {
    auto* dialog = qobject_cast<QDialog*>(modal);
    // A modal widget that is not a QDialog cannot be rejected, so the loop stops rather than spin
    // on it.
    if (!dialog) break;
    dialog->reject();
    if (QApplication::activeModalWidget() == modal) {
      dialog->hide();  // a dialog that refuses to reject still gives way
      // If hiding did not end its modality either, stop, so the loop cannot repeat forever on the
      // same dialog.
      if (QApplication::activeModalWidget() == modal) break;
    }
  }
}

void TQtWindowPort::OpenAlarmWindow(const core::TAlarmWindowData& data) {
  TFrmAlarm::Open(data, programDir_, owner_);
}

void TQtWindowPort::ProcessEvents() {
  QCoreApplication::processEvents();
}

void TQtWindowPort::ProcessEventsFor(int ms) {
  const QDeadlineTimer deadline(ms);
  // Each pass waits at most the remaining time, never less than 1 ms. For ms=50 with 20 left, it
  // waits up to 20 ms and then rechecks the deadline.
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(
        QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
        static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
  }
}

void TQtWindowPort::ShowMessage(const std::string& text) {
  QMessageBox::warning(nullptr, "Pinnix", AnsiToQString(text));
}

void TQtWindowPort::PlaySound(const std::string& file) {
  host_.PlaySoundAndWait(QString::fromStdString(file));
}

void TQtWindowPort::ShowProgress(const std::string& caption, const std::string& label,
                                 int maximum) {
  // The window is created without a parent, which is why the destructor frees it.
  if (!progress_) progress_ = new TFrmStatus;
  progress_->Start(AnsiToQString(caption), AnsiToQString(label), maximum);
  QCoreApplication::processEvents();
}

void TQtWindowPort::StepProgress() {
  if (progress_) progress_->Step();
}

void TQtWindowPort::HideProgress() {
  if (progress_) progress_->hide();
}

int TQtWindowPort::ScreenWidth() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // right()+1 is the width counted from x=0, so an area of 0..1919 gives 1920. With no screen the
  // width is 1024.
  return screen ? screen->availableGeometry().right() + 1 : 1024;
}

int TQtWindowPort::ScreenHeight() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().bottom() + 1 : 768;
}

}  // namespace pinnix::ui
