// The semaphore file of a shared table's index: LOGIN, LOGOUT, the reader registration and the
// single writer's hold on the record, with their messages.
#include "engine/index/Semaphore.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <new>

#include "engine/index/IndexArea.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine::index {

namespace {

constexpr uint64_t kMutexOffset = 1;
constexpr uint64_t kMutexLength = 4;
constexpr int kLockResultCode = 33;  // lock violation

SemaphorePause& PauseSlot() {
  static SemaphorePause pause;
  return pause;
}

std::function<int()>& ReadFault() {
  static std::function<int()> fault;
  return fault;
}

// However the clock behaves, the writer's wait ends: at most a millisecond passes per round, so
// this many rounds outlast the tick limit by far.
constexpr int kMaxWaitRounds = 400000;

std::string Suffix(const char* action) {
  return std::string(" Action=") + action + " [Database Semaphore]";
}

std::string Tail(const char* action) {
  return std::string(" ") + action;
}

// The table's semaphore byte orders LOGIN, LOGOUT and the erasing of a stale file.
bool TakeTableByte(platform::File& table) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (table.TryLock(kSemaphoreLockOffset, 1)) return true;
    SemaphorePauseFor(attempt);
  }
  return false;
}

void ReleaseTableByte(platform::File& table) {
  if (!table.Unlock(kSemaphoreLockOffset, 1)) {
    // The byte goes with the table's handle at the latest; nothing else holds on it.
    RecordDbfError(kLockResultCode, "Error attempting to UNLOCK file " + table.Path());
  }
}

// Deletes the file unless another open of it exists (on this system an open file could be
// unlinked under its users, who would then share counts with nobody).
bool EraseUnlessInUse(const std::string& path) {
  platform::File probe;
  const int rc = probe.Open(path, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
  if (rc == 2 || rc == 3) return true;
  if (rc != 0) return false;
  const bool erased = platform::RemoveFile(path) == 0;
  probe.Close();
  return erased;
}

struct Failure {
  uint16_t code = 0;
  std::string text;
};

// Reports the first failure of a step (raised unless halt-on-error is on) once its locks are
// released; false for the caller's convenience.
bool Raise(const Failure& failure) {
  Report(failure.code, failure.text, true);
  return false;
}

thread_local Failure g_failure;

// Whether a reported failure is thrown. When it is, the caller's bracket never reaches its end,
// so the failed begin must not count; when it is not (the halt-on-error handler came back), the
// end will come and must find the begin counted.
bool FailureIsThrown() {
  const EngineState& e = Engine();
  return !e.haltOnError || e.raiseOnError;
}

}  // namespace

std::string SemaphorePathFor(const std::string& tablePath) {
  return ForceExtension(tablePath, "@S@");
}

void SetSemaphoreReadFault(std::function<int()> fault) {
  ReadFault() = std::move(fault);
}

void SetSemaphorePause(SemaphorePause pause) {
  PauseSlot() = std::move(pause);
}

void SemaphorePauseFor(int attempt) {
  if (PauseSlot()) {
    PauseSlot()(attempt);
    return;
  }
  if (attempt < 8) {
    sched_yield();
    return;
  }
  // Up to 10 ms; a thousand attempts then take some ten seconds in all.
  const long micros = std::min<long>(10000, 50L * (attempt - 7));
  timespec pause{0, micros * 1000};
  nanosleep(&pause, nullptr);
}

// ---------------------------------------------------------------------------------------------

Semaphore::~Semaphore() {
  if (mutexHeld_) (void)file_.Unlock(kMutexOffset, kMutexLength);
}

bool Semaphore::TakeMutex(const char* action) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (file_.TryLock(kMutexOffset, kMutexLength)) {
      mutexHeld_ = true;
      return true;
    }
    SemaphorePauseFor(attempt);
  }
  g_failure = {1202, "10 second timeout: Cannot lock index semaphore file: " + path_ + " " +
                         action + "\r\nPossible cause: Network lock limit exceeded\r\n" +
                         " Lock result code: " + std::to_string(kLockResultCode)};
  return false;
}

bool Semaphore::ReleaseMutex(const char* action) {
  if (!mutexHeld_) return true;
  mutexHeld_ = false;
  if (file_.Unlock(kMutexOffset, kMutexLength)) return true;
  g_failure = {kLockResultCode, "Cannot unlock index semaphore file: " + path_ + " " + action +
                                    " Reason code: " + std::to_string(kLockResultCode)};
  return false;
}

bool Semaphore::ReadRecord(SemaphoreRecord& record, const char* action) {
  uint8_t bytes[kRecordSize] = {};
  size_t got = 0;
  int rc = ReadFault() ? ReadFault()() : 0;
  if (rc == 0) rc = file_.ReadAt(0, bytes, sizeof bytes, &got);
  if (rc != 0) {
    g_failure = {static_cast<uint16_t>(rc), "Cannot read: " + path_ + Tail(action)};
    return false;
  }
  // A short file (cut by a crash right after its creation) counts as zeros.
  record.users = bytes[0];
  record.readers = bytes[1];
  record.counter = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
  return true;
}

bool Semaphore::WriteRecord(const SemaphoreRecord& record, const char* action) {
  const uint8_t bytes[kRecordSize] = {record.users, record.readers,
                                      static_cast<uint8_t>(record.counter & 0xFF),
                                      static_cast<uint8_t>(record.counter >> 8)};
  const int rc = file_.WriteAt(0, bytes, sizeof bytes);
  if (rc != 0) {
    g_failure = {static_cast<uint16_t>(rc), "Cannot write to: " + path_ + Tail(action)};
    return false;
  }
  return true;
}

void Semaphore::Remember(const SemaphoreRecord& record) {
  users_ = record.users;
  counter_ = record.counter;
}

std::unique_ptr<Semaphore> Semaphore::Login(WorkArea& area) {
  const char* action = "LOGIN";
  std::unique_ptr<Semaphore> s;
  try {
    s.reset(new Semaphore());
    s->path_ = SemaphorePathFor(area.table.Path());
  } catch (const std::bad_alloc&) {
    Raise({217, "Memory needed=" + std::string("349") + " [Set_Index_To]"});
    return nullptr;
  }
  const std::string& path = s->path_;
  platform::File& table = area.table.FileHandle();
  if (!TakeTableByte(table)) {
    Raise({1202, "Cannot lock database for: " + path + Suffix(action)});
    return nullptr;
  }
  const auto fail = [&]() -> std::unique_ptr<Semaphore> {
    const Failure failure = g_failure;
    (void)s->ReleaseMutex(action);
    s->file_.Close();
    ReleaseTableByte(table);
    Raise(failure);
    return nullptr;
  };

  SemaphoreRecord record;
  platform::File created;
  int rc = created.Create(path, platform::FileShare::Exclusive);
  if (rc == 0) {
    // Nobody has the file open: whatever counts it held belong to processes that are gone.
    const uint8_t zero[kRecordSize] = {};
    rc = created.WriteAt(0, zero, sizeof zero);
    created.Close();
    if (rc != 0) {
      g_failure = {static_cast<uint16_t>(rc), "Cannot write to: " + path + Suffix(action)};
      return fail();
    }
    rc = s->file_.Open(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
    if (rc != 0) {
      g_failure = {static_cast<uint16_t>(rc), "Cannot open: " + path + Suffix(action)};
      return fail();
    }
    if (!s->TakeMutex(action)) return fail();
  } else if (rc == 3 || rc == 5 || rc == 32 || rc == 150 || rc == 162 || rc == 163) {
    // Others have it open.
    rc = s->file_.Open(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
    if (rc != 0) {
      g_failure = {static_cast<uint16_t>(rc), "Cannot open: " + path + Tail(action)};
      return fail();
    }
    if (!s->TakeMutex(action) || !s->ReadRecord(record, action)) return fail();
  } else {
    g_failure = {static_cast<uint16_t>(rc), "Cannot open/create: " + path + Tail(action)};
    return fail();
  }

  if (record.users < 255) ++record.users;
  if (!s->WriteRecord(record, action)) return fail();
  s->Remember(record);
  if (!s->ReleaseMutex(action)) return fail();
  s->seen_ = s->counter_;
  ReleaseTableByte(table);
  return s;
}

bool Semaphore::Logout(WorkArea& area) {
  const char* action = "LOGOUT";
  platform::File& table = area.table.FileHandle();
  Failure failure;
  // Without the table's byte the counts are still put right under the mutex; only deleting
  // the file needs the byte, so that no LOGIN is between its creation and its opening.
  const bool byte = TakeTableByte(table);
  if (!byte) failure = {1202, "Cannot lock database for: " + path_ + Suffix(action)};
  SemaphoreRecord record;
  bool ok = TakeMutex(action) && ReadRecord(record, action);
  if (ok) {
    if (writing_) {
      // A write bracket left open ends here: the others must not wait for it, and they must
      // read what it may have changed.
      record.readers = 0;
      ++record.counter;
    } else if (reader_ && record.readers > 0) {
      --record.readers;
    }
    if (record.users > 0) --record.users;
    ok = WriteRecord(record, action);
  }
  if (!ok && failure.code == 0) failure = g_failure;
  writing_ = false;
  reader_ = false;
  if (!ReleaseMutex(action) && failure.code == 0) failure = g_failure;
  file_.Close();
  if (ok && byte && record.users == 0) EraseUnlessInUse(path_);
  if (byte) ReleaseTableByte(table);
  if (failure.code != 0) return Raise(failure);
  return true;
}

bool Semaphore::IncRead() {
  const char* action = "INCREAD";
  ++readNesting_;
  if (writing_ || reader_) return true;
  if (!TakeMutex(action)) {
    if (FailureIsThrown()) --readNesting_;
    return Raise(g_failure);
  }
  SemaphoreRecord record;
  bool ok = ReadRecord(record, action);
  if (ok) {
    if (record.readers < 127) ++record.readers;
    ok = WriteRecord(record, action);
  }
  if (!ok) {
    const Failure failure = g_failure;
    (void)ReleaseMutex(action);
    if (FailureIsThrown()) --readNesting_;
    return Raise(failure);
  }
  reader_ = true;
  Remember(record);
  if (!ReleaseMutex(action)) return Raise(g_failure);
  return true;
}

bool Semaphore::DecRead() {
  const char* action = "DECREAD";
  if (readNesting_ <= 0) {
    return Raise({254, "Unbalanced IncRead/DecRead for semaphore file: " + path_ + Tail(action)});
  }
  if (--readNesting_ > 0 || writing_ || !reader_) return true;
  // Until the registration is gone from the file it stays this process's, so that a failed
  // attempt is made again at the end of the next read.
  if (!TakeMutex(action)) return Raise(g_failure);
  SemaphoreRecord record;
  bool ok = ReadRecord(record, action);
  if (ok) {
    if (record.readers > 0) --record.readers;
    ok = WriteRecord(record, action);
  }
  if (!ok) {
    const Failure failure = g_failure;
    (void)ReleaseMutex(action);
    return Raise(failure);
  }
  reader_ = false;
  Remember(record);
  if (!ReleaseMutex(action)) return Raise(g_failure);
  return true;
}

bool Semaphore::LockForWrite() {
  const char* action = "LOCKSEMAPHORE";
  if (writing_) {
    ++writeNesting_;
    return true;
  }
  // A failure that is not thrown leaves a bracket whose end will come: it counts, holding
  // nothing.
  const auto fail = [this](const Failure& failure) {
    if (!FailureIsThrown()) ++writeNesting_;
    return Raise(failure);
  };
  const int64_t start = TimerTicks();
  int readFailures = 0;
  for (int round = 0;; ++round) {
    SemaphoreRecord record;
    if (!ReadRecord(record, action)) {
      // A read that keeps failing ends the wait with its own error, never loops for ever.
      if (++readFailures >= kLockAttempts || TimerTicks() - start > kWriterWaitTicks ||
          round >= kMaxWaitRounds) {
        return fail(g_failure);
      }
      SemaphorePauseFor(round);
      continue;
    }
    if (!TakeMutex(action)) return fail(g_failure);
    if (!ReadRecord(record, action)) {
      const Failure failure = g_failure;
      (void)ReleaseMutex(action);
      return fail(failure);
    }
    Remember(record);
    // This process's own registration as a reader is no one to wait for.
    const int others = record.readers - (reader_ ? 1 : 0);
    if (others <= 0) {
      record.readers = 1;
      if (!WriteRecord(record, action)) {
        const Failure failure = g_failure;
        (void)ReleaseMutex(action);
        return fail(failure);
      }
      writing_ = true;
      ++writeNesting_;
      return true;
    }
    if (!ReleaseMutex(action)) return fail(g_failure);
    if (TimerTicks() - start > kWriterWaitTicks || round >= kMaxWaitRounds) {
      return fail({1202, std::to_string(kWriterWaitTicks / 18) +
                             " second timeout, cannot read: " + path_ + "\r\n" +
                             "Possible cause: Other user's program has terminated abnormally." +
                             "\r\n" + "Cure: Log all users of this application off the network," +
                             "\r\n" + "then delete " + path_});
    }
    SemaphorePauseFor(std::min(round, 27));  // polls about once a millisecond at most
  }
}

bool Semaphore::UnlockAfterWrite() {
  const char* action = "UNLOCKSEMAPHORE";
  if (writeNesting_ <= 0) {
    return Raise({254, "Unbalanced Lock/Unlock for semaphore file: " + path_ + Tail(action)});
  }
  if (--writeNesting_ > 0 || !writing_) return true;
  SemaphoreRecord record;
  bool ok = ReadRecord(record, action);
  const uint16_t before = record.counter;
  if (ok) {
    ++record.counter;
    record.readers = reader_ ? 1 : 0;
    ok = WriteRecord(record, action);
  }
  writing_ = false;
  if (!ok) {
    const Failure failure = g_failure;
    (void)ReleaseMutex(action);
    return Raise(failure);
  }
  // This write is no news to this area, but what others wrote before it is, until it has been
  // taken up.
  const bool upToDate = seen_ == before;
  Remember(record);
  if (upToDate) seen_ = counter_;
  if (!ReleaseMutex(action)) return Raise(g_failure);
  return true;
}

bool EraseSemaphoreFileOf(WorkArea& area) {
  const std::string path = SemaphorePathFor(area.table.Path());
  if (!platform::FileExists(path)) return true;
  platform::File& table = area.table.FileHandle();
  if (!TakeTableByte(table)) return false;
  const bool erased = EraseUnlessInUse(path);
  ReleaseTableByte(table);
  return erased;
}

}  // namespace pinnix::engine::index
