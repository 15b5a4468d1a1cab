/*
 * Generates repeatable note values from an index and writes the same values into an xBase table
 * with memo file and into an SQLite database, so the two engines hold identical data. NoteFor and
 * MemoFor derive every value from i through Mix, and FillTyped and BindNote write those values to
 * each side. The engine builders call StartEngine first because they work on the engine's global
 * work-area state. Fixtures are cached per kind and count in static maps, so each is built once
 * per run. The scan helpers read raw table bytes using the header's record count, header size and
 * record length.
 */
#include "bench/compare/NoteData.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/expr/Expression.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::bench {

namespace fs = std::filesystem;
using namespace pinnix::engine;

namespace {

// Prints the message with the bench_compare prefix and exits with status 2, so every failure in
// the benchmark ends the run instead of returning an error.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_compare: %s\n", what.c_str());
  std::exit(2);
}

// Xor-shift and multiply rounds that spread the bits of x, so nearby note numbers give unrelated
// but repeatable values.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// YYYYMMDD -> MM/DD/YYYY (the American format with 4-digit years that StartEngine sets).
std::string DateText(const std::string& stored) {
  // Example: "20210315" gives "03/15/2021"; it expects the 8 characters that StoredDate produces.
  return stored.substr(4, 2) + "/" + stored.substr(6, 2) + "/" + stored.substr(0, 4);
}

// Always a valid date, because months stay in 1..12 and days in 1..28. Example i=10: year 2020+3,
// month 1+10, day 1+10, giving "20231111". The 9-byte buffer holds the 8 digits and the
// terminator.
std::string StoredDate(uint32_t i) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%04u%02u%02u", 2020 + i % 7, 1 + i % 12, 1 + i % 28);
  return buf;
}

// Clears the deleted mark so a reused record image is written as live, because BuildPlainTable
// uses one image for every record. Single-letter flags become one-character strings and dates
// become the MM/DD/YYYY text. The memo field is not touched here.
void FillTyped(TypedRecord& r, uint32_t i) {
  const NoteValues v = NoteFor(i);
  r.SetDeleted(false);
  r.SetText(kDesc, v.desc);
  r.SetInteger(kColor, v.color);
  r.SetInteger(kLeft, v.left);
  r.SetInteger(kTop, v.top);
  r.SetInteger(kWidth, v.width);
  r.SetInteger(kHeight, v.height);
  r.SetText(kMinimized, std::string(1, v.minimized));
  r.SetText(kShowing, std::string(1, v.showing));
  r.SetText(kDateCreate, DateText(v.dateCreate));
  r.SetText(kNoteboard, v.noteboard);
  r.SetText(kAlarmAct, std::string(1, v.alarmAct));
  r.SetInteger(kAlarmType, v.alarmType);
  r.SetText(kAlarmDate, DateText(v.alarmDate));
  r.SetText(kAlarmTime, v.alarmTime);
  r.SetText(kStayOnTop, std::string(1, v.stayOnTop));
  r.SetInteger(kHandle, v.handle);
  r.SetNumber(kCapFontSiz, v.capFontSize);
}

}  // namespace

// Built once on first call; its order must match NoteField, because field n is NoteFields()[n-1]
// in FieldOffset.
const std::vector<DbfFieldDef>& NoteFields() {
  // 1 + 172 bytes: a 173-byte record.
  static const std::vector<DbfFieldDef> fields = {
      {"DESC", 'C', 50, 0},      {"MEMO", 'M', 10, 0},      {"COLOR", 'N', 10, 0},
      {"LEFT", 'N', 10, 0},      {"TOP", 'N', 10, 0},       {"WIDTH", 'N', 10, 0},
      {"HEIGHT", 'N', 10, 0},    {"MINIMIZED", 'C', 1, 0},  {"SHOWING", 'C', 1, 0},
      {"DATECREATE", 'D', 8, 0}, {"NOTEBOARD", 'C', 14, 0}, {"ALARMACT", 'C', 1, 0},
      {"ALARMTYPE", 'N', 1, 0},  {"ALARMDATE", 'D', 8, 0},  {"ALARMTIME", 'C', 12, 0},
      {"STAYONTOP", 'C', 1, 0},  {"HANDLE", 'N', 10, 0},    {"CAPFONTSIZ", 'N', 5, 2},
  };
  return fields;
}

// Values come from i and h = Mix(i), with different bit ranges of h for position, size and color
// so they vary independently. Under kXbaseFilter, "Work" and "work plan" match but "  work" does
// not, because TRIM removes only trailing blanks. alarmAct is 'Y' exactly when i is a multiple of
// 3.
NoteValues NoteFor(uint32_t i) {
  static const char* const kDesc[] = {"Work", "work plan", "Home", "  work", "Shopping list"};
  const uint32_t h = Mix(i);
  NoteValues v;
  v.desc = kDesc[i % 5];
  v.noteboard = std::to_string(1 + i % 10);
  // Hours and minutes are not zero-padded, e.g. "7:5".
  v.alarmTime = std::to_string(h % 24) + ":" + std::to_string((h >> 8) % 60);
  v.dateCreate = StoredDate(i);
  v.alarmDate = StoredDate(i + 3);
  v.color = static_cast<int32_t>(h & 0xFFFFFF);
  v.left = static_cast<int32_t>(h % 1900);
  v.top = static_cast<int32_t>((h >> 11) % 1000);
  // Widths and heights fall in 120..419.
  v.width = 120 + static_cast<int32_t>(h % 300);
  v.height = 120 + static_cast<int32_t>((h >> 5) % 300);
  v.alarmType = static_cast<int32_t>(i % 6);
  v.handle = static_cast<int32_t>(i);
  v.capFontSize = 8;
  v.minimized = (h & 1) ? 'Y' : 'N';
  v.showing = (h & 2) ? 'Y' : 'N';
  v.alarmAct = i % 3 == 0 ? 'Y' : 'N';
  v.stayOnTop = (h & 4) ? 'Y' : 'N';
  return v;
}

// The result is deterministic in i: a fixed RTF prolog, then words picked by successive Mix
// values. About one separator in four is a paragraph mark, since (h & 0x30) is zero for one of its
// four values.
std::string MemoFor(uint32_t i) {
  static const char* const kWords[] = {"call", "the",    "office", "about", "meeting", "buy",
                                       "milk", "remind", "Anna",   "of",    "report",  "due",
                                       "on",   "Friday", "check",  "mail",  "pay",     "bills"};
  // x % 1801 is 0..1800, so length is 200..2000 inclusive.
  const size_t length = 200 + Mix(i * 2654435761U) % 1801;
  std::string text = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
  uint32_t h = Mix(i + 17);
  // Words are added while at least three more characters fit. The last word may run past length,
  // so resize sets the text to length - 1 characters and the closing brace makes exactly length.
  while (text.size() + 2 < length) {
    h = Mix(h + 1);
    text += kWords[h % (sizeof kWords / sizeof kWords[0])];
    text += (h & 0x30) == 0 ? "\\par " : " ";
  }
  text.resize(length - 1);
  text += '}';
  return text;
}

// ---------------------------------------------------------------------------------------------
// Engine side

void StartEngine() {
  // Closes every area before the reset so no table from an earlier workload stays open.
  // SetCentury(true) is what makes DateText's four-digit years fit the engine's date format.
  CloseAll();
  ResetEngine();
  SetHaltOnError(false);
  StartMemo();
  StartExpressionLanguage();
  SetCentury(true);
  WorkAreas().HideDeleted = true;
  WorkAreas().AnsiMode = false;
}

void FillRecord(uint32_t i) {
  // Works on the current work area, so a table must already be open there.
  FillTyped(*CurrentRecord(), i);
}

// Skips per-record engine writes. It creates an empty table with the engine, reads its bytes, sets
// the header's record count, appends each record image rendered by TypedToRecord, and writes the
// whole file back at once.
void BuildPlainTable(const std::string& path, uint32_t count) {
  StartEngine();
  DbfFile file;
  if (!file.CreateDbf(path, NoteFields())) Die("cannot create " + path);
  // Opening gives Fields, RecordLength and TypedToRecord the table's layout.
  if (!file.OpenDBF(path)) Die("cannot open " + path);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bytes.pop_back();  // the end marker goes after the records
  // Header bytes 4..7 hold the record count, low byte first. Example: count 70000 (0x11170) gives
  // 0x70, 0x11, 0x01, 0x00. ScanTableOnce reads the count back the same way.
  for (int b = 0; b < 4; ++b) bytes[4 + b] = static_cast<char>((count >> (8 * b)) & 0xFF);
  TypedRecord rec(file.Fields());
  const size_t length = file.RecordLength();
  // Room for every record plus the end marker, so the appends do not reallocate.
  bytes.reserve(bytes.size() + size_t{count} * length + 1);
  for (uint32_t i = 1; i <= count; ++i) {
    FillTyped(rec, i);
    // Block 0: plain tables carry no memo text.
    rec.SetMemoBlock(kMemo, 0);
    file.TypedToRecord(rec);
    // Record() holds the image that TypedToRecord just rendered.
    bytes.append(reinterpret_cast<const char*>(file.Record()), length);
  }
  bytes += '\x1A';
  // The engine's handle is closed before the file is truncated and rewritten.
  file.CloseDbf();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Die("cannot write " + path);
}

// Uses the engine's normal append path so memo text lands in the memo file. Each record is filled,
// given its memo and appended in an exclusive area. DbfError is checked after calls that return no
// status.
void BuildMemoTable(const std::string& path, uint32_t count) {
  StartEngine();
  DbfFile file;
  if (!file.CreateDbf(path, NoteFields())) Die("cannot create " + path);
  USE(path + " EXCLUSIVE");
  if (DbfError() != 0) Die("cannot use " + path + ": " + FullErrorText());
  for (uint32_t i = 1; i <= count; ++i) {
    FillRecord(i);
    // Clears the block number left in the image by the previous note before this note's memo is
    // written.
    CurrentRecord()->SetMemoBlock(kMemo, 0);
    if (!WriteMemoField(kMemo, MemoFor(i), true)) Die("memo write: " + FullErrorText());
    Append();
    if (DbfError() != 0) Die("append: " + FullErrorText());
  }
  CloseAll();
}

// ---------------------------------------------------------------------------------------------
// SQLite side

sqlite3* OpenSqlite(const std::string& path, const char* synchronous) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("sqlite open " + path);
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, std::string("PRAGMA synchronous=") + synchronous);
  return db;
}

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    Die("sqlite: " + sql + ": " + (error ? error : "?"));
  }
}

// "desc" and "left" are quoted because they are SQL keywords. The column order matches NoteField,
// so parameter n fills field n.
void CreateSqliteNotes(sqlite3* db) {
  Exec(db,
       "CREATE TABLE notes(\"desc\" TEXT, memo TEXT, color INTEGER, \"left\" INTEGER, "
       "top INTEGER, width INTEGER, height INTEGER, minimized TEXT, showing TEXT, "
       "datecreate TEXT, noteboard TEXT, alarmact TEXT, alarmtype INTEGER, alarmdate TEXT, "
       "alarmtime TEXT, stayontop TEXT, handle INTEGER, capfontsiz REAL)");
}

sqlite3_stmt* PrepareInsert(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "INSERT INTO notes VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
      "?15, ?16, ?17, ?18)";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
  return stmt;
}

// Parameter numbers are NoteField values. Text is bound with SQLITE_TRANSIENT so SQLite copies it,
// which matters because v, the MemoFor string and the lambda's char are gone before the step.
// Dates stay as YYYYMMDD text here, unlike the engine side.
void BindNote(sqlite3_stmt* s, uint32_t i, bool withMemo) {
  const NoteValues v = NoteFor(i);
  const auto text = [s](int n, const std::string& t) {
    sqlite3_bind_text(s, n, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  };
  const auto letter = [s](int n, char c) { sqlite3_bind_text(s, n, &c, 1, SQLITE_TRANSIENT); };
  text(kDesc, v.desc);
  if (withMemo) {
    text(kMemo, MemoFor(i));
  } else {
    sqlite3_bind_null(s, kMemo);
  }
  sqlite3_bind_int(s, kColor, v.color);
  sqlite3_bind_int(s, kLeft, v.left);
  sqlite3_bind_int(s, kTop, v.top);
  sqlite3_bind_int(s, kWidth, v.width);
  sqlite3_bind_int(s, kHeight, v.height);
  letter(kMinimized, v.minimized);
  letter(kShowing, v.showing);
  text(kDateCreate, v.dateCreate);
  text(kNoteboard, v.noteboard);
  letter(kAlarmAct, v.alarmAct);
  sqlite3_bind_int(s, kAlarmType, v.alarmType);
  text(kAlarmDate, v.alarmDate);
  text(kAlarmTime, v.alarmTime);
  letter(kStayOnTop, v.stayOnTop);
  sqlite3_bind_int(s, kHandle, v.handle);
  sqlite3_bind_double(s, kCapFontSiz, v.capFontSize);
}

// Only for statements that return no rows. The reset lets the statement be bound and stepped
// again.
void StepDone(sqlite3* db, sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) Die(std::string("sqlite step: ") + sqlite3_errmsg(db));
  sqlite3_reset(stmt);
}

void BuildSqliteNotes(const std::string& path, uint32_t count, bool withMemo) {
  sqlite3* db = OpenSqlite(path, "NORMAL");
  CreateSqliteNotes(db);
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = PrepareInsert(db);
  for (uint32_t i = 1; i <= count; ++i) {
    BindNote(insert, i, withMemo);
    StepDone(db, insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_close(db);  // checkpoints and removes the WAL
}

// ---------------------------------------------------------------------------------------------
// Fixtures and files

std::string FreshFolder(const std::string& scratch, const std::string& name) {
  // One counter shared by all names makes each folder unique in the run; e.g. the third call
  // overall with "ours-update" gives scratch/ours-update-3.
  static int serial = 0;
  const std::string dir = scratch + "/" + name + "-" + std::to_string(++serial);
  fs::create_directories(dir);
  return dir;
}

std::string EngineFixture(const std::string& scratch, const std::string& kind, uint32_t count) {
  // Keyed by kind and count, e.g. "plain100000". A repeat request returns the same path without
  // rebuilding, so workloads that change a table must copy it first. Any kind other than "plain"
  // builds a memo table.
  static std::map<std::string, std::string> built;
  const std::string key = kind + std::to_string(count);
  if (auto it = built.find(key); it != built.end()) return it->second;
  const std::string path = FreshFolder(scratch, "fixture-" + key) + "/notes.dbf";
  if (kind == "plain") {
    BuildPlainTable(path, count);
  } else {
    BuildMemoTable(path, count);
  }
  return built[key] = path;
}

std::string SqliteFixture(const std::string& scratch, const std::string& kind, uint32_t count) {
  static std::map<std::string, std::string> built;
  const std::string key = kind + std::to_string(count);
  if (auto it = built.find(key); it != built.end()) return it->second;
  const std::string path = FreshFolder(scratch, "sqlite-" + key) + "/notes.db";
  // Only kind "memo" gets memo text; other kinds get NULL memos.
  BuildSqliteNotes(path, count, kind == "memo");
  return built[key] = path;
}

// Copies the .dbf, and also the .dbt with the same stem when one exists; existing copies are
// overwritten.
std::string CopyTable(const std::string& path, const std::string& folder) {
  const fs::path from(path);
  const fs::path to = fs::path(folder) / from.filename();
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::path memo = from;
  memo.replace_extension(".dbt");
  if (fs::exists(memo)) {
    fs::copy_file(memo, fs::path(folder) / memo.filename(), fs::copy_options::overwrite_existing);
  }
  return to.string();
}

std::string CopyDatabase(const std::string& path, const std::string& folder) {
  const fs::path to = fs::path(folder) / fs::path(path).filename();
  fs::copy_file(path, to, fs::copy_options::overwrite_existing);
  return to.string();
}

// Reads at increasing offsets into a 1 MiB buffer and discards the data. It stops at end of file
// or on a read error and returns the bytes read so far.
uint64_t ReadFileOnce(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("cannot open " + path);
  std::vector<char> buffer(1 << 20);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(total));
    if (n <= 0) break;
    total += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return total;
}

// Starts at 1 to skip the deleted mark and sums the lengths of the earlier fields. Example
// kAlarmAct (12): 1 + 50 + 10 + 5×10 + 1 + 1 + 8 + 14 = 135.
size_t FieldOffset(int field) {
  size_t offset = 1;
  for (int f = 1; f < field; ++f) offset += static_cast<size_t>(NoteFields()[f - 1].length);
  return offset;
}

// Reads records in chunks that fit in 1 MiB: with 173-byte records, 1048576/173 = 6061 records per
// read. A count of zero reads nothing, and a short read ends the run.
uint64_t ScanTableOnce(const std::string& path, bool (*test)(const char* record)) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("cannot open " + path);
  unsigned char prolog[12] = {};
  if (::pread(fd, prolog, sizeof prolog, 0) != sizeof prolog) Die("short header " + path);
  const uint32_t count =
      prolog[4] | (prolog[5] << 8) | (prolog[6] << 16) | (uint32_t{prolog[7]} << 24);
  const size_t header = prolog[8] | (prolog[9] << 8);
  const size_t length = prolog[10] | (prolog[11] << 8);
  const size_t perRead = (size_t{1} << 20) / length;
  std::vector<char> buffer(perRead * length);
  uint64_t accepted = 0;
  for (uint32_t done = 0; done < count;) {
    const size_t want = std::min<size_t>(perRead, count - done);
    const ssize_t n = ::pread(fd, buffer.data(), want * length,
                              static_cast<off_t>(header + size_t{done} * length));
    if (n < static_cast<ssize_t>(want * length)) Die("short read " + path);
    for (size_t r = 0; r < want; ++r) accepted += test(buffer.data() + r * length) ? 1 : 0;
    done += static_cast<uint32_t>(want);
  }
  ::close(fd);
  return accepted;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Calls that return no status pass true, so only DbfError decides.
void CheckEngine(bool ok, const char* what) {
  if (ok && DbfError() == 0) return;
  Die(std::string(what) + " failed: " + FullErrorText());
}

// count must be nonzero. The same k, count and salt give the same record, so both engines touch
// the same rows.
uint32_t PickRecord(uint32_t k, uint32_t count, uint32_t salt) {
  uint32_t x = k * 2654435761U + salt;
  x ^= x >> 15;
  x *= 0x2c1b3c6dU;
  x ^= x >> 12;
  return 1 + x % count;
}

// Opens its own connection so it can run after the workload has closed its own.
uint64_t SqliteCount(const std::string& path) {
  sqlite3* db = OpenSqlite(path, "NORMAL");
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM notes", -1, &s, nullptr);
  sqlite3_step(s);
  const auto n = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

}  // namespace pinnix::bench
