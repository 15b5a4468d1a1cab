// PACK: the deleted records of the current area's table removed through a compacted copy that
// takes the table's place, then the memo file and the indexes brought along through their hooks.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "engine/workarea/CommandSteps.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine {

using namespace dbf4;

// ---------------------------------------------------------------------------------------------
// PACK
//
// The records are never moved inside the table file: a process killed while it moved them down
// would leave records twice (or half of one over another) with nothing to tell which copy is
// right. PACK writes the live records to a compacted copy beside the table instead, flushes it,
// and renames it over the table in one step, holding both files exclusively; a crash before the
// rename leaves the old table whole (and a stray copy, overwritten by the next PACK), a crash
// after it the new one. The memo pack that follows has its own journal (memo/PackJournal.h) and
// starts from the compacted table.

namespace {

// Records read at a time.
constexpr size_t kPackChunkBytes = 256 * 1024;

// Reads records [first, first + n) into `buffer`; false with the error recorded.
bool ReadRecords(DbfFile& table, uint32_t first, uint32_t n, std::vector<uint8_t>& buffer,
                 const std::string& message) {
  const size_t bytes = static_cast<size_t>(n) * table.RecordLength();
  buffer.resize(bytes);
  size_t got = 0;
  int rc = table.FileHandle().ReadAt(table.RecordOffset(first), buffer.data(), bytes, &got);
  if (rc == 0 && got < bytes) rc = 213;
  if (rc != 0) SetDbfError(static_cast<uint16_t>(rc), message);
  return rc == 0;
}

uint32_t RecordsPerChunk(const DbfFile& table) {
  return static_cast<uint32_t>(std::max<size_t>(1, kPackChunkBytes / table.RecordLength()));
}

// The first deleted record among 1..count: 0 when there is none, -1 after a read failure.
int64_t FirstDeletedRecord(DbfFile& table, uint32_t count, const std::string& message) {
  const size_t length = table.RecordLength();
  std::vector<uint8_t> chunk;
  for (uint64_t first = 1; first <= count;) {
    const auto n =
        static_cast<uint32_t>(std::min<uint64_t>(RecordsPerChunk(table), count - first + 1));
    if (!ReadRecords(table, static_cast<uint32_t>(first), n, chunk, message)) return -1;
    for (uint32_t i = 0; i < n; ++i) {
      if (chunk[i * length] == '*') return static_cast<int64_t>(first + i);
    }
    first += n;
  }
  return 0;
}

// Writes the compacted table into `copy`: the header as it stands with the kept count, the live
// records of 1..count in order, the end marker; then flushes it to disk. Returns the number of
// kept records, or -1 with the error recorded.
int64_t WriteCompactedCopy(DbfFile& table, uint32_t count, platform::File& copy,
                           const std::string& message) {
  const size_t length = table.RecordLength();
  std::vector<uint8_t> header(table.HeaderLength());
  size_t got = 0;
  int rc = table.FileHandle().ReadAt(0, header.data(), header.size(), &got);
  if (rc == 0 && got < header.size()) rc = 100;
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), message);
    return -1;
  }
  std::vector<uint8_t> chunk;
  std::vector<uint8_t> kept;
  uint64_t at = header.size();
  uint32_t keptCount = 0;
  for (uint64_t first = 1; first <= count;) {
    const auto n =
        static_cast<uint32_t>(std::min<uint64_t>(RecordsPerChunk(table), count - first + 1));
    if (!ReadRecords(table, static_cast<uint32_t>(first), n, chunk, message)) return -1;
    kept.clear();
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* record = chunk.data() + i * length;
      if (record[0] == '*') continue;
      kept.insert(kept.end(), record, record + length);
      ++keptCount;
    }
    first += n;
    if (first > count) kept.push_back(kDbfEofMarker);
    if (!kept.empty()) {
      rc = copy.WriteAt(at, kept.data(), kept.size());
      if (rc != 0) {
        SetDbfError(static_cast<uint16_t>(rc), message);
        return -1;
      }
      at += kept.size();
    }
  }
  // The count goes where the header form keeps it; the date is brought up to date with the
  // header rewrite after the switch.
  if (table.Version() == 0x02) {
    header[1] = static_cast<uint8_t>(keptCount);
    header[2] = static_cast<uint8_t>(keptCount >> 8);
  } else {
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(keptCount >> (8 * i));
  }
  rc = copy.WriteAt(0, header.data(), header.size());
  if (rc == 0) rc = copy.Flush();
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), message);
    return -1;
  }
  return keptCount;
}

// The file the table path names: a symbolic link is followed, so that the copy takes the place
// of the link's target and the link stays.
std::string RealPathOf(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result(real);
  std::free(real);
  return result;
}

// Replaces the table's file by a compacted copy (see above); the area's handle then holds the
// copy, exclusively, under the table's name. Returns the kept count, or -1 with the error
// recorded and the table as it was. A failed sync of the folder afterwards is recorded too,
// with the copy in place all the same.
int64_t SwapInCompactedCopy(DbfFile& table, uint32_t count, const std::string& message) {
  platform::File& file = table.FileHandle();
  const std::string target = RealPathOf(table.Path());
  const std::string copyPath = ForceExtension(target, "$$T");
  platform::File copy;
  int rc = copy.Create(copyPath, platform::FileShare::Exclusive);
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), message);
    return -1;
  }
  // The copy gets the table's permissions (and owner, where the system allows it).
  struct stat st {};
  if (::fstat(file.fd(), &st) == 0) {
    ::fchmod(copy.fd(), st.st_mode & 07777);
    if (::fchown(copy.fd(), st.st_uid, st.st_gid) != 0) {
      // Not ours to give away: the copy stays the packing user's.
    }
  }
  const int64_t kept = WriteCompactedCopy(table, count, copy, message);
  if (kept >= 0) {
    rc = copy.RenameTo(target);
    if (rc != 0) SetDbfError(static_cast<uint16_t>(rc), message);
  }
  if (kept < 0 || rc != 0) {
    copy.Close();
    // A copy that cannot be removed is overwritten by the next PACK.
    static_cast<void>(platform::RemoveFile(copyPath));
    return -1;
  }
  rc = platform::SyncFolderOf(target);
  if (rc != 0) SetDbfError(static_cast<uint16_t>(rc), message);
  // The old file goes with its handle (and with it the locks taken on it; ReopenFile takes them
  // again on the compacted file).
  file = std::move(copy);
  return kept;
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
    int64_t kept = -1;  // the records left once the file is changed; -1 while it is not
    int64_t firstDeleted = -1;
    if (table.FileHandle().Access() != platform::FileAccess::ReadWrite) {
      SetDbfError(5, message);
    } else {
      firstDeleted = FirstDeletedRecord(table, count, message);
    }
    if (firstDeleted == 0) {
      // Nothing to remove: only what follows the last record (a torn append, a stale end
      // marker) goes, and the end marker is written again with the header. No record moves,
      // so a crash here loses nothing.
      const uint64_t end =
          table.HeaderLength() + static_cast<uint64_t>(count) * table.RecordLength();
      const int rc = table.FileHandle().Truncate(end);
      if (rc != 0) {
        SetDbfError(static_cast<uint16_t>(rc), message);
      } else {
        kept = count;
      }
    } else if (firstDeleted > 0) {
      kept = SwapInCompactedCopy(table, count, message);
    }
    bool ok = kept >= 0 && DbfError() == 0;
    const bool compacted = kept >= 0;
    if (area->generation == generation && !area->afterMove) area->afterMove = std::move(callback);
    if (kept >= 0) {
      table.SetRecCount(static_cast<uint32_t>(kept));
      table.SetState(DbfState::Appended);
      ok = table.FlushDbf() && ok;
      if (kept == 0) {
        ClearRecordOf(*area);
        table.SetRecNo(0);
        table.SetBof(true);
        table.SetEof(true);
      } else {
        ok = ReadRecord(*area, 1) && ok;
      }
    }
    if (ok && table.HasMemo() && w.memoHooks.PackMemofile) {
      w.memoHooks.PackMemofile();
      ok = DbfError() == 0;
    }
    // The records stand in their new places whatever became of the memo file: the indexes
    // follow them, and a failure before this one is what the command reports.
    if (compacted && IndexTakesPart() && w.indexHooks.Reindex) {
      EngineState& e = Engine();
      const uint16_t code = e.DbfError;
      const std::string message = e.lastErrorMessage;
      ClearDbfError();
      w.packing = true;
      w.indexHooks.Reindex();
      w.packing = false;
      if (code != 0 && e.DbfError == 0) {
        e.DbfError = code;
        e.lastErrorCode = code;
        e.lastErrorMessage = message;
      }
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

}  // namespace pinnix::engine
