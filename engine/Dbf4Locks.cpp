// Locks for shared use (the append lock, record locks, the semaphore byte), ReopenFile, PACK in
// place, and the direct field reads and writes Peek and Poke.
//
// The lock regions lie from LockBase (1 GiB) on, where no data lives; they are the system's
// byte-range locks on the table file's open file description, so a lock held by another process
// or by another work area over the same file fails at once, and every lock goes with the file
// when it is closed.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Dbf4.h"
#include "engine/Dbf4Internal.h"
#include "engine/TzCommon.h"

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
  for (uint32_t n : area.lockedRecords)
    file.Unlock(RecordLockOffset(area, n), area.table.RecordLength());
  if (area.lockState == LockState::Append) file.Unlock(kAppendLockOffset, 1);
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

int ReopenArea(WorkArea& area, bool exclusive) {
  const WorkAreaState& w = WorkAreas();
  const OpenMode mode = exclusive ? OpenMode::ReadWriteExclusive : w.DefaultOpenMode;
  const int rc = area.table.ReopenFile(AccessOf(mode), ShareOf(mode));
  if (rc != 0) return rc;
  area.exclusive = exclusive || mode == OpenMode::ReadWriteExclusive;
  area.exclusiveByReopen = area.exclusive;
  if (!area.exclusive) RetakeLocks(area);
  return 0;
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
      RecordError(220, "Record not locked. [UnlockRec(" + std::to_string(n) + ")]");
      return false;
    }
    return ReleaseRecordLock(*area, static_cast<size_t>(it - list.begin()));
  }
  if (n == -1 || n == -2) {
    if (!records) {
      RecordError(220, "Record not locked. [UnlockRec(" + std::to_string(n) + ")]");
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

int ReopenFile(bool exclusive) {
  WorkArea* area = EnterCommand("ReopenFile");
  if (!area) return 215;
  if (area->exclusive && !area->exclusiveByReopen) return 5;
  return ReopenArea(*area, exclusive);
}

// ---------------------------------------------------------------------------------------------
// PACK

namespace {

// Compacts records 1..count in place: live records move down over the deleted ones, read and
// written in runs of whole records. Returns the number of kept records, or -1 after a failure
// (recorded with `message`).
int64_t CompactRecords(DbfFile& table, uint32_t count, const std::string& message) {
  platform::File& file = table.FileHandle();
  const size_t recordLength = table.RecordLength();
  const size_t perChunk = std::max<size_t>(1, (256 * 1024) / recordLength);
  std::vector<uint8_t> in(perChunk * recordLength);
  std::vector<uint8_t> out;
  out.reserve(in.size());
  uint32_t write = 0;  // the record number the next kept record goes to; 0 until a gap
  uint64_t kept = 0;
  for (uint64_t first = 1; first <= count;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(perChunk, count - first + 1));
    size_t got = 0;
    int rc = file.ReadAt(table.RecordOffset(static_cast<uint32_t>(first)), in.data(),
                         n * recordLength, &got);
    if (rc == 0 && got < n * recordLength) rc = 213;
    if (rc != 0) {
      SetDbfError(static_cast<uint16_t>(rc), message);
      return -1;
    }
    out.clear();
    uint32_t outFirst = write;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* record = in.data() + i * recordLength;
      if (record[0] == '*') {
        if (write == 0) write = outFirst = static_cast<uint32_t>(first + i);
        continue;
      }
      ++kept;
      if (write == 0) continue;  // still in place
      out.insert(out.end(), record, record + recordLength);
      ++write;
    }
    if (!out.empty()) {
      // Every record written here was read already: the write position never passes the read one.
      rc = file.WriteAt(table.RecordOffset(outFirst), out.data(), out.size());
      if (rc != 0) {
        SetDbfError(static_cast<uint16_t>(rc), message);
        return -1;
      }
    }
    first += n;
  }
  return static_cast<int64_t>(kept);
}

}  // namespace

bool Pack() {
  WorkArea* area = EnterCommand("Pack");
  if (!area) return false;
  WorkAreaState& w = WorkAreas();
  DbfFile& table = area->table;
  const std::string path = table.Path();
  const uint64_t generation = area->generation;
  // Nothing to pack (not even records behind a stale header count): no exclusive open is needed,
  // so another process holding the table is no failure.
  if (table.RecCount() == 0 && table.CountFromFileSize() == 0) return false;

  bool reopened = false;
  if (!area->exclusive) {
    const int rc = ReopenArea(*area, true);
    if (rc != 0) {
      SetDbfError(static_cast<uint16_t>(rc), "Cannot open " + path + " exclusively [Pack]");
      return false;
    }
    reopened = true;
  }
  bool result = false;
  // Holding the file alone, the file size tells the true count: after a process ended without
  // closing, the header's count is smaller than the file, and packing by it would cut off live
  // records.
  const uint32_t count = table.CountFromFileSize();
  table.SetRecCount(count);
  if (count > 0) {
    std::function<void()> callback = std::move(area->afterMove);
    area->afterMove = nullptr;
    const std::string message = "Error packing " + path;
    const int64_t kept = CompactRecords(table, count, message);
    bool ok = kept >= 0;
    if (ok) {
      table.SetState(DbfState::Appended);
      const uint64_t end =
          table.HeaderLength() + static_cast<uint64_t>(kept) * table.RecordLength();
      platform::File& file = table.FileHandle();
      int rc = file.Truncate(end);
      const uint8_t eof = kDbfEofMarker;
      if (rc == 0) rc = file.WriteAt(end, &eof, 1);
      if (rc != 0) {
        SetDbfError(static_cast<uint16_t>(rc), message);
        ok = false;
      } else {
        table.SetRecCount(static_cast<uint32_t>(kept));
      }
    }
    if (area->generation == generation && !area->afterMove) area->afterMove = std::move(callback);
    if (ok) ok = table.FlushDbf();
    if (ok) {
      if (kept == 0) {
        ClearRecordOf(*area);
        table.SetRecNo(0);
        table.SetBof(true);
        table.SetEof(true);
      } else {
        ok = ReadRecord(*area, 1);
      }
    }
    if (ok && table.HasMemo() && w.memoHooks.PackMemofile) {
      w.memoHooks.PackMemofile();
      ok = DbfError() == 0;
    }
    if (ok && IndexTakesPart() && w.indexHooks.Reindex) {
      w.packing = true;
      w.indexHooks.Reindex();
      w.packing = false;
    }
    result = ok;
  }
  // Shared again even after a failure, so that a failed PACK never keeps others out.
  if (reopened && area->generation == generation && area->table.IsOpen()) {
    const int rc = ReopenArea(*area, false);
    if (rc != 0) {
      SetDbfError(static_cast<uint16_t>(rc),
                  "Cannot re-open database sharable. " + path + " [Pack]");
    }
  }
  if (count > 0 && area->generation == generation) AfterMoveStep(*area);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Peek and Poke

namespace dbf4 {

namespace {

// Where Peek and Poke reach in the file: field 0 is the record's delete mark.
void FieldSpan(const DbfFile& table, int field, uint32_t r, uint64_t* offset, size_t* length) {
  *offset = table.RecordOffset(r);
  *length = 1;
  if (field > 0) {
    const DbfField* f = table.Field(field);
    *offset += f->offset;
    *length = f->length;
  }
}

}  // namespace

std::string PeekCore(WorkArea& area, int field, uint32_t r) {
  const DbfFile& table = area.table;
  if (r < 1 || r > table.RecCount() || field < 0 || field > table.FieldCount()) return {};
  uint64_t offset;
  size_t length;
  FieldSpan(table, field, r, &offset, &length);
  std::string bytes(length, '\0');
  size_t got = 0;
  int rc = area.table.FileHandle().ReadAt(offset, bytes.data(), length, &got);
  if (rc == 0 && got < length) rc = 100;
  if (rc != 0) {
    throw EInOutError(rc, "Error reading " + table.Path() + " [Peek(" + std::to_string(field) +
                              "," + std::to_string(r) + ")]");
  }
  return bytes;
}

}  // namespace dbf4

std::string Peek(int field, uint32_t r) {
  WorkArea* area = EnterCommand("Peek");
  return area ? PeekCore(*area, field, r) : std::string();
}

void Poke(const std::string& text, int field, uint32_t r) {
  WorkArea* area = EnterCommand("Poke");
  if (!area) return;
  DbfFile& table = area->table;
  const std::string args =
      "[Poke(" + text + "," + std::to_string(field) + "," + std::to_string(r) + ")]";
  if (!area->exclusive && !HoldsRecordLock(*area, r)) {
    SetDbfError(1200, "Record not locked " + args);
    return;
  }
  if (r < 1 || r > table.RecCount() || field < 0 || field > table.FieldCount()) {
    SetDbfError(212, args);
    return;
  }
  uint64_t offset;
  size_t length;
  dbf4::FieldSpan(table, field, r, &offset, &length);
  length = std::min(length, text.size());
  if (length == 0) return;
  const int rc = table.FileHandle().WriteAt(offset, text.data(), length);
  if (rc != 0) SetDbfError(101, args);
}

}  // namespace pinnix::engine
