// The note manager core: the cost of one minute check (it should follow the notes with an active
// reminder, not all notes) and of the start-up with 200 showing notes, with windows that cost
// nothing.
//
//   build/default/bench/bench_core
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "core/EngineStart.h"
#include "core/NoteMn.h"
#include "core/NoteTables.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/Clock.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace pinnix;
using core::TNoteMn;

// Windows that do nothing but count.
class NullPort : public core::TWindowPort {
 public:
  core::WindowId CreateNoteWindow(const core::TNoteWindowData&) override { return ++windows; }
  void ShowNoteWindow(core::WindowId, const core::TPlaceholderValues*) override {}
  core::TSendResult SendNoteCommand(core::WindowId, core::TNoteCommand) override {
    return core::TSendResult::Handled;
  }
  void CancelModalDialogs() override {}
  void OpenAlarmWindow(const core::TAlarmWindowData&) override { ++alarms; }
  void ProcessEvents() override {}
  void ProcessEventsFor(int) override {}
  void ShowMessage(const std::string&) override {}
  void PlaySound(const std::string&) override {}
  void ShowProgress(const std::string&, const std::string&, int) override {}
  void StepProgress() override {}
  void HideProgress() override {}
  int ScreenWidth() override { return 1024; }
  int ScreenHeight() override { return 768; }
  int windows = 0;
  int alarms = 0;
};

// A program folder holding `notes` notes, of which every (notes / reminders)-th has an active
// every-day reminder for 23:59 (never due during the benchmark) and the first `showing` show.
class Folder {
 public:
  Folder(int notes, int reminders, int showing, const std::string& memo)
      : scratch_("bench-core") {
    engine::ResetEngine();
    core::StartNoteEngine();
    dir_ = scratch_.Path() + "/";
    {
      engine::TTzDbf t;
      core::ConfigureNoteTable(t, core::NoteTable::Notes, dir_, "Seed");
      // Without its index while it fills: the core's open builds it in one go.
      t.IndexList.clear();
      t.CreateIndex = engine::TCreateIndexType::ciNever;
      t.SetExclusive(true);
      t.Open();
      const int every = reminders > 0 ? notes / reminders : notes + 1;
      for (int i = 0; i < notes; ++i) {
        t.ClearRecord();
        t.SetCField("DESC", "note " + std::to_string(i));
        t.SetCField("SHOWING", i < showing ? "Y" : "N");
        t.SetCField("ALARMACT", i % every == 0 ? "Y" : "N");
        t.SetLongField("ALARMTYPE", 1);
        t.SetCField("ALARMTIME", "23:59");
        t.SetCField("EXPIRES", "N");
        t.SetLongField("WIDTH", 150);
        t.SetLongField("HEIGHT", 100);
        if (!memo.empty()) {
          if (auto out = t.CreateBlobStreamByName("MEMO", 2)) {
            out->Write(memo.data(), static_cast<int64_t>(memo.size()));
          }
          t.RowToRecord();
        }
        core::AddNoteRecord(t);
      }
      t.Close();
    }
    CleanEnd();
  }
  ~Folder() { engine::CloseAll(); }
  // The Status of a clean shutdown, so that no start packs.
  void CleanEnd() const {
    std::ofstream(dir_ + "Config.cfg", std::ios::trunc) << "[Status]\nTerminatedOK=1\n";
  }
  const std::string& Dir() const { return dir_; }

 private:
  test_support::ScratchFolder scratch_;
  std::string dir_;
};

std::shared_ptr<platform::FixedClock> Clock() {
  return std::make_shared<platform::FixedClock>(platform::LocalDateTime{2026, 6, 15, 10, 30});
}

void BM_MinuteCheck(benchmark::State& state) {
  const int notes = static_cast<int>(state.range(0));
  const int reminders = static_cast<int>(state.range(1));
  Folder folder(notes, reminders, 0, "");
  NullPort port;
  TNoteMn mn(port, folder.Dir(), Clock());
  mn.FormCreate();
  if (!mn.TimerInitializeTimer()) {
    state.SkipWithError("start-up failed");
    return;
  }
  for (auto _ : state) mn.TimerCheckTimer();
  state.counters["reminders"] = reminders;
  state.counters["alarms"] = port.alarms;
  state.SetItemsProcessed(state.iterations() * reminders);
  mn.FormClose();
}
BENCHMARK(BM_MinuteCheck)
    ->Args({1000, 50})
    ->Args({10000, 50})
    ->Args({10000, 500})
    ->Unit(benchmark::kMicrosecond);

void BM_Startup200ShowingNotes(benchmark::State& state) {
  const std::string memo = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 MS Sans Serif;}}\\f0\\fs16 " +
                           std::string(400, 'x') + "\\par}";
  Folder folder(200, 0, 200, memo);
  int windows = 0;
  for (auto _ : state) {
    NullPort port;
    {
      TNoteMn mn(port, folder.Dir(), Clock());
      mn.FormCreate();
      if (!mn.TimerInitializeTimer()) {
        state.SkipWithError("start-up failed");
        return;
      }
      state.PauseTiming();
      mn.FormClose();
    }
    windows = port.windows;
    folder.CleanEnd();
    state.ResumeTiming();
  }
  state.counters["windows"] = windows;
}
BENCHMARK(BM_Startup200ShowingNotes)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
