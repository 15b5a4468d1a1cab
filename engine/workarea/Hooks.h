// Hooks: the three hook tables through which the memo file, the expression language and the
// index layer plug into the work areas. The work areas run without them: an empty slot means the
// feature is absent, and the command that needs it reports the feature as "not linked in".
//
// Every hook acts on the engine's current work area (WorkAreas.h: CurrentArea(), Area()).
// Failures inside a hook are reported through SetDbfError; the work-area layer checks DbfError
// after the call where the hook's result matters.
//
// The tables live in the engine-wide work-area state, so ResetEngine() empties them; each layer
// fills its table when it starts (for example from a function its users call at start-up).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pinnix::engine {

// A compiled expression, defined by the expression language (engine/expr/Expression.h) as
// `struct CompiledExpr`. The work areas only hold pointers to it.
struct CompiledExpr;

// Base of the per-area blocks that the memo and index layers keep in a work area
// (WorkArea::memoState, WorkArea::indexState). The area releases the block when it closes, after
// the layer's own close hook has run.
struct AreaExtension {
  virtual ~AreaExtension() = default;
};

// Memo hooks, filled by the memo file layer.
struct MemoHooks {
  // Opens the memo file of the table being opened in the current area. Gets the table path
  // without its extension. Failure: sets DbfError (the area is then closed again by USE).
  std::function<void(const std::string& tablePathWithoutExtension)> OpenMemofile;
  // Closes the current area's memo file (run while the area closes; DbfError as usual).
  std::function<void()> CloseMemofile;
  // Compacts the current area's memo file after PACK removed the deleted records; failure sets
  // DbfError and ends PACK.
  std::function<void()> PackMemofile;
  // The memo text reader: the memo starting at `block` (a negative number is a binary memo of a
  // dBASE III file) as a sequence of lines, bytes as stored in the memo file (no character
  // conversion). Block 0 gives no lines. Failure: sets DbfError and gives what was read.
  std::function<std::vector<std::string>(int32_t block)> ReadMemoLines;
  // Flushes the current area's memo file when it holds writes not flushed yet: the memos a
  // record is about to refer to reach the disk before the record does. Failure: sets DbfError
  // and gives false.
  std::function<bool()> SyncMemofile;
};

// Parser hooks, filled by the expression language, which also sets `ParserLinked`.
struct ParserHooks {
  bool ParserLinked = false;
  // Compiles a text; none (nullptr) on failure, with the parser's error in DbfError.
  std::function<CompiledExpr*(const std::string& text)> AssignExpr;
  // Releases a live expression and sets the reference to none; anything else is ignored.
  std::function<void(CompiledExpr*& expr)> FreeExpr;
  // Runs the expression against the current record. The result is a pointer to a NUL-terminated
  // string (C, M), a double (N, D) or a 32-bit integer (L), valid until the next evaluation of
  // the same expression; nullptr for an absent expression or a failed evaluation.
  std::function<const void*(CompiledExpr* expr)> Evaluate;
  // The result type letter of a compiled expression: 'C', 'N', 'D', 'L' or 'M'. Filters must be
  // of type 'L'.
  std::function<char(const CompiledExpr* expr)> ResultType;
  // The source text of a compiled expression.
  std::function<std::string(const CompiledExpr* expr)> ExprText;
  // Evaluates the engine's active expression (WorkAreaState::ActiveExpr).
  std::function<const void*()> EvaluateActive;
};

// Index hooks, filled by the index layer. The table counts as present once `IndexLinked` is set;
// then `IndexInCharge` is asked before every positioning, append, replace, pack and close (and
// by dEOF, dBOF), and the other hooks are called only while it answers true. Every slot must be
// filled when `IndexLinked` is set.
struct IndexHooks {
  bool IndexLinked = false;
  // True when the index layer takes part for the current area.
  std::function<bool()> IndexInCharge;
  // Nestable brackets around reading the index (GoTop, GoBottom, SKIP, GO) and changing it
  // (Append, Replace).
  std::function<void()> IndexReadBegin;
  std::function<void()> IndexReadEnd;
  std::function<void()> IndexWriteBegin;
  std::function<void()> IndexWriteEnd;
  // Move the index position to the first or last key and return its record number; record
  // count + 1 when there is no key.
  std::function<uint32_t()> FirstKeyRecNo;
  std::function<uint32_t()> LastKeyRecNo;
  // Move one key on or back and return the record number there; the same number as before when
  // there is no next (previous) key.
  std::function<uint32_t()> NextKeyRecNo;
  std::function<uint32_t()> PrevKeyRecNo;
  // True when the index position is past the last key, or before the first.
  std::function<bool()> AtKeyEnd;
  std::function<bool()> AtKeyStart;
  // Makes the index position agree with the current record number (count + 1: end of file).
  std::function<void()> SyncKeyToRecord;
  // At the end of GoTop, GoBottom, SKIP and GO.
  std::function<void()> NavigationDone;
  // Whenever the work area sets its BOF or EOF flag.
  std::function<void()> NotifyBof;
  std::function<void()> NotifyEof;
  // After Append wrote the new record: add its keys.
  std::function<void()> KeysAppended;
  // Around Replace: note the old keys (the record buffer holds the stored record), then replace
  // the keys that changed (the buffer holds the new record).
  std::function<void()> KeysBeforeReplace;
  std::function<void()> KeysAfterReplace;
  // After PACK: rebuild the area's indexes (WorkAreaState::packing is set during the call).
  std::function<void()> Reindex;
  // When the area closes: close its index files.
  std::function<void()> CloseIndexes;
};

}  // namespace pinnix::engine
