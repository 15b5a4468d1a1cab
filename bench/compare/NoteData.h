// Note-shaped data for the comparison: 18 fields in a 173-byte record (the fields a note
// window reads and writes most), memos of 200 to 2,000 bytes, and the same values for both
// engines. Fixtures (tables built once per run and copied for each workload that changes them)
// live in a scratch folder removed at the end of the run.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/table/DbfFile.h"

namespace pinnix::bench {

// Field numbers of the note table (1-based, as the engine counts).
enum NoteField : int {
  kDesc = 1,
  kMemo,
  kColor,
  kLeft,
  kTop,
  kWidth,
  kHeight,
  kMinimized,
  kShowing,
  kDateCreate,
  kNoteboard,
  kAlarmAct,
  kAlarmType,
  kAlarmDate,
  kAlarmTime,
  kStayOnTop,
  kHandle,
  kCapFontSiz,
};

const std::vector<engine::DbfFieldDef>& NoteFields();

// The values of note i (1-based); dates as YYYYMMDD.
struct NoteValues {
  std::string desc, noteboard, alarmTime, dateCreate, alarmDate;
  int32_t color, left, top, width, height, alarmType, handle;
  double capFontSize;
  char minimized, showing, alarmAct, stayOnTop;
};
NoteValues NoteFor(uint32_t i);
// The memo of note i: 200 to 2,000 bytes of rich text.
std::string MemoFor(uint32_t i);

// The filter both engines evaluate, and its SQL form (xBase `=` compares up to the length of
// the right side, so "WORK" matches "Work plan" too).
inline constexpr const char* kXbaseFilter = "ALARMACT == \"Y\" .AND. UPPER(TRIM(DESC)) = \"WORK\"";
inline constexpr const char* kSqlFilter =
    "alarmact = 'Y' AND substr(upper(rtrim(\"desc\")), 1, 4) = 'WORK'";

// ---- Engine side

// Resets the engine as the application sets it up: memo and expression layers started, OEM
// storage, deleted records hidden, 4-digit years.
void StartEngine();
// Writes note i's values into the current area's record image (memo block left as it is).
void FillRecord(uint32_t i);
// A table of `count` notes without memos, written as one file (fast to build).
void BuildPlainTable(const std::string& path, uint32_t count);
// A table of `count` notes each with its memo, written through the engine (exclusive area).
void BuildMemoTable(const std::string& path, uint32_t count);

// ---- SQLite side

sqlite3* OpenSqlite(const std::string& path, const char* synchronous);
void Exec(sqlite3* db, const std::string& sql);
void CreateSqliteNotes(sqlite3* db);
// INSERT statement of one note: bind with BindNote, then step.
sqlite3_stmt* PrepareInsert(sqlite3* db);
void BindNote(sqlite3_stmt* insert, uint32_t i, bool withMemo);
void StepDone(sqlite3* db, sqlite3_stmt* stmt);
// A database of `count` notes, with or without memos, in one transaction.
void BuildSqliteNotes(const std::string& path, uint32_t count, bool withMemo);

// ---- Running workloads

// Seconds since start.
double SecondsSince(std::chrono::steady_clock::time_point start);
// Ends the run with the engine's error when `ok` is false or an error is set.
void CheckEngine(bool ok, const char* what);
// A record number in 1..count, spread over the table; `salt` makes different workloads differ.
uint32_t PickRecord(uint32_t k, uint32_t count, uint32_t salt);
// The number of notes in a SQLite database.
uint64_t SqliteCount(const std::string& path);

// ---- Fixtures and files

// A fresh folder under the run's scratch folder.
std::string FreshFolder(const std::string& scratch, const std::string& name);
// Builds (once per run) and returns the path of a fixture; `kind` is "plain" or "memo".
std::string EngineFixture(const std::string& scratch, const std::string& kind, uint32_t count);
std::string SqliteFixture(const std::string& scratch, const std::string& kind, uint32_t count);
// Copies a table with its memo file (or a database) into folder; returns the new path.
std::string CopyTable(const std::string& path, const std::string& folder);
std::string CopyDatabase(const std::string& path, const std::string& folder);
// Reads a file once with 1 MiB reads; returns the bytes read.
uint64_t ReadFileOnce(const std::string& path);
// Reads a note table once with 1 MiB reads and counts the records `test` accepts (given the
// record's bytes, deleted mark first).
uint64_t ScanTableOnce(const std::string& path, bool (*test)(const char* record));
// Offset of a note field within the record.
size_t FieldOffset(int field);

}  // namespace pinnix::bench
