/*
 * Builds wave files byte by byte and checks two things: the header reader that gives a wave's
 * duration, and the player that plays a file and emits played when a sound ends. The builders
 * nest: Put16 and Put32 write little-endian integers, Chunk wraps a body with its id and size,
 * Format and Tone make the fmt and data chunks, and Riff puts the outer header round them.
 * PlayedCount listens to one player, counting its played signals; its wait runs an event loop that
 * the next signal ends.
 */
#include "platform/qt/WavePlayer.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/ScratchFolder.h"

namespace pinnix::platform::qt {
namespace {

using std::chrono::milliseconds;
using test_support::ScratchFolder;

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The size field counts the body only, and an odd body gets one pad byte after it, so "INFOabc" is
// sized 7 but takes 8 bytes.
std::string Chunk(const std::string& id, const std::string& body) {
  std::string s = id;
  Put32(s, static_cast<uint32_t>(body.size()));
  s += body;
  if (body.size() & 1) s += '\0';
  return s;
}

// Byte rate and block align come from the other fields: 2 channels of 16 bits at 22050 Hz give
// 88200 bytes a second in blocks of 4.
std::string Format(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::string f;
  Put16(f, format);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, rate * channels * bits / 8);
  Put16(f, static_cast<uint16_t>(channels * bits / 8));
  Put16(f, bits);
  return Chunk("fmt ", f);
}

std::string Riff(const std::string& chunks) {
  std::string s = "RIFF";
  Put32(s, static_cast<uint32_t>(4 + chunks.size()));
  return s + "WAVE" + chunks;
}

// A quiet 16-bit mono tone of ms milliseconds at 8000 Hz.
std::string Tone(int ms) {
  std::string samples;
  // At 8000 Hz there are 8 samples per millisecond. The level flips every 8 samples, making a 500
  // Hz square wave, and -300 is stored as its 16-bit two's complement.
  for (int i = 0; i < 8 * ms; ++i) Put16(samples, static_cast<uint16_t>((i % 16 < 8) ? 300 : -300));
  return Riff(Format(1, 1, 8000, 16) + Chunk("data", samples));
}

// Counts the played signals of a player and waits for the next one.
class PlayedCount {
 public:
  explicit PlayedCount(WavePlayer& player) {
    // context_ is the receiver, so the connection ends with this object and the lambda's captured
    // this is never used after it.
    QObject::connect(&player, &WavePlayer::played, &context_, [this] {
      ++count_;
      if (loop_ != nullptr) loop_->quit();
    });
  }
  int count() const { return count_; }
  // True when a played signal came within ms milliseconds.
  bool wait(int ms) {
    // The loop ends at the time limit or at the next played signal. loop_ is set only meanwhile,
    // so signals outside a wait are just counted, and one emitted before the wait does not count
    // as new.
    const int before = count_;
    QEventLoop loop;
    loop_ = &loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    loop_ = nullptr;
    return count_ > before;
  }

 private:
  QObject context_;
  int count_ = 0;
  QEventLoop* loop_ = nullptr;
};

QString Write(const ScratchFolder& dir, const std::string& name, const std::string& bytes) {
  const QString path = QString::fromStdString(dir.PathOf(name));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  return path;
}

TEST(WaveDurationTest, ReadsTheLengthFromTheHeader) {
  ScratchFolder dir("wave");
  std::string truncated = Riff(Format(1, 1, 8000, 16) + Chunk("data", std::string(1600, '\0')));
  // a data size larger than what follows (a recording cut short) counts what is there: 100 ms
  truncated[truncated.size() - 1601] = '\x7f';
  truncated.resize(truncated.size() - 800);
  // Mono is 16000 bytes at 16000 a second, giving 1000 ms. Stereo is 22050 bytes at 88200 a
  // second, giving 250 ms. The list case is 4000 one-byte samples at 8000 a second, giving 500 ms.
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<milliseconds> expected;
  } cases[] = {
      {"mono.wav", Riff(Format(1, 1, 8000, 16) + Chunk("data", std::string(16000, '\0'))),
       milliseconds(1000)},
      {"stereo.wav", Riff(Format(1, 2, 22050, 16) + Chunk("data", std::string(22050, '\0'))),
       milliseconds(250)},
      // a list chunk of odd size, padded, before the samples
      {"list.wav",
       Riff(Format(1, 1, 8000, 8) + Chunk("LIST", "INFOabc") +
            Chunk("data", std::string(4000, 'x'))),
       milliseconds(500)},
      {"cut.wav", truncated, milliseconds(50)},
      {"float.wav", Riff(Format(3, 1, 8000, 32) + Chunk("data", std::string(32, '\0'))),
       std::nullopt},
      {"nofmt.wav", Riff(Chunk("data", std::string(32, '\0'))), std::nullopt},
      {"nodata.wav", Riff(Format(1, 1, 8000, 16)), std::nullopt},
      {"text.wav", "this is not a wave file at all", std::nullopt},
      {"empty.wav", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WaveDuration(Write(dir, c.name, c.bytes)), c.expected) << c.name;
  }
  EXPECT_EQ(WaveDuration(QString::fromStdString(dir.PathOf("missing.wav"))), std::nullopt);
}

// The sounds we ship are waves this player reads, and short: a collapse or an expand waits for
// its sound, and the reminder repeats.
TEST(WaveDurationTest, TheShippedSoundsAreShortWaves) {
  const QString folder = QStringLiteral(PINNIX_SOURCE_DIR "/resources/sounds/");
  struct Case {
    const char* name;
    milliseconds longest;
  } cases[] = {{"Reminder.wav", milliseconds(2000)},
               {"Collapse.wav", milliseconds(300)},
               {"Expand.wav", milliseconds(300)}};
  for (const Case& c : cases) {
    const std::optional<milliseconds> length = WaveDuration(folder + c.name);
    ASSERT_TRUE(length.has_value()) << c.name;
    EXPECT_GT(*length, milliseconds(50)) << c.name;
    EXPECT_LE(*length, c.longest) << c.name;
  }
}

TEST(WavePlayerTest, AMissingOrUnreadableFilePlaysNothingSilently) {
  ScratchFolder dir("wave");
  WavePlayer player;
  PlayedCount played(player);
  for (const QString& file : {QString::fromStdString(dir.PathOf("missing.wav")),
                              Write(dir, "junk.wav", "RIFF....WAVEjunk"), QString()}) {
    EXPECT_FALSE(player.Play(file)) << file.toStdString();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.PlayAndWait(file, 100));
  }
  EXPECT_EQ(played.count(), 0);
}

TEST(WavePlayerTest, AWaveFilePlaysToItsEndAndSaysSo) {
  // With a sound device it is heard; without one it ends at once, silently. Either way the
  // played signal comes once, within the wave's length and the start-up slack.
  ScratchFolder dir("wave");
  const QString file = Write(dir, "tone.wav", Tone(150));
  WavePlayer player;
  PlayedCount played(player);
  ASSERT_TRUE(player.Play(file));
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_TRUE(played.wait(5000));
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(played.count(), 1);
}

TEST(WavePlayerTest, StopEndsTheSoundOnceAndAgainDoesNothing) {
  ScratchFolder dir("wave");
  const QString file = Write(dir, "long.wav", Tone(3000));
  WavePlayer player;
  PlayedCount played(player);
  ASSERT_TRUE(player.Play(file));
  // Stop emits played at once, with no event loop running, and a second Stop finds nothing to end.
  player.Stop();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(played.count(), 1);
  player.Stop();
  EXPECT_EQ(played.count(), 1);
}

TEST(WavePlayerTest, ANewSoundReplacesThePlayingOne) {
  ScratchFolder dir("wave");
  const QString first = Write(dir, "first.wav", Tone(3000));
  const QString second = Write(dir, "second.wav", Tone(100));
  WavePlayer player;
  PlayedCount played(player);
  ASSERT_TRUE(player.Play(first));
  // Starting the second sound ends the first, and the first's played signal comes before Play
  // returns.
  ASSERT_TRUE(player.Play(second));
  EXPECT_EQ(played.count(), 1);  // the first one ended
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_TRUE(played.wait(5000));
  EXPECT_EQ(played.count(), 2);
}

TEST(WavePlayerTest, PlayAndWaitReturnsWhenTheSoundHasEndedWhileEventsRun) {
  ScratchFolder dir("wave");
  const QString file = Write(dir, "tone.wav", Tone(100));
  WavePlayer player;
  PlayedCount played(player);
  bool eventRan = false;
  // This timer is queued before PlayAndWait and can only fire if the wait runs the event loop.
  QTimer::singleShot(0, [&] { eventRan = true; });
  EXPECT_TRUE(player.PlayAndWait(file));
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(played.count(), 1);
  EXPECT_TRUE(eventRan);  // the wait let events run
}

TEST(WavePlayerTest, PlayAndWaitStopsAtItsBound) {
  ScratchFolder dir("wave");
  const QString file = Write(dir, "long.wav", Tone(20000));
  WavePlayer player;
  PlayedCount played(player);
  // With a 50 ms bound on a 20-second tone, PlayAndWait still returns true, having stopped the
  // sound, and played comes once.
  EXPECT_TRUE(player.PlayAndWait(file, 50));
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(played.count(), 1);
}

}  // namespace
}  // namespace pinnix::platform::qt
