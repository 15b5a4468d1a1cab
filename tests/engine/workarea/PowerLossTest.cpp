// Power cuts at every write point of the paths that save notes (append and replace, each with
// its memo) and of the memo pack. Each piece of work runs once to count its write points, then
// once per point with the power failing there (tests/support/PowerLoss.h); the disk then comes
// back with every unflushed change lost, with a random part of them lost, with the last write
// torn, and with nothing lost. Afterwards the table and its memo file must open, and every note
// the engine reported as saved must read back as saved (a save cut short may have landed or
// not, but never damages another note).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"
#include "tests/support/PowerLoss.h"

namespace pinnix::engine::testing {
namespace {

using pinnix::testing::PowerLoss;
using pinnix::testing::PowerLossDisk;
using pinnix::testing::PowerLossName;

constexpr PowerLoss kLosses[] = {PowerLoss::Everything, PowerLoss::Random, PowerLoss::TornLast,
                                 PowerLoss::Nothing};

// KEY C 10, NOTE M.
std::vector<DbfFieldDef> NoteFields() {
  return {{"KEY", 'C', 10, 0}, {"NOTE", 'M', 10, 0}};
}

// A note text of a few hundred to a few thousand bytes (memos of one to several blocks).
std::string NoteText(const std::string& key, int version) {
  std::string text = key + " v" + std::to_string(version) + ":";
  const size_t length = 200 + (key.size() * 977 + static_cast<size_t>(version) * 613) % 2300;
  while (text.size() < length) text += " note \xE9t\xE9 " + std::to_string(text.size());
  return text;
}

// What a note looks like on disk.
struct NoteState {
  std::string text;
  bool deleted = false;
  bool operator==(const NoteState&) const = default;
};

// What a piece of work reported as saved: whether its table exists (when the work creates it),
// and the notes (key -> state). The saves under way when the power failed may have landed or
// not: a single save lands whole or not at all; a note of an unfinished bulk write may be there
// in any state (no state given), or as a record of zeros (its bytes never reached the disk, those
// of a later record did).
struct Saved {
  bool tableMade = true;
  std::map<std::string, NoteState> notes;
  std::map<std::string, std::optional<NoteState>> inFlight;
};

class PowerLossTest : public WorkAreaFixture {
 protected:
  void SetUp() override {
    WorkAreaFixture::SetUp();
    StartMemo();
    std::filesystem::create_directories(PathOf("pristine"));
    std::filesystem::create_directories(PathOf("disk"));
  }

  std::string DiskPath(const std::string& name) const { return PathOf("disk/" + name); }

  // The table every run starts from: `notes` notes, saved and on disk.
  void BuildPristine(int notes) {
    const std::string path = PathOf("pristine/notes.dbf");
    DbfFile file;
    ASSERT_TRUE(file.CreateDbf(path, NoteFields())) << FullErrorText();
    USE(path + " EXCLUSIVE");
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    for (int i = 1; i <= notes; ++i) {
      const std::string key = "p" + std::to_string(i);
      FillNote(key, 0);
      ASSERT_TRUE(WriteMemoField(2, NoteText(key, i % 3 == 0 ? 9 : 0), true)) << FullErrorText();
      Append();
      ASSERT_EQ(DbfError(), 0) << FullErrorText();
      if (i % 3 == 0) {  // rewritten once: waste for the memo pack to reclaim
        ASSERT_TRUE(WriteMemoField(2, NoteText(key, 0), true)) << FullErrorText();
        Replace();
        ASSERT_EQ(DbfError(), 0) << FullErrorText();
      }
      pristine_[key] = {NoteText(key, 0), false};
    }
    CloseAll();
  }

  static void FillNote(const std::string& key, int32_t block) {
    TypedRecord* typed = CurrentRecord();
    typed->SetDeleted(false);
    typed->SetText(1, key);
    typed->SetMemoBlock(2, block);
  }

  // A fresh copy of the pristine files in the disk folder.
  void FreshDisk() {
    std::filesystem::remove_all(PathOf("disk"));
    std::filesystem::create_directories(PathOf("disk"));
    for (const auto& entry : std::filesystem::directory_iterator(PathOf("pristine"))) {
      std::filesystem::copy_file(entry.path(),
                                 PathOf("disk") + "/" + entry.path().filename().string());
    }
  }

  // Runs one save: `save` does the engine calls; the note counts as saved when they all
  // succeeded before the power failed.
  template <class Save>
  void Note(PowerLossDisk& disk, Saved& saved, const std::string& key, const NoteState& note,
            Save save) {
    if (disk.PowerFailed()) return;
    ClearDbfError();
    const bool ok = save();
    if (disk.PowerFailed()) {
      saved.inFlight.emplace(key, note);
      return;
    }
    ASSERT_TRUE(ok) << key << ": " << FullErrorText();
    saved.notes[key] = note;
  }

  // Finds the record of a note (the record pointer stays on it).
  static bool GoToNote(const std::string& key) {
    for (uint32_t r = 1; r <= RecCount(); ++r) {
      GO(r);
      if (CurrentName() == key) return true;
    }
    return false;
  }

  // Appends, replaces and deletes notes in a shared table, as the program saves them.
  void SaveNotes(PowerLossDisk& disk, Saved& saved) {
    USE(DiskPath(table_));
    if (disk.PowerFailed() || DbfError() != 0) return;
    auto append = [&](const std::string& key, int version) {
      const NoteState note{NoteText(key, version), false};
      Note(disk, saved, key, note, [&] {
        if (!ALock()) return false;
        FillNote(key, 0);
        bool ok = WriteMemoField(2, note.text, true);
        if (ok) Append();
        ok = ok && DbfError() == 0;
        Unlock();
        return ok;
      });
    };
    auto replace = [&](const std::string& key, int version) {
      const NoteState note{NoteText(key, version), false};
      Note(disk, saved, key, note, [&] {
        if (!GoToNote(key) || !RLock()) return false;
        bool ok = WriteMemoField(2, note.text, true);
        if (ok) Replace();
        ok = ok && DbfError() == 0;
        Unlock();
        return ok;
      });
    };
    auto trash = [&](const std::string& key) {
      const NoteState note{saved.notes[key].text, true};
      Note(disk, saved, key, note, [&] {
        if (!GoToNote(key) || !RLock()) return false;
        DeleteRec();
        const bool ok = DbfError() == 0;
        Unlock();
        return ok;
      });
    };
    append("n1", 1);
    replace("p2", 1);
    append("n2", 1);
    replace("n1", 2);
    trash("p1");
    replace("p3", 2);
    CloseAll();
  }

  // Appends notes in bulk, as the tool's import does: one flush at the end for all of them.
  void AppendInBulk(PowerLossDisk& disk, Saved& saved) {
    USE(DiskPath(table_));
    if (disk.PowerFailed() || DbfError() != 0) return;
    BeginBulkWrite();
    std::map<std::string, NoteState> bulk;
    for (int i = 1; i <= 4 && !disk.PowerFailed(); ++i) {
      const std::string key = "b" + std::to_string(i);
      bulk[key] = {NoteText(key, 1), false};
      saved.inFlight[key] = std::nullopt;
      if (!ALock()) break;
      FillNote(key, 0);
      if (WriteMemoField(2, bulk[key].text, true)) Append();
      ASSERT_TRUE(disk.PowerFailed() || DbfError() == 0) << FullErrorText();
      Unlock();
    }
    const bool ended = EndBulkWrite();
    if (!disk.PowerFailed()) {
      ASSERT_TRUE(ended) << FullErrorText();
      saved.notes.insert(bulk.begin(), bulk.end());
      saved.inFlight.clear();
    }
    CloseAll();
  }

  // Creates the table, then saves a note in it.
  void CreateAndSave(PowerLossDisk& disk, Saved& saved) {
    saved.tableMade = false;
    DbfFile file;
    const bool made = file.CreateDbf(DiskPath(table_), NoteFields());
    if (disk.PowerFailed()) return;
    ASSERT_TRUE(made) << FullErrorText();
    saved.tableMade = true;
    SaveNotesInNewTable(disk, saved);
  }

  void SaveNotesInNewTable(PowerLossDisk& disk, Saved& saved) {
    USE(DiskPath(table_));
    if (disk.PowerFailed() || DbfError() != 0) return;
    const NoteState note{NoteText("first", 1), false};
    Note(disk, saved, "first", note, [&] {
      if (!ALock()) return false;
      FillNote("first", 0);
      bool ok = WriteMemoField(2, note.text, true);
      if (ok) Append();
      ok = ok && DbfError() == 0;
      Unlock();
      return ok;
    });
    CloseAll();
  }

  // Packs the memo file of the table (no record is deleted, so the records stay in place and
  // only the memos move).
  void PackMemos(PowerLossDisk& disk, Saved&) {
    USE(DiskPath(table_) + " EXCLUSIVE");
    if (disk.PowerFailed() || DbfError() != 0) return;
    Pack();
    CloseAll();
  }

  // The table opens (shared, and exclusively, which believes the header's count), and every
  // saved note reads back as saved.
  void Verify(const Saved& saved, const std::string& when) {
    for (const char* mode : {"", " EXCLUSIVE"}) {
      SCOPED_TRACE(when + (*mode ? " (exclusive)" : " (shared)"));
      USE(DiskPath(table_) + mode);
      if (!saved.tableMade && DbfError() != 0) return;  // its creation was never reported
      ASSERT_EQ(DbfError(), 0) << FullErrorText();
      std::map<std::string, NoteState> found;
      const bool bulkCutShort = std::any_of(saved.inFlight.begin(), saved.inFlight.end(),
                                            [](const auto& f) { return !f.second; });
      for (uint32_t r = 1; r <= RecCount(); ++r) {
        GO(r);
        ASSERT_EQ(DbfError(), 0) << FullErrorText();
        const std::string key = CurrentName();
        if (bulkCutShort && key.find_first_not_of('\0') == std::string::npos) continue;
        const auto flight = saved.inFlight.find(key);
        const bool anyState = flight != saved.inFlight.end() && !flight->second;
        NoteState note;
        note.deleted = Deleted();
        const bool read = ReadMemoField(2, &note.text, true);
        EXPECT_TRUE(read || anyState) << "record " << r << ": " << FullErrorText();
        EXPECT_FALSE(found.count(key)) << key << " twice";
        found[key] = note;
        if (anyState) continue;
        // A save cut short may have landed or not; nothing else may have changed.
        const auto it = saved.notes.find(key);
        const bool asSaved = it != saved.notes.end() && it->second == note;
        const bool landed = flight != saved.inFlight.end() && *flight->second == note;
        EXPECT_TRUE(asSaved || landed)
            << key << (it == saved.notes.end() ? " was never saved" : " reads back changed");
      }
      for (const auto& [key, note] : saved.notes) {
        EXPECT_TRUE(found.count(key)) << "saved note " << key << " lost";
      }
      CloseAll();
      if (HasFailure()) return;
    }
  }

  // Runs the work at every write point with every kind of loss; returns the points exercised.
  template <class Work>
  uint64_t CutEverywhere(Work work) {
    uint64_t points = 0;
    {
      FreshDisk();
      PowerLossDisk disk(PathOf("disk"));
      Saved saved{true, pristine_, {}};
      work(disk, saved);
      points = disk.Points();
      EXPECT_GT(points, 0u);
      disk.Restart(PowerLoss::Everything);
      Verify(saved, "no cut");
    }
    uint64_t runs = 0;
    for (uint64_t point = 0; point <= points && !HasFailure(); ++point) {
      for (const PowerLoss loss : kLosses) {
        FreshDisk();
        PowerLossDisk disk(PathOf("disk"));
        disk.CutAt(point);
        Saved saved{true, pristine_, {}};
        work(disk, saved);  // ends with every file closed (what it wrote after the cut was refused)
        disk.Restart(loss, static_cast<uint32_t>(point));
        Verify(saved, "cut at point " + std::to_string(point) + ", " + PowerLossName(loss));
        ++runs;
        if (HasFailure()) break;
      }
    }
    RecordProperty("write_points", static_cast<int>(points));
    RecordProperty("runs", static_cast<int>(runs));
    return points;
  }

  std::map<std::string, NoteState> pristine_;
  std::string table_ = "notes.dbf";
};

// A saved note costs one sync point, which flushes the memo file (when the note's memo
// changed) before the record is written and the table after it; a bulk write flushes each once.
TEST_F(PowerLossTest, ASaveFlushesTheMemoFileAndTheTableOnceEach) {
  BuildPristine(3);
  auto saveWithMemo = [](bool append) {
    if (!append) GO(2);
    if (!(append ? ALock() : RLock())) return;
    if (append) FillNote("new", 0);
    if (!WriteMemoField(2, NoteText("new", 1), true)) return;
    append ? Append() : Replace();
    Unlock();
  };
  struct Case {
    const char* what;
    std::function<void()> work;
    uint64_t flushes;
  };
  const Case cases[] = {
      {"append with its memo", [&] { saveWithMemo(true); }, 2},
      {"replace with a new memo", [&] { saveWithMemo(false); }, 2},
      {"replace of a field alone",
       [] {
         GO(1);
         if (!RLock()) return;
         CurrentRecord()->SetText(1, "renamed");
         Replace();
         Unlock();
       },
       1},
      {"delete",
       [] {
         GO(3);
         if (!RLock()) return;
         DeleteRec();
         Unlock();
       },
       1},
      {"four appends in bulk",
       [] {
         BeginBulkWrite();
         for (int i = 0; i < 4; ++i) {
           if (!ALock()) return;
           FillNote("bulk", 0);
           if (!WriteMemoField(2, NoteText("bulk", i), true)) return;
           Append();
           Unlock();
         }
         EndBulkWrite();
       },
       2},
  };
  for (const Case& c : cases) {
    FreshDisk();
    PowerLossDisk disk(PathOf("disk"));
    USE(DiskPath(table_));
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    const uint64_t before = disk.Flushes();
    c.work();
    EXPECT_EQ(DbfError(), 0) << c.what << ": " << FullErrorText();
    EXPECT_EQ(disk.Flushes() - before, c.flushes) << c.what;
    CloseAll();
  }
}

TEST_F(PowerLossTest, SavedNotesSurviveACutAtEveryWritePoint) {
  BuildPristine(6);
  const uint64_t points =
      CutEverywhere([this](PowerLossDisk& disk, Saved& saved) { SaveNotes(disk, saved); });
  EXPECT_GT(points, 20u);
}

TEST_F(PowerLossTest, ABulkWriteKeepsEverySavedNoteAndAllItsOwnOnceEnded) {
  BuildPristine(4);
  const uint64_t points =
      CutEverywhere([this](PowerLossDisk& disk, Saved& saved) { AppendInBulk(disk, saved); });
  // A note's text is one write now, so the bulk holds fewer write points than it did.
  EXPECT_GT(points, 12u);
}

TEST_F(PowerLossTest, AMemoPackCutAtAnyWritePointLosesNoNote) {
  BuildPristine(12);
  const uint64_t points =
      CutEverywhere([this](PowerLossDisk& disk, Saved& saved) { PackMemos(disk, saved); });
  EXPECT_GT(points, 20u);
}

TEST_F(PowerLossTest, ACreatedTableOpensAfterACutAtEveryWritePoint) {
  BuildPristine(0);
  table_ = "fresh.dbf";
  const uint64_t points =
      CutEverywhere([this](PowerLossDisk& disk, Saved& saved) { CreateAndSave(disk, saved); });
  EXPECT_GT(points, 5u);
}

}  // namespace
}  // namespace pinnix::engine::testing
