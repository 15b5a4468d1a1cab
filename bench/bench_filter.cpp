// Filter speed: `ALARMACT == "Y" .AND. UPPER(TRIM(DESC)) = "WORK"` over a table of 1,000,000
// records, walked with GoTop and SKIP through an exclusive work area (each step reads its record
// from the file), next to the same walk without a filter and to the evaluator alone over records
// held in memory. Heap allocations per record are counted and reported: evaluation must make none.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "engine/expr/Expression.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace pinnix::engine;

constexpr uint32_t kRecords = 1000000;
const char* const kFilter = "ALARMACT == \"Y\" .AND. UPPER(TRIM(DESC)) = \"WORK\"";

// ALARMACT C 1, DESC C 30, NOTEBOARD C 20, HANDLE N 10, DUE D.
const std::vector<DbfFieldDef> kFields = {{"ALARMACT", 'C', 1, 0},
                                          {"DESC", 'C', 30, 0},
                                          {"NOTEBOARD", 'C', 20, 0},
                                          {"HANDLE", 'N', 10, 0},
                                          {"DUE", 'D', 8, 0}};
constexpr size_t kRecordLength = 1 + 1 + 30 + 20 + 10 + 8;

std::string Pad(std::string s, size_t n, bool right = false) {
  if (s.size() < n)
    s = right ? std::string(n - s.size(), ' ') + s : s + std::string(n - s.size(), ' ');
  return s.substr(0, n);
}

// Record i as stored: every third record has an alarm, descriptions cycle through five texts.
std::string RecordBytes(uint32_t i) {
  static const char* const kDesc[] = {"Work", "work plan", "Home", "  work", "Shopping list"};
  std::string r = " ";
  r += (i % 3 == 0) ? "Y" : "N";
  r += Pad(kDesc[i % 5], 30);
  r += Pad(std::to_string(i % 12), 20);
  r += Pad(std::to_string(i), 10, true);
  r += "20260615";
  return r;
}

// The table file, made once per run: the header from CreateDbf, then the records in one write.
struct Table {
  pinnix::test_support::ScratchFolder folder{"bench-filter"};
  std::string path = folder.PathOf("notes.dbf");
  Table() {
    DbfFile file;
    if (!file.CreateDbf(path, kFields)) std::abort();
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bytes.pop_back();  // the end marker goes after the records
    for (int b = 0; b < 4; ++b) bytes[4 + b] = static_cast<char>((kRecords >> (8 * b)) & 0xFF);
    bytes.reserve(bytes.size() + kRecords * kRecordLength + 1);
    for (uint32_t i = 1; i <= kRecords; ++i) bytes += RecordBytes(i);
    bytes += '\x1A';
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

const Table& TheTable() {
  static Table table;
  return table;
}

void OpenTable() {
  ResetEngine();
  SetHaltOnError(false);
  StartExpressionLanguage();
  WorkAreas().AnsiMode = true;  // no code-page conversion: the texts are plain ASCII
  USE(TheTable().path + " EXCLUSIVE");
  if (DbfError() != 0) std::abort();
}

// The filtered walk: GoTop, then SKIP until the end, through the parser hooks.
void BM_FilterWalk(benchmark::State& state) {
  OpenTable();
  Set_Filter_To(kFilter);
  if (DbfError() != 0) std::abort();
  int64_t visible = 0;
  long allocations = 0;
  for (auto _ : state) {
    pinnix::testing::StartCountingAllocations();
    visible = 0;
    for (GoTop(); !dEOF(); SKIP(1)) ++visible;
    allocations = pinnix::testing::StopCountingAllocations();
  }
  state.counters["records/s"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["visible"] = static_cast<double>(visible);
  state.counters["allocs/record"] = static_cast<double>(allocations) / kRecords;
  CloseAll();
}
BENCHMARK(BM_FilterWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same walk without a filter: what reading the records costs.
void BM_PlainWalk(benchmark::State& state) {
  OpenTable();
  for (auto _ : state) {
    int64_t n = 0;
    for (GoTop(); !dEOF(); SKIP(1)) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.counters["records/s"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
  CloseAll();
}
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The evaluator alone, over the same records held in memory.
class MemoryRecords final : public ExprDataSource {
 public:
  MemoryRecords() : bytes_(static_cast<size_t>(kRecords) * kRecordLength) {
    for (uint32_t i = 0; i < kRecords; ++i) {
      const std::string r = RecordBytes(i + 1);
      std::memcpy(bytes_.data() + static_cast<size_t>(i) * kRecordLength, r.data(), kRecordLength);
    }
    size_t offset = 1;
    for (const DbfFieldDef& f : kFields) {
      offsets_.push_back(offset);
      offset += static_cast<size_t>(f.length);
    }
  }
  void Go(uint32_t i) { current_ = bytes_.data() + static_cast<size_t>(i) * kRecordLength; }

  int CurrentArea() override { return 1; }
  int FindAlias(std::string_view) override { return 0; }
  bool FindField(int, std::string_view name, ExprField& field) override {
    for (size_t i = 0; i < kFields.size(); ++i) {
      if (kFields[i].name != name) continue;
      field = {static_cast<int>(i) + 1, kFields[i].type, kFields[i].length, kFields[i].decimals};
      return true;
    }
    return false;
  }
  bool ReadField(int, int number, const char*& bytes, uint32_t& length) override {
    if (number < 1 || number > static_cast<int>(kFields.size())) return false;
    bytes = current_ + offsets_[number - 1];
    length = static_cast<uint32_t>(kFields[number - 1].length);
    return true;
  }
  uint32_t RecNo(int) override { return 0; }
  bool Deleted(int) override { return current_[0] == '*'; }
  void ReadMemo(int, int32_t, ExprMemoSink&) override {}

 private:
  std::vector<char> bytes_;
  std::vector<size_t> offsets_;
  const char* current_ = nullptr;
};

void BM_EvaluateOnly(benchmark::State& state) {
  ResetEngine();
  SetHaltOnError(false);
  static MemoryRecords records;
  ExprPtr filter(AssignExpr(kFilter, &records));
  if (!filter) std::abort();
  int64_t visible = 0;
  long allocations = 0;
  for (auto _ : state) {
    pinnix::testing::StartCountingAllocations();
    visible = 0;
    for (uint32_t i = 0; i < kRecords; ++i) {
      records.Go(i);
      visible += *static_cast<const int32_t*>(Evaluate(filter.get()));
    }
    allocations = pinnix::testing::StopCountingAllocations();
  }
  state.counters["records/s"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["visible"] = static_cast<double>(visible);
  state.counters["allocs/record"] = static_cast<double>(allocations) / kRecords;
}
BENCHMARK(BM_EvaluateOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
