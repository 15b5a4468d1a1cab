// Locks for shared use: the append lock, record locks and the semaphore byte, and waiting for a
// lock in turn.
//
// The lock regions lie from LockBase (1 GiB) on, where no data lives; they are the system's
// byte-range locks on the table file's open file description, so a lock held by another process
// or by another work area over the same file fails at once, and every lock goes with the file
// when it is closed.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/runtime/EngineState.h"
#include "engine/workarea/CommandSteps.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine {

using namespace dbf4;

namespace dbf4 {

uint64_t RecordLockOffset(const WorkArea& area, uint32_t n) {
  return LockBase + area.table.RecordOffset(n);
}

bool HoldsRecordLock(const WorkArea& area, uint32_t n) {
  return area.lockState == LockState::Records &&
         std::find(area.lockedRecords.begin(), area.lockedRecords.end(), n) !=
             area.lockedRecords.end();
}

void ReleaseAllLocks(WorkArea& area) {
  platform::File& file = area.table.FileHandle();
  // Released on the system even in an exclusive area: locks taken while it was shared stay
  // with the file across ReopenFile.
  // A lock the system will not release now goes with the file when it closes.
  for (uint32_t n : area.lockedRecords)
    static_cast<void>(file.Unlock(RecordLockOffset(area, n), area.table.RecordLength()));
  if (area.lockState == LockState::Append) static_cast<void>(file.Unlock(kAppendLockOffset, 1));
  area.lockedRecords.clear();
  area.lockState = LockState::None;
}

void RetakeLocks(WorkArea& area) {
  platform::File& file = area.table.FileHandle();
  if (area.lockState == LockState::Append && !file.TryLock(kAppendLockOffset, 1)) {
    area.lockState = LockState::None;
  }
  if (area.lockState != LockState::Records) return;
  auto lost = std::remove_if(area.lockedRecords.begin(), area.lockedRecords.end(), [&](uint32_t n) {
    return !file.TryLock(RecordLockOffset(area, n), area.table.RecordLength());
  });
  area.lockedRecords.erase(lost, area.lockedRecords.end());
  if (area.lockedRecords.empty()) area.lockState = LockState::None;
}

}  // namespace dbf4

// ---------------------------------------------------------------------------------------------
// Locks

bool ALock() {
  WorkArea* area = EnterCommand("ALock");
  if (!area) return false;
  if (area->lockState == LockState::Append) return true;
  if (area->lockState == LockState::Records) return false;
  if (!area->exclusive && !area->table.FileHandle().TryLock(kAppendLockOffset, 1)) return false;
  area->lockState = LockState::Append;
  return true;
}

bool RLock() {
  WorkArea* area = EnterCommand("RLock");
  if (!area) return false;
  const uint32_t n = area->table.RecNo();
  if (HoldsRecordLock(*area, n)) return true;
  if (area->lockState == LockState::Append) return false;
  if (n < 1) return false;  // an empty table has no record to lock
  if (!area->exclusive &&
      !area->table.FileHandle().TryLock(RecordLockOffset(*area, n), area->table.RecordLength())) {
    return false;
  }
  area->lockedRecords.insert(area->lockedRecords.begin(), n);
  area->lockState = LockState::Records;
  return true;
}

bool IsLocked(uint32_t n) {
  WorkArea* area = EnterCommand("IsLocked");
  return area ? HoldsRecordLock(*area, n) : false;
}

namespace {

// Releases one record lock and forgets it; false with the system's code when the release failed.
bool ReleaseRecordLock(WorkArea& area, size_t index) {
  const uint32_t n = area.lockedRecords[index];
  area.lockedRecords.erase(area.lockedRecords.begin() + static_cast<std::ptrdiff_t>(index));
  if (area.lockedRecords.empty()) area.lockState = LockState::None;
  if (area.table.FileHandle().Unlock(RecordLockOffset(area, n), area.table.RecordLength())) {
    return true;
  }
  SetDbfError(static_cast<uint16_t>(platform::DosErrorFromErrno(errno)),
              "Record not unlocked. [UnlockRec(" + std::to_string(n) + ")]");
  return false;
}

}  // namespace

bool UnlockRec(int64_t n) {
  WorkArea* area = EnterCommand("UnlockRec");
  if (!area) return false;
  std::vector<uint32_t>& list = area->lockedRecords;
  const bool records = area->lockState == LockState::Records && !list.empty();
  if (n > 0) {
    auto it = std::find(list.begin(), list.end(),
                        static_cast<uint64_t>(n) <= 0xFFFFFFFFu ? static_cast<uint32_t>(n) : 0u);
    if (!records || it == list.end()) {
      // An answer for the caller, never a reason to stop the program.
      RecordDbfError(220, "Record not locked. [UnlockRec(" + std::to_string(n) + ")]");
      return false;
    }
    return ReleaseRecordLock(*area, static_cast<size_t>(it - list.begin()));
  }
  if (n == -1 || n == -2) {
    if (!records) {
      RecordDbfError(220, "Record not locked. [UnlockRec(" + std::to_string(n) + ")]");
      return false;
    }
    return ReleaseRecordLock(*area, n == -1 ? list.size() - 1 : 0);
  }
  if (n == -3) {
    if (!records) return true;
    bool ok = true;
    while (!list.empty()) ok = ReleaseRecordLock(*area, 0) && ok;
    return ok;
  }
  SetDbfError(220, "[UnlockRec(" + std::to_string(n) + ")]");
  return false;
}

void Unlock() {
  if (WorkArea* area = EnterCommand("Unlock")) ReleaseAllLocks(*area);
}

bool LockSemaphore() {
  WorkArea* area = EnterCommand("LockSemaphore");
  if (!area) return false;
  if (area->exclusive) return true;
  return area->table.FileHandle().TryLock(kSemaphoreLockOffset, 1);
}

bool UnlockSemaphore() {
  WorkArea* area = EnterCommand("UnlockSemaphore");
  if (!area) return false;
  if (area->exclusive) return true;
  if (area->table.FileHandle().Unlock(kSemaphoreLockOffset, 1)) return true;
  SetDbfError(static_cast<uint16_t>(platform::DosErrorFromErrno(errno)),
              "Error attempting to UNLOCK file " + area->table.Path() + " in Workarea " +
                  std::to_string(AreaNumber(*area)));
  return false;
}

// ---------------------------------------------------------------------------------------------
// Waiting for a lock in turn
//
// Retrying alone is not fair: a process that appends a long run releases the append lock
// between records and takes it again microseconds later, so a process that polls now and then
// almost never finds it free. Each lock therefore has a turnstile byte far beyond every lock
// region: a waiting process holds it while it polls the lock, and a process that finds another
// process at the turnstile queues there too instead of taking the lock at once. A lock released
// while someone waits at its turnstile goes to that waiter next. Waiters that find the
// turnstile taken back off with jitter (LockBackoff).

namespace {

constexpr uint64_t kTurnstileBase = uint64_t{1} << 61;

uint64_t AppendTurnstile() {
  return kTurnstileBase;
}
uint64_t RecordTurnstile(uint32_t n) {
  return kTurnstileBase + 1 + n;
}

bool LockInTurn(WorkArea& area, uint64_t turnstile, const std::function<bool()>& lockOnce,
                std::chrono::milliseconds budget) {
  if (area.exclusive) return lockOnce();
  platform::File& file = area.table.FileHandle();
  if (!file.HeldByOther(turnstile, 1) && lockOnce()) return true;
  LockBackoff backoff(budget);
  for (;;) {
    if (file.TryLock(turnstile, 1)) {
      bool locked = lockOnce();
      while (!locked && backoff.PauseBriefly()) locked = lockOnce();
      // A turnstile that cannot be released goes with the file when it is closed.
      static_cast<void>(file.Unlock(turnstile, 1));
      return locked;
    }
    if (!backoff.Pause()) return false;
  }
}

}  // namespace

bool ALockInTurn(std::chrono::milliseconds budget) {
  WorkArea* area = EnterCommand("ALock");
  if (!area) return false;
  if (area->lockState == LockState::Append) return true;
  if (area->lockState == LockState::Records) return false;
  return LockInTurn(
      *area, AppendTurnstile(), [] { return ALock(); }, budget);
}

bool RLockInTurn(std::chrono::milliseconds budget) {
  WorkArea* area = EnterCommand("RLock");
  if (!area) return false;
  const uint32_t n = area->table.RecNo();
  if (HoldsRecordLock(*area, n)) return true;
  if (area->lockState == LockState::Append || n < 1) return false;
  return LockInTurn(
      *area, RecordTurnstile(n), [] { return RLock(); }, budget);
}

}  // namespace pinnix::engine
