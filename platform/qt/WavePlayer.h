// WavePlayer: plays wave files without holding up any window. A missing or unreadable file and a
// machine without a sound device play nothing, silently; nothing here ever shows an error box.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QSoundEffect;
class QTimer;

namespace pinnix::platform::qt {

// Where a window sends its sounds. The windows take one so that tests can count what was played.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  // Starts playing the wave file and returns at once; a sound this sink was playing stops first.
  // False when there is nothing to play: no such file, an unreadable or not a PCM wave file.
  // Without a sound device a sound starts and ends at once, silently (played still comes).
  virtual bool Play(const QString& file) = 0;
  // Stops the sound being played, if any.
  virtual void Stop() = 0;
};

// The playing time of a PCM wave file read from its header, or nothing when the file is missing,
// unreadable or not a wave file this player can play.
std::optional<std::chrono::milliseconds> WaveDuration(const QString& file);

class WavePlayer : public QObject, public SoundSink {
  Q_OBJECT

 public:
  // The longest PlayAndWait waits by default, whatever the file's length.
  static constexpr int kDefaultWaitBoundMs = 10000;

  explicit WavePlayer(QObject* parent = nullptr);
  ~WavePlayer() override;

  bool Play(const QString& file) override;
  void Stop() override;
  // True from a Play that returned true until its sound has ended.
  bool IsPlaying() const { return active_; }

  // Plays file and returns when it has ended, or after boundMs, letting events run meanwhile, for
  // callers that must not go on before the sound is over. True when a sound was started.
  bool PlayAndWait(const QString& file, int boundMs = kDefaultWaitBoundMs);

 signals:
  // A sound that Play started has ended: played to its end, stopped, replaced or failed.
  void played();

 private:
  void Finish();

  std::unique_ptr<QSoundEffect> effect_;
  QTimer* guard_ = nullptr;  // ends a sound the device never starts or never ends
  bool active_ = false;
  bool started_ = false;  // the effect has reported playing
};

}  // namespace pinnix::platform::qt
