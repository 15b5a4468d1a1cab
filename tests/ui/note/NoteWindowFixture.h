// A fixture for the note windows: real table files in a scratch program folder (the core
// fixture's seeding and reading helpers), a real core, the real registry of note windows behind
// a window port, and a host that records what the windows ask of the program.
#pragma once

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "platform/qt/Mail.h"
#include "tests/core/NoteMnFixture.h"
#include "ui/editor/NoteRichEdit.h"
#include "ui/note/FrmNote.h"
#include "ui/note/FrmNoteProps.h"
#include "ui/note/NoteWindowHost.h"
#include "ui/note/NoteWindows.h"

namespace pinnix::ui::testing {

using core::testing::FieldList;
using core::testing::Record;

// The program around the note windows: it records each request.
class RecordingHost : public TNoteWindowHost {
 public:
  core::TNoteMn* core = nullptr;
  int notesAndReminders = 0;
  std::vector<int> help;
  int about = 0;
  int configuration = 0;
  std::vector<QString> sounds;
  std::function<void()> duringNotesAndReminders;

  core::TNoteMn& Core() override { return *core; }
  void ShowNotesAndReminders() override {
    ++notesAndReminders;
    if (duringNotesAndReminders) duringNotesAndReminders();
  }
  void ShowHelp(int context) override { help.push_back(context); }
  void ShowAbout() override { ++about; }
  void ShowConfiguration() override { ++configuration; }
  void PlaySoundAndWait(const QString& file) override { sounds.push_back(file); }
};

// Lets events run for about ms milliseconds.
inline void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The window port of the program, as far as note windows go.
class NoteWindowPort : public core::TWindowPort {
 public:
  explicit NoteWindowPort(TNoteWindows& windows) : windows_(windows) {}
  core::WindowId CreateNoteWindow(const core::TNoteWindowData& data) override {
    return windows_.CreateNoteWindow(data);
  }
  void ShowNoteWindow(core::WindowId id, const core::TPlaceholderValues* values) override {
    windows_.ShowNoteWindow(id, values);
  }
  core::TSendResult SendNoteCommand(core::WindowId id, core::TNoteCommand command) override {
    return windows_.SendNoteCommand(id, command);
  }
  void CancelModalDialogs() override { windows_.CancelModalDialogs(); }
  void OpenAlarmWindow(const core::TAlarmWindowData&) override {}
  void ProcessEvents() override { QCoreApplication::processEvents(); }
  void ProcessEventsFor(int ms) override { Wait(ms); }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void PlaySound(const std::string&) override {}
  void ShowProgress(const std::string&, const std::string&, int) override {}
  void StepProgress() override {}
  void HideProgress() override {}
  int ScreenWidth() override { return QGuiApplication::primaryScreen()->geometry().width(); }
  int ScreenHeight() override { return QGuiApplication::primaryScreen()->geometry().height(); }

  std::vector<std::string> messages;

 private:
  TNoteWindows& windows_;
};

class NoteWindowTest : public core::testing::NoteMnTest {
 public:
  void SetUp() override {
    NoteMnTest::SetUp();
    TFrmNote::SetAnimationStepMs(0);
    TFrmNote::SetPropsRunner(nullptr);
  }
  void TearDown() override {
    TFrmNote::SetPropsRunner(nullptr);
    windows_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core_.reset();
    NoteMnTest::TearDown();
  }

  // Starts the program over the folder: the showing notes open.
  void StartProgram() {
    windows_ = std::make_unique<TNoteWindows>(host_);
    qtPort_ = std::make_unique<NoteWindowPort>(*windows_);
    core_ = std::make_unique<core::TNoteMn>(*qtPort_, folder_, clock_);
    host_.core = core_.get();
    core_->FormCreate();
    ASSERT_TRUE(core_->TimerInitializeTimer());
  }

  // A showing note with these fields (over a designed 137 x 128 window at 200, 100).
  uint32_t SeedShowing(const FieldList& extra = {}) {
    FieldList fields = {{"SHOWING", "Y"},     {"LEFT", "200"},
                        {"TOP", "100"},       {"WIDTH", "137"},
                        {"HEIGHT", "128"},    {"COLOR", "10092543"},
                        {"DESC", "Shopping"}, {"CAPFONTNAM", "Sans Serif"},
                        {"CAPFONTSIZ", "8"},  {"MEMO", "{\\rtf1 milk}"}};
    for (const auto& f : extra) {
      bool replaced = false;
      for (auto& g : fields) {
        if (g.first == f.first) {
          g.second = f.second;
          replaced = true;
        }
      }
      if (!replaced) fields.push_back(f);
    }
    return Seed(fields);
  }

  // The window open for a record, or null.
  TFrmNote* WindowOf(uint32_t recNo) {
    for (core::WindowId id : windows_->Ids()) {
      TFrmNote* w = windows_->Find(id);
      if (w && w->Tag() == recNo) return w;
    }
    return nullptr;
  }
  core::WindowId HandleOf(uint32_t recNo) {
    return std::stoi(Read(core::NoteTable::Notes, recNo)["HANDLE"]);
  }
  // The body's plain text as the record holds it.
  QString StoredText(uint32_t recNo, core::NoteTable table = core::NoteTable::Notes) {
    qt::NoteRichEdit edit;
    edit.LoadRichText(QByteArray::fromStdString(Read(table, recNo)["MEMO"]));
    return edit.toPlainText();
  }
  static void Type(TFrmNote* w, const QString& text) {
    QTextCursor c = w->RichEdit1()->textCursor();
    c.movePosition(QTextCursor::End);
    w->RichEdit1()->setTextCursor(c);
    w->RichEdit1()->insertPlainText(text);
  }
  // Lets deferred deletions and posted events run.
  static void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  // Waits (events running) until cond holds or about a second has passed.
  template <typename Cond>
  static bool WaitFor(Cond cond) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < 1000) Wait(5);
    return cond();
  }

  RecordingHost host_;
  std::unique_ptr<TNoteWindows> windows_;
  std::unique_ptr<NoteWindowPort> qtPort_;
  std::unique_ptr<core::TNoteMn> core_;
};

}  // namespace pinnix::ui::testing
