#include "platform/qt/WavePlayer.h"

#include <QAudioDevice>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdint>

namespace pinnix::platform::qt {

namespace {

// Extra time a sound gets beyond its length before it counts as ended: a device may start late.
constexpr int kStartSlackMs = 2000;

uint32_t Le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint16_t Le16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

}  // namespace

// A wave file:
//   "RIFF" size32 "WAVE", then chunks of id4 size32 data (padded to an even size):
//   "fmt " format16 (1 PCM, 0xFFFE extensible) channels16 rate32 byteRate32 blockAlign16 bits16
//   "data" the samples
std::optional<std::chrono::milliseconds> WaveDuration(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  char riff[12];
  if (f.read(riff, 12) != 12 || QByteArray(riff, 4) != "RIFF" || QByteArray(riff + 8, 4) != "WAVE")
    return std::nullopt;
  uint32_t byteRate = 0;
  bool haveFormat = false;
  while (true) {
    char head[8];
    if (f.read(head, 8) != 8) return std::nullopt;
    const QByteArray id(head, 4);
    const uint32_t size = Le32(head + 4);
    if (id == "fmt ") {
      if (size < 16) return std::nullopt;
      char fmt[16];
      if (f.read(fmt, 16) != 16) return std::nullopt;
      const uint16_t format = Le16(fmt);
      const uint16_t channels = Le16(fmt + 2);
      const uint32_t rate = Le32(fmt + 4);
      const uint16_t bits = Le16(fmt + 14);
      if ((format != 1 && format != 0xFFFE) || channels == 0 || rate == 0 || bits == 0)
        return std::nullopt;
      byteRate = rate * channels * ((bits + 7u) / 8u);
      haveFormat = true;
      if (!f.seek(f.pos() + (size - 16) + (size & 1))) return std::nullopt;
    } else if (id == "data") {
      if (!haveFormat || byteRate == 0) return std::nullopt;
      // A data size beyond the end of the file (a stream written without its final size) counts
      // what is there.
      const qint64 available = f.size() - f.pos();
      const qint64 bytes = std::min<qint64>(size, available);
      return std::chrono::milliseconds(bytes * 1000 / byteRate);
    } else {
      if (!f.seek(f.pos() + size + (size & 1))) return std::nullopt;
    }
  }
}

WavePlayer::WavePlayer(QObject* parent) : QObject(parent), guard_(new QTimer(this)) {
  guard_->setSingleShot(true);
  connect(guard_, &QTimer::timeout, this, [this] { Stop(); });
}

WavePlayer::~WavePlayer() {
  guard_->stop();
  if (effect_) effect_->stop();
}

bool WavePlayer::Play(const QString& file) {
  Stop();
  const std::optional<std::chrono::milliseconds> length = WaveDuration(file);
  if (!length) return false;
  if (QMediaDevices::audioOutputs().isEmpty()) {
    // No sound device: the sound ends at once, silently; its played signal still comes, from the
    // event loop as for a real sound. (A sound effect would report playing until the guard.)
    active_ = true;
    guard_->start(0);
    return true;
  }
  auto effect = std::make_unique<QSoundEffect>();
  QSoundEffect* e = effect.get();
  connect(e, &QSoundEffect::playingChanged, this, [this, e] {
    if (effect_.get() != e) return;
    if (e->isPlaying()) {
      started_ = true;
    } else if (started_) {
      Finish();
    }
  });
  connect(e, &QSoundEffect::statusChanged, this, [this, e] {
    if (effect_.get() == e && e->status() == QSoundEffect::Error) Finish();
  });
  // The effect may report playing (or failing) from inside play() itself.
  effect_ = std::move(effect);
  active_ = true;
  started_ = false;
  guard_->start(static_cast<int>(length->count()) + kStartSlackMs);
  e->setSource(QUrl::fromLocalFile(file));
  e->setLoopCount(1);
  e->play();
  return true;
}

void WavePlayer::Stop() {
  if (active_) Finish();
}

void WavePlayer::Finish() {
  guard_->stop();
  if (effect_) {
    // The effect may be the sender of the signal that ended it; it goes once control returns.
    QSoundEffect* e = effect_.release();
    disconnect(e, nullptr, this, nullptr);
    e->stop();
    e->deleteLater();
  }
  const bool was = active_;
  active_ = false;
  started_ = false;
  if (was) emit played();
}

bool WavePlayer::PlayAndWait(const QString& file, int boundMs) {
  if (!Play(file)) return false;
  QEventLoop loop;
  QTimer bound;
  bound.setSingleShot(true);
  connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(this, &WavePlayer::played, &loop, &QEventLoop::quit);
  bound.start(std::max(0, boundMs));
  if (active_) loop.exec();
  Stop();
  return true;
}

}  // namespace pinnix::platform::qt
