// WorkAreas: the work areas and their table commands, in the manner of the xBase languages. 33
// numbered work areas each hold one open table (a DbfFile) under an alias; the commands act on
// the current work area: USE, Select, field information, positioning (GoTop, GoBottom, SKIP, GO),
// record changes (Append, Replace, DeleteRec, RecallRec), filters, the byte-range locks that let
// several processes share a table (ALock, RLock, Unlock, the semaphore byte), ReopenFile, PACK,
// LOCATE and CONTINUE, and the direct field reads and writes Peek and Poke.
//
// Conventions: every command clears DbfError on entry; on an empty current area it fails with
// code 215 ("No database in use [command]  WorkArea = n") and returns a neutral value (false, 0,
// blank). Other failures leave a code and message through SetDbfError. A lock that cannot be
// taken is an answer (false), not an error. Record numbers are 1-based; count + 1 is the
// end-of-file position.
//
// Shared use: without EXCLUSIVE a table is opened read-write, shared with all others. Appends
// need ALock and changes of existing records RLock (or an exclusive area); the record count is
// taken from the file size before every command another process's appends could affect.
//
// The memo file, the expression language and the index layer plug in through the hook tables of
// Hooks.h, held in the work-area state (WorkAreaState.h, for the engine's own layers).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine/runtime/LockWait.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/Hooks.h"

namespace pinnix::engine {

inline constexpr int kWorkAreaCount = 33;
inline constexpr size_t kMaxAliasLength = 64;
// File offset at which the lock regions begin; no data lives there, so readers never block.
inline constexpr uint64_t LockBase = 0x40000000;
// Lock regions: the semaphore byte (index layer), the append lock, then one region per record
// at LockBase + header length + (n - 1) x record length, record length bytes long.
inline constexpr uint64_t kSemaphoreLockOffset = LockBase;
inline constexpr uint64_t kAppendLockOffset = LockBase + 1;

// File modes: the usual access-and-sharing pairs.
enum class OpenMode {
  ReadWriteShared,     // others may read and write (the default)
  ReadWriteExclusive,  // others may not open the file
  ReadOnlyShared,      // read-only, others may read and write
  ReadOnly,            // read-only, others may not open the file
};

// ---- Opening, closing, selecting

// USE "path [EXCLUSIVE] [ALIAS name]": closes the current area, then, when the text is not
// empty, opens the table in it. The path is kept exactly as given (only the options and the
// alias are upper-cased); the options are recognised only after the path, and a path holding
// blanks or option words may be written in double quotes. A path without extension gets the
// extension DBF (an existing "name.dbf" is found as well as "name.DBF"). Without ALIAS the alias is
// the file's name without folder and extension, upper case. `buffer` (with `size`) is a
// caller-owned TypedRecord image the area uses instead of its own; its size must equal the table's
// TypedRecord size (code 266). The record pointer ends on the first visible record (or at end of
// file).
void USE(const std::string& text, uint8_t* buffer = nullptr, size_t size = 0);
// 1 to 33 makes that area current; 0 the first empty area.
void Select(int n);
int CurrentArea();
// Closes areas 1 to 33, then selects area 1.
void CloseAll();
// The current area's alias (empty when the area is empty).
std::string Alias();

// ---- Field information (field numbers are 1-based)

int FieldCount();
std::string Field(int n);
// The name right-trimmed, cut to 10 characters and upper-cased; 0 when not found.
int FieldNo(const std::string& name);
char FieldType(int n);  // C, D, F, L, M or N; a blank on error
int FieldLen(int n);    // D gives 8, or 10 with the century setting on
int FieldDec(int n);
// The field's slot in the TypedRecord (field 0: the deleted flag); nullptr on error.
uint8_t* FieldAddress(int n);
// The slot as text: C and D as held; N and F right-aligned to the field width with the field's
// decimals and the host's decimal separator; L "Y" or "N"; M "none", "MEMO" or "BLOB".
std::string FieldText(int n);
// The current record's TypedRecord, for typed reads and writes (nullptr for an empty area).
TypedRecord* CurrentRecord();

// ---- Record state

bool Deleted();
// Fills the record buffer with blanks and rebuilds the TypedRecord from it.
void ClearRecord();
// Refreshes the count in shared mode and returns it.
uint32_t RecCount();
uint32_t RecNo();
int RecSize();
bool dEOF();
bool dBOF();
bool IsWhileOn();  // always false: these work areas carry no while condition

// ---- Positioning (visible records: not deleted while HideDeleted is on, and passing the filter)

void GoTop();
void GoBottom();
void SKIP(int64_t n = 1);
// A physical record, visible or not; out of range: end of file and code 212.
void GO(int64_t n);
// A physical record without filter, index or callback; `runAfterMove` adds the after-move step.
void Dbf4RawGo(int64_t n, bool runAfterMove = false);

// ---- Record changes (the TypedRecord carries the values)
//
// A change these commands report done is on disk: it survives a power cut. Each is one sync
// point that takes the table and its memo file together: the memo file is flushed before the
// record is written (a record never reaches the disk ahead of the memo it refers to), and the
// table after it; an append also brings the header's record count and the end marker up to
// date first (the append lock, or exclusive use, guards them). In bulk mode the flushes wait
// for EndBulkWrite.

// Appends the TypedRecord as record count + 1 (shared areas must hold the append lock).
void Append();
// Writes the TypedRecord back to the current record (exclusive area or record lock).
void Replace();
// Mark or unmark the current record deleted (exclusive area or record lock); the pointer stays.
void DeleteRec();
void RecallRec();

// Bulk mode of the current area, for many changes in a row (an import of many records): the
// changes are not flushed one by one; EndBulkWrite flushes the memo file and then the table
// once (and writes the header, under a brief append lock in a shared area). A power cut before
// EndBulkWrite reported success may lose any change of the bulk, or leave a record of it whose
// memo did not reach the disk, but never a change saved before it. Closing the area ends its
// bulk mode the same way.
void BeginBulkWrite();
bool EndBulkWrite();

// Sets (or, with an empty text, clears) the filter; the pointer does not move. Needs the
// expression language; the expression must be logical.
void Set_Filter_To(const std::string& text);
// Runs after every positioning command and after Append, Replace and PACK (see the dataset).
void SetAfterMove(std::function<void()> callback);

// Header byte 28; ignored for version 0x02 tables.
bool ProductionIndexFlag();
void SetProductionIndexFlag(bool on);

// ---- Locks (a failed attempt answers false without an error; attempts never wait)

bool ALock();  // the append lock
bool RLock();  // a lock of the current record (more RLocks add records)
// For callers that wait for a lock (the tool, the dataset's locking wrappers): ALock or RLock
// repeated with back-off for at most `budget`, in turn with the other processes waiting for the
// same lock, so that one that releases and retakes it between the records of a long run cannot
// keep the others out. False when the lock stayed taken for the whole budget (or can never be
// had: an append lock while holding record locks, or the other way round).
bool ALockInTurn(std::chrono::milliseconds budget = kLockWaitBudget);
bool RLockInTurn(std::chrono::milliseconds budget = kLockWaitBudget);
bool IsLocked(uint32_t n);
// n > 0 releases that record's lock; -1 the oldest, -2 the most recent, -3 all of them.
bool UnlockRec(int64_t n);
// Releases every lock of the area.
void Unlock();
// The semaphore byte, used by the index layer around index updates.
bool LockSemaphore();
bool UnlockSemaphore();
// Switches the current table file between exclusive and shared use (DefaultOpenMode). Returns
// the system's error code (0 on success; 5 when the area was opened exclusive by USE).
int ReopenFile(bool exclusive);

// ---- PACK

// Removes the deleted records in place (holding the file exclusively for the duration), then
// packs the memo file and rebuilds the indexes through their hooks. False when there was
// nothing to pack or it failed (DbfError tells which).
bool Pack();

// ---- LOCATE and CONTINUE

using LocateValue = std::variant<std::string, double, bool>;
// Searches forward from record 1 for the first visible record whose field matches. `fields` may
// hold several names separated by ';' (one value each): they are searched one after another and
// the first that finds a record ends the search. C and M values are texts in the caller's (ANSI)
// character set; D a date text in the current date format; N and F numbers (or number texts);
// L logical values. Without `exact`, the stored field matches when it starts with the value
// (trailing blanks of the value ignored); with `exact` the whole field must equal it; with
// `contained` the value may occur anywhere. The result is true when a record was found (it
// becomes current); otherwise the pointer is at end of file.
bool Locate(const std::string& fields, const std::vector<LocateValue>& values,
            bool caseInsensitive = false, bool exact = false, bool contained = false);
// Searches on from the record after the current one with the last LOCATE's field and value.
bool Continue();

// ---- Direct field reads and writes

// Thrown by Peek when the file cannot be read.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The stored bytes of field `field` (0: the deleted mark) of record r, straight from the file,
// without character conversion or pointer movement. Empty when r or the field is out of range.
std::string Peek(int field, uint32_t r);
// Writes at most the field's length of `text` (field 0: one byte) straight into record r, without
// conversion. Needs an exclusive area or a lock of record r.
void Poke(const std::string& text, int field, uint32_t r);

}  // namespace pinnix::engine
