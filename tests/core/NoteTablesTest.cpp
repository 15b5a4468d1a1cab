// Pinnix's three tables: their definitions, the write protocols (within one process and across
// two), the record copy, and the tables end to end with their production indexes.
#include "core/NoteTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::core {
namespace {

namespace fs = std::filesystem;
using engine::TTzDbf;
using ::testing::ElementsAre;

// Reads the whole file as raw bytes so that header offsets can be checked; a missing or unreadable
// file gives an empty vector.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own scratch folder with the memo, expression and index layers started, and
// every warning the engine raises is appended to warnings_.
class NoteTablesTest : public engine::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    engine::StartMemo();
    engine::StartExpressionLanguage();
    engine::StartIndexLayer();
    dir_ = scratch_.Path();
    folder_ = dir_.string() + "/";
    // Warnings reach the test through this hook, so table creation can be required to raise none;
    // TearDown clears the hook before the engine closes, so the lambda is not called after the
    // fixture is gone.
    engine::UiHooks().warning = [this](const std::string& t) { warnings_.push_back(t); };
  }
  void TearDown() override {
    engine::UiHooks().warning = nullptr;
    engine::CloseAll();
    EngineFixture::TearDown();
  }
  // Configures the dataset for one of the three tables under the given dataset name and opens it,
  // recording a fatal failure if the open leaves it inactive.
  void Open(TTzDbf& ds, NoteTable table, const std::string& name) {
    ConfigureNoteTable(ds, table, folder_, name);
    ds.Open();
    ASSERT_TRUE(ds.Active());
  }
  // Appends a note through write protocol 2.
  void AddNote(TTzDbf& ds, const std::string& desc, const std::string& showing,
               const std::string& alarm = "N") {
    // Starting from a cleared buffer keeps field values from an earlier append out of the new
    // record.
    ds.ClearRecord();
    ds.SetCField("DESC", desc);
    ds.SetCField("SHOWING", showing);
    ds.SetCField("ALARMACT", alarm);
    ds.SetCField("EXPIRES", "N");
    ds.SetLongField("COLOR", 10092543);
    ds.SetCField("TIMEALMACT", "9:5");
    // AddNoteRecord reports a refused write as false; it is asserted here because the callers go
    // on to use the new record.
    ASSERT_TRUE(AddNoteRecord(ds));
  }
  std::string Desc(TTzDbf& ds) { return engine::TrimRight(ds.GetCField("DESC")); }

  test_support::ScratchFolder scratch_{"notetables"};

  fs::path dir_;
  std::string folder_;
  std::vector<std::string> warnings_;
};

// The notes and trash lists write each field with a space after every comma, and the defaults list
// writes it without; all three name the same 37 fields. The tag list alternates a tag line with an
// empty string.
TEST(NoteDefinitionsTest, FieldAndTagListsReadAsTheTablesDeclareThem) {
  const std::vector<std::string> notes = NoteDbfFields(NoteTable::Notes);
  ASSERT_EQ(notes.size(), 37u);
  EXPECT_EQ(notes.front(), "desc, C, 50, 0");
  EXPECT_EQ(notes[1], "memo, M, 10, 0");
  EXPECT_EQ(notes[9], "datecreate, D, 10, 0");
  EXPECT_EQ(notes[24], "num3, N, 15, 2");
  EXPECT_EQ(notes[32], "capfontsiz, N, 5, 2");
  EXPECT_EQ(notes.back(), "timealmact, C, 12, 0");
  EXPECT_EQ(NoteDbfFields(NoteTable::Trash), notes);
  const std::vector<std::string> defaults = NoteDbfFields(NoteTable::Defaults);
  ASSERT_EQ(defaults.size(), 37u);
  EXPECT_EQ(defaults.front(), "desc,C,50,0");
  EXPECT_EQ(defaults[9], "datecreate,D,10,0");
  EXPECT_EQ(defaults[34], "datealmact,D,8,0");
  EXPECT_EQ(defaults[35], "date1,D,8,0");
  EXPECT_THAT(
      NoteIndexList(),
      ElementsAre("BOARD,F,F,upper(Noteboard)", "", "HANDLE,F,F,handle", "", "SHOWING,F,F,showing",
                  "", "ALARMACT,F,F,upper(alarmact)", "", "EXPIREACT,F,F,upper(expires)", ""));
  // The trash table's file name keeps its capital T, which matters on a case-sensitive file
  // system.
  EXPECT_EQ(NoteTableFileName(NoteTable::Trash), "Trash.dbf");
}

TEST_F(NoteTablesTest, TheThreeTablesShareOneRecordLayout) {
  // Creating the tables in an empty folder must build the three tables, their production indexes
  // and the notes memo file without raising a warning.
  CreateNoteTables(folder_);
  EXPECT_TRUE(warnings_.empty());
  const auto notes = Bytes(folder_ + "notes.dbf");
  const auto defaults = Bytes(folder_ + "defaults.dbf");
  const auto trash = Bytes(folder_ + "Trash.dbf");
  ASSERT_GT(notes.size(), 32u);
  // Bytes 8 and 9 hold the dBASE header length, little-endian: 32 header bytes, 37 field
  // descriptors of 32 bytes each, and one terminator byte, 1217 in all.
  const size_t header = notes[8] | (notes[9] << 8);
  EXPECT_EQ(header, 32u + 37u * 32u + 1u);
  // Field descriptors (names, types, widths) are byte for byte the same.
  EXPECT_TRUE(std::equal(notes.begin() + 32, notes.begin() + header, defaults.begin() + 32));
  EXPECT_TRUE(std::equal(notes.begin() + 32, notes.begin() + header, trash.begin() + 32));
  EXPECT_EQ(notes[28], 1);  // production index flag
  for (const char* f : {"notes.mdx", "Trash.mdx", "defaults.mdx", "notes.dbt"}) {
    EXPECT_TRUE(fs::exists(folder_ + f)) << f;
  }
}

// Protocol one writes only the fields that a change names, so two datasets that both hold record 1
// as first read can each change a different field without undoing the other's change.
TEST_F(NoteTablesTest, ProtocolOneKeepsAnotherDatasetsChangeOfOtherFields) {
  TTzDbf list, window;
  Open(list, NoteTable::Notes, "TzNotesMaint");
  AddNote(list, "first", "Y");
  Open(window, NoteTable::Notes, "TzNotes");
  list.Go(1);
  window.Go(1);
  // Both hold the record as it was; each changes its own field.
  ASSERT_TRUE(
      ChangeNoteRecord(window, NoteChanges().Long("LEFT", 321).Memo("MEMO", "{\\rtf1 hi}")));
  ASSERT_TRUE(ChangeNoteRecord(list, NoteChanges().C("DESC", "renamed")));
  // Going to the record again re-reads it, so window now shows list's DESC next to its own LEFT
  // and memo.
  window.Go(1);
  EXPECT_EQ(Desc(window), "renamed");
  EXPECT_EQ(window.GetLongField("LEFT"), 321);
  EXPECT_EQ(window.CreateBlobStreamByName("MEMO", 0)->ReadAll(), "{\\rtf1 hi}");
  // After a successful change the dataset is back in browse state, with no edit left open.
  EXPECT_EQ(list.State(), engine::TDataSetState::dsBrowse);
}

TEST_F(NoteTablesTest, ARefusedLockWritesNothingAndLeavesNoPendingEdit) {
  TTzDbf a, b;
  Open(a, NoteTable::Notes, "TzA");
  AddNote(a, "one", "Y");
  AddNote(a, "two", "Y");
  Open(b, NoteTable::Notes, "TzB");
  b.Go(1);
  // A record lock held by b makes a's change and a's delete return false; neither call raises.
  ASSERT_TRUE(b.RLock());
  a.Go(1);
  EXPECT_FALSE(ChangeNoteRecord(a, NoteChanges().C("DESC", "lost")));
  EXPECT_EQ(a.State(), engine::TDataSetState::dsBrowse);
  EXPECT_FALSE(DeleteNoteRecord(a));
  b.UnLock();
  EXPECT_EQ(Desc(a), "one");
  // A later write elsewhere carries nothing of the refused one.
  a.MoveBy(1);
  // This write succeeds on record 2. The checks that follow show that it carried neither the
  // refused DESC nor the refused delete of record 1.
  ASSERT_TRUE(ChangeNoteRecord(a, NoteChanges().Long("TOP", 5)));
  a.Go(1);
  EXPECT_EQ(Desc(a), "one");
  EXPECT_FALSE(a.Deleted());
  a.Go(2);
  EXPECT_EQ(Desc(a), "two");
  // A refused append drops the buffered record.
  ASSERT_TRUE(b.ALock());
  a.ClearRecord();
  a.SetCField("DESC", "three");
  // The append lock that b holds refuses the append, so the record count stays at two.
  EXPECT_FALSE(AddNoteRecord(a));
  b.UnLock();
  EXPECT_EQ(a.RecordCount(), 2u);
  EXPECT_EQ(a.State(), engine::TDataSetState::dsBrowse);
}

// A write that the index semaphore refuses (another reader never leaves) raises, and the write
// protocol lets go of its lock all the same: the other users can write again afterwards.
TEST_F(NoteTablesTest, AWriteTheIndexSemaphoreRefusesReleasesItsLock) {
  // A stepping clock: the writer's wait of 1820 ticks passes in a hundred readings.
  struct SteppingClock : platform::Clock {
    platform::LocalDateTime Now() const override { return {2026, 6, 15, 10, 30}; }
    // Each reading advances the monotonic clock by 1000 while Now stays fixed, so a wait measured
    // against it ends after a bounded number of readings without real time passing.
    uint64_t MonotonicMs() const override { return now += 1000; }
    mutable uint64_t now = 0;
  };
  platform::SetClock(std::make_shared<SteppingClock>());
  // The semaphore's pause hook is replaced by one that does nothing; the test clears it again at
  // its end.
  engine::SetIndexSemaphorePause([](int) {});
  TTzDbf a, b;
  Open(a, NoteTable::Notes, "TzA");
  AddNote(a, "one", "Y");
  Open(b, NoteTable::Notes, "TzB");
  // With b's work area selected, an index read begins and is never ended while a writes, so the
  // index semaphore refuses a's writes.
  engine::Select(b.WorkAreaNo());
  engine::WorkAreas().indexHooks.IndexReadBegin();

  a.ClearRecord();
  a.SetCField("DESC", "two");
  // Both the append and the change raise ERezudError, whereas a refused record lock or file lock
  // only makes them return false.
  EXPECT_THROW(AddNoteRecord(a), engine::ERezudError);
  a.Go(1);
  EXPECT_THROW(ChangeNoteRecord(a, NoteChanges().C("DESC", "lost")), engine::ERezudError);

  // Ending b's read frees the semaphore. b can then take both the append lock and the record lock,
  // which shows that a's failed writes left no lock behind.
  engine::Select(b.WorkAreaNo());
  engine::WorkAreas().indexHooks.IndexReadEnd();
  EXPECT_TRUE(b.ALock());
  b.UnLock();
  b.Go(1);
  EXPECT_TRUE(b.RLock());
  b.UnLock();
  engine::SetIndexSemaphorePause(nullptr);
}

TEST_F(NoteTablesTest, ProtocolOneAcrossTwoProcessesKeepsBothChanges) {
  TTzDbf notes;
  Open(notes, NoteTable::Notes, "TzNotes");
  AddNote(notes, "shared", "Y");
  notes.Go(1);
  // The peer is a separate process that answers one text command at a time through Ask; each
  // answer is checked before the next step, so the two processes stay in step.
  engine::testing::PeerProcess peer(PINNIX_NOTE_PEER);
  ASSERT_TRUE(peer.Running());
  ASSERT_EQ(peer.Ask("open " + folder_), "ok");
  ASSERT_EQ(peer.Ask("go 1"), "ok");
  // This process has read the record; the other changes a different field meanwhile.
  ASSERT_EQ(peer.Ask("setn LEFT 77"), "ok");
  // This process still holds the record as it read it before the peer's change; protocol one
  // writes DESC alone, so the peer's LEFT of 77 survives.
  ASSERT_TRUE(ChangeNoteRecord(notes, NoteChanges().C("DESC", "mine")));
  EXPECT_EQ(peer.Ask("go 1"), "ok");
  EXPECT_EQ(peer.Ask("getc DESC"), "mine");
  EXPECT_EQ(peer.Ask("getn LEFT"), "77");
  // While the other process holds the record lock, the write is refused and changes nothing.
  ASSERT_EQ(peer.Ask("rlock"), "true");
  EXPECT_FALSE(ChangeNoteRecord(notes, NoteChanges().C("DESC", "refused")));
  ASSERT_EQ(peer.Ask("unlock"), "ok");
  notes.Go(1);
  EXPECT_EQ(Desc(notes), "mine");
  EXPECT_EQ(notes.GetLongField("LEFT"), 77);
  // The peer's own index search on SHOWING still finds record 1 after this process's writes.
  EXPECT_EQ(peer.Ask("find SHOWING Y"), "true 1");
}

TEST_F(NoteTablesTest, CopyNoteRecordCopiesEveryFieldButTheLastFiringTime) {
  TTzDbf defaults, notes;
  Open(defaults, NoteTable::Defaults, "TzDefaults");
  Open(notes, NoteTable::Notes, "TzNotes");
  defaults.ClearRecord();
  // The template sets character, long, real and date fields, so the copy is checked for each field
  // type.
  defaults.SetCField("DESC", "Template 1 - Not Set");
  defaults.SetLongField("WIDTH", 120);
  defaults.SetRealField("CAPFONTSIZ", 8);
  defaults.SetCField("CAPFONTNAM", "MS Sans Serif");
  defaults.SetDField("DATECREATE", "06/15/26");
  defaults.SetCField("TIMEALMACT", "9:30");
  defaults.SetRealField("NUM3", 1.25);
  ASSERT_TRUE(AddNoteRecord(defaults));
  // The memo is written by a change once the record exists, so the copy must also carry the memo
  // file's contents.
  ASSERT_TRUE(ChangeNoteRecord(defaults, NoteChanges().Memo("MEMO", "{\\rtf1 body}")));
  defaults.Go(1);
  CopyNoteRecord(defaults, notes);
  ASSERT_TRUE(AddNoteRecord(notes));
  notes.Go(1);
  EXPECT_EQ(Desc(notes), "Template 1 - Not Set");
  EXPECT_EQ(notes.GetLongField("WIDTH"), 120);
  EXPECT_DOUBLE_EQ(notes.GetRealField("CAPFONTSIZ"), 8);
  EXPECT_DOUBLE_EQ(notes.GetRealField("NUM3"), 1.25);
  EXPECT_EQ(notes.GetDField("DATECREATE"), "06/15/26");
  // TIMEALMACT arrives blank: twelve spaces, the field's full width.
  EXPECT_EQ(notes.GetCField("TIMEALMACT"), std::string(12, ' '));
  EXPECT_EQ(notes.CreateBlobStreamByName("MEMO", 0)->ReadAll(), "{\\rtf1 body}");
}

TEST_F(NoteTablesTest, AWindowTextCaptionColourIsStoredAsAsterisksAndReadsBlack) {
  TTzDbf notes;
  Open(notes, NoteTable::Notes, "TzNotes");
  AddNote(notes, "c", "Y");
  notes.Go(1);
  // The negative colour value goes through the ordinary change path.
  ASSERT_TRUE(ChangeNoteRecord(notes, NoteChanges().Long("CAPFONTCOL", -2147483640)));
  notes.Go(1);
  ASSERT_TRUE(notes.SelectArea("Peek"));
  // Peek returns the raw field text, which is ten asterisks, while GetLongField reads that same
  // text as 0.
  EXPECT_EQ(engine::Peek(engine::FieldNo("CAPFONTCOL"), 1), std::string(10, '*'));
  EXPECT_EQ(notes.GetLongField("CAPFONTCOL"), 0);
}

}  // namespace
}  // namespace pinnix::core
