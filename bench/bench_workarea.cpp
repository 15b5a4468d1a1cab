// Work-area commands over a table of 100,000 records: a walk with SKIP (shared, where the file
// size is asked by dEOF and by a SKIP that passes the known count, and exclusive), LOCATE of the
// last record, and PACK of a table with every other record deleted. Counters report system calls
// per record (file-size checks show under strace -c as fstat/newfstatat).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/support/ScratchFolder.h"

using namespace pinnix::engine;

namespace {

constexpr uint32_t kRecords = 100000;

struct Scratch {
  pinnix::test_support::ScratchFolder folder{"bench-areas"};
  std::string dir = folder.Path();
};

// A table of kRecords records (NAME C 20, NUM N 8, FLAG L); every other one deleted if asked.
std::string MakeTable(const Scratch& scratch, const std::string& name, bool halfDeleted) {
  const std::string path = scratch.dir + "/" + name;
  DbfFile file;
  if (!file.CreateDbf(path, {{"NAME", 'C', 20, 0}, {"NUM", 'N', 8, 0}, {"FLAG", 'L', 1, 0}})) {
    std::abort();
  }
  Select(kWorkAreaCount);
  USE(path + " EXCLUSIVE ALIAS MAKER");
  TypedRecord* typed = CurrentRecord();
  for (uint32_t i = 0; i < kRecords; ++i) {
    typed->SetDeleted(halfDeleted && i % 2 == 1);
    typed->SetText(1, "Record " + std::to_string(i));
    typed->SetInteger(2, static_cast<int32_t>(i));
    typed->SetLogical(3, i % 3 == 0);
    Append();
  }
  USE("");
  Select(1);
  return path;
}

void Setup() {
  ResetEngine();
  SetHaltOnError(false);
}

void BM_SkipWalk(benchmark::State& state) {
  Setup();
  Scratch scratch;
  const bool exclusive = state.range(0) != 0;
  const std::string path = MakeTable(scratch, "walk.dbf", false);
  USE(path + (exclusive ? " EXCLUSIVE" : ""));
  pinnix::platform::File& file = CurrentWorkArea().table.FileHandle();
  uint64_t reads = 0;
  for (auto _ : state) {
    const uint64_t before = file.ReadCalls();
    uint32_t n = 0;
    for (GoTop(); !dEOF(); SKIP(1)) ++n;
    reads += file.ReadCalls() - before;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
  state.counters["reads/record"] =
      static_cast<double>(reads) / static_cast<double>(state.iterations() * kRecords);
  CloseAll();
}
BENCHMARK(BM_SkipWalk)->Arg(0)->Arg(1)->ArgNames({"exclusive"})->Unit(benchmark::kMillisecond);

void BM_LocateLast(benchmark::State& state) {
  Setup();
  Scratch scratch;
  const std::string path = MakeTable(scratch, "locate.dbf", false);
  USE(path);
  const std::string last = "Record " + std::to_string(kRecords - 1);
  for (auto _ : state) {
    if (!Locate("NAME", {last}, true)) std::abort();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
  CloseAll();
}
BENCHMARK(BM_LocateLast)->Unit(benchmark::kMillisecond);

void BM_PackHalfDeleted(benchmark::State& state) {
  Setup();
  Scratch scratch;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = MakeTable(scratch, "pack.dbf", true);
    USE(path);
    state.ResumeTiming();
    if (!Pack()) std::abort();
    state.PauseTiming();
    USE("");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
  CloseAll();
}
BENCHMARK(BM_PackHalfDeleted)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
