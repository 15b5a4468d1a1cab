#include "ui/shell/FrmNotesMain.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>

#include "core/NoteMn.h"
#include "engine/runtime/EngineState.h"
#include "platform/qt/HelpViewer.h"
#include "platform/qt/WavePlayer.h"
#include "ui/common/AboutWindow.h"
#include "ui/common/ProgressWindow.h"
#include "ui/common/StoredValues.h"
#include "ui/config/FrmConfig.h"
#include "ui/note/NoteWindows.h"
#include "ui/shell/QtWindowPort.h"

namespace pinnix::ui {

QString TrayHint(const QString& text) {
  return text.left(kTrayHintLength);
}

TFrmNotesMain::TFrmNotesMain(TMainWindowOptions options) : options_(std::move(options)) {
  setObjectName("FrmNotesMain");
  setWindowTitle("Pinnix");
  // Never shown: the program lives in the tray and in its notes.
  setAttribute(Qt::WA_DontShowOnScreen);
  notes_ = std::make_unique<TNoteWindows>(*this);
  port_ = std::make_unique<TQtWindowPort>(*notes_, *this, options_.programDir, this);
  mn_ = std::make_unique<core::TNoteMn>(*port_, options_.programDir);

  timerInitialize_.setObjectName("TimerInitialize");
  timerInitialize_.setInterval(core::kTimerInitializeMs);
  timerInitialize_.setSingleShot(true);
  connect(&timerInitialize_, &QTimer::timeout, this, &TFrmNotesMain::TimerInitializeTimer);
  timerCheck_.setObjectName("TimerCheck");
  timerCheck_.setInterval(core::kTimerCheckMs);
  connect(&timerCheck_, &QTimer::timeout, this, &TFrmNotesMain::TimerCheckTimer);
  // A single click waits out the double-click time, so that a double click is never also a
  // single click.
  clickTimer_.setSingleShot(true);
  connect(&clickTimer_, &QTimer::timeout, this, &TFrmNotesMain::TrayNotifyIcon1Click);

  tray_ = new QSystemTrayIcon(this);
  tray_->setObjectName("TrayNotifyIcon1");
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
  tray_->setIcon(icon);
  tray_->setToolTip(TrayHint("Pinnix"));
  connect(tray_, &QSystemTrayIcon::activated, this, &TFrmNotesMain::OnTrayActivated);
  BuildMenus();

  // The end of the session (or any other quit) still runs the shutdown sequence.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    if (!shutDown_) Exit1Click();
  });
}

TFrmNotesMain::~TFrmNotesMain() {
  RemoveEngineProgressHooks();
  engine::UiHooks().warning = nullptr;
  // The core goes first: nothing may reach the windows through it afterwards.
  mn_.reset();
  port_.reset();
  notes_.reset();
}

QAction* TFrmNotesMain::Action(const char* name) const {
  return findChild<QAction*>(name);
}

void TFrmNotesMain::BuildMenus() {
  popupMenu1_ = new QMenu(this);
  popupMenu1_->setObjectName("PopupMenu1");
  newNote1_ = popupMenu1_->addMenu("New Note");
  newNote1_->setObjectName("NewNote1");
  newNote1_->menuAction()->setObjectName("NewNote1Action");
  connect(newNote1_, &QMenu::aboutToShow, this, [this] { FillTemplateMenu(*newNote1_); });
  const auto add = [this](const char* name, const QString& caption, auto slot) {
    QAction* a = popupMenu1_->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QAction* maintain =
      add("MaintainNotes1", "Notes && Reminders...", &TFrmNotesMain::ShowNotesAndReminders);
  maintain->setEnabled(static_cast<bool>(options_.showNotesAndReminders));
  add("HideAllNotes1", "Hide All Notes", &TFrmNotesMain::HideAllNotes1Click);
  popupMenu1_->addSeparator();
  add("Help1", "Help...", [this] { ShowHelp(kHelpContents); });
  add("About1", "About...", &TFrmNotesMain::ShowAbout);
  popupMenu1_->addSeparator();
  add("ConfigurePinnix1", "Configure...", &TFrmNotesMain::ShowConfiguration);
  add("Exit1", "Shutdown Pinnix", &TFrmNotesMain::Exit1Click);
  tray_->setContextMenu(popupMenu1_);

  pupTemplate_ = new QMenu(this);
  pupTemplate_->setObjectName("PupTemplate");
  connect(pupTemplate_, &QMenu::aboutToShow, this, [this] { FillTemplateMenu(*pupTemplate_); });
}

void TFrmNotesMain::FillTemplateMenu(QMenu& menu) {
  menu.clear();
  const std::vector<core::TTemplateMenuItem> items = mn_->TemplateMenuItems();
  for (const core::TTemplateMenuItem& item : items) {
    // Names are plain text: an "&" in a name is not a shortcut mark.
    QString caption = AnsiToQString(item.caption);
    caption.replace("&", "&&");
    QAction* a = menu.addAction(caption);
    a->setObjectName(QString("Template%1").arg(item.number));
    a->setData(item.number);
    connect(a, &QAction::triggered, this, [this, n = item.number] { mn_->NewNoteFromTemplate(n); });
  }
  if (items.empty()) {
    // An empty menu would look broken; say why there is nothing to choose.
    menu.addAction("(no template is set: Configure... > Templates)")->setEnabled(false);
  }
}

void TFrmNotesMain::FormCreate() {
  tray_->show();
  InstallEngineProgressHooks();
  engine::UiHooks().warning = [](const std::string& text) {
    QMessageBox::warning(nullptr, "Pinnix", AnsiToQString(text));
  };
  mn_->FormCreate();
  timerInitialize_.start();
}

void TFrmNotesMain::TimerInitializeTimer() {
  timerInitialize_.stop();
  if (!mn_->TimerInitializeTimer()) {
    // The tables could not be opened (the core has said which): end without the shutdown, so
    // the next start knows this run did not end cleanly.
    shutDown_ = true;
    tray_->hide();
    emit initialized(false);
    if (options_.terminate) options_.terminate(1);
    return;
  }
  timerCheck_.start();
  emit initialized(true);
}

void TFrmNotesMain::TimerCheckTimer() {
  // The core's minute check disables itself while it runs; the Qt timer keeps its beat.
  timerCheck_.stop();
  mn_->TimerCheckTimer();
  if (!shutDown_) timerCheck_.start();
}

void TFrmNotesMain::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      // The second press of a double click may arrive as a click of its own after it.
      if (sinceDoubleClick_.isValid() &&
          sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval())
        return;
      clickTimer_.start(QApplication::doubleClickInterval());
      break;
    case QSystemTrayIcon::DoubleClick:
      clickTimer_.stop();
      sinceDoubleClick_.start();
      TrayNotifyIcon1DblClick();
      break;
    case QSystemTrayIcon::MiddleClick:
      clickTimer_.stop();
      TrayNotifyIcon1Click();
      break;
    default:
      break;
  }
}

void TFrmNotesMain::TrayNotifyIcon1Click() {
  if (shutDown_) return;
  pupTemplate_->popup(QCursor::pos());
}

void TFrmNotesMain::TrayNotifyIcon1DblClick() {
  if (shutDown_) return;
  mn_->NewNoteFromTemplate(1);
}

void TFrmNotesMain::HideAllNotes1Click() {
  if (shutDown_) return;
  mn_->HideAllNotes1Click();
}

void TFrmNotesMain::Exit1Click() {
  if (shutDown_) return;
  shutDown_ = true;
  timerInitialize_.stop();
  timerCheck_.stop();
  clickTimer_.stop();
  // A dialog still open would hold its own loop over the shutdown; end them first.
  port_->CancelModalDialogs();
  mn_->FormClose();
  tray_->hide();
  QCoreApplication::processEvents();
  if (options_.terminate) options_.terminate(0);
}

void TFrmNotesMain::ActivateFromSecondStart() {
  if (shutDown_) return;
  // The program has no window of its own to bring forward: bring the notes forward and say
  // where Pinnix lives.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != this && w->isVisible() && !w->isMinimized()) w->raise();
  }
  tray_->showMessage("Pinnix", "Pinnix is already running: its menu is on this icon.",
                     QSystemTrayIcon::Information, 4000);
}

// ---------------------------------------------------------------- host

void TFrmNotesMain::ShowNotesAndReminders() {
  if (shutDown_ || !options_.showNotesAndReminders || remindersOpen_) return;
  if (openDialog_) {
    openDialog_->raise();
    openDialog_->activateWindow();
    return;
  }
  remindersOpen_ = true;
  options_.showNotesAndReminders(*this);
  remindersOpen_ = false;
}

void TFrmNotesMain::ShowHelp(int context) {
  platform::qt::ShowHelp(QString::fromStdString(options_.programDir), context);
}

void TFrmNotesMain::ShowAbout() {
  if (shutDown_) return;
  if (openDialog_) {
    openDialog_->raise();
    openDialog_->activateWindow();
    return;
  }
  TFrmAbout about;
  openDialog_ = &about;
  about.exec();
}

void TFrmNotesMain::ShowConfiguration() {
  if (shutDown_) return;
  if (openDialog_) {
    openDialog_->raise();
    openDialog_->activateWindow();
    return;
  }
  TConfigServices services;
  services.programPath = options_.programPath;
  services.playSound = [this](const QString& file) { PlaySoundAndWait(file); };
  services.showHelp = [this](int context) { ShowHelp(context); };
  TFrmConfig config(mn_->TzDefaults(), options_.programDir, services);
  openDialog_ = &config;
  if (config.exec() == QDialog::Accepted && config.SettingsSaved()) mn_->ReadSettings();
}

void TFrmNotesMain::PlaySoundAndWait(const QString& file) {
  if (!sound_) sound_ = new platform::qt::WavePlayer(this);
  sound_->PlayAndWait(file);
}

}  // namespace pinnix::ui
