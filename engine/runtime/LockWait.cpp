/*
 * Carries out LockBackoff's waits against a deadline fixed at construction. Pause and PauseBriefly
 * both go through SleepUpTo, which refuses once the deadline has passed and draws each pause from
 * the upper half of its ceiling. Only Pause doubles step_ for the next call.
 */
#include "engine/runtime/LockWait.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

namespace pinnix::engine {

namespace {

constexpr std::chrono::microseconds kFirstPause{100};
constexpr std::chrono::microseconds kLongestPause{10000};
constexpr std::chrono::microseconds kBriefPause{250};

// Each waiter draws its own pauses: processes started together must not fall into step.
uint64_t Seed() {
  const auto now =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The process id in the high bits gives different seeds to processes started in the same clock
  // tick.
  return now ^ (static_cast<uint64_t>(::getpid()) << 32) ^ 0x9E3779B97F4A7C15ULL;
}

}  // namespace

LockBackoff::LockBackoff(std::chrono::microseconds budget)
    : deadline_(std::chrono::steady_clock::now() + budget), step_(kFirstPause), random_(Seed()) {}

bool LockBackoff::Pause() {
  const bool slept = SleepUpTo(step_);
  // Steps run 100, 200, 400 and so on to 6400 us; the next, 12800, is capped to 10000 and stays
  // there.
  step_ = std::min(step_ * 2, kLongestPause);
  return slept;
}

bool LockBackoff::PauseBriefly() {
  return SleepUpTo(kBriefPause);
}

bool LockBackoff::SleepUpTo(std::chrono::microseconds upper) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline_) return false;
  // xorshift64*: cheap, and good enough to scatter pauses.
  random_ ^= random_ >> 12;
  random_ ^= random_ << 25;
  random_ ^= random_ >> 27;
  const uint64_t r = random_ * 0x2545F4914F6CDD1DULL;
  // r % (half + 1) lies in 0..half, so the pause lies in [upper/2, upper]: 50 to 100 us for the
  // first Pause.
  const auto half = upper / 2;
  auto pause = half + std::chrono::microseconds(
                          static_cast<int64_t>(r % static_cast<uint64_t>(half.count() + 1)));
  // The last pause is cut to the time left, so the total wait never runs past the deadline.
  pause = std::min(pause, std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - now));
  std::this_thread::sleep_for(pause);
  return true;
}

}  // namespace pinnix::engine
