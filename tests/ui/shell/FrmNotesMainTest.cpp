/*
 * Drives the tray main window started over a test folder. It covers the first start that creates
 * the tables and timers, the tray and template menus, the commands that open the about,
 * configuration, maintenance and help windows, shutdown, a start that fails, and the window port's
 * waiting, progress and dialog cancelling. Each test starts the shell through the fixture's Start,
 * then reads the results from the tables through Mn() and from Config.cfg. Modal windows are
 * answered by WhenModal callbacks set before the action, because the action blocks until they
 * close.
 */
#include "ui/shell/FrmNotesMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/NoteTables.h"
#include "engine/dataset/DataSet.h"
#include "engine/runtime/TextNumbers.h"
#include "platform/IniFile.h"
#include "tests/ui/shell/ShellFixture.h"
#include "ui/common/AboutWindow.h"
#include "ui/common/ProgressWindow.h"
#include "ui/config/FrmConfig.h"
#include "ui/config/TemplateRecord.h"
#include "ui/note/NoteWindows.h"
#include "ui/reminders/FrmMaintainNotes.h"
#include "ui/shell/ProgramWindows.h"
#include "ui/shell/QtWindowPort.h"

namespace pinnix::ui {
namespace {

using testing::MainWindowTest;
using testing::RunUntil;
using testing::WhenModal;

// Returns the menu captions in order, with separators as "-". A caption's & is doubled, because Qt
// shows a literal ampersand that way.
std::vector<QString> Captions(QMenu& menu) {
  std::vector<QString> out;
  for (QAction* a : menu.actions()) out.push_back(a->isSeparator() ? "-" : a->text());
  return out;
}

class FrmNotesMainTest : public MainWindowTest {
 protected:
  // Reads one key of Config.cfg fresh from disk, so it sees whatever the program has written.
  std::optional<std::string> Cfg(std::string_view section, std::string_view key) {
    return platform::IniFile(folder_ + "Config.cfg").Read().Get(section, key);
  }
  // The notes table's records: SHOWING of each, in record order.
  std::string Showing() {
    // Concatenates SHOWING for records 1 through RecordCount, one letter per record.
    std::string out;
    engine::TTzDbf& notes = Mn().TzNotes();
    for (uint32_t r = 1; r <= notes.RecordCount(); ++r) {
      notes.Go(r);
      out += engine::Trim(notes.GetCField("SHOWING"));
    }
    return out;
  }
  // Writes template n with a name and a memo into the defaults table; a named template gets a menu
  // entry.
  void SetTemplate(int n, const std::string& name) {
    TTemplateData t;
    t.name = name;
    t.memo = "Template " + std::to_string(n);
    ASSERT_TRUE(WriteTemplate(Mn().TzDefaults(), n, t));
  }
};

TEST(TrayHintTest, TheTrayShowsAtMost63Characters) {
  EXPECT_EQ(TrayHint("Pinnix"), "Pinnix");
  // An 80-character text is cut to 63.
  EXPECT_EQ(TrayHint(QString(80, 'x')).size(), 63);
}

TEST_F(FrmNotesMainTest, AFirstStartOnAnEmptyFolderMakesTheTablesAndWaitsInTheTray) {
  ASSERT_TRUE(Start());
  for (const char* f : {"notes.dbf", "Trash.dbf", "defaults.dbf", "notes.mdx"})
    EXPECT_TRUE(std::filesystem::exists(folder_ + f)) << f;
  // A first start fills the defaults table with ten template records.
  EXPECT_EQ(Mn().TzDefaults().RecordCount(), 10u);
  // TerminatedOK is 0 while the program runs; the shutdown test shows a clean end setting it to 1.
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "0");
  EXPECT_TRUE(main_->TimerCheck().isActive());
  // The check timer fires every minute, and the initialize timer after 250 ms.
  EXPECT_EQ(main_->TimerCheck().interval(), 60000);
  EXPECT_EQ(main_->TimerInitialize().interval(), 250);
  EXPECT_EQ(main_->TrayNotifyIcon1()->toolTip(), "Pinnix");
  EXPECT_FALSE(main_->TrayNotifyIcon1()->icon().isNull());
  // The main window stays hidden and only the tray icon shows; no note window exists yet.
  EXPECT_FALSE(main_->isVisible());
  EXPECT_TRUE(main_->NoteWindows().Ids().empty());
}

TEST_F(FrmNotesMainTest, TheTrayMenuHoldsItsEntriesInOrder) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(Captions(*main_->PopupMenu1()),
            (std::vector<QString>{"New Note", "Notes && Reminders...", "Hide All Notes", "-",
                                  "Help...", "About...", "-", "Configure...", "Shutdown Pinnix"}));
  EXPECT_EQ(main_->TrayNotifyIcon1()->contextMenu(), main_->PopupMenu1());
}

TEST_F(FrmNotesMainTest, TheTemplateMenusListTheSetTemplatesAndMakeTheirNotes) {
  ASSERT_TRUE(Start());
  SetTemplate(3, "Shopping & more");
  SetTemplate(7, "Work");
  for (QMenu* menu : {main_->NewNote1(), main_->PupTemplate()}) {
    // The menus are filled on aboutToShow, so the signal is emitted by hand to build them.
    emit menu->aboutToShow();
    ASSERT_EQ(Captions(*menu), (std::vector<QString>{"Shopping && more", "Work"}));
  }
  emit main_->NewNote1()->aboutToShow();
  // Entries follow template number, so index 1 is Work (template 7) and index 0 is template 3.
  main_->NewNote1()->actions()[1]->trigger();  // "Work"
  ASSERT_EQ(Mn().TzNotes().RecordCount(), 1u);
  Mn().TzNotes().Go(1);
  EXPECT_EQ(engine::Trim(Mn().TzNotes().GetCField("NOTEBOARD")), "7");
  EXPECT_EQ(main_->NoteWindows().Ids().size(), 1u);

  emit main_->PupTemplate()->aboutToShow();
  main_->PupTemplate()->actions()[0]->trigger();
  ASSERT_EQ(Mn().TzNotes().RecordCount(), 2u);
  Mn().TzNotes().Go(2);
  EXPECT_EQ(engine::Trim(Mn().TzNotes().GetCField("NOTEBOARD")), "3");
}

TEST_F(FrmNotesMainTest, WithNoTemplateSetTheMenuSaysSo) {
  ASSERT_TRUE(Start());
  // With no named template there is one disabled entry saying so.
  emit main_->PupTemplate()->aboutToShow();
  ASSERT_EQ(main_->PupTemplate()->actions().size(), 1);
  EXPECT_FALSE(main_->PupTemplate()->actions()[0]->isEnabled());
}

TEST_F(FrmNotesMainTest, ADoubleClickMakesANoteFromTemplateOneAndShowsNoMenu) {
  ASSERT_TRUE(Start());
  // Template 1 is unset, and still makes the note.
  emit main_->TrayNotifyIcon1()->activated(QSystemTrayIcon::Trigger);
  emit main_->TrayNotifyIcon1()->activated(QSystemTrayIcon::DoubleClick);
  emit main_->TrayNotifyIcon1()->activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(Mn().TzNotes().RecordCount(), 1u);
  Mn().TzNotes().Go(1);
  EXPECT_EQ(engine::Trim(Mn().TzNotes().GetCField("NOTEBOARD")), "1");
  QCoreApplication::processEvents();
  // Waits past the double-click interval, the time a single click's menu would take to appear.
  RunUntil([] { return false; }, QApplication::doubleClickInterval() + 100);
  EXPECT_FALSE(main_->PupTemplate()->isVisible());
}

TEST_F(FrmNotesMainTest, ASingleClickShowsTheTemplateMenuAfterTheDoubleClickTime) {
  ASSERT_TRUE(Start());
  // A single click waits out the double-click interval before showing the template menu, and it
  // makes no note.
  emit main_->TrayNotifyIcon1()->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(main_->PupTemplate()->isVisible());
  EXPECT_TRUE(RunUntil([this] { return main_->PupTemplate()->isVisible(); },
                       QApplication::doubleClickInterval() + 2000));
  main_->PupTemplate()->hide();
  EXPECT_EQ(Mn().TzNotes().RecordCount(), 0u);
}

TEST_F(FrmNotesMainTest, HideAllNotesHidesEveryShowingNote) {
  ASSERT_TRUE(Start());
  // Three new notes, each shown with its own window.
  Mn().NewNoteFromTemplate(1);
  Mn().NewNoteFromTemplate(2);
  Mn().NewNoteFromTemplate(1);
  ASSERT_EQ(main_->NoteWindows().Ids().size(), 3u);
  // The hides go through the event loop, so the test waits until the windows are gone.
  main_->Action("HideAllNotes1")->trigger();
  RunUntil([this] { return main_->NoteWindows().Ids().empty(); });
  EXPECT_TRUE(main_->NoteWindows().Ids().empty());
  EXPECT_EQ(Showing(), "NNN");
}

TEST_F(FrmNotesMainTest, AboutOpensTheAboutWindowModally) {
  ASSERT_TRUE(Start());
  bool seen = false;
  // The callback runs on the next modal window and closes the About window by its button, so the
  // trigger returns.
  WhenModal([&seen](QWidget* w) {
    auto* about = qobject_cast<TFrmAbout*>(w);
    seen = about != nullptr;
    if (about) about->Button1()->click();
  });
  main_->Action("About1")->trigger();
  EXPECT_TRUE(seen);
}

TEST_F(FrmNotesMainTest, ConfigureSavesAndTheCachedSettingsFollow) {
  ASSERT_TRUE(Start());
  // Settings are cached in Mn(), so OK has to update both the cache and the file.
  ASSERT_TRUE(Mn().Settings().EnableURL);
  WhenModal([](QWidget* w) {
    auto* config = qobject_cast<TFrmConfig*>(w);
    ASSERT_NE(config, nullptr);
    config->CkBxURL()->setChecked(false);
    config->CkBxBackup()->setChecked(true);
    config->CkBxLoadPinnix()->setChecked(false);
    config->BtnOk()->click();
  });
  main_->Action("ConfigurePinnix1")->trigger();
  EXPECT_FALSE(Mn().Settings().EnableURL);
  EXPECT_TRUE(Mn().Settings().BackupFiles);
  EXPECT_EQ(Cfg("Configuration", "EnableURL"), "0");

  // Cancelled, nothing changes.
  WhenModal([](QWidget* w) {
    auto* config = qobject_cast<TFrmConfig*>(w);
    ASSERT_NE(config, nullptr);
    config->CkBxURL()->setChecked(true);
    config->BtnCancel()->click();
  });
  main_->Action("ConfigurePinnix1")->trigger();
  EXPECT_FALSE(Mn().Settings().EnableURL);
}

TEST_F(FrmNotesMainTest, NotesAndRemindersOpensItsWindowOrIsDisabledWithoutOne) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(main_->Action("MaintainNotes1")->isEnabled());
  // reminders_ reaches 1, so the action opened the maintenance window once.
  main_->Action("MaintainNotes1")->trigger();
  EXPECT_EQ(reminders_, 1);
  // After a full teardown, a start with false leaves the action disabled.
  main_.reset();
  engine::CloseAll();
  ASSERT_TRUE(Start(false));
  EXPECT_FALSE(main_->Action("MaintainNotes1")->isEnabled());
}

TEST_F(FrmNotesMainTest, TheProgramsNotesAndRemindersWindowOpensModally) {
  // AddProgramWindows fills in the window openers, and the Notes and Reminders opener is called
  // directly. It must open TFrmMaintainNotes modally; rejecting the dialog lets the call return.
  TMainWindowOptions options;
  AddProgramWindows(options);
  ASSERT_TRUE(options.showNotesAndReminders);
  ASSERT_TRUE(Start(false));
  bool seen = false;
  WhenModal([&seen](QWidget* w) {
    auto* window = qobject_cast<TFrmMaintainNotes*>(w);
    seen = window != nullptr;
    if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
  });
  options.showNotesAndReminders(*main_);
  EXPECT_TRUE(seen);
}

TEST_F(FrmNotesMainTest, HelpOpensTheHelpWindow) {
  ASSERT_TRUE(Start());
  // The help window is found as a new visible top-level window. It may appear after the trigger
  // returns, so the test polls.
  const auto before = QApplication::topLevelWidgets();
  main_->Action("Help1")->trigger();
  QWidget* opened = nullptr;
  RunUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (!before.contains(w) && w->isVisible()) opened = w;
    return opened != nullptr;
  });
  ASSERT_NE(opened, nullptr);
  opened->close();
}

TEST_F(FrmNotesMainTest, ShutdownWritesEveryNoteBackAndEndsCleanly) {
  ASSERT_TRUE(Start());
  Mn().NewNoteFromTemplate(1);
  Mn().NewNoteFromTemplate(1);
  ASSERT_EQ(main_->NoteWindows().Ids().size(), 2u);
  // Exit ends with code 0, closes every note window and stops the check timer. It also writes
  // TerminatedOK and LastPacked as the checks below read them.
  main_->Action("Exit1")->trigger();
  EXPECT_EQ(terminated_, std::vector<int>{0});
  EXPECT_TRUE(main_->ShutDown());
  EXPECT_TRUE(main_->NoteWindows().Ids().empty());
  EXPECT_FALSE(main_->TimerCheck().isActive());
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "1");
  EXPECT_EQ(Cfg("Status", "LastPacked"), "1");
  // A second end (the quit that follows, a signal) runs nothing again.
  main_->Exit1Click();
  EXPECT_EQ(terminated_.size(), 1u);
  EXPECT_EQ(Cfg("Status", "LastPacked"), "1");
  // Both notes stay showing for the next start.
  ASSERT_NO_THROW(engine::CloseAll());
  core::NoteTable t = core::NoteTable::Notes;
  engine::TTzDbf notes;
  core::ConfigureNoteTable(notes, t, folder_, "Check");
  notes.Open();
  ASSERT_EQ(notes.RecordCount(), 2u);
  for (uint32_t r = 1; r <= 2; ++r) {
    notes.Go(r);
    EXPECT_EQ(engine::Trim(notes.GetCField("SHOWING")), "Y");
  }
}

TEST_F(FrmNotesMainTest, AStartWhoseTablesCannotOpenSaysSoAndEndsUnclean) {
  // A directory named notes.dbf means the notes table cannot be opened.
  std::filesystem::create_directories(folder_ + "notes.dbf");  // not a table
  // Every box the start shows is read and closed.
  std::vector<QString> shown;
  // A 5 ms timer accepts each modal message box and keeps its text, so the start's error boxes do
  // not block the test.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&shown] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown.push_back(box->text());
      box->accept();
    }
  });
  closer.start(5);
  EXPECT_FALSE(Start());
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [this](const QString& t) {
    return t.toStdString() == "Unable to open " + folder_ + "notes.dbf";
  })) << shown.front().toStdString();
  // The start ends with code 1, TerminatedOK stays 0 and no tray icon is shown.
  EXPECT_EQ(terminated_, std::vector<int>{1});
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "0");
  EXPECT_FALSE(main_->TrayNotifyIcon1()->isVisible());
}

// ---------------------------------------------------------------- the window port

TEST_F(FrmNotesMainTest, ThePortWaitsWhileEventsRunAndShowsProgress) {
  ASSERT_TRUE(Start());
  TQtWindowPort& port = main_->Port();
  bool ran = false;
  // ProcessEventsFor keeps events running for at least about the given time, so the 20 ms timer
  // fires inside the 120 ms wait.
  QTimer::singleShot(20, [&ran] { ran = true; });
  QElapsedTimer t;
  t.start();
  port.ProcessEventsFor(120);
  EXPECT_GE(t.elapsed(), 110);
  EXPECT_TRUE(ran);

  // A progress window of 6 steps; each StepProgress moves the bar on by one.
  port.ShowProgress("Back Up", "Backing up notes file", 6);
  ASSERT_NE(port.Progress(), nullptr);
  EXPECT_TRUE(port.Progress()->isVisible());
  port.StepProgress();
  port.StepProgress();
  EXPECT_EQ(port.Progress()->ProgressBar1()->value(), 2);
  port.HideProgress();
  EXPECT_FALSE(port.Progress()->isVisible());
  EXPECT_GT(port.ScreenWidth(), 0);
  EXPECT_GT(port.ScreenHeight(), 0);
}

TEST_F(FrmNotesMainTest, CancelModalDialogsClosesTheOpenDialogs) {
  ASSERT_TRUE(Start());
  int result = -1;
  // As soon as the dialog below enters exec, the callback cancels every open modal dialog, so exec
  // returns Rejected.
  WhenModal([this](QWidget*) { main_->Port().CancelModalDialogs(); });
  // The dialog runs from the event loop, so the test itself keeps going and polls for the result.
  QTimer::singleShot(0, [this, &result] {
    QDialog outer;
    result = outer.exec();
  });
  RunUntil([&result] { return result != -1; });
  EXPECT_EQ(result, QDialog::Rejected);
}

}  // namespace
}  // namespace pinnix::ui
