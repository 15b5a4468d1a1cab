// The table and memo workloads: appends (each note saved, and in bulk), the filter walk, reading
// every memo, updates of one field, and deleting half of the notes before a pack.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/compare/Compare.h"
#include "bench/compare/NoteData.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::bench {
namespace {

using namespace pinnix::engine;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// Appends

std::string NewEngineTable(const std::string& scratch, const char* name) {
  // Resets the engine, then creates an empty table in a fresh folder; the workload opens it later
  // with USE.
  StartEngine();
  const std::string path = FreshFolder(scratch, name) + "/notes.dbf";
  DbfFile file;
  CheckEngine(file.CreateDbf(path, NoteFields()), "CreateDbf");
  return path;
}

// Creates the table and closes the connection, so the timed part starts with the open.
std::string NewSqliteTable(const std::string& scratch, const char* name) {
  const std::string path = FreshFolder(scratch, name) + "/notes.db";
  sqlite3* db = OpenSqlite(path, "NORMAL");
  CreateSqliteNotes(db);
  sqlite3_close(db);
  return path;
}

// The saved-note path: each note's memo and record written and saved before the next, in a
// shared table under the append lock, as a note window saves a new note.
Measure OursAppendSaved(const RunSizes& sizes, const std::string& scratch) {
  // The table is created before the clock starts, so its creation is not timed.
  const std::string path = NewEngineTable(scratch, "ours-append-saved");
  const auto start = Clock::now();
  // Opened shared, which is why each append takes the append lock below.
  USE(path);
  // USE returns no status, so only DbfError is checked.
  CheckEngine(true, "USE");
  for (uint32_t i = 1; i <= sizes.appendSaved; ++i) {
    FillRecord(i);
    // Clears the previous note's memo block before this memo is written.
    CurrentRecord()->SetMemoBlock(kMemo, 0);
    CheckEngine(WriteMemoField(kMemo, MemoFor(i), true), "WriteMemoField");
    // The lock is taken after the memo is written and released after each append, so none is held
    // between notes.
    CheckEngine(ALock(), "ALock");
    Append();
    CheckEngine(true, "Append");
    Unlock();
  }
  // Counted before CloseAll; the count is reported with the time.
  const uint64_t count = RecCount();
  CloseAll();
  return {SecondsSince(start), count};
}

Measure SqliteAppendSaved(const RunSizes& sizes, const std::string& scratch) {
  const std::string path = NewSqliteTable(scratch, "sqlite-append-saved");
  const auto start = Clock::now();
  // FULL with no BEGIN, so each insert commits in its own transaction.
  sqlite3* db = OpenSqlite(path, "FULL");
  sqlite3_stmt* insert = PrepareInsert(db);
  for (uint32_t i = 1; i <= sizes.appendSaved; ++i) {
    BindNote(insert, i, true);
    StepDone(db, insert);  // its own transaction
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  // The time is taken before SqliteCount, so the count is not timed.
  const double seconds = SecondsSince(start);
  return {seconds, SqliteCount(path)};
}

// Bulk: many notes appended by one operation (the tool's append of many lines), saved once at
// the end.
Measure OursAppendBulk(const RunSizes& sizes, const std::string& scratch) {
  const std::string path = NewEngineTable(scratch, "ours-append-bulk");
  const auto start = Clock::now();
  USE(path + " EXCLUSIVE");
  CheckEngine(true, "USE");
  // The area is exclusive, so no locks are taken. Saving happens at EndBulkWrite.
  BeginBulkWrite();
  for (uint32_t i = 1; i <= sizes.appendBulk; ++i) {
    FillRecord(i);
    CurrentRecord()->SetMemoBlock(kMemo, 0);
    CheckEngine(WriteMemoField(kMemo, MemoFor(i), true), "WriteMemoField");
    Append();
    CheckEngine(true, "Append");
  }
  CheckEngine(EndBulkWrite(), "EndBulkWrite");
  const uint64_t count = RecCount();
  CloseAll();
  return {SecondsSince(start), count};
}

Measure SqliteAppendBulk(const RunSizes& sizes, const std::string& scratch) {
  const std::string path = NewSqliteTable(scratch, "sqlite-append-bulk");
  const auto start = Clock::now();
  sqlite3* db = OpenSqlite(path, "NORMAL");
  // One transaction around all inserts, committed once.
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = PrepareInsert(db);
  for (uint32_t i = 1; i <= sizes.appendBulk; ++i) {
    BindNote(insert, i, true);
    StepDone(db, insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_close(db);
  const double seconds = SecondsSince(start);
  return {seconds, SqliteCount(path)};
}

// No floor measurement for either append workload: the floor slot is nullptr and its text is
// empty.
const Registrar appendSaved({
    "append",
    [](const RunSizes& s) {
      return "append " + Thousands(s.appendSaved) +
             " notes one at a time, each saved (SQLite: FULL, a transaction per note)";
    },
    OursAppendSaved,
    SqliteAppendSaved,
    nullptr,
    "",
});

const Registrar appendBulk({
    "append",
    [](const RunSizes& s) {
      return "append " + Thousands(s.appendBulk) +
             " notes in bulk, saved at the end (SQLite: NORMAL, one transaction)";
    },
    OursAppendBulk,
    SqliteAppendBulk,
    nullptr,
    "",
});

// ---------------------------------------------------------------------------------------------
// The filter walk

Measure OursWalk(const RunSizes& sizes, const std::string& scratch, bool exclusive) {
  // Building the fixture resets the engine itself, so StartEngine runs again after it. The clock
  // starts after both, so a first-time build is not timed.
  const std::string path = EngineFixture(scratch, "plain", sizes.walkRecords);
  StartEngine();
  const auto start = Clock::now();
  USE(path + (exclusive ? " EXCLUSIVE" : ""));
  Set_Filter_To(kXbaseFilter);
  CheckEngine(true, "Set_Filter_To");
  uint64_t visible = 0;
  // Counts the records that the filter and the hidden-deleted setting leave visible.
  for (GoTop(); !dEOF(); SKIP(1)) ++visible;
  CheckEngine(true, "walk");
  CloseAll();
  return {SecondsSince(start), visible};
}

Measure SqliteWalk(const RunSizes& sizes, const std::string& scratch) {
  const std::string path = SqliteFixture(scratch, "plain", sizes.walkRecords);
  const auto start = Clock::now();
  sqlite3* db = OpenSqlite(path, "NORMAL");
  sqlite3_stmt* s = nullptr;
  const std::string sql = std::string("SELECT rowid FROM notes WHERE ") + kSqlFilter;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  uint64_t visible = 0;
  while (sqlite3_step(s) == SQLITE_ROW) visible += sqlite3_column_int64(s, 0) > 0;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return {SecondsSince(start), visible};
}

// The least a walk must do: read the file once with large reads and test the two fields of
// each record by hand.
Measure FloorWalk(const RunSizes& sizes, const std::string& scratch) {
  const std::string path = EngineFixture(scratch, "plain", sizes.walkRecords);
  const auto start = Clock::now();
  const uint64_t visible = ScanTableOnce(path, [](const char* record) {
    // Skips deleted records and those without 'Y' in ALARMACT. It then trims trailing blanks of
    // the 50-byte DESC and compares its first four bytes with "WORK", ignoring case.
    if (record[0] == '*' || record[FieldOffset(kAlarmAct)] != 'Y') return false;
    const char* desc = record + FieldOffset(kDesc);
    int end = 50;
    while (end > 0 && desc[end - 1] == ' ') --end;
    if (end < 4) return false;
    for (int i = 0; i < 4; ++i) {
      // Clearing bit 0x20 upper-cases ASCII letters: 'w' (0x77) becomes 'W' (0x57).
      if ((desc[i] & ~0x20) != "WORK"[i]) return false;
    }
    return true;
  });
  return {SecondsSince(start), visible};
}

const Registrar walkShared({
    "walk",
    [](const RunSizes& s) {
      return "filter walk over " + Thousands(s.walkRecords) + " records, shared table";
    },
    [](const RunSizes& s, const std::string& d) { return OursWalk(s, d, false); },
    SqliteWalk,
    FloorWalk,
    "floor: read notes.dbf once with 1 MiB reads, test the two fields by hand",
    3,
});

const Registrar walkExclusive({
    "walk",
    [](const RunSizes& s) {
      return "filter walk over " + Thousands(s.walkRecords) + " records, exclusive table";
    },
    [](const RunSizes& s, const std::string& d) { return OursWalk(s, d, true); },
    SqliteWalk,
    FloorWalk,
    "floor: read notes.dbf once with 1 MiB reads, test the two fields by hand",
    3,
});

// ---------------------------------------------------------------------------------------------
// Reading every memo once

Measure OursReadMemos(const RunSizes& sizes, const std::string& scratch) {
  const std::string path = EngineFixture(scratch, "memo", sizes.memoNotes);
  StartEngine();
  const auto start = Clock::now();
  USE(path);
  CheckEngine(true, "USE");
  std::string text;
  uint64_t bytes = 0;
  for (GoTop(); !dEOF(); SKIP(1)) {
    // text is reused across records; its size after each read is this memo's length.
    CheckEngine(ReadMemoField(kMemo, &text, true), "ReadMemoField");
    bytes += text.size();
  }
  CloseAll();
  return {SecondsSince(start), bytes};
}

Measure SqliteReadMemos(const RunSizes& sizes, const std::string& scratch) {
  const std::string path = SqliteFixture(scratch, "memo", sizes.memoNotes);
  const auto start = Clock::now();
  sqlite3* db = OpenSqlite(path, "NORMAL");
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT memo FROM notes", -1, &s, nullptr);
  std::string text;
  uint64_t bytes = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    // column_text is called before column_bytes so the byte count is for the text form just
    // fetched.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    text.assign(p, static_cast<size_t>(sqlite3_column_bytes(s, 0)));
    bytes += text.size();
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return {SecondsSince(start), bytes};
}

Measure FloorReadMemoFile(const RunSizes& sizes, const std::string& scratch) {
  std::string path = EngineFixture(scratch, "memo", sizes.memoNotes);
  // The memo file shares the table's stem; "notes.dbf" becomes "notes.dbt".
  path.replace(path.size() - 3, 3, "dbt");
  const auto start = Clock::now();
  const uint64_t bytes = ReadFileOnce(path);
  return {SecondsSince(start), bytes};
}

const Registrar readMemos({
    "memo",
    [](const RunSizes& s) { return "read every memo once (" + Thousands(s.memoNotes) + ")"; },
    OursReadMemos,
    SqliteReadMemos,
    FloorReadMemoFile,
    "floor: read notes.dbt once, 1 MiB reads",
    3,
});

// ---------------------------------------------------------------------------------------------
// Updates of one field

Measure OursUpdate(const RunSizes& sizes, const std::string& scratch, bool saved) {
  const std::string fixture = EngineFixture(scratch, "plain", sizes.updateTable);
  // Copied because the updates change the table, and the fixture is shared with other workloads.
  const std::string path = CopyTable(fixture, FreshFolder(scratch, "ours-update"));
  StartEngine();
  const auto start = Clock::now();
  USE(path + (saved ? "" : " EXCLUSIVE"));
  CheckEngine(true, "USE");
  // The unsaved variant runs exclusive with one bulk write, so no record locks are taken.
  if (!saved) BeginBulkWrite();
  for (uint32_t k = 1; k <= sizes.updates; ++k) {
    // The same salt as SqliteUpdate, so both engines update the same records in the same order.
    GO(PickRecord(k, sizes.updateTable, 12345));
    if (saved) CheckEngine(RLock(), "RLock");
    CurrentRecord()->SetInteger(kLeft, static_cast<int32_t>(k));
    Replace();
    CheckEngine(true, "Replace");
    if (saved) Unlock();
  }
  if (!saved) CheckEngine(EndBulkWrite(), "EndBulkWrite");
  CloseAll();
  return {SecondsSince(start), sizes.updates};
}

Measure SqliteUpdate(const RunSizes& sizes, const std::string& scratch, bool saved) {
  const std::string fixture = SqliteFixture(scratch, "plain", sizes.updateTable);
  const std::string path = CopyDatabase(fixture, FreshFolder(scratch, "sqlite-update"));
  const auto start = Clock::now();
  // Saved uses FULL with no BEGIN, so each UPDATE commits alone. Bulk wraps all of them in one
  // transaction.
  sqlite3* db = OpenSqlite(path, saved ? "FULL" : "NORMAL");
  if (!saved) Exec(db, "BEGIN");
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "UPDATE notes SET \"left\" = ?1 WHERE rowid = ?2", -1, &s, nullptr);
  uint64_t changed = 0;
  for (uint32_t k = 1; k <= sizes.updates; ++k) {
    sqlite3_bind_int(s, 1, static_cast<int>(k));
    sqlite3_bind_int64(s, 2, PickRecord(k, sizes.updateTable, 12345));
    StepDone(db, s);
    // Adds the rows changed by the last UPDATE; this is 1 whenever the picked rowid exists.
    changed += static_cast<uint64_t>(sqlite3_changes(db));
  }
  sqlite3_finalize(s);
  if (!saved) Exec(db, "COMMIT");
  sqlite3_close(db);
  return {SecondsSince(start), changed};
}

const Registrar updateSaved({
    "update",
    [](const RunSizes& s) {
      return "update one field of " + Thousands(s.updates) + " random records of " +
             Thousands(s.updateTable) + ", each saved (SQLite: FULL, a transaction each)";
    },
    [](const RunSizes& s, const std::string& d) { return OursUpdate(s, d, true); },
    [](const RunSizes& s, const std::string& d) { return SqliteUpdate(s, d, true); },
    nullptr,
    "",
});

const Registrar updateBulk({
    "update",
    [](const RunSizes& s) {
      return "update one field of " + Thousands(s.updates) + " random records of " +
             Thousands(s.updateTable) + " in bulk (SQLite: NORMAL, one transaction)";
    },
    [](const RunSizes& s, const std::string& d) { return OursUpdate(s, d, false); },
    [](const RunSizes& s, const std::string& d) { return SqliteUpdate(s, d, false); },
    nullptr,
    "",
});

// ---------------------------------------------------------------------------------------------
// Delete half, then pack

Measure OursPack(const RunSizes& sizes, const std::string& scratch, bool timeDeletes) {
  const std::string fixture = EngineFixture(scratch, "memo", sizes.packNotes);
  const std::string path = CopyTable(fixture, FreshFolder(scratch, "ours-pack"));
  StartEngine();
  auto start = Clock::now();
  USE(path + " EXCLUSIVE");
  CheckEngine(true, "USE");
  BeginBulkWrite();  // as SQLite's DELETE: one statement, one commit
  // Deletes the even record numbers, matching SQLite's rowid % 2 = 0 because rowids run 1..count.
  // Example: 10 notes gives 5 deleted and 5 kept.
  for (uint32_t r = 2; r <= sizes.packNotes; r += 2) {
    GO(r);
    DeleteRec();
    CheckEngine(true, "DeleteRec");
  }
  CheckEngine(EndBulkWrite(), "EndBulkWrite");
  // Restarts the clock so only Pack is measured when deletes are not timed.
  if (!timeDeletes) start = Clock::now();
  CheckEngine(Pack(), "Pack");
  // After Pack, RecCount is the number of kept records.
  const uint64_t kept = RecCount();
  CloseAll();
  return {SecondsSince(start), kept};
}

Measure SqlitePack(const RunSizes& sizes, const std::string& scratch, bool timeDeletes) {
  const std::string fixture = SqliteFixture(scratch, "memo", sizes.packNotes);
  const std::string path = CopyDatabase(fixture, FreshFolder(scratch, "sqlite-pack"));
  auto start = Clock::now();
  sqlite3* db = OpenSqlite(path, "NORMAL");
  // Autocommit: one statement and one commit.
  Exec(db, "DELETE FROM notes WHERE rowid % 2 = 0");
  if (!timeDeletes) start = Clock::now();
  // VACUUM rebuilds the database file without the deleted rows.
  Exec(db, "VACUUM");
  sqlite3_close(db);
  const double seconds = SecondsSince(start);
  return {seconds, SqliteCount(path)};
}

const Registrar deleteAndPack({
    "pack",
    [](const RunSizes& s) {
      return "delete half of " + Thousands(s.packNotes) +
             " notes, then PACK (SQLite: DELETE, VACUUM)";
    },
    [](const RunSizes& s, const std::string& d) { return OursPack(s, d, true); },
    [](const RunSizes& s, const std::string& d) { return SqlitePack(s, d, true); },
    nullptr,
    "",
});

const Registrar packAlone({
    "pack",
    [](const RunSizes& s) {
      return "PACK alone after deleting half of " + Thousands(s.packNotes) +
             " notes (SQLite: VACUUM alone)";
    },
    [](const RunSizes& s, const std::string& d) { return OursPack(s, d, false); },
    [](const RunSizes& s, const std::string& d) { return SqlitePack(s, d, false); },
    nullptr,
    "",
});

}  // namespace
}  // namespace pinnix::bench
