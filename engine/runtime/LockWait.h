// LockWait: the pauses of a process that waits for a lock another process holds. Lock
// attempts never block; between two attempts the waiter sleeps for a while that doubles from
// attempt to attempt up to a ceiling, each pause drawn at random from its upper half, so that
// processes contending for one lock spread out instead of polling in step; and it gives up once
// a total budget of waiting is spent.
#pragma once

#include <chrono>
#include <cstdint>

namespace pinnix::engine {

// How long a lock is waited for in all before the wait gives up.
inline constexpr std::chrono::milliseconds kLockWaitBudget{3000};

class LockBackoff {
 public:
  explicit LockBackoff(std::chrono::microseconds budget = kLockWaitBudget);

  // Sleeps before the next attempt: 100 us at first, doubling up to 10 ms. False, without
  // sleeping, once the budget is spent.
  bool Pause();
  // A short sleep (50 to 250 us) for a waiter whose turn is next and who should notice the
  // lock's release at once; counts against the same budget.
  bool PauseBriefly();

 private:
  bool SleepUpTo(std::chrono::microseconds upper);

  std::chrono::steady_clock::time_point deadline_;
  std::chrono::microseconds step_;
  uint64_t random_;
};

}  // namespace pinnix::engine
