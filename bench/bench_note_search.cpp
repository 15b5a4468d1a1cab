// The search of the Notes & Reminders window over 10,000 notes: a keystroke narrows the list by
// the folded words of every caption and text (BM_TypedSearch, the figure that has to stay under
// 100 ms), the first search that reads and folds every note's text (BM_FirstSearch), and the
// walk that reads the list's rows through the row cursor (BM_ReloadList).
//
//   cmake --build --preset default --target bench_note_search
//   build/default/bench/bench_note_search
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/EngineStart.h"
#include "core/NoteTables.h"
#include "engine/dataset/DataSet.h"
#include "engine/runtime/EngineState.h"
#include "tests/support/ScratchFolder.h"
#include "ui/reminders/NoteListModel.h"
#include "ui/reminders/NoteSearch.h"

namespace {

using namespace pinnix;
using core::NoteTable;
using engine::TTzDbf;

constexpr int kNotes = 10000;

// Words of the note texts; the accented ones are written as RTF escapes, as note windows save
// them.
const std::vector<std::string>& Vocabulary() {
  static const std::vector<std::string> words = {
      "meeting", "call",       "buy",        "milk",        "project",    "deadline",  "review",
      "dentist", "birthday",   "caf\\'e9",   "r\\'e9union", "M\\'fcller", "na\\'efve", "garden",
      "invoice", "tickets",    "train",      "holiday",     "report",     "budget",    "friday",
      "monday",  "Stra\\'dfe", "\\'c9clair", "pharmacy",    "library",    "car",       "insurance"};
  return words;
}

std::string Body(std::mt19937& rng, int n) {
  const auto& words = Vocabulary();
  std::string body = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 MS Sans Serif;}}\\f0\\fs16 ";
  for (int i = 0; i < 60; ++i) {
    body += words[rng() % words.size()];
    body += (i % 12 == 11) ? "\\par " : " ";
  }
  // One note in a hundred holds a rare word.
  if (n % 100 == 0) body += "quarterly ";
  return body + "\\par}";
}

class Folder {
 public:
  Folder() : scratch_("bench-note-search") {
    dir_ = scratch_.Path() + "/";
    TTzDbf t;
    core::ConfigureNoteTable(t, NoteTable::Notes, dir_, "Seed");
    t.IndexList.clear();
    t.CreateIndex = engine::TCreateIndexType::ciNever;
    t.SetExclusive(true);
    t.Open();
    t.BeginBulkWrite();
    std::mt19937 rng(42);
    for (int i = 0; i < kNotes; ++i) {
      t.ClearRecord();
      t.SetCField("DESC", "Note " + std::to_string(i) + " " + Vocabulary()[rng() % 8]);
      t.SetCField("SHOWING", i % 20 == 0 ? "Y" : "N");
      t.SetCField("ALARMACT", i % 50 == 0 ? "Y" : "N");
      t.SetCField("EXPIRES", "N");
      t.SetCField("NOTEBOARD", std::to_string(1 + i % 10));
      t.SetDField("DATECREATE", "06/15/26");
      const std::string body = Body(rng, i);
      if (auto out = t.CreateBlobStreamByName("MEMO", 2)) {
        out->Write(body.data(), static_cast<int64_t>(body.size()));
      }
      t.RowToRecord();
      core::AddNoteRecord(t);
    }
    t.EndBulkWrite();
    t.Close();
    core::CreateNoteTables(dir_);
  }
  const std::string& Dir() const { return dir_; }

 private:
  test_support::ScratchFolder scratch_;
  std::string dir_;
};

struct List {
  List() {
    engine::ResetEngine();
    core::StartNoteEngine();
    folder = std::make_unique<Folder>();
    core::ConfigureNoteTable(notes, NoteTable::Notes, folder->Dir(), "NotesMaint");
    notes.Open();
    notes.SetIndexTo("");
    model = std::make_unique<ui::TNoteListModel>(
        notes, std::vector<ui::TNoteColumn>{{"DESC", "Note Caption", 205, ""},
                                            {"SHOWING", "Showing", 61, "SHOWING"},
                                            {"DATECREATE", "Created", 63, ""},
                                            {"ALARMACT", "Reminder", 49, "ALARMACT"},
                                            {"EXPIRES", "Expires", 40, "EXPIREACT"}});
    model->Reload();
  }
  std::unique_ptr<Folder> folder;
  TTzDbf notes;
  std::unique_ptr<ui::TNoteListModel> model;
};

List& TheList() {
  static List list;
  return list;
}

void BM_ReloadList(benchmark::State& state) {
  List& list = TheList();
  for (auto _ : state) {
    list.model->Reload();
    benchmark::DoNotOptimize(list.model->rowCount());
  }
  state.counters["rows"] = list.model->rowCount();
}
BENCHMARK(BM_ReloadList)->Unit(benchmark::kMillisecond);

// Every note's text read from the memo file, stripped of RTF and folded: what the first
// keystroke costs.
void BM_FirstSearch(benchmark::State& state) {
  List& list = TheList();
  for (auto _ : state) {
    state.PauseTiming();
    ui::TNoteListModel fresh(list.notes, list.model->Columns());
    fresh.Reload();
    state.ResumeTiming();
    fresh.SetSearch(ui::SearchWords("cafe"));
    benchmark::DoNotOptimize(fresh.rowCount());
  }
}
BENCHMARK(BM_FirstSearch)->Unit(benchmark::kMillisecond);

// The keystrokes after that: the folded texts are kept, each search scans all 10,000.
void BM_TypedSearch(benchmark::State& state, const char* typed) {
  List& list = TheList();
  list.model->SetSearch(ui::SearchWords("x"));  // folds every note once
  const QStringList words = ui::SearchWords(QString::fromUtf8(typed));
  int hits = 0;
  for (auto _ : state) {
    list.model->SetSearch(words);
    hits = list.model->rowCount();
    state.PauseTiming();
    list.model->SetSearch({});
    state.ResumeTiming();
  }
  state.counters["hits"] = hits;
  state.counters["notes"] = list.model->WalkedRows();
}
BENCHMARK_CAPTURE(BM_TypedSearch, one_common_word, "cafe")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TypedSearch, rare_word, "quarterly")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TypedSearch, three_words_accented, "Müller réunion strasse")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TypedSearch, no_match, "zebra")->Unit(benchmark::kMillisecond);

}  // namespace
