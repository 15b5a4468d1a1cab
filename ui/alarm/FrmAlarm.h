// TFrmAlarm: the window a due reminder opens. It shows the note's caption and text in the note's
// colour, plays the reminder sound and repeats it every RepeatInterval minutes, and offers Snooze
// (hide for SnoozeInterval minutes, then come back) and Ok (close). Each window reads the Reminder
// settings when it is made and keeps them, with its own two timers, so several alarms live side by
// side without touching one another. It never touches the tables: the reminder check has already
// recorded the firing.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>

#include "core/Settings.h"
#include "core/WindowPort.h"

class QLabel;
class QPushButton;
class QTimer;

namespace pinnix::qt {
class NoteRichEdit;
}

namespace pinnix::platform::qt {
class SoundSink;
}

namespace pinnix::ui {

class TFrmAlarm : public QWidget {
  Q_OBJECT

 public:
  // The designed client size and place (used when ReminderPosition names no corner).
  static constexpr QSize kDesignedClientSize{253, 203};
  static constexpr QPoint kDesignedPosition{207, 195};

  // Reads the Reminder section of programDir's settings file, fills the window from data and
  // places it; it is not shown yet. Sounds go to sound (not owned; it must outlive the window);
  // without one the window plays through a wave player of its own.
  TFrmAlarm(const core::TAlarmWindowData& data, const std::filesystem::path& programDir,
            platform::qt::SoundSink* sound = nullptr, QWidget* owner = nullptr);
  ~TFrmAlarm() override;

  // Makes an alarm window and shows it without making it modal. It deletes itself when closed;
  // the owner's destruction destroys any alarm still open.
  static TFrmAlarm* Open(const core::TAlarmWindowData& data,
                         const std::filesystem::path& programDir, QWidget* owner = nullptr,
                         platform::qt::SoundSink* sound = nullptr);

  // Where a window of windowSize goes on a screen for a ReminderPosition code: a corner of the
  // whole screen (task bars included); nothing for a code that names no corner.
  static std::optional<QPoint> CornerPosition(int code, const QRect& screen,
                                              const QSize& windowSize);

  // What the window was made with and what it is doing; tests drive the timers' slots directly.
  const core::ReminderSettings& Settings() const { return settings_; }
  int ReplayIntervalMs() const;
  int SnoozeIntervalMs() const;
  bool ReplayRunning() const;
  bool SnoozeRunning() const;
  QString CaptionText() const;
  pinnix::qt::NoteRichEdit* RichEdit() const { return RichEdit1; }
  QPushButton* SnoozeButton() const { return BtnSnooze; }
  QPushButton* OkButton() const { return BtnOk; }

 public slots:
  // Plays the sound (when the play-sound flag is on) and brings the window to the front.
  void PlayReminderSound();
  void BtnSnoozeClick();
  void BtnOkClick();
  void TimerReplayTimer();
  void TimerSnoozeTimer();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QMargins FrameMargins() const;
  void PlaceWindow();
  void PlaceWhenFramed(int attempt);
  void LayoutControls();
  void BringToFront();

  std::filesystem::path programDir_;
  core::ReminderSettings settings_;
  std::unique_ptr<platform::qt::SoundSink> ownSound_;
  platform::qt::SoundSink* sound_ = nullptr;
  bool placedWithFrame_ = false;

  QLabel* Label1 = nullptr;
  QLabel* LblCaption = nullptr;
  pinnix::qt::NoteRichEdit* RichEdit1 = nullptr;
  QPushButton* BtnSnooze = nullptr;
  QPushButton* BtnOk = nullptr;
  QTimer* TimerSnooze = nullptr;
  QTimer* TimerReplay = nullptr;
};

}  // namespace pinnix::ui
