// Semaphore: the small file beside a shared table (extension ".@S@") through which the processes
// that have the table's index open take turns with it. Its one 4-byte record holds the number of
// processes logged in (byte 0), the number reading (byte 1; 1 while the single writer writes)
// and a 16-bit update counter (bytes 2 and 3) that every write moves on, so that the others know
// to read the tag headers again. Bytes 1 to 4 are locked as a mutex around every change of the
// record; the table's semaphore byte orders the logins and logouts.
//
// Failures are reported with the codes and messages the index layer's users know, and raised as
// ERezudError when the engine's halt-on-error mode is off. Every step that takes a lock releases
// it again on each of its failure paths, and no wait is unbounded: the mutex and the table's
// semaphore byte get a fixed number of attempts, and a writer waits for readers at most
// kWriterWaitTicks timer ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/File.h"

namespace pinnix::engine {
struct WorkArea;
}

namespace pinnix::engine::index {

inline constexpr int kLockAttempts = 1000;
inline constexpr int64_t kWriterWaitTicks = 1820;  // timer ticks of 18.2 per second
inline constexpr int kRecordSize = 4;

// The semaphore file of a table: its path with the extension replaced by "@S@".
std::string SemaphorePathFor(const std::string& tablePath);

// The pause after a failed attempt (attempt counts from 0). Replaceable so that tests need not
// wait; the default yields first and then sleeps a little longer each time, up to 10 ms.
using SemaphorePause = std::function<void(int attempt)>;
void SetSemaphorePause(SemaphorePause pause);
void SemaphorePauseFor(int attempt);

// A fault in place of the reads of the semaphore record: a DOS code fails the read, 0 lets it
// go to the file. For tests of the failure paths; none in the program.
void SetSemaphoreReadFault(std::function<int()> fault);

// The record as it stands in the file.
struct SemaphoreRecord {
  uint8_t users = 0;
  uint8_t readers = 0;
  uint16_t counter = 0;
};

class Semaphore {
 public:
  // LOGIN for the table open in `area`. Null after a failure (reported, and raised unless the
  // halt-on-error mode is on).
  static std::unique_ptr<Semaphore> Login(WorkArea& area);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // LOGOUT: unregisters, closes the file and deletes it when the last user left. The state is
  // spent afterwards whether it succeeded or not. False after a reported failure.
  bool Logout(WorkArea& area);

  // INCREAD and DECREAD (the outermost read bracket), LOCKSEMAPHORE and UNLOCKSEMAPHORE (the
  // outermost write bracket). False after a reported failure; a failed begin holds nothing.
  bool IncRead();
  bool DecRead();
  bool LockForWrite();
  bool UnlockAfterWrite();

  // True when another process (or another area of this one) wrote since this area last took up
  // the changes; TookUpChanges() records that it has.
  bool ChangedByOthers() const { return counter_ != seen_; }
  void TookUpChanges() { seen_ = counter_; }

  bool Writing() const { return writing_; }
  bool Reading() const { return reader_; }
  const std::string& Path() const { return path_; }
  uint8_t UsersSeen() const { return users_; }

 private:
  Semaphore() = default;

  bool TakeMutex(const char* action);
  bool ReleaseMutex(const char* action);
  bool ReadRecord(SemaphoreRecord& record, const char* action);
  bool WriteRecord(const SemaphoreRecord& record, const char* action);
  void Remember(const SemaphoreRecord& record);

  platform::File file_;
  std::string path_;
  uint8_t users_ = 0;     // byte 0 as last seen
  uint16_t counter_ = 0;  // update counter as last read
  uint16_t seen_ = 0;     // counter at which the tag headers were last taken up
  bool reader_ = false;   // counted in byte 1 as a reader
  bool mutexHeld_ = false;
  bool writing_ = false;  // holds the mutex as the writer (byte 1 = 1)
  int readNesting_ = 0;   // IncRead calls not yet matched by DecRead
  int writeNesting_ = 0;  // LockForWrite calls not yet matched by UnlockAfterWrite
};

// Erases the semaphore file of the table open in `area` unless some process has it open (a file
// left by processes that all ended without logging out is stale). True when no semaphore file
// is left afterwards. Reports nothing.
bool EraseSemaphoreFileOf(WorkArea& area);

}  // namespace pinnix::engine::index
