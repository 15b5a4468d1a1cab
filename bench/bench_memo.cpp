// Memo file costs: saving and loading a note text through a stream (as the note windows do),
// and packing a table of notes.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/support/ScratchFolder.h"

using namespace pinnix::engine;

namespace {

// A fresh engine with an open notes table of `records` notes of `size` bytes each.
std::string OpenNotes(const std::string& dir, int records, size_t size) {
  ResetEngine();
  SetHaltOnError(false);
  StartMemo();
  const std::string path = dir + "/notes.dbf";
  DbfFile file;
  file.CreateDbf(path, {{"KEY", 'C', 10, 0}, {"NOTE", 'M', 10, 0}});
  USE(path);
  const std::string text(size, 'n');
  for (int i = 0; i < records; ++i) {
    CurrentRecord()->SetText(1, std::to_string(i));
    CurrentRecord()->SetMemoBlock(2, 0);
    WriteMemoField(2, text, true);
    ALock();
    Append();
    Unlock();
  }
  return path;
}

void BM_SaveNote(benchmark::State& state) {
  const pinnix::test_support::ScratchFolder scratch("bench-memo");
  const std::string& dir = scratch.Path();
  OpenNotes(dir, 1, 0);
  const std::string text(static_cast<size_t>(state.range(0)), 'r');
  GO(1);
  for (auto _ : state) {
    WriteMemoField(2, text, true);  // includes the flush of the memo file
    RLock();
    Replace();
    Unlock();
  }
  CloseAll();
}
BENCHMARK(BM_SaveNote)->Arg(2000)->Arg(100000);

void BM_LoadNote(benchmark::State& state) {
  const pinnix::test_support::ScratchFolder scratch("bench-memo");
  const std::string& dir = scratch.Path();
  OpenNotes(dir, 1, static_cast<size_t>(state.range(0)));
  GO(1);
  std::string text;
  for (auto _ : state) {
    ReadMemoField(2, &text, true);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  CloseAll();
}
BENCHMARK(BM_LoadNote)->Arg(2000)->Arg(100000);

void BM_PackNotes(benchmark::State& state) {
  const pinnix::test_support::ScratchFolder scratch("bench-memo");
  const std::string& dir = scratch.Path();
  const std::string path = OpenNotes(dir, static_cast<int>(state.range(0)), 2000);
  CloseAll();
  USE(path + " EXCLUSIVE");
  for (auto _ : state) Pack();
  CloseAll();
}
BENCHMARK(BM_PackNotes)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
