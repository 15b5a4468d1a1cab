// FrmNotesMain: TFrmNotesMain, the program's hidden main window. It owns the note manager core,
// the note window registry and the window port, runs the core's two timers (the start-up tick
// after 250 ms and the minute check), keeps the tray icon with its two menus, answers a later
// start of the program, and runs the shutdown sequence once, however the program is ended (the
// tray menu, the end of the session, a termination signal).
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

#include "ui/note/NoteWindowHost.h"

class QAction;
class QMenu;

namespace pinnix::core {
class TNoteMn;
}

namespace pinnix::platform::qt {
class WavePlayer;
}

namespace pinnix::ui {

class TNoteWindows;
class TQtWindowPort;

// The tray's tool tip: the platform shows at most 63 characters of it.
inline constexpr int kTrayHintLength = 63;
QString TrayHint(const QString& text);

struct TMainWindowOptions {
  // The folder of the tables and settings, with its trailing '/'.
  std::string programDir;
  // The program the autostart entry starts.
  std::filesystem::path programPath;
  // Ends the application once the shutdown has run (and when the start-up failed, with 1).
  std::function<void(int code)> terminate;
  // Opens the Notes and reminders window modally; while empty that menu entry is disabled.
  std::function<void(TNoteWindowHost& host)> showNotesAndReminders;
};

class TFrmNotesMain : public QWidget, public TNoteWindowHost {
  Q_OBJECT

 public:
  explicit TFrmNotesMain(TMainWindowOptions options);
  ~TFrmNotesMain() override;

  // The start-up: the tray icon, the engine's modes and hooks, the settings and the Status
  // decision; then TimerInitialize.
  void FormCreate();

  // ---- TNoteWindowHost
  core::TNoteMn& Core() override { return *mn_; }
  void ShowNotesAndReminders() override;
  void ShowHelp(int context) override;
  void ShowAbout() override;
  void ShowConfiguration() override;
  void PlaySoundAndWait(const QString& file) override;

  // ---- Tray
  void TrayNotifyIcon1Click();
  void TrayNotifyIcon1DblClick();
  // Fills a template menu with the set templates (PupTemplate and the "New Note" sub-menus).
  void FillTemplateMenu(QMenu& menu);
  void HideAllNotes1Click();
  // "Shutdown Pinnix", the end of the session and termination signals: the shutdown sequence,
  // once, then the end of the application.
  void Exit1Click();
  // A later start of the program asked this one to come forward.
  void ActivateFromSecondStart();

  QSystemTrayIcon* TrayNotifyIcon1() const { return tray_; }
  QMenu* PopupMenu1() const { return popupMenu1_; }
  QMenu* PupTemplate() const { return pupTemplate_; }
  QMenu* NewNote1() const { return newNote1_; }
  QAction* Action(const char* name) const;
  TNoteWindows& NoteWindows() const { return *notes_; }
  TQtWindowPort& Port() const { return *port_; }
  QTimer& TimerInitialize() { return timerInitialize_; }
  QTimer& TimerCheck() { return timerCheck_; }
  bool ShutDown() const { return shutDown_; }

 signals:
  // The start-up tick has run: true when the tables opened and the notes show.
  void initialized(bool ok);

 private:
  void TimerInitializeTimer();
  void TimerCheckTimer();
  void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);
  void BuildMenus();

  TMainWindowOptions options_;
  std::unique_ptr<TNoteWindows> notes_;
  std::unique_ptr<TQtWindowPort> port_;
  std::unique_ptr<core::TNoteMn> mn_;
  QTimer timerInitialize_;
  QTimer timerCheck_;
  QTimer clickTimer_;
  QElapsedTimer sinceDoubleClick_;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* popupMenu1_ = nullptr;
  QMenu* pupTemplate_ = nullptr;
  QMenu* newNote1_ = nullptr;
  platform::qt::WavePlayer* sound_ = nullptr;
  QPointer<QWidget> openDialog_;  // the about or configuration dialog while it is open
  bool remindersOpen_ = false;
  bool shutDown_ = false;
};

}  // namespace pinnix::ui
