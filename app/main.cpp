// Pinnix: the program entry. The single-instance check comes first, before a setting is read or
// a table opened; then the hidden main window starts the program and the event loop runs until
// the shutdown ends it.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>

#include <cstdlib>

#include "core/ProgramDir.h"
#include "platform/qt/SingleInstance.h"
#include "ui/shell/FrmNotesMain.h"
#include "ui/shell/ProgramWindows.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// Notes must be placed where they were, and Wayland lets no program place its own windows: in a
// Wayland session with XWayland at hand, run through XWayland unless the user chose a platform.
void PreferXWayland() {
  if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return;
  const bool wayland =
      qgetenv("XDG_SESSION_TYPE") == "wayland" || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
  if (wayland && qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
}

}  // namespace

int main(int argc, char** argv) {
  PreferXWayland();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Pinnix");
  QApplication::setApplicationDisplayName("Pinnix");
  QApplication::setDesktopFileName("pinnix");
  // Closing a note or a dialog never ends the program; only the shutdown does.
  QApplication::setQuitOnLastWindowClosed(false);

  pinnix::platform::qt::TSingleInstance instance;
  if (!instance.Acquire()) {
    if (instance.ErrorText().isEmpty()) return 0;  // the running one has been told
    QMessageBox::critical(nullptr, "Pinnix",
                          "Pinnix cannot make sure it runs only once:\n" + instance.ErrorText());
    return 1;
  }

  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QString(":/pinnix/icons/pinnix-%1.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(icon);

  const std::string programDir = pinnix::core::ProgramDir();
  if (programDir.empty()) {
    QMessageBox::critical(nullptr, "Pinnix", "Pinnix cannot find or make a folder for its notes.");
    return 1;
  }

  pinnix::ui::TMainWindowOptions options;
  options.programDir = programDir;
  options.programPath = QCoreApplication::applicationFilePath().toStdString();
  options.terminate = [](int code) { QCoreApplication::exit(code); };
  pinnix::ui::AddProgramWindows(options);
  pinnix::ui::TFrmNotesMain mainWindow(std::move(options));
  QObject::connect(&instance, &pinnix::platform::qt::TSingleInstance::activateRequested,
                   &mainWindow, &pinnix::ui::TFrmNotesMain::ActivateFromSecondStart);

  // A termination signal (the session ending, kill, Ctrl+C) runs the shutdown like the menu.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &mainWindow, [&mainWindow] {
      char byte;
      [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
      mainWindow.Exit1Click();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  }

  mainWindow.FormCreate();
  return app.exec();
}
