// Positioning in a work area: GoTop, GoBottom, SKIP, GO and Dbf4RawGo, over the record numbers
// or, when the index layer takes part, over the keys of its controlling tag.
#include <string>

#include "engine/runtime/EngineState.h"
#include "engine/workarea/CommandSteps.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine {

using namespace dbf4;

namespace {

const IndexHooks& Hooks() {
  return WorkAreas().indexHooks;
}

template <typename Hook>
void Call(const Hook& hook) {
  if (hook) hook();
}

uint32_t CallRecNo(const std::function<uint32_t()>& hook, uint32_t fallback) {
  return hook ? hook() : fallback;
}

bool CallFlag(const std::function<bool()>& hook) {
  return hook ? hook() : false;
}

// An index may not hold more keys than the table has records; a walk that takes more steps than
// that is going round a damaged index and ends at end of file.
uint64_t StepLimit(const WorkArea& area) {
  return uint64_t{area.table.RecCount()} + 2;
}

std::string GoMessage(const WorkArea& area, int64_t n) {
  return "Invalid record number = " + std::to_string(n) + " " + "Database \"" + area.table.Path() +
         "\" [GO]";
}

}  // namespace

namespace dbf4 {

void GoTopCore(WorkArea& area, bool runAfterMove) {
  DbfFile& table = area.table;
  // As GoBottom: records another process appended (and never counted in the header, when it
  // ended without closing) are there from the top too.
  RefreshSharedCount(area);
  uint32_t count = table.RecCount();
  if (count == 0) return;
  StartWalk(area);
  const bool index = IndexTakesPart();
  const IndexHooks& hooks = Hooks();
  uint32_t n = 1;
  if (index) {
    Call(hooks.IndexReadBegin);
    n = CallRecNo(hooks.FirstKeyRecNo, count + 1);
    // Inside the read bracket the index layer has taken up other processes' appends.
    count = table.RecCount();
    if (n < 1 || n > count) {
      GoEndOfFile(area, index);
      Call(hooks.IndexReadEnd);
      if (runAfterMove) AfterMoveStep(area);
      return;
    }
  }
  bool ok = ReadRecord(area, n, true);
  for (uint64_t steps = 0; ok && !IsVisible(area) && !table.Eof(); ++steps) {
    const uint32_t current = table.RecNo();
    uint32_t next;
    if (index) {
      next = CallRecNo(hooks.NextKeyRecNo, current);
      if (CallFlag(hooks.AtKeyEnd) || next == current || steps > StepLimit(area)) next = 0;
    } else {
      next = current + 1;
    }
    if (next < 1 || next > count) {
      GoEndOfFile(area, index);
      if (index) Call(hooks.SyncKeyToRecord);
      break;
    }
    ok = ReadRecord(area, next, true);
  }
  if (index) {
    Call(hooks.NavigationDone);
    Call(hooks.IndexReadEnd);
  }
  if (runAfterMove) AfterMoveStep(area);
}

void GoBottomCore(WorkArea& area) {
  DbfFile& table = area.table;
  // An empty table may have had records appended by another process since.
  if (table.RecCount() == 0) RefreshSharedCount(area);
  uint32_t count = table.RecCount();
  if (count == 0) return;
  StartWalk(area);
  const bool index = IndexTakesPart();
  const IndexHooks& hooks = Hooks();
  uint32_t n = count;
  if (index) {
    Call(hooks.IndexReadBegin);
    n = CallRecNo(hooks.LastKeyRecNo, count + 1);
    count = table.RecCount();
    if (n < 1 || n > count) {
      GoEndOfFile(area, index);
      Call(hooks.IndexReadEnd);
      AfterMoveStep(area);
      return;
    }
  }
  bool ok = ReadRecord(area, n, true);
  for (uint64_t steps = 0; ok && !IsVisible(area); ++steps) {
    const uint32_t current = table.RecNo();
    uint32_t previous;
    bool atStart;
    if (index) {
      previous = CallRecNo(hooks.PrevKeyRecNo, current);
      atStart = CallFlag(hooks.AtKeyStart) || previous == current || steps > StepLimit(area);
    } else {
      previous = current - 1;
      atStart = current <= 1;
    }
    if (atStart || previous < 1 || previous > count) {
      GoEndOfFile(area, index);
      if (index) Call(hooks.SyncKeyToRecord);
      break;
    }
    ok = ReadRecord(area, previous, true);
  }
  if (index) {
    Call(hooks.NavigationDone);
    Call(hooks.IndexReadEnd);
  }
  AfterMoveStep(area);
}

void SkipCore(WorkArea& area, int64_t n) {
  DbfFile& table = area.table;
  const std::string& path = table.Path();
  if (n == 0) {
    const uint32_t current = table.RecNo();
    if (table.RecCount() == 0 || table.Eof() || current < 1 || current > table.RecCount()) {
      ClearRecordOf(area);
    } else {
      StartWalk(area);  // a reread shows what the file holds now
      ReadRecord(area, current);
    }
    AfterMoveStep(area);
    return;
  }
  const bool index = IndexTakesPart();
  const IndexHooks& hooks = Hooks();
  // An empty table also sits at end of file; it is reported as empty.
  if (table.RecCount() == 0) {
    SetBofFlag(area, index);
    SetEofFlag(area, index);
    SetDbfError(212, "Database \"" + path + "\" is empty." + " [SKIP]");
    return;
  }
  if (table.Eof() && n > 0) {
    SetDbfError(212, "Database \"" + path + "\" is past EOF." + " [SKIP]");
    return;
  }
  const bool atStart = index && hooks.AtKeyStart ? hooks.AtKeyStart() : table.Bof();
  if (atStart && n < 0) return;

  table.SetBof(false);
  table.SetEof(false);
  if (index) Call(hooks.IndexReadBegin);
  bool endHit = false;
  bool ok = true;
  uint64_t remaining = n > 0 ? static_cast<uint64_t>(n) : static_cast<uint64_t>(-(n + 1)) + 1;
  uint64_t steps = 0;
  if (n > 0) {
    // Other processes only ever add records, so the file size can change the walk only where a
    // step would pass the count known here, and where the end-of-file position is set: it is
    // asked there, at most once a command (not once a step).
    bool refreshed = false;
    const auto refreshOnce = [&] {
      if (!refreshed) RefreshSharedCount(area);
      refreshed = true;
    };
    while (remaining > 0 && ok) {
      const uint32_t current = table.RecNo();
      uint32_t next;
      if (index) {
        next = CallRecNo(hooks.NextKeyRecNo, current);
        if (next == current || ++steps > StepLimit(area)) next = 0;
      } else {
        next = current == 0xFFFFFFFFu ? 0 : current + 1;
      }
      if (next > table.RecCount()) refreshOnce();
      if (next < 1 || next > table.RecCount()) {
        endHit = true;
        break;
      }
      ok = ReadRecord(area, next, true);
      if (ok && IsVisible(area)) --remaining;
    }
    if (endHit) {
      refreshOnce();
      const uint32_t count = table.RecCount();
      table.SetRecNo(count == 0xFFFFFFFFu ? count : count + 1);
      SetEofFlag(area, index);
      ClearRecordOf(area);
      if (index) Call(hooks.SyncKeyToRecord);
    }
  } else {
    while (remaining > 0 && ok) {
      const uint32_t current = table.RecNo();
      uint32_t previous;
      if (index) {
        previous = CallRecNo(hooks.PrevKeyRecNo, current);
        if (previous == current || ++steps > StepLimit(area)) previous = 0;
      } else {
        previous = current <= 1 ? 0 : current - 1;
      }
      if (previous > table.RecCount()) previous = table.RecCount();
      if (previous < 1) {
        endHit = true;
        break;
      }
      ok = ReadRecord(area, previous, true);
      if (ok && IsVisible(area)) --remaining;
    }
    if (endHit) {
      GoTopCore(area, false);
      SetBofFlag(area, index);
      if (table.Eof()) ClearRecordOf(area);
    }
  }
  if (index) {
    Call(hooks.NavigationDone);
    Call(hooks.IndexReadEnd);
  }
  AfterMoveStep(area);
}

void GoCore(WorkArea& area, int64_t n) {
  DbfFile& table = area.table;
  if (n > static_cast<int64_t>(table.RecCount())) RefreshSharedCount(area);
  const uint32_t count = table.RecCount();
  const bool index = IndexTakesPart();
  const IndexHooks& hooks = Hooks();
  if (count == 0) {
    SetBofFlag(area, index);
    SetEofFlag(area, index);
    ClearRecordOf(area);
    SetDbfError(212, GoMessage(area, n));
    return;
  }
  if (n >= 1 && n <= static_cast<int64_t>(count)) {
    table.SetBof(false);
    table.SetEof(false);
    StartWalk(area);
    // With the index the record is read inside the read bracket too: another process then
    // cannot change it and its keys between the read and the search for its key.
    if (index) Call(hooks.IndexReadBegin);
    if (!ReadRecord(area, static_cast<uint32_t>(n))) {
      if (index) Call(hooks.IndexReadEnd);
      return;
    }
    if (index) {
      Call(hooks.SyncKeyToRecord);
      Call(hooks.NavigationDone);
      Call(hooks.IndexReadEnd);
    }
    AfterMoveStep(area);
    return;
  }
  // Out of range: the end-of-file position, with a blank record as everywhere else there.
  ClearRecordOf(area);
  table.SetRecNo(count == 0xFFFFFFFFu ? count : count + 1);
  SetEofFlag(area, index);
  if (index) {
    Call(hooks.IndexReadBegin);
    Call(hooks.SyncKeyToRecord);
    Call(hooks.IndexReadEnd);
  }
  SetDbfError(212, GoMessage(area, n));
}

}  // namespace dbf4

void GoTop() {
  if (WorkArea* area = EnterCommand("GoTop")) GoTopCore(*area, true);
}

void GoBottom() {
  if (WorkArea* area = EnterCommand("GoBottom")) GoBottomCore(*area);
}

void SKIP(int64_t n) {
  if (WorkArea* area = EnterCommand("SKIP()")) SkipCore(*area, n);
}

void GO(int64_t n) {
  if (WorkArea* area = EnterCommand("GO()")) GoCore(*area, n);
}

void Dbf4RawGo(int64_t n, bool runAfterMove) {
  WorkArea* area = EnterCommand("Dbf4RawGo");
  if (!area) return;
  DbfFile& table = area->table;
  const uint32_t count = table.RecCount();
  if (n > static_cast<int64_t>(count)) {
    table.SetRecNo(count == 0xFFFFFFFFu ? count : count + 1);
    table.SetEof(true);
    ClearRecordOf(*area);
  } else if (n <= 0) {
    SetDbfError(212, " [Dbf4RawGo]");
    return;
  } else if (!ReadRecord(*area, static_cast<uint32_t>(n))) {
    return;
  }
  if (runAfterMove) AfterMoveStep(*area);
}

}  // namespace pinnix::engine
