// alarm_demo: Pinnix's alarm windows over a program folder (its Config.cfg gives their
// settings), without the tray. Commands on stdin, one a line, drive it so that end-to-end tests
// on a real X server can open alarms and bring snoozed ones back without waiting minutes:
//   alarm N      an alarm window for record N (caption "Alarm N")
//   wake N       the snooze of record N's alarm ends now
//   replay N     the repeat of record N's alarm falls due now
//   quit         the program ends (any alarm still open goes with it)
// It answers on stdout, one line each: "alarm N XID" once the window shows, "sound N FILE" for
// each sound an alarm starts, "hidden N" and "shown N" as it is snoozed and comes back,
// "closed N" when it is closed, "state N snooze|replay|idle" after wake and replay.
#include <QApplication>
#include <QPointer>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "platform/qt/WavePlayer.h"
#include "ui/alarm/FrmAlarm.h"

namespace {

using namespace pinnix;

void Say(const std::string& line) {
  std::cout << line << std::endl;
}

// Reports each sound an alarm starts, then plays it for real (silently without a device).
class ReportingSink : public platform::qt::SoundSink {
 public:
  explicit ReportingSink(long rec) : rec_(rec) {}
  bool Play(const QString& file) override {
    Say("sound " + std::to_string(rec_) + " " + file.toStdString());
    return player_.Play(file);
  }
  void Stop() override { player_.Stop(); }

 private:
  long rec_;
  platform::qt::WavePlayer player_;
};

// Says when an alarm window is hidden or shown again.
class VisibilityReporter : public QObject {
 public:
  explicit VisibilityReporter(long rec) : rec_(rec) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide) Say("hidden " + std::to_string(rec_));
    if (event->type() == QEvent::Show) Say("shown " + std::to_string(rec_));
    return false;
  }

 private:
  long rec_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  if (argc != 2) {
    std::cerr << "usage: alarm_demo PROGRAM_FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  QWidget owner;  // stands for the hidden main window that owns every alarm
  std::map<long, QPointer<ui::TFrmAlarm>> alarms;
  std::map<long, std::unique_ptr<ReportingSink>> sinks;
  Say("ready");

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[512];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    pending.append(buf, size_t(n));
    for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
      std::istringstream line(pending.substr(0, eol));
      pending.erase(0, eol + 1);
      std::string command;
      long rec = 0;
      line >> command >> rec;
      ui::TFrmAlarm* alarm = alarms.count(rec) ? alarms[rec].data() : nullptr;
      if (command == "alarm") {
        core::TAlarmWindowData data;
        data.recNo = uint32_t(rec);
        data.caption = "Alarm " + std::to_string(rec);
        data.color = 0x99FFFF;
        data.text =
            "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Call the dentist about "
            "{\\b Tuesday}.\\par}";
        sinks[rec] = std::make_unique<ReportingSink>(rec);
        ui::TFrmAlarm* w = ui::TFrmAlarm::Open(data, folder, &owner, sinks[rec].get());
        w->installEventFilter(new VisibilityReporter(rec));
        QObject::connect(w, &QObject::destroyed, [rec] { Say("closed " + std::to_string(rec)); });
        alarms[rec] = w;
        Say("alarm " + std::to_string(rec) + " " + std::to_string(w->winId()));
      } else if ((command == "wake" || command == "replay") && alarm) {
        if (command == "wake") {
          alarm->TimerSnoozeTimer();
        } else {
          alarm->TimerReplayTimer();
        }
        Say("state " + std::to_string(rec) + " " +
            (alarm->SnoozeRunning()   ? "snooze"
             : alarm->ReplayRunning() ? "replay"
                                      : "idle"));
      } else if (command == "quit") {
        QCoreApplication::quit();
      }
    }
  });
  const int rc = app.exec();
  return rc;
}
