// Index workloads on the notes table (all 37 fields, its five tags) of 1,000,000 records:
// building the five tags beside a floor line (read the table once with 1 MiB reads and
// std::sort each tag's keys), 100,000 Find calls, a walk of the whole table in key order, and
// 100,000 appends with the five tags maintained. Counters report node reads and writes per
// operation. Long: run by hand (the record count can be lowered for a quick look):
//   PINNIX_BENCH_INDEX_RECORDS=1000000 build/default/bench/bench_index
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/NoteTables.h"
#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/support/ScratchFolder.h"

using namespace pinnix::engine;

namespace {

// Reads the record count from PINNIX_BENCH_INDEX_RECORDS; a missing, unparsable, zero or negative
// value gives 1,000,000 (e.g. "abc" or "-5" both give the default, "500" gives 500).
uint32_t Records() {
  const char* text = std::getenv("PINNIX_BENCH_INDEX_RECORDS");
  const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return n > 0 ? static_cast<uint32_t>(n) : 1000000u;
}

// Hashes i with xor-shifts and multiplies by odd constants, each step invertible, so distinct
// inputs give distinct outputs; this spreads NOTEBOARD and SHOWING over the records and scatters
// the Find order.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  return x ^ (x >> 16);
}

// HANDLE of note i: distinct for every note of the run.
int32_t HandleOf(uint32_t i) {
  // The product is taken in 64 bits so it cannot overflow, and the remainder is below 2000000011,
  // which fits int32; e.g. i = 1 gives 2654435761 - 2000000011 = 654435750.
  return static_cast<int32_t>((uint64_t{i} * 2654435761u) % 2000000011u);
}

// Parses each "NAME, T, width, decimals" line of the notes field list; %15[^,] keeps the name
// within the 16-byte buffer, and any part left unparsed stays 0.
std::vector<DbfFieldDef> NoteFieldDefs() {
  std::vector<DbfFieldDef> defs;
  for (const std::string& line : pinnix::core::NoteDbfFields(pinnix::core::NoteTable::Notes)) {
    char name[16] = {};
    char type = 0;
    int width = 0, decimals = 0;
    std::sscanf(line.c_str(), "%15[^,], %c, %d, %d", name, &type, &width, &decimals);
    defs.push_back({name, type, width, decimals});
  }
  return defs;
}

// Every benchmark calls this first, so no work area, index or error state carries over from a
// previous one.
void StartEngine() {
  ResetEngine();
  SetHaltOnError(false);
  StartMemo();
  StartExpressionLanguage();
  StartIndexLayer();
  WorkAreas().AnsiMode = false;  // OEM storage, as the notes tables
}

// Fills the current record image with note i (the fields the tags use, and a caption).
void FillNote(uint32_t i) {
  // Sets the same values the fixture writes for record i, so appended notes get keys shaped like
  // the stored ones.
  TypedRecord* typed = CurrentRecord();
  const uint32_t h = Mix(i);
  typed->SetDeleted(false);
  typed->SetText(FieldNo("DESC"), "Note " + std::to_string(i));
  typed->SetText(FieldNo("NOTEBOARD"), std::to_string(1 + h % 10));
  typed->SetText(FieldNo("SHOWING"), (h & 2) ? "Y" : "N");
  typed->SetText(FieldNo("ALARMACT"), i % 3 == 0 ? "Y" : "N");
  typed->SetText(FieldNo("EXPIRES"), i % 7 == 0 ? "Y" : "N");
  typed->SetInteger(FieldNo("HANDLE"), HandleOf(i));
}

// Built once through Shared(); `indexed` records whether notes.mdx has been made for `table`.
struct Fixture {
  pinnix::test_support::ScratchFolder folder{"bench-index"};
  std::string table = folder.Path() + "/notes.dbf";
  uint32_t count = Records();
  bool indexed = false;

  // The table written as one file: every field blank but the ones FillNote sets.
  Fixture() {
    // The table is opened only to learn the record length, header length and field offsets, and is
    // closed before the file is written directly.
    DbfFile file;
    if (!file.CreateDbf(table, NoteFieldDefs())) std::abort();
    StartEngine();
    USE(table + " EXCLUSIVE");
    const uint16_t length = static_cast<uint16_t>(RecSize());
    const uint16_t header = CurrentWorkArea().table.HeaderLength();
    const std::vector<DbfField> fields = CurrentWorkArea().table.Fields();
    USE("");
    std::vector<char> record(length, ' ');
    // Writes text truncated to the field width, left-aligned or right-aligned; e.g. "42"
    // right-aligned in a 10-byte field lands at offset+8.
    auto put = [&](const char* name, const std::string& text, bool right) {
      for (const DbfField& f : fields) {
        if (f.name != name) continue;
        std::string v = text.substr(0, f.length);
        const size_t pad = f.length - v.size();
        std::memset(record.data() + f.offset, ' ', f.length);
        std::memcpy(record.data() + f.offset + (right ? pad : 0), v.data(), v.size());
      }
    };
    // in|out keeps the header CreateDbf wrote, where out alone would truncate the file.
    std::ofstream out(table, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(header);
    std::vector<char> piece;
    for (uint32_t i = 1; i <= count; ++i) {
      const uint32_t h = Mix(i);
      std::fill(record.begin(), record.end(), ' ');
      for (const DbfField& f : fields) {
        // A blank numeric field gets "0" in its last byte, so it holds zero rather than spaces.
        if (f.type == 'N') record[f.offset + f.length - 1] = '0';
      }
      put("DESC", "Note " + std::to_string(i), false);
      put("NOTEBOARD", std::to_string(1 + h % 10), false);
      put("SHOWING", (h & 2) ? "Y" : "N", false);
      put("ALARMACT", i % 3 == 0 ? "Y" : "N", false);
      put("EXPIRES", i % 7 == 0 ? "Y" : "N", false);
      put("HANDLE", std::to_string(HandleOf(i)), true);
      piece.insert(piece.end(), record.begin(), record.end());
      // Records are gathered into 1 MiB (1,048,576-byte) pieces; the last record flushes whatever
      // remains.
      if (piece.size() >= (1u << 20) || i == count) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        piece.clear();
      }
    }
    // The end marker follows the last record; the header's record count at bytes 4..7 is then set
    // little-endian, e.g. 1,000,000 = 0x000F4240 becomes 40 42 0F 00.
    out.put(0x1A);
    out.seekp(4);
    const char countBytes[4] = {static_cast<char>(count), static_cast<char>(count >> 8),
                                static_cast<char>(count >> 16), static_cast<char>(count >> 24)};
    out.write(countBytes, 4);
    out.close();
  }
};

// A function-local static: the large file is written on first use and shared by every benchmark of
// the run.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Prints the engine's full error text before aborting.
[[noreturn]] void Die() {
  std::fprintf(stderr, "bench_index: %s\n", FullErrorText().c_str());
  std::abort();
}

std::vector<TagDef> NoteTags() {
  return ParseIndexList(pinnix::core::NoteIndexList());
}

// The table open exclusively with its production index (built once, untimed, if no benchmark
// has built it yet).
void OpenIndexed(const std::string& table) {
  // Only the shared table gets its index built here, and only once; a copy such as append.dbf
  // relies on the .mdx copied beside it.
  StartEngine();
  USE(table + " EXCLUSIVE");
  if (DbfError() != 0) Die();
  Fixture& f = Shared();
  if (table == f.table && !f.indexed) {
    if (!MakeIndex(NoteTags())) Die();
    SetProductionIndexFlag(true);
    f.indexed = true;
  }
  SetIndexTo("");
  if (DbfError() != 0) Die();
}

// Only the open and MakeIndex are timed; marking `indexed` lets later benchmarks skip the build,
// and mdx_MB counts 1e6 bytes per MB.
void BM_BuildFiveTags(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    StartEngine();
    USE(f.table + " EXCLUSIVE");
    if (!MakeIndex(NoteTags())) state.SkipWithError(FullErrorText().c_str());
    state.PauseTiming();
    SetProductionIndexFlag(true);
    f.indexed = true;
    std::error_code ec;
    state.counters["mdx_MB"] =
        static_cast<double>(std::filesystem::file_size(f.folder.Path() + "/notes.mdx", ec)) / 1e6;
    USE("");
    state.ResumeTiming();
  }
  state.counters["records"] = f.count;
}

// The floor of a build: the table read once with 1 MiB reads and each tag's (key, record)
// pairs sorted.
void BM_BuildFloor(benchmark::State& state) {
  // The table is opened only to read the five fields' offsets; the timed loop reads the raw file.
  Fixture& f = Shared();
  StartEngine();
  USE(f.table + " EXCLUSIVE");
  const DbfFile& t = CurrentWorkArea().table;
  const size_t length = t.RecordLength(), header = t.HeaderLength();
  size_t board = 0, handle = 0, showing = 0, alarm = 0, expires = 0;
  for (const DbfField& fd : t.Fields()) {
    if (fd.name == "NOTEBOARD") board = fd.offset;
    if (fd.name == "HANDLE") handle = fd.offset;
    if (fd.name == "SHOWING") showing = fd.offset;
    if (fd.name == "ALARMACT") alarm = fd.offset;
    if (fd.name == "EXPIRES") expires = fd.offset;
  }
  USE("");
  for (auto _ : state) {
    std::vector<std::pair<std::array<char, 50>, uint32_t>> boards;
    std::vector<std::pair<double, uint32_t>> handles;
    std::vector<std::pair<char, uint32_t>> flags[3];
    boards.reserve(f.count);
    handles.reserve(f.count);
    for (auto& v : flags) v.reserve(f.count);
    std::ifstream in(f.table, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(header));
    std::vector<char> buffer(1 << 20);
    std::vector<char> carry;
    uint32_t r = 0;
    // `carry` holds the bytes of a record split across two reads; e.g. 1,000-byte records give
    // 1,048 whole records per 1 MiB read and 576 bytes carried into the next. Stopping at `count`
    // keeps the end marker from being read as a record.
    while (r < f.count && in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      carry.insert(carry.end(), buffer.data(), buffer.data() + in.gcount());
      size_t at = 0;
      for (; at + length <= carry.size() && r < f.count; at += length) {
        const char* rec = carry.data() + at;
        ++r;
        std::array<char, 50> key;
        for (size_t i = 0; i < 50; ++i) {
          const char c = rec[board + i];
          // The key is the 50 bytes from NOTEBOARD's offset, with ASCII a-z raised to upper case
          // by subtracting 32.
          key[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
        boards.emplace_back(key, r);
        // HANDLE is read from its 10 bytes as a double.
        handles.emplace_back(std::strtod(std::string(rec + handle, 10).c_str(), nullptr), r);
        flags[0].emplace_back(rec[showing], r);
        flags[1].emplace_back(rec[alarm], r);
        flags[2].emplace_back(rec[expires], r);
      }
      carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // The pairs sort by key, then by record number.
    std::sort(boards.begin(), boards.end());
    std::sort(handles.begin(), handles.end());
    for (auto& v : flags) std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(boards.data());
    benchmark::DoNotOptimize(handles.data());
  }
  state.counters["records"] = f.count;
}

void BM_Find(benchmark::State& state) {
  Fixture& f = Shared();
  OpenIndexed(f.table);
  SetOrderToTag("HANDLE");
  constexpr int kFinds = 100000;
  uint64_t reads = 0, misses = 0;
  for (auto _ : state) {
    const uint64_t before = IndexNodeReads();
    for (int j = 0; j < kFinds; ++j) {
      // Picks record i in 1..count; since record i stores HandleOf(i), a Find that lands elsewhere
      // or fails counts as a miss. E.g. j = 0 gives 1 + Mix(99) % count.
      const uint32_t i = 1 + Mix(static_cast<uint32_t>(j) + 99) % f.count;
      Find(std::to_string(HandleOf(i)));
      if (!Found() || RecNo() != i) ++misses;
    }
    // Node reads are summed over all iterations and later divided by finds times iterations.
    reads += IndexNodeReads() - before;
  }
  if (misses != 0) state.SkipWithError("a Find missed its record");
  state.counters["finds"] = kFinds;
  state.counters["node_reads_per_find"] =
      static_cast<double>(reads) / (static_cast<double>(kFinds) * state.iterations());
  USE("");
}

void BM_WalkKeyOrder(benchmark::State& state) {
  Fixture& f = Shared();
  OpenIndexed(f.table);
  SetOrderToTag("BOARD");
  uint64_t reads = 0, seen = 0;
  for (auto _ : state) {
    const uint64_t before = IndexNodeReads();
    GoTop();
    while (!dEOF()) {
      ++seen;
      SKIP(1);
    }
    reads += IndexNodeReads() - before;
  }
  // Each pass must visit every record once in BOARD order.
  if (seen != uint64_t{f.count} * state.iterations())
    state.SkipWithError("the walk missed records");
  state.counters["records"] = f.count;
  state.counters["node_reads_per_record"] = static_cast<double>(reads) / static_cast<double>(seen);
  USE("");
}

void BM_AppendFiveTags(benchmark::State& state) {
  Fixture& f = Shared();
  // Opening the shared table first makes sure notes.mdx exists before it is copied.
  OpenIndexed(f.table);
  USE("");
  constexpr uint32_t kAppends = 100000;
  uint64_t reads = 0, writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration works on fresh copies of the .dbf, .dbt and .mdx, untimed, so the shared
    // table keeps `count` records.
    const std::string copy = f.folder.Path() + "/append.dbf";
    std::filesystem::copy_file(f.table, copy, std::filesystem::copy_options::overwrite_existing);
    for (const char* ext : {"dbt", "mdx"}) {
      std::filesystem::copy_file(f.folder.Path() + "/notes." + ext,
                                 f.folder.Path() + "/append." + ext,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    OpenIndexed(copy);
    const uint64_t r0 = IndexNodeReads(), w0 = IndexNodeWrites();
    state.ResumeTiming();
    for (uint32_t j = 1; j <= kAppends; ++j) {
      // Appended notes are numbered after the stored ones, count+1 onwards.
      FillNote(f.count + j);
      Append();
    }
    reads += IndexNodeReads() - r0;
    writes += IndexNodeWrites() - w0;
    // Kept inside the timed part, since closing writes the tag headers, which belong to the append
    // cost.
    CloseIndexes();  // the tag headers are written here
    state.PauseTiming();
    // The copy must end with exactly count + 100,000 records.
    if (DbfError() != 0 || RecCount() != f.count + kAppends) {
      state.SkipWithError(FullErrorText().c_str());
    }
    USE("");
    state.ResumeTiming();
  }
  const double n = static_cast<double>(kAppends) * static_cast<double>(state.iterations());
  state.counters["appends"] = kAppends;
  state.counters["node_reads_per_append"] = static_cast<double>(reads) / n;
  state.counters["node_writes_per_append"] = static_cast<double>(writes) / n;
}

}  // namespace

// One iteration each because every run is long; the build is registered first so later benchmarks
// find the index made, and OpenIndexed builds it untimed if the build is not run.
BENCHMARK(BM_BuildFiveTags)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFloor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkKeyOrder)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendFiveTags)->Iterations(1)->Unit(benchmark::kMillisecond);
