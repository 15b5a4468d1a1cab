// WorkAreaState: the inside of the work-area layer: one work area with its open table, its locks
// and the extensions the memo and index layers attach to it, and the engine-wide state the layer
// keeps (the 33 areas, the hook tables, settings, LOCATE's state). For the engine's own layers,
// the command-line tool, tests and benchmarks that look inside; everyone else uses the commands
// of WorkAreas.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/table/DbfFile.h"
#include "engine/workarea/Hooks.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine {

enum class LockState { None, Append, Records };

// One work area. Empty while `table` is closed.
struct WorkArea {
  DbfFile table;
  std::string alias;  // upper case, unique among the open areas
  bool exclusive = false;
  bool exclusiveByReopen = false;  // made exclusive by ReopenFile (so it may be undone)
  bool bulk = false;               // BeginBulkWrite: changes are flushed by EndBulkWrite
  // An exclusive area has compared its count with the file: nobody else can append to it, so
  // its appends need not ask the file's size again.
  bool countMatchesFile = false;
  TypedRecord typed;               // laid out for the table; may use a caller's buffer
  std::vector<uint8_t> swap;       // TypedRecord-sized, used by Replace with indexes
  CompiledExpr* filter = nullptr;  // through the parser hooks
  std::function<void()> afterMove;
  LockState lockState = LockState::None;
  std::vector<uint32_t> lockedRecords;  // most recent first
  std::unique_ptr<AreaExtension> memoState;
  std::unique_ptr<AreaExtension> indexState;
  uint64_t generation = 0;  // changes with every open and close of the area

  bool IsOpen() const { return table.IsOpen(); }
};

// Everything the work-area layer keeps engine-wide; one per engine (EngineState::workAreas),
// created on first use and dropped (closing every area) by ResetEngine().
struct WorkAreaState {
  WorkAreaState();
  ~WorkAreaState();
  WorkAreaState(const WorkAreaState&) = delete;
  WorkAreaState& operator=(const WorkAreaState&) = delete;

  std::array<WorkArea, kWorkAreaCount + 1> areas;  // [0] unused
  int current = 1;

  MemoHooks memoHooks;
  ParserHooks parserHooks;
  IndexHooks indexHooks;

  // Engine-wide state of the expression and index layers.
  CompiledExpr* ActiveExpr = nullptr;
  bool Found = false;      // result of the last Find (index layer)
  bool indexBusy = false;  // saved and restored around the after-move callback
  bool packing = false;    // set while PACK runs the Reindex hook

  // Settings (engine-wide).
  bool HideDeleted = false;      // records marked deleted are invisible to navigation
  bool AnsiMode = false;         // off: tables opened by USE store their text in OEM
  bool AutoFixRecCount = false;  // USE takes the record count from the file size
  OpenMode DefaultOpenMode = OpenMode::ReadWriteShared;
  std::optional<OpenMode> OpenModeOverride;  // when set, the mode of every USE

  // LOCATE state, kept for CONTINUE.
  struct LocateState {
    int field = 0;  // 0: none
    std::string text;
    bool caseInsensitive = false;
    bool exact = false;
    bool contained = false;
  } locate;
};

// The engine's work-area state (created on first use).
WorkAreaState& WorkAreas();
inline MemoHooks& MemoHookTable() {
  return WorkAreas().memoHooks;
}
inline ParserHooks& ParserHookTable() {
  return WorkAreas().parserHooks;
}
inline IndexHooks& IndexHookTable() {
  return WorkAreas().indexHooks;
}

// Work area n (1 to 33); nullptr for any other number. The area may be empty.
WorkArea* Area(int n);
// The current work area (never null).
WorkArea& CurrentWorkArea();

}  // namespace pinnix::engine
