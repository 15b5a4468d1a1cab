// CommandSteps: the steps the work-area commands share (entering a command, the flag steps, the
// after-move step, visibility, the shared-mode record count) and the command cores that other
// commands run without clearing the error state again.
#pragma once

#include <cstdint>
#include <string>

#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine::dbf4 {

// Clears DbfError and returns the current area when it holds a table; otherwise fails with code
// 215 and the empty-work-area message naming `command`, and returns nullptr.
WorkArea* EnterCommand(const char* command);

int AreaNumber(const WorkArea& area);

// True when the index layer takes part for the current area.
bool IndexTakesPart();

// Shared areas take the record count from the file size (other processes may have appended).
void RefreshSharedCount(WorkArea& area);

// Reads record n into the record buffer and rebuilds the TypedRecord. An exclusive area reads
// through the table's read-ahead window; a shared one only when `withinWalk` says the read
// continues an uninterrupted walk (the steps of GoTop, GoBottom and SKIP), and otherwise from
// the file, so that it sees what other processes wrote.
bool ReadRecord(WorkArea& area, uint32_t n, bool withinWalk = false);
// Starts a walk (GoTop, GoBottom, GO, a reread): what was read ahead before is not used by it.
void StartWalk(WorkArea& area);
// Blanks the record buffer and rebuilds the TypedRecord.
void ClearRecordOf(WorkArea& area);
// The flag steps: set BOF / EOF and tell the index layer.
void SetBofFlag(WorkArea& area, bool indexTakesPart);
void SetEofFlag(WorkArea& area, bool indexTakesPart);
// Blank record, current record count + 1, BOF and EOF set.
void GoEndOfFile(WorkArea& area, bool indexTakesPart);
// Whether the record in the buffer is visible (HideDeleted, the filter).
bool IsVisible(WorkArea& area);
// Runs the area's after-move callback (once, never from inside itself).
void AfterMoveStep(WorkArea& area);

// Command cores: the commands without their entry step.
void GoTopCore(WorkArea& area, bool runAfterMove);
void GoBottomCore(WorkArea& area);
void SkipCore(WorkArea& area, int64_t n);
void GoCore(WorkArea& area, int64_t n);

// Peek without the entry step.
std::string PeekCore(WorkArea& area, int field, uint32_t r);

// Releases every lock of the area on the system and forgets them.
void ReleaseAllLocks(WorkArea& area);
// Takes again, on the system, the locks the area believes it holds (after it became shared);
// locks that cannot be taken are forgotten.
void RetakeLocks(WorkArea& area);
// Reopens the area's file exclusively or in DefaultOpenMode; returns the system's code.
int ReopenArea(WorkArea& area, bool exclusive);
bool HoldsRecordLock(const WorkArea& area, uint32_t n);
uint64_t RecordLockOffset(const WorkArea& area, uint32_t n);

// File access and sharing of a mode.
platform::FileAccess AccessOf(OpenMode mode);
platform::FileShare ShareOf(OpenMode mode);

}  // namespace pinnix::engine::dbf4
