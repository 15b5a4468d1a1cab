// note_demo: Pinnix's note windows over a program folder, without the tray. The real core opens
// the tables (creating them when missing) and shows the showing notes; commands on stdin, one a
// line, drive it so that end-to-end tests on a real X server can make notes, open their
// properties and end the run the way the program does:
//   new N        a note from template N
//   edit REC     the properties dialog of record REC's window (WM_EDITNOTE)
//   cancel       closes every properties dialog as Cancel does
//   geometry REC the window's geometry as Qt sees it
//   quit         the shutdown sequence (every note written back), then the program ends
// It answers on stdout, one line each: "shown REC ID XID", "props XID", "geometry REC X Y W H",
// "closed", and reports what the notes ask of the program ("sound FILE", "help N", ...).
#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "core/NoteMn.h"
#include "ui/note/FrmNote.h"
#include "ui/note/NoteWindowHost.h"
#include "ui/note/NoteWindows.h"

namespace {

using namespace pinnix;

void Say(const std::string& line) {
  std::cout << line << std::endl;
}

class DemoHost : public ui::TNoteWindowHost {
 public:
  core::TNoteMn* core = nullptr;
  core::TNoteMn& Core() override { return *core; }
  void ShowNotesAndReminders() override { Say("notes-and-reminders"); }
  void ShowHelp(int context) override { Say("help " + std::to_string(context)); }
  void ShowAbout() override { Say("about"); }
  void ShowConfiguration() override { Say("configuration"); }
  void PlaySoundAndWait(const QString& file) override { Say("sound " + file.toStdString()); }
};

class DemoPort : public core::TWindowPort {
 public:
  explicit DemoPort(ui::TNoteWindows& windows) : windows_(windows) {}
  core::WindowId CreateNoteWindow(const core::TNoteWindowData& data) override {
    return windows_.CreateNoteWindow(data);
  }
  void ShowNoteWindow(core::WindowId id, const core::TPlaceholderValues* values) override {
    windows_.ShowNoteWindow(id, values);
    if (ui::TFrmNote* w = windows_.Find(id)) {
      Say("shown " + std::to_string(w->Tag()) + " " + std::to_string(id) + " " +
          std::to_string(w->winId()));
    }
  }
  core::TSendResult SendNoteCommand(core::WindowId id, core::TNoteCommand command) override {
    return windows_.SendNoteCommand(id, command);
  }
  void CancelModalDialogs() override { windows_.CancelModalDialogs(); }
  void OpenAlarmWindow(const core::TAlarmWindowData& data) override {
    Say("alarm " + std::to_string(data.recNo));
  }
  void ProcessEvents() override { QCoreApplication::processEvents(); }
  void ProcessEventsFor(int ms) override {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  void ShowMessage(const std::string& text) override { Say("message " + text); }
  void PlaySound(const std::string& file) override { Say("sound " + file); }
  void ShowProgress(const std::string&, const std::string&, int) override {}
  void StepProgress() override {}
  void HideProgress() override {}
  int ScreenWidth() override { return QGuiApplication::primaryScreen()->geometry().width(); }
  int ScreenHeight() override { return QGuiApplication::primaryScreen()->geometry().height(); }

 private:
  ui::TNoteWindows& windows_;
};

// Says "pressed" after each mouse press has been handled.
class PressReporter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
      QTimer::singleShot(0, [] { Say("pressed"); });
    }
    return false;
  }
};

ui::TFrmNote* WindowOfRecord(ui::TNoteWindows& windows, uint32_t recNo) {
  for (core::WindowId id : windows.Ids()) {
    ui::TFrmNote* w = windows.Find(id);
    if (w && w->Tag() == recNo) return w;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Notes are tool windows, which do not keep an application running: without this the
  // program would end as soon as the last dialog closes.
  QApplication::setQuitOnLastWindowClosed(false);
  if (argc != 2) {
    std::cerr << "usage: note_demo PROGRAM_FOLDER\n";
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';

  PressReporter pressReporter;
  app.installEventFilter(&pressReporter);

  DemoHost host;
  ui::TNoteWindows windows(host);
  DemoPort port(windows);
  core::TNoteMn core(port, folder);
  host.core = &core;
  core.FormCreate();
  if (!core.TimerInitializeTimer()) return 1;
  Say("ready");

  bool quitting = false;
  auto quit = [&] {
    if (quitting) return;
    quitting = true;
    core.FormClose();
    Say("closed");
    QCoreApplication::quit();
  };

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[512];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      input.setEnabled(false);
      quit();
      return;
    }
    pending.append(buf, size_t(n));
    for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
      std::istringstream line(pending.substr(0, eol));
      pending.erase(0, eol + 1);
      std::string command;
      long value = 0;
      line >> command >> value;
      if (command == "new") {
        core.NewNoteFromTemplate(int(value));
      } else if (command == "edit") {
        if (ui::TFrmNote* w = WindowOfRecord(windows, uint32_t(value))) {
          // Report the dialog once it shows; the command itself runs it modally.
          QTimer::singleShot(300, [] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
              Say("props " + std::to_string(dialog->winId()));
            }
          });
          windows.SendNoteCommand(w->Id(), core::TNoteCommand::WM_EDITNOTE);
        }
      } else if (command == "cancel") {
        windows.CancelModalDialogs();
      } else if (command == "geometry") {
        if (ui::TFrmNote* w = WindowOfRecord(windows, uint32_t(value))) {
          const QRect g = w->geometry();
          Say("geometry " + std::to_string(value) + " " + std::to_string(g.x()) + " " +
              std::to_string(g.y()) + " " + std::to_string(g.width()) + " " +
              std::to_string(g.height()));
        } else {
          Say("geometry " + std::to_string(value) + " none");
        }
      } else if (command == "quit") {
        quit();
        return;
      }
    }
  });
  return app.exec();
}
