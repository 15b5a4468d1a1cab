// PACK in place: the deleted records of the current area's table removed by moving the live
// ones down, then the memo file and the indexes brought along through their hooks.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/EngineState.h"
#include "engine/workarea/CommandSteps.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine {

using namespace dbf4;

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
    const bool compacted = ok;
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
