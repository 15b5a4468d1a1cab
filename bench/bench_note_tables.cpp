// Pinnix's three tables through the dataset layer: opening them as the program does, walking the
// showing notes through the SHOWING tag (every field and the memo read), and the minute check's
// walk through the ALARMACT tag, whose cost should follow the notes with an active reminder and
// not the size of the table (BM_AlarmActScan reads the same flag record by record, for contrast).
//
//   cmake --build --preset default --target bench_note_tables
//   build/default/bench/bench_note_tables
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/EngineStart.h"
#include "core/NoteTables.h"
#include "engine/dataset/DataSet.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace pinnix;
using core::NoteTable;
using engine::TTzDbf;

const std::string& Memo() {
  static const std::string memo =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 MS Sans Serif;}}\\f0\\fs16 " + std::string(400, 'x') +
      "\\par}";
  return memo;
}

// A program folder with `notes` notes: the first `showing` show, every (notes / active)-th has
// an active reminder. The tables and their indexes are made once per shape and kept for the run.
class Folder {
 public:
  Folder(int notes, int showing, int active) : scratch_("bench-note-tables") {
    dir_ = scratch_.Path() + "/";
    TTzDbf t;
    core::ConfigureNoteTable(t, NoteTable::Notes, dir_, "Seed");
    // Without its index while it fills: the first open below builds it in one go.
    t.IndexList.clear();
    t.CreateIndex = engine::TCreateIndexType::ciNever;
    t.SetExclusive(true);
    t.Open();
    const int every = active > 0 ? notes / active : notes + 1;
    for (int i = 0; i < notes; ++i) {
      t.ClearRecord();
      t.SetCField("DESC", "note " + std::to_string(i));
      t.SetCField("SHOWING", i < showing ? "Y" : "N");
      t.SetCField("ALARMACT", i % every == 0 ? "Y" : "N");
      t.SetLongField("ALARMTYPE", 1);
      t.SetCField("ALARMTIME", "23:59");
      t.SetCField("EXPIRES", "N");
      t.SetCField("NOTEBOARD", "Board " + std::to_string(i % 7));
      t.SetDField("DATECREATE", "06/15/26");
      t.SetLongField("LEFT", i % 800);
      t.SetLongField("TOP", i % 600);
      t.SetLongField("WIDTH", 150);
      t.SetLongField("HEIGHT", 100);
      if (auto out = t.CreateBlobStreamByName("MEMO", 2)) {
        out->Write(Memo().data(), static_cast<int64_t>(Memo().size()));
      }
      t.RowToRecord();
      core::AddNoteRecord(t);
    }
    t.Close();
    // A first open creates the trash and defaults tables and every production index.
    core::CreateNoteTables(dir_);
  }
  const std::string& Dir() const { return dir_; }

 private:
  test_support::ScratchFolder scratch_;
  std::string dir_;
};

// One folder per shape for the whole run: filling 10,000 notes takes a minute or more (every
// memo write is synced), so the walks share the two large folders.
const Folder& FolderFor(int notes, int showing, int active) {
  static std::map<std::vector<int>, std::unique_ptr<Folder>> folders;
  static bool started = false;
  if (!started) {
    engine::ResetEngine();
    core::StartNoteEngine();
    started = true;
  }
  std::unique_ptr<Folder>& f = folders[{notes, showing, active}];
  if (!f) f = std::make_unique<Folder>(notes, showing, active);
  return *f;
}

// The three datasets, opened as the program opens them: configured, opened, production index
// in record order.
struct Tables {
  explicit Tables(const std::string& dir) {
    core::ConfigureNoteTable(notes, NoteTable::Notes, dir, "TzNotes");
    core::ConfigureNoteTable(trash, NoteTable::Trash, dir, "TzTrash");
    core::ConfigureNoteTable(defaults, NoteTable::Defaults, dir, "TzDefaults");
    for (TTzDbf* t : {&notes, &trash, &defaults}) {
      t->Open();
      t->SetIndexTo("");
    }
  }
  ~Tables() {
    for (TTzDbf* t : {&notes, &trash, &defaults}) t->Close();
  }
  TTzDbf notes, trash, defaults;
};

// Reads every field of the current record the way a note window's load does, memo included;
// answers the bytes read so that nothing is optimised away.
size_t ReadWholeNote(TTzDbf& t) {
  size_t bytes = 0;
  for (const engine::TDbfFieldProps& f : t.FieldProps()) {
    switch (f.type) {
      case 'M':
        if (auto in = t.CreateBlobStreamByName(f.name, 0)) bytes += in->ReadAll().size();
        break;
      case 'D':
        bytes += t.GetDField(f.name).size();
        break;
      case 'N':
      case 'F':
        if (f.decimals > 0) {
          benchmark::DoNotOptimize(t.GetRealField(f.name));
        } else {
          benchmark::DoNotOptimize(t.GetLongField(f.name));
        }
        bytes += static_cast<size_t>(f.width);
        break;
      default:
        bytes += t.GetCField(f.name).size();
    }
  }
  return bytes;
}

// The records under key "Y" of a tag, from Find to the first other key; `visit` runs on each.
template <typename Visit>
int WalkYes(TTzDbf& t, const std::string& tag, const std::string& field, Visit visit) {
  int n = 0;
  if (t.CurrentTag() != tag && !t.SetOrderToTag(tag)) return -1;
  if (!t.Find("Y")) return 0;
  while (!t.Eof() && engine::UpperAscii(engine::TrimRight(t.GetCField(field))) == "Y") {
    visit(t);
    ++n;
    if (t.MoveBy(1) == 0) break;
  }
  return n;
}

// Opening the three tables and walking every showing note, as a start-up does.
void BM_OpenAndWalkShowing(benchmark::State& state) {
  const int notes = static_cast<int>(state.range(0));
  const int showing = static_cast<int>(state.range(1));
  const Folder& folder = FolderFor(notes, showing, static_cast<int>(state.range(2)));
  int walked = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    Tables tables(folder.Dir());
    walked =
        WalkYes(tables.notes, "SHOWING", "SHOWING", [&](TTzDbf& t) { bytes += ReadWholeNote(t); });
  }
  benchmark::DoNotOptimize(bytes);
  if (walked != showing) state.SkipWithError("the walk missed showing notes");
  state.counters["notes"] = notes;
  state.counters["showing"] = walked;
  state.SetItemsProcessed(state.iterations() * walked);
}
BENCHMARK(BM_OpenAndWalkShowing)
    ->ArgNames({"notes", "showing", "active"})
    ->Args({200, 200, 0})
    ->Args({10000, 10000, 50})
    ->Args({10000, 200, 500})
    ->Unit(benchmark::kMillisecond);

// The same walk on tables already open: the walk's share of the above.
void BM_WalkShowing(benchmark::State& state) {
  const int notes = static_cast<int>(state.range(0));
  const int showing = static_cast<int>(state.range(1));
  const Folder& folder = FolderFor(notes, showing, static_cast<int>(state.range(2)));
  Tables tables(folder.Dir());
  int walked = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    walked =
        WalkYes(tables.notes, "SHOWING", "SHOWING", [&](TTzDbf& t) { bytes += ReadWholeNote(t); });
  }
  benchmark::DoNotOptimize(bytes);
  if (walked != showing) state.SkipWithError("the walk missed showing notes");
  state.counters["notes"] = notes;
  state.counters["showing"] = walked;
  state.SetItemsProcessed(state.iterations() * walked);
}
BENCHMARK(BM_WalkShowing)
    ->ArgNames({"notes", "showing", "active"})
    ->Args({200, 200, 0})
    ->Args({10000, 10000, 50})
    ->Args({10000, 200, 500})
    ->Unit(benchmark::kMillisecond);

// The fields the minute check reads to decide whether a reminder is due.
void ReadReminder(TTzDbf& t, std::vector<uint32_t>& due) {
  benchmark::DoNotOptimize(t.GetLongField("ALARMTYPE"));
  benchmark::DoNotOptimize(t.GetDField("ALARMDATE"));
  benchmark::DoNotOptimize(t.GetCField("ALARMTIME"));
  benchmark::DoNotOptimize(t.GetDField("DATEALMACT"));
  benchmark::DoNotOptimize(t.GetCField("TIMEALMACT"));
  due.push_back(t.RecNo());
}

// One minute check's walk through the ALARMACT tag on an open notes table.
void BM_AlarmActWalk(benchmark::State& state) {
  const int notes = static_cast<int>(state.range(0));
  const int active = static_cast<int>(state.range(1));
  const Folder& folder = FolderFor(notes, static_cast<int>(state.range(2)), active);
  Tables tables(folder.Dir());
  std::vector<uint32_t> due;
  int walked = 0;
  for (auto _ : state) {
    due.clear();
    walked =
        WalkYes(tables.notes, "ALARMACT", "ALARMACT", [&](TTzDbf& t) { ReadReminder(t, due); });
  }
  if (walked != active) state.SkipWithError("the walk missed active reminders");
  state.counters["notes"] = notes;
  state.counters["active"] = walked;
  state.counters["per_active"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * walked,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AlarmActWalk)
    ->ArgNames({"notes", "active", "showing"})
    ->Args({1000, 50, 0})
    ->Args({10000, 50, 10000})
    ->Args({10000, 500, 200})
    ->Unit(benchmark::kMicrosecond);

// For contrast: the same question answered by reading ALARMACT of every record in record order.
void BM_AlarmActScan(benchmark::State& state) {
  const int notes = static_cast<int>(state.range(0));
  const int active = static_cast<int>(state.range(1));
  const Folder& folder = FolderFor(notes, static_cast<int>(state.range(2)), active);
  Tables tables(folder.Dir());
  tables.notes.SetOrderToTag("");
  std::vector<uint32_t> due;
  for (auto _ : state) {
    due.clear();
    tables.notes.First();
    while (!tables.notes.Eof()) {
      if (engine::TrimRight(tables.notes.GetCField("ALARMACT")) == "Y") {
        ReadReminder(tables.notes, due);
      }
      if (tables.notes.MoveBy(1) == 0) break;
    }
  }
  if (static_cast<int>(due.size()) != active) state.SkipWithError("the scan missed reminders");
  state.counters["notes"] = notes;
  state.counters["active"] = static_cast<double>(due.size());
}
BENCHMARK(BM_AlarmActScan)
    ->ArgNames({"notes", "active", "showing"})
    ->Args({1000, 50, 0})
    ->Args({10000, 50, 10000})
    ->Args({10000, 500, 200})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
