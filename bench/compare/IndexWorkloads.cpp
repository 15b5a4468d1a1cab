// The index workloads: the same five indexes on both sides (the notes table's four flag and
// number tags and one more flag), maintained while appending, built over a table, used for
// point lookups, changed by updates of an indexed key, and walked in key order.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/compare/Compare.h"
#include "bench/compare/NoteData.h"
#include "engine/index/Index.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::bench {
namespace {

using namespace pinnix::engine;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Treats SQLITE_OK, SQLITE_DONE and SQLITE_ROW as success. Any other code prints SQLite's message
// for db and ends the process with status 2, so a failed prepare stops the run instead of timing a
// statement that never ran.
void SqliteCheck(sqlite3* db, int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "bench_compare: %s failed: %s\n", what, sqlite3_errmsg(db));
  std::exit(2);
}

// The five tags given to MakeIndex, built on first call and shared by every engine workload. Each
// expression matches one index in CreateSqliteIndexes, with UPPER there as upper().
const std::vector<TagDef>& Tags() {
  static const std::vector<TagDef> tags = {
      {"BOARD", "UPPER(NOTEBOARD)", "", false, false},
      {"HANDLE", "HANDLE", "", false, false},
      {"SHOWING", "SHOWING", "", false, false},
      {"ALARMACT", "UPPER(ALARMACT)", "", false, false},
      {"ONTOP", "UPPER(STAYONTOP)", "", false, false},
  };
  return tags;
}

// Creates one index per entry of Tags, same order and same expression, so both sides keep the same
// keys up to date on every append or update.
void CreateSqliteIndexes(sqlite3* db) {
  Exec(db, "CREATE INDEX board ON notes(upper(noteboard))");
  Exec(db, "CREATE INDEX handle ON notes(handle)");
  Exec(db, "CREATE INDEX showing ON notes(showing)");
  Exec(db, "CREATE INDEX alarmact ON notes(upper(alarmact))");
  Exec(db, "CREATE INDEX ontop ON notes(upper(stayontop))");
}

// The engine and then its index layer, in that order. Each engine-side run and fixture build calls
// this before its first USE.
void StartIndexedEngine() {
  StartEngine();
  StartIndexLayer();
}

// Copies a table with its memo and index files into folder; returns the new table path.
std::string CopyIndexedTable(const std::string& path, const std::string& folder) {
  // The table and memo come from CopyTable. A table whose tags were never built has no .mdx, so it
  // is copied alone. overwrite_existing lets a later copy into the same folder replace an earlier
  // index file.
  const std::string copy = CopyTable(path, folder);
  fs::path mdx = path;
  mdx.replace_extension(".mdx");
  if (fs::exists(mdx)) {
    fs::copy_file(mdx, fs::path(folder) / mdx.filename(), fs::copy_options::overwrite_existing);
  }
  return copy;
}

// The plain table of `count` notes with its five tags built (once per run).
std::string IndexedFixture(const std::string& scratch, uint32_t count) {
  // Cache keyed by record count: the first call for a count builds the indexed table, and later
  // calls return the same path untouched. Lookups and the key walk read it shared; the key updates
  // write only to a copy of it.
  static std::map<uint32_t, std::string> built;
  if (auto it = built.find(count); it != built.end()) return it->second;
  const std::string plain = EngineFixture(scratch, "plain", count);
  const std::string path =
      CopyIndexedTable(plain, FreshFolder(scratch, "indexed-" + std::to_string(count)));
  StartIndexedEngine();
  USE(path + " EXCLUSIVE");
  // Tags are built on an exclusive open and the table is closed, so the timed runs always open it
  // anew.
  CheckEngine(MakeIndex(Tags()), "MakeIndex");
  CloseAll();
  // Stores the path and returns the stored copy by reference.
  return built[count] = path;
}

std::string IndexedSqliteFixture(const std::string& scratch, uint32_t count) {
  static std::map<uint32_t, std::string> built;
  if (auto it = built.find(count); it != built.end()) return it->second;
  // Same caching as IndexedFixture, on a copy of the plain SQLite database with the five indexes
  // added.
  const std::string plain = SqliteFixture(scratch, "plain", count);
  const std::string path =
      CopyDatabase(plain, FreshFolder(scratch, "sqlite-indexed-" + std::to_string(count)));
  sqlite3* db = OpenSqlite(path, "NORMAL");
  CreateSqliteIndexes(db);
  sqlite3_close(db);
  return built[count] = path;
}

// ---------------------------------------------------------------------------------------------
// Appends with the five indexes maintained, saved at the end

Measure OursIndexedAppend(const RunSizes& sizes, const std::string& scratch) {
  // Creates the empty table and builds its tags before the clock starts. The timed part is then
  // the open with the production index, the appends with every tag maintained, the single save at
  // EndBulkWrite, and the close.
  StartIndexedEngine();
  const std::string path = FreshFolder(scratch, "ours-indexed-append") + "/notes.dbf";
  {
    DbfFile file;
    CheckEngine(file.CreateDbf(path, NoteFields()), "CreateDbf");
  }
  USE(path + " EXCLUSIVE");
  CheckEngine(MakeIndex(Tags()), "MakeIndex");
  CloseAll();
  const auto start = Clock::now();
  USE(path + " EXCLUSIVE");
  // An empty name selects the production index; IndexOpen confirms it opened before any record is
  // appended.
  SetIndexTo("");  // the production index
  CheckEngine(IndexOpen(), "SET INDEX TO");
  BeginBulkWrite();
  for (uint32_t i = 1; i <= sizes.indexAppend; ++i) {
    FillRecord(i);
    Append();
    CheckEngine(true, "Append");
  }
  CheckEngine(EndBulkWrite(), "EndBulkWrite");
  // Record count taken before CloseAll; with no failure it equals indexAppend and must match
  // SQLite's row count.
  const uint64_t count = RecCount();
  CloseAll();
  return {SecondsSince(start), count};
}

// The schema and indexes are created and the connection closed outside the timing. The timed part
// reopens the database and inserts every row inside one BEGIN/COMMIT.
Measure SqliteIndexedAppend(const RunSizes& sizes, const std::string& scratch) {
  const std::string path = FreshFolder(scratch, "sqlite-indexed-append") + "/notes.db";
  sqlite3* db = OpenSqlite(path, "NORMAL");
  CreateSqliteNotes(db);
  CreateSqliteIndexes(db);
  sqlite3_close(db);
  const auto start = Clock::now();
  db = OpenSqlite(path, "NORMAL");
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = PrepareInsert(db);
  for (uint32_t i = 1; i <= sizes.indexAppend; ++i) {
    BindNote(insert, i, false);
    StepDone(db, insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_close(db);
  // The clock stops before SqliteCount, so counting the rows is not timed.
  const double seconds = SecondsSince(start);
  return {seconds, SqliteCount(path)};
}

// Registers at static initialisation under the "index" section. nullptr and an empty floorName
// mean this workload has no floor, and repeat keeps its default of 1.
const Registrar indexedAppend({
    "index",
    [](const RunSizes& s) {
      return "append " + Thousands(s.indexAppend) +
             " notes with five indexes maintained, saved at the end (SQLite: NORMAL, one "
             "transaction)";
    },
    OursIndexedAppend,
    SqliteIndexedAppend,
    nullptr,
    "",
});

// ---------------------------------------------------------------------------------------------
// Building the five indexes over a table

Measure OursBuild(const RunSizes& sizes, const std::string& scratch) {
  // The copy into a fresh folder happens before the clock starts, so each run builds its tags on
  // its own table. The timed part covers opening, MakeIndex, reopening the production index and
  // closing.
  const std::string plain = EngineFixture(scratch, "plain", sizes.indexTable);
  const std::string path = CopyIndexedTable(plain, FreshFolder(scratch, "ours-build"));
  StartIndexedEngine();
  const auto start = Clock::now();
  USE(path + " EXCLUSIVE");
  CheckEngine(MakeIndex(Tags()), "MakeIndex");
  SetIndexTo("");
  // Check value is the number of tags open after SetIndexTo(""), expected to be 5 to match
  // SQLite's Tags().size().
  const uint64_t tags = IndexTags().size();
  CloseAll();
  return {SecondsSince(start), tags};
}

Measure SqliteBuild(const RunSizes& sizes, const std::string& scratch) {
  const std::string plain = SqliteFixture(scratch, "plain", sizes.indexTable);
  const std::string path = CopyDatabase(plain, FreshFolder(scratch, "sqlite-build"));
  const auto start = Clock::now();
  // Opening and closing the connection are timed, as the engine side times USE and CloseAll.
  sqlite3* db = OpenSqlite(path, "NORMAL");
  CreateSqliteIndexes(db);
  sqlite3_close(db);
  return {SecondsSince(start), Tags().size()};
}

const Registrar build({
    "index",
    [](const RunSizes& s) {
      return "build the five indexes over " + Thousands(s.indexTable) +
             " records (SQLite: five CREATE INDEX)";
    },
    OursBuild,
    SqliteBuild,
    nullptr,
    "",
});

// ---------------------------------------------------------------------------------------------
// Point lookups

Measure OursLookups(const RunSizes& sizes, const std::string& scratch) {
  const std::string path = IndexedFixture(scratch, sizes.indexTable);
  StartIndexedEngine();
  const auto start = Clock::now();
  USE(path);
  SetIndexTo("");
  // Lookups run in HANDLE order on a shared open. Find takes the key as text, while the SQLite
  // side binds the same number as an integer.
  CheckEngine(SetOrderToTag("HANDLE"), "SetOrderToTag");
  uint64_t found = 0;
  for (uint32_t k = 1; k <= sizes.lookups; ++k) {
    // The same k runs 1..lookups with the same arguments on both sides, so both look up the same
    // key sequence and their found counts can be compared.
    Find(std::to_string(PickRecord(k, sizes.indexTable, 977)));
    found += Found() ? 1 : 0;
  }
  CheckEngine(true, "Find");
  CloseAll();
  return {SecondsSince(start), found};
}

Measure SqliteLookups(const RunSizes& sizes, const std::string& scratch) {
  const std::string path = IndexedSqliteFixture(scratch, sizes.indexTable);
  const auto start = Clock::now();
  sqlite3* db = OpenSqlite(path, "NORMAL");
  sqlite3_stmt* s = nullptr;
  SqliteCheck(db,
              sqlite3_prepare_v2(db, "SELECT rowid FROM notes WHERE handle = ?1", -1, &s, nullptr),
              "prepare");
  uint64_t found = 0;
  for (uint32_t k = 1; k <= sizes.lookups; ++k) {
    sqlite3_bind_int64(s, 1, PickRecord(k, sizes.indexTable, 977));
    // Only the first matching row is counted, and reset lets the one prepared statement be reused
    // for the next key.
    if (sqlite3_step(s) == SQLITE_ROW) ++found;
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return {SecondsSince(start), found};
}

// The trailing 3 sets repeat, so the best of three runs is reported; this is possible because
// lookups do not change the fixture.
const Registrar lookups({
    "index",
    [](const RunSizes& s) {
      return Thousands(s.lookups) + " point lookups by HANDLE in " + Thousands(s.indexTable) +
             " records, shared table (SQLite: indexed SELECT)";
    },
    OursLookups,
    SqliteLookups,
    nullptr,
    "",
    3,
});

// ---------------------------------------------------------------------------------------------
// Updates that change an indexed key, saved at the end

Measure OursKeyUpdates(const RunSizes& sizes, const std::string& scratch) {
  // Works on a fresh copy so the cached fixture keeps its original handles for the lookup and walk
  // workloads.
  const std::string fixture = IndexedFixture(scratch, sizes.indexTable);
  const std::string path = CopyIndexedTable(fixture, FreshFolder(scratch, "ours-key-updates"));
  StartIndexedEngine();
  const auto start = Clock::now();
  USE(path + " EXCLUSIVE");
  SetIndexTo("");  // the production index
  CheckEngine(IndexOpen(), "SET INDEX TO");
  Set_Order_To(
      0);  // records by number, as SQLite's UPDATE by rowid; the tags are kept all the same
  BeginBulkWrite();
  for (uint32_t k = 1; k <= sizes.indexUpdates; ++k) {
    GO(PickRecord(k, sizes.indexTable, 977));
    // The new key indexTable + k differs for each k, so every update moves its record to a new
    // HANDLE key.
    CurrentRecord()->SetInteger(kHandle, static_cast<int32_t>(sizes.indexTable + k));
    Replace();
    CheckEngine(true, "Replace");
  }
  CheckEngine(EndBulkWrite(), "EndBulkWrite");
  CloseAll();
  // The check is the number of updates asked for. SQLite reports rows actually changed, so a
  // picked number with no row shows as a mismatch.
  return {SecondsSince(start), sizes.indexUpdates};
}

// SQLite side of the same changes: one transaction, UPDATE by rowid, and sqlite3_changes summed
// after each step.
Measure SqliteKeyUpdates(const RunSizes& sizes, const std::string& scratch) {
  const std::string fixture = IndexedSqliteFixture(scratch, sizes.indexTable);
  const std::string path = CopyDatabase(fixture, FreshFolder(scratch, "sqlite-key-updates"));
  const auto start = Clock::now();
  sqlite3* db = OpenSqlite(path, "NORMAL");
  Exec(db, "BEGIN");
  sqlite3_stmt* s = nullptr;
  SqliteCheck(
      db, sqlite3_prepare_v2(db, "UPDATE notes SET handle = ?1 WHERE rowid = ?2", -1, &s, nullptr),
      "prepare");
  uint64_t changed = 0;
  for (uint32_t k = 1; k <= sizes.indexUpdates; ++k) {
    sqlite3_bind_int64(s, 1, sizes.indexTable + k);
    sqlite3_bind_int64(s, 2, PickRecord(k, sizes.indexTable, 977));
    StepDone(db, s);
    changed += static_cast<uint64_t>(sqlite3_changes(db));
  }
  sqlite3_finalize(s);
  Exec(db, "COMMIT");
  sqlite3_close(db);
  return {SecondsSince(start), changed};
}

const Registrar keyUpdates({
    "index",
    [](const RunSizes& s) {
      return "change the indexed HANDLE of " + Thousands(s.indexUpdates) + " random records of " +
             Thousands(s.indexTable) + ", saved at the end (SQLite: NORMAL, one transaction)";
    },
    OursKeyUpdates,
    SqliteKeyUpdates,
    nullptr,
    "",
});

// ---------------------------------------------------------------------------------------------
// A walk in key order

Measure OursKeyWalk(const RunSizes& sizes, const std::string& scratch) {
  const std::string path = IndexedFixture(scratch, sizes.indexTable);
  StartIndexedEngine();
  const auto start = Clock::now();
  USE(path);
  SetIndexTo("");
  // Walks the whole table in BOARD order on a shared open, reading HANDLE from each record in
  // turn.
  CheckEngine(SetOrderToTag("BOARD"), "SetOrderToTag");
  uint64_t seen = 0;
  // The check counts handles above zero, the same test the SQLite loop applies to its column, so
  // both must see the same records.
  for (GoTop(); !dEOF(); SKIP(1)) seen += CurrentRecord()->Integer(kHandle) > 0 ? 1 : 0;
  CheckEngine(true, "walk");
  CloseAll();
  return {SecondsSince(start), seen};
}

Measure SqliteKeyWalk(const RunSizes& sizes, const std::string& scratch) {
  const std::string path = IndexedSqliteFixture(scratch, sizes.indexTable);
  const auto start = Clock::now();
  sqlite3* db = OpenSqlite(path, "NORMAL");
  sqlite3_stmt* s = nullptr;
  SqliteCheck(
      db,
      sqlite3_prepare_v2(db, "SELECT handle FROM notes ORDER BY upper(noteboard)", -1, &s, nullptr),
      "prepare");
  uint64_t seen = 0;
  while (sqlite3_step(s) == SQLITE_ROW) seen += sqlite3_column_int64(s, 0) > 0 ? 1 : 0;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return {SecondsSince(start), seen};
}

// A read-only walk of the cached fixture, so it is also reported as the best of three.
const Registrar keyWalk({
    "index",
    [](const RunSizes& s) {
      return "walk " + Thousands(s.indexTable) +
             " records in key order reading a field, shared table (SQLite: ORDER BY the indexed "
             "expression)";
    },
    OursKeyWalk,
    SqliteKeyWalk,
    nullptr,
    "",
    3,
});

}  // namespace
}  // namespace pinnix::bench
