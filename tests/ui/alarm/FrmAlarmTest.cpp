/*
 * Tests the alarm window built from a note's alarm data: how it reads the Reminder settings of
 * Config.cfg in a scratch program folder, shows the note, plays and repeats its sound, snoozes,
 * closes and places itself on screen. Each test writes the settings file before constructing
 * TFrmAlarm, because the window reads the settings only when it is made. A CountingSink takes the
 * place of the sound output so that plays and stops can be counted. The timer slots are called
 * directly rather than waited for.
 */
#include "ui/alarm/FrmAlarm.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/qt/HelpViewer.h"
#include "platform/qt/WavePlayer.h"
#include "tests/support/ScratchFolder.h"
#include "ui/editor/NoteRichEdit.h"

namespace pinnix::ui {
namespace {

using test_support::ScratchFolder;

// Counts what a window played and how often it silenced its sound.
class CountingSink : public platform::qt::SoundSink {
 public:
  // Records the file and reports success without playing anything.
  bool Play(const QString& file) override {
    played.push_back(file);
    return true;
  }
  void Stop() override { ++stops; }
  std::vector<QString> played;
  int stops = 0;
};

// The colour is stored as 0x00BBGGRR, so 0x99FFFF is red FF, green FF, blue 99. The RTF text's
// plain form is "Ask about Tuesday".
core::TAlarmWindowData Alarm(std::string caption = "Call the dentist") {
  core::TAlarmWindowData data;
  data.recNo = 3;
  data.caption = std::move(caption);
  data.color = 0x99FFFF;
  data.text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Ask about {\\b Tuesday}\\par}";
  return data;
}

class FrmAlarmTest : public ::testing::Test {
 protected:
  // The Reminder section of the settings file, as lines "Key=value".
  void WriteReminder(const std::vector<std::string>& lines) {
    // Written in binary mode with CRLF line ends; the Configuration section always turns
    // EnableSounds on, so only the Reminder keys differ between tests.
    std::ofstream out(dir_.PathOf("Config.cfg"), std::ios::binary | std::ios::trunc);
    out << "[Configuration]\r\nEnableSounds=1\r\n[Reminder]\r\n";
    for (const std::string& line : lines) out << line << "\r\n";
  }
  std::filesystem::path ProgramDir() const { return dir_.Path(); }
  QString SoundFile() const { return QString::fromStdString(dir_.PathOf("Chime.wav")); }

  ScratchFolder dir_{"alarm"};
  CountingSink sink_;
};

TEST_F(FrmAlarmTest, ReadsTheReminderSettingsWhenItIsMade) {
  WriteReminder({"PlaySound=1", "SoundFile=" + SoundFile().toStdString(), "RepeatInterval=3",
                 "SnoozeInterval=7", "ReminderPosition=2"});
  TFrmAlarm alarm(Alarm(), ProgramDir(), &sink_);
  EXPECT_TRUE(alarm.Settings().PlaySound);
  EXPECT_EQ(alarm.Settings().SoundFile, SoundFile().toStdString());
  // The intervals are stored in minutes and returned in milliseconds, so 3 becomes 180000.
  EXPECT_EQ(alarm.ReplayIntervalMs(), 3 * 60000);
  EXPECT_EQ(alarm.SnoozeIntervalMs(), 7 * 60000);
  EXPECT_EQ(alarm.Settings().ReminderPosition, 2);
  EXPECT_FALSE(alarm.ReplayRunning());
  EXPECT_FALSE(alarm.SnoozeRunning());

  // a window keeps the settings of its creation; the next one takes the new ones
  WriteReminder({"RepeatInterval=1"});
  // The window was made before the rewrite, so it still holds 3 minutes.
  EXPECT_EQ(alarm.ReplayIntervalMs(), 3 * 60000);
  TFrmAlarm next(Alarm(), ProgramDir(), &sink_);
  EXPECT_EQ(next.ReplayIntervalMs(), 60000);
}

TEST_F(FrmAlarmTest, WithoutASettingsFileItTakesTheDefaults) {
  TFrmAlarm alarm(Alarm(), ProgramDir(), &sink_);
  EXPECT_TRUE(alarm.Settings().PlaySound);
  // Without a file, the sound is Reminder.wav in the program folder, and the intervals are 10 and
  // 5 minutes.
  EXPECT_EQ(alarm.Settings().SoundFile, (ProgramDir() / "Reminder.wav").string());
  EXPECT_EQ(alarm.ReplayIntervalMs(), 10 * 60000);
  EXPECT_EQ(alarm.SnoozeIntervalMs(), 5 * 60000);
  // no corner: the designed place
  EXPECT_EQ(alarm.Settings().ReminderPosition, 4);
  // Position code 4 is not a corner, so the window stays at its designed position.
  EXPECT_EQ(alarm.pos(), TFrmAlarm::kDesignedPosition);
}

TEST_F(FrmAlarmTest, ShowsTheNotesCaptionAndTextInItsColour) {
  // Byte 0xE9 is é in Windows-1252, which the caption is converted from.
  core::TAlarmWindowData data = Alarm("Caf\xe9 at noon");  // the caption is ANSI text
  // 0x3366CC splits into blue 33, green 66 and red CC, giving QColor(0xCC, 0x66, 0x33).
  data.color = 0x3366CC;                                   // 0x00BBGGRR
  TFrmAlarm alarm(data, ProgramDir(), &sink_);
  EXPECT_EQ(alarm.windowTitle(), "Note Alarm");
  EXPECT_EQ(alarm.CaptionText(), QString::fromUtf8("Caf\u00e9 at noon"));
  EXPECT_EQ(alarm.RichEdit()->toPlainText(), "Ask about Tuesday");
  EXPECT_EQ(alarm.RichEdit()->BackgroundColor(), QColor(0xCC, 0x66, 0x33));
  EXPECT_TRUE(alarm.RichEdit()->isReadOnly());
  EXPECT_TRUE(alarm.RichEdit()->AutoUrlDetect());
  EXPECT_EQ(alarm.SnoozeButton()->text(), "Snooze");
  EXPECT_EQ(alarm.OkButton()->text(), "Ok");
}

TEST_F(FrmAlarmTest, ShowingPlaysTheSoundAndTheReplayRepeatsIt) {
  WriteReminder({"SoundFile=" + SoundFile().toStdString(), "RepeatInterval=2"});
  TFrmAlarm alarm(Alarm(), ProgramDir(), &sink_);
  EXPECT_TRUE(sink_.played.empty());
  // The sound starts on show, not on construction.
  alarm.show();
  ASSERT_EQ(sink_.played.size(), 1u);
  EXPECT_EQ(sink_.played[0], SoundFile());
  EXPECT_TRUE(alarm.ReplayRunning());
  // Each replay tick plays once more: 1 on show plus 2 ticks gives 3.
  alarm.TimerReplayTimer();
  alarm.TimerReplayTimer();
  EXPECT_EQ(sink_.played.size(), 3u);
  EXPECT_TRUE(alarm.isVisible());
}

TEST_F(FrmAlarmTest, SnoozeHidesAndSilencesThenComesBackWithItsSound) {
  WriteReminder({"RepeatInterval=2", "SnoozeInterval=9"});
  TFrmAlarm alarm(Alarm(), ProgramDir(), &sink_);
  alarm.show();
  ASSERT_EQ(sink_.played.size(), 1u);

  // A snooze hides the window, stops the replay timer, starts the snooze timer and stops any
  // sound.
  alarm.SnoozeButton()->click();
  EXPECT_FALSE(alarm.isVisible());
  EXPECT_FALSE(alarm.ReplayRunning());
  EXPECT_TRUE(alarm.SnoozeRunning());
  EXPECT_EQ(alarm.SnoozeIntervalMs(), 9 * 60000);
  EXPECT_GE(sink_.stops, 1);  // a sound still playing ends with the snooze

  // The end of the snooze shows the window again, plays once more (2 in all) and restarts the
  // replay.
  alarm.TimerSnoozeTimer();
  EXPECT_TRUE(alarm.isVisible());
  EXPECT_FALSE(alarm.SnoozeRunning());
  EXPECT_TRUE(alarm.ReplayRunning());
  EXPECT_EQ(sink_.played.size(), 2u);
}

TEST_F(FrmAlarmTest, RepeatIntervalZeroPlaysOnceAndAgainOnlyAfterASnooze) {
  // An interval of 0 never starts the replay timer.
  WriteReminder({"RepeatInterval=0"});
  TFrmAlarm alarm(Alarm(), ProgramDir(), &sink_);
  alarm.show();
  EXPECT_EQ(sink_.played.size(), 1u);
  EXPECT_FALSE(alarm.ReplayRunning());
  alarm.BtnSnoozeClick();
  alarm.TimerSnoozeTimer();
  EXPECT_TRUE(alarm.isVisible());
  EXPECT_EQ(sink_.played.size(), 2u);
  EXPECT_FALSE(alarm.ReplayRunning());
}

TEST_F(FrmAlarmTest, WithPlaySoundOffNothingPlaysButSnoozeStillWorks) {
  WriteReminder({"PlaySound=0", "RepeatInterval=1"});
  TFrmAlarm alarm(Alarm(), ProgramDir(), &sink_);
  alarm.show();
  EXPECT_FALSE(alarm.ReplayRunning());
  alarm.BtnSnoozeClick();
  EXPECT_FALSE(alarm.isVisible());
  EXPECT_TRUE(alarm.SnoozeRunning());
  alarm.TimerSnoozeTimer();
  EXPECT_TRUE(alarm.isVisible());
  EXPECT_FALSE(alarm.ReplayRunning());
  EXPECT_TRUE(sink_.played.empty());
}

TEST_F(FrmAlarmTest, OkClosesAndDestroysTheWindowAndItsSound) {
  // Open makes and shows the window; the QPointer becomes null once the window is destroyed.
  QPointer<TFrmAlarm> alarm = TFrmAlarm::Open(Alarm(), ProgramDir(), nullptr, &sink_);
  ASSERT_TRUE(alarm);
  EXPECT_TRUE(alarm->isVisible());
  EXPECT_TRUE(alarm->ReplayRunning());
  const int stopsBefore = sink_.stops;
  alarm->OkButton()->click();
  EXPECT_GT(sink_.stops, stopsBefore);
  // OK deletes the window through a deferred delete, so those events are delivered before
  // checking.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alarm.isNull());
}

TEST_F(FrmAlarmTest, TheOwnersEndDestroysAnAlarmStillOpen) {
  // The owner is deliberately not freed by the test body until below; the alarm is its own
  // top-level window yet owned by it in Qt terms.
  auto* owner = new QWidget;
  QPointer<TFrmAlarm> alarm = TFrmAlarm::Open(Alarm(), ProgramDir(), owner, &sink_);
  ASSERT_TRUE(alarm);
  EXPECT_TRUE(alarm->isWindow());
  // Deleting the owner deletes the alarm with it, which clears the QPointer.
  delete owner;
  EXPECT_TRUE(alarm.isNull());
}

TEST_F(FrmAlarmTest, TwoAlarmsKeepTheirOwnTimersSoundsAndButtons) {
  WriteReminder({"RepeatInterval=4"});
  CountingSink otherSink;
  TFrmAlarm first(Alarm("First"), ProgramDir(), &sink_);
  TFrmAlarm second(Alarm("Second"), ProgramDir(), &otherSink);
  first.show();
  second.show();
  first.resize(300, 260);
  second.resize(420, 300);

  first.BtnSnoozeClick();
  EXPECT_FALSE(first.isVisible());
  EXPECT_TRUE(second.isVisible());
  EXPECT_TRUE(second.ReplayRunning());
  EXPECT_FALSE(second.SnoozeRunning());
  EXPECT_EQ(otherSink.stops, 0);

  second.TimerReplayTimer();
  EXPECT_EQ(sink_.played.size(), 1u);
  EXPECT_EQ(otherSink.played.size(), 2u);

  // Snooze sits at width/2 - 82, so at 68 for width 300 and at 128 for width 420.
  EXPECT_EQ(first.SnoozeButton()->x(), 300 / 2 - 82);
  EXPECT_EQ(second.SnoozeButton()->x(), 420 / 2 - 82);
  second.OkButton()->click();
  EXPECT_FALSE(second.isVisible());
  EXPECT_TRUE(first.SnoozeRunning());
}

TEST_F(FrmAlarmTest, ButtonsStayCentredAtTheBottomWhenResized) {
  TFrmAlarm alarm(Alarm(), ProgramDir(), &sink_);
  alarm.show();
  for (const QSize& size : {QSize(253, 203), QSize(500, 400), QSize(240, 220)}) {
    alarm.resize(size);
    const QRect snooze = alarm.SnoozeButton()->geometry();
    const QRect ok = alarm.OkButton()->geometry();
    // For width 253: 126 - 82 = 44; OK starts 80 px further, at 124. For height 203 the snooze's
    // bottom row is 202 - 8 = 194.
    EXPECT_EQ(snooze.left(), size.width() / 2 - 82) << size.width();
    EXPECT_EQ(ok.left(), snooze.left() + 80);
    EXPECT_EQ(snooze.size(), QSize(77, 25));
    EXPECT_EQ(ok.top(), snooze.top());
    EXPECT_EQ(snooze.bottom(), size.height() - 1 - 8);
    // the text fills the space above them
    EXPECT_LT(alarm.RichEdit()->geometry().bottom(), snooze.top());
    EXPECT_GT(alarm.RichEdit()->height(), 40);
  }
}

TEST(FrmAlarmCornerTest, EachCodePlacesTheWindowInItsCornerOfTheWholeScreen) {
  // An origin away from (0,0) checks that corners are computed from the screen's own offset.
  const QRect screen(1920, 40, 1280, 1024);  // a second monitor, task bar included
  const QSize window(261, 230);
  struct Case {
    int code;
    std::optional<QPoint> expected;
  } cases[] = {
      {0, QPoint(1920, 40)},
      {1, QPoint(1920 + 1280 - 261, 40)},
      {2, QPoint(1920, 40 + 1024 - 230)},
      {3, QPoint(1920 + 1280 - 261, 40 + 1024 - 230)},
      {4, std::nullopt},
      {-1, std::nullopt},
      {17, std::nullopt},
  };
  // Codes 0 to 3 are top left, top right, bottom left and bottom right; code 3 gives
  // (1920+1280-261, 40+1024-230) = (2939, 834). Any other code gives no position.
  for (const Case& c : cases) {
    EXPECT_EQ(TFrmAlarm::CornerPosition(c.code, screen, window), c.expected) << c.code;
  }
}

TEST_F(FrmAlarmTest, APositionCodePlacesTheWindowOnThePrimaryScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  for (int code : {0, 1, 2, 3}) {
    WriteReminder({"ReminderPosition=" + std::to_string(code)});
    TFrmAlarm alarm(Alarm(), ProgramDir(), &sink_);
    alarm.show();
    const QRect frame = alarm.frameGeometry();
    // The frame, decoration included, is what lands in the corner.
    EXPECT_EQ(frame.topLeft(), TFrmAlarm::CornerPosition(code, screen, frame.size())) << code;
    EXPECT_TRUE(screen.contains(frame)) << code;
  }
}

TEST_F(FrmAlarmTest, AMissingSoundFileIsSilentAndTheWindowStillShows) {
  WriteReminder({"SoundFile=" + dir_.PathOf("nowhere.wav")});
  // Without a sink the window uses a real wave player; a missing file must not stop showing or
  // replaying.
  TFrmAlarm alarm(Alarm(), ProgramDir());  // its own wave player
  alarm.show();
  EXPECT_TRUE(alarm.isVisible());
  EXPECT_TRUE(alarm.ReplayRunning());
  alarm.TimerReplayTimer();
  alarm.BtnOkClick();
  EXPECT_FALSE(alarm.isVisible());
}

TEST_F(FrmAlarmTest, F1OpensTheHelpAtTheAlarmsPage) {
  for (const char* page : {"index.html", "alarm.html"}) {
    // The help folder must exist in the program folder for F1 to find its pages.
    std::filesystem::create_directories(ProgramDir() / "help");
    std::ofstream(ProgramDir() / "help" / page) << "<title>" << page << "</title>";
  }
  TFrmAlarm alarm(Alarm(), ProgramDir(), &sink_);
  alarm.show();
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QCoreApplication::sendEvent(&alarm, &f1);
  // The viewer is looked up by the same program folder the window was given.
  platform::qt::HelpViewer& help =
      platform::qt::HelpViewer::ForProgramDir(QString::fromStdString(ProgramDir().string()));
  EXPECT_TRUE(help.isVisible());
  EXPECT_EQ(help.CurrentPage().fileName(), "alarm.html");
  // Closed so it does not stay visible into later tests.
  help.close();
}

}  // namespace
}  // namespace pinnix::ui
