// Locks inside one process (two work areas over one file conflict like two processes), the
// semaphore byte, ReopenFile, PACK, LOCATE and CONTINUE, Peek and Poke.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/CodePage.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"

namespace pinnix::engine::testing {
namespace {

using LocksTest = WorkAreaFixture;

// ---- Locks

TEST_F(LocksTest, AppendLockAndRecordLocksExcludeEachOther) {
  USE(MakeTable("notes.dbf", Named({"a", "b"})));
  EXPECT_TRUE(ALock());
  EXPECT_TRUE(ALock());  // held already
  EXPECT_FALSE(RLock());
  Unlock();
  EXPECT_TRUE(RLock());
  EXPECT_TRUE(RLock());  // the same record: one lock
  EXPECT_EQ(CurrentWorkArea().lockedRecords.size(), 1u);
  EXPECT_FALSE(ALock());
  GO(2);
  EXPECT_TRUE(RLock());
  EXPECT_TRUE(IsLocked(1));
  EXPECT_TRUE(IsLocked(2));
  EXPECT_FALSE(IsLocked(3));
  Unlock();
  EXPECT_FALSE(IsLocked(1));
  EXPECT_EQ(CurrentWorkArea().lockState, LockState::None);
}

// Two opens of one file in one process: their locks conflict, as between processes.
TEST_F(LocksTest, TwoAreasOverOneFileConflict) {
  const std::string path = MakeTable("notes.dbf", Named({"a", "b"}));
  USE(path + " ALIAS ONE");
  Select(2);
  USE(path + " ALIAS TWO");

  Select(1);
  GO(1);
  ASSERT_TRUE(RLock());
  Select(2);
  GO(1);
  EXPECT_FALSE(RLock());
  EXPECT_EQ(DbfError(), 0);  // a failed lock is an answer, not an error
  GO(2);
  EXPECT_TRUE(RLock());
  Select(1);
  EXPECT_TRUE(UnlockRec(1));
  Select(2);
  GO(1);
  EXPECT_TRUE(RLock());
  Unlock();

  Select(1);
  ASSERT_TRUE(ALock());
  Select(2);
  EXPECT_FALSE(ALock());
  GO(1);
  EXPECT_TRUE(RLock());  // readers and record writers are not kept out by the append lock
  Unlock();
  Select(1);
  Unlock();
  Select(2);
  EXPECT_TRUE(ALock());
}

TEST_F(LocksTest, UnlockRecReleasesByNumberOrPosition) {
  const std::string path = MakeTable("notes.dbf", Named({"a", "b", "c", "d"}));
  USE(path + " ALIAS ONE");
  for (int n : {1, 2, 3, 4}) {
    GO(n);
    ASSERT_TRUE(RLock());
  }
  EXPECT_EQ(CurrentWorkArea().lockedRecords, (std::vector<uint32_t>{4, 3, 2, 1}));
  EXPECT_TRUE(UnlockRec(-1));  // the oldest
  EXPECT_TRUE(UnlockRec(-2));  // the most recent
  EXPECT_EQ(CurrentWorkArea().lockedRecords, (std::vector<uint32_t>{3, 2}));

  EXPECT_FALSE(UnlockRec(4));
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(Engine().lastErrorMessage, "Record not locked. [UnlockRec(4)]");
  EXPECT_FALSE(UnlockRec(-4));
  EXPECT_EQ(Engine().lastErrorMessage, "[UnlockRec(-4)]");

  // The released records are free for another open; the held ones are not.
  Select(2);
  USE(path + " ALIAS TWO");
  for (int n : {1, 4}) {
    GO(n);
    EXPECT_TRUE(RLock()) << n;
  }
  GO(3);
  EXPECT_FALSE(RLock());
  Select(1);
  EXPECT_TRUE(UnlockRec(-3));
  EXPECT_EQ(CurrentWorkArea().lockState, LockState::None);
  Select(2);
  EXPECT_TRUE(RLock());
}

TEST_F(LocksTest, UnlockingAnUnlockedRecordNeverStopsTheProgram) {
  USE(MakeTable("notes.dbf", Named({"a"})));
  SetHaltOnError(true);
  int stops = 0;
  UiHooks().terminate = [&](int) { ++stops; };
  UiHooks().haltBox = [](const std::string&, const std::string&) {};
  EXPECT_FALSE(UnlockRec(1));
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(stops, 0);
  SetHaltOnError(false);
  UiHooks() = EngineUiHooks{};
}

TEST_F(LocksTest, SemaphoreByteIsOneHolderAtATime) {
  const std::string path = MakeTable("notes.dbf", Named({"a"}));
  USE(path + " ALIAS ONE");
  Select(2);
  USE(path + " ALIAS TWO");
  Select(1);
  ASSERT_TRUE(LockSemaphore());
  Select(2);
  EXPECT_FALSE(LockSemaphore());
  Select(1);
  EXPECT_TRUE(UnlockSemaphore());
  Select(2);
  EXPECT_TRUE(LockSemaphore());
}

TEST_F(LocksTest, ExclusiveOpenExcludesEveryOtherOpen) {
  const std::string path = MakeTable("notes.dbf", Named({"a"}));
  USE(path + " ALIAS ONE");
  Select(2);
  USE(path + " EXCLUSIVE ALIAS TWO");
  EXPECT_EQ(DbfError(), 32);
  Select(1);
  USE(path + " EXCLUSIVE ALIAS ONE");  // its own earlier open is closed first
  ASSERT_EQ(DbfError(), 0);
  Select(2);
  USE(path + " ALIAS TWO");
  EXPECT_EQ(DbfError(), 32);
}

TEST_F(LocksTest, ReopenFileSwitchesSharingAndKeepsLocks) {
  const std::string path = MakeTable("notes.dbf", Named({"a", "b"}));
  USE(path + " EXCLUSIVE");
  EXPECT_EQ(ReopenFile(false), 5);  // exclusive by USE stays so

  USE(path + " ALIAS ONE");
  GO(2);
  ASSERT_TRUE(RLock());
  EXPECT_EQ(ReopenFile(true), 0);
  EXPECT_TRUE(CurrentWorkArea().exclusive);
  Select(2);
  USE(path + " ALIAS TWO");
  EXPECT_EQ(DbfError(), 32);
  Select(1);
  EXPECT_EQ(ReopenFile(false), 0);
  EXPECT_FALSE(CurrentWorkArea().exclusive);
  Select(2);
  USE(path + " ALIAS TWO");
  ASSERT_EQ(DbfError(), 0);
  GO(2);
  EXPECT_FALSE(RLock());  // still held by area 1
  Select(1);
  EXPECT_EQ(ReopenFile(true), 32);  // another open exists
  EXPECT_FALSE(CurrentWorkArea().exclusive);
}

// ---- PACK

std::vector<std::string> AllNames() {
  std::vector<std::string> names;
  for (GoTop(); !dEOF(); SKIP(1)) names.push_back(CurrentName());
  return names;
}

TEST_F(LocksTest, PackRemovesDeletedRecords) {
  std::vector<Row> rows = Named({"r1", "r2", "r3", "r4", "r5"});
  rows[1].deleted = rows[3].deleted = true;
  const std::string path = MakeTable("notes.dbf", rows);
  USE(path);
  const size_t header = CurrentWorkArea().table.HeaderLength();
  const size_t length = CurrentWorkArea().table.RecordLength();
  const std::vector<uint8_t> before = ReadFileBytes(path);
  int calls = 0;
  SetAfterMove([&] { ++calls; });

  EXPECT_TRUE(Pack());
  EXPECT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_EQ(RecNo(), 1u);
  EXPECT_FALSE(dEOF());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(RecCount(), 3u);
  EXPECT_FALSE(CurrentWorkArea().exclusive);  // shared again

  const std::vector<uint8_t> after = ReadFileBytes(path);
  ASSERT_EQ(after.size(), header + 3 * length + 1);
  EXPECT_EQ(after.back(), 0x1A);
  EXPECT_EQ(HeaderCount(path), 3u);
  // Records 1, 3 and 5 byte for byte, in order.
  for (size_t kept = 0; kept < 3; ++kept) {
    const size_t from = header + (kept * 2) * length;
    EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(from),
                           before.begin() + static_cast<long>(from + length),
                           after.begin() + static_cast<long>(header + kept * length)))
        << kept;
  }
  EXPECT_EQ(AllNames(), (std::vector<std::string>{"r1", "r3", "r5"}));
}

// PACK puts a compacted copy in the table's place: a table reached through a symbolic link
// stays behind its link, and keeps its permissions; no copy is left beside it.
TEST_F(LocksTest, PackKeepsTheTablesLinkAndPermissions) {
  namespace fs = std::filesystem;
  std::vector<Row> rows = Named({"r1", "r2", "r3"});
  rows[1].deleted = true;
  fs::create_directories(PathOf("real"));
  const std::string real = MakeTable("real/notes.dbf", rows);
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string link = PathOf("link.dbf");
  fs::create_symlink(real, link);
  USE(link);
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_TRUE(Pack()) << FullErrorText();
  EXPECT_EQ(AllNames(), (std::vector<std::string>{"r1", "r3"}));
  USE("");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), real);
  EXPECT_EQ(HeaderCount(real), 2u);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(PathOf("real"))) {
    files.push_back(entry.path().filename());
  }
  EXPECT_EQ(files, (std::vector<std::string>{"notes.dbf"}));
}

TEST_F(LocksTest, PackOfOnlyDeletedRecordsLeavesAnEmptyTable) {
  std::vector<Row> rows = Named({"r1", "r2"});
  rows[0].deleted = rows[1].deleted = true;
  const std::string path = MakeTable("notes.dbf", rows);
  USE(path + " EXCLUSIVE");
  const size_t header = CurrentWorkArea().table.HeaderLength();
  EXPECT_TRUE(Pack());
  EXPECT_EQ(RecCount(), 0u);
  EXPECT_EQ(RecNo(), 0u);
  EXPECT_TRUE(dEOF());
  EXPECT_TRUE(dBOF());
  EXPECT_EQ(ReadFileBytes(path).size(), header + 1);
  EXPECT_FALSE(Pack());  // nothing to pack
  EXPECT_EQ(DbfError(), 0);
}

// After a process ended without closing, the header counts fewer records than the file holds.
// PACK holds the file alone and goes by its size, so no live record is cut off.
TEST_F(LocksTest, PackGoesByTheFileSizeNotAStaleHeaderCount) {
  std::vector<Row> rows = Named({"r1", "r2", "r3", "r4", "r5"});
  rows[1].deleted = true;
  const std::string path = MakeTable("notes.dbf", rows);
  for (uint32_t stale : {1u, 0u}) {
    SCOPED_TRACE(stale);
    SetHeaderCount(path, stale);
    USE(path + " EXCLUSIVE");
    EXPECT_EQ(RecCount(), stale);
    EXPECT_TRUE(Pack());
    EXPECT_EQ(RecCount(), 4u);
    USE("");
    EXPECT_EQ(HeaderCount(path), 4u);
    USE(path);
    EXPECT_EQ(AllNames(), (std::vector<std::string>{"r1", "r3", "r4", "r5"}));
    USE("");
  }
}

TEST_F(LocksTest, PackFailsCleanlyWhileAnotherOpenHoldsTheTable) {
  std::vector<Row> rows = Named({"r1", "r2", "r3"});
  rows[1].deleted = true;
  const std::string path = MakeTable("notes.dbf", rows);
  USE(path + " ALIAS ONE");
  Select(2);
  USE(path + " ALIAS TWO");
  Select(1);
  GO(3);
  ASSERT_TRUE(RLock());
  const std::vector<uint8_t> before = ReadFileBytes(path);

  EXPECT_FALSE(Pack());
  EXPECT_EQ(DbfError(), 32);
  EXPECT_EQ(Engine().lastErrorMessage, "Cannot open " + path + " exclusively [Pack]");
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(RecNo(), 3u);
  EXPECT_TRUE(IsLocked(3));
  EXPECT_FALSE(CurrentWorkArea().exclusive);

  Select(2);
  USE("");
  Select(1);
  Unlock();
  EXPECT_TRUE(Pack());
  EXPECT_EQ(RecCount(), 2u);
  Select(2);
  USE(path + " ALIAS TWO");  // shared again after the pack
  EXPECT_EQ(DbfError(), 0);
}

// An empty table has nothing to pack: PACK answers false at once, even while another open
// holds the table, and leaves the area as it was.
TEST_F(LocksTest, PackOfAnEmptySharedTableIsNoFailure) {
  const std::string path = MakeTable("empty.dbf", {});
  USE(path + " ALIAS ONE");
  Select(2);
  USE(path + " ALIAS TWO");
  Select(1);
  EXPECT_FALSE(Pack());
  EXPECT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_FALSE(CurrentWorkArea().exclusive);
  EXPECT_TRUE(dEOF());
}

TEST_F(LocksTest, PackRunsTheMemoAndIndexLayers) {
  std::vector<Row> rows = Named({"r1", "r2"});
  rows[0].deleted = true;
  const std::string path = MakeTable("memo.dbf", {}, {{"NAME", 'C', 10, 0}, {"TEXT", 'M', 10, 0}});
  USE(path + " EXCLUSIVE");
  for (const Row& row : rows) {
    CurrentRecord()->SetDeleted(row.deleted);
    CurrentRecord()->SetText(1, row.name);
    Append();
  }
  std::vector<std::string> calls;
  MemoHookTable().PackMemofile = [&] { calls.push_back("memo " + std::to_string(RecCount())); };
  IndexHooks& index = IndexHookTable();
  index.IndexLinked = true;
  index.IndexInCharge = [] { return true; };
  index.Reindex = [&] { calls.push_back(WorkAreas().packing ? "reindex packing" : "reindex"); };
  EXPECT_TRUE(Pack());
  EXPECT_EQ(calls, (std::vector<std::string>{"memo 1", "reindex packing"}));
  EXPECT_FALSE(WorkAreas().packing);
  index = IndexHooks{};
}

// The records have moved even when the memo file could not follow: the indexes are rebuilt
// all the same, and the memo failure is what PACK reports.
TEST_F(LocksTest, PackReindexesWhenTheMemoPackFails) {
  std::vector<Row> rows = Named({"r1", "r2", "r3"});
  rows[0].deleted = true;
  const std::string path = MakeTable("memo.dbf", {}, {{"NAME", 'C', 10, 0}, {"TEXT", 'M', 10, 0}});
  USE(path + " EXCLUSIVE");
  for (const Row& row : rows) {
    CurrentRecord()->SetDeleted(row.deleted);
    CurrentRecord()->SetText(1, row.name);
    Append();
  }
  std::vector<std::string> calls;
  MemoHookTable().PackMemofile = [&] {
    calls.push_back("memo");
    SetDbfError(1005, "memo write failed");
  };
  IndexHooks& index = IndexHookTable();
  index.IndexLinked = true;
  index.IndexInCharge = [] { return true; };
  index.Reindex = [&] {
    calls.push_back("reindex " + std::to_string(RecCount()) + " error " +
                    std::to_string(DbfError()));
  };
  EXPECT_FALSE(Pack());
  EXPECT_EQ(calls, (std::vector<std::string>{"memo", "reindex 2 error 0"}));
  EXPECT_EQ(DbfError(), 1005);
  EXPECT_EQ(Engine().lastErrorMessage, "memo write failed");
  EXPECT_EQ(RecCount(), 2u);
  index = IndexHooks{};
}

// ---- LOCATE and CONTINUE

struct LocateCase {
  const char* value;
  bool nocase, exact, contained;
  uint32_t found;  // 0: not found
};

TEST_F(LocksTest, LocateMatchesByPrefixWholeFieldOrAnywhere) {
  USE(MakeTable("notes.dbf", Named({"Homework", "workshop", "Workshop", "Work", "My Work"})));
  const LocateCase cases[] = {
      {"Work", false, false, false, 3},      {"Work   ", false, false, false, 3},
      {"work", true, false, false, 2},       {"Work", false, true, false, 0},
      {"Work      ", false, true, false, 4}, {"work", false, false, true, 1},
      {"Work", false, false, true, 3},       {"WORK", true, false, true, 1},
      {"Nothing", false, false, false, 0},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(std::string("[") + c.value + "]" + (c.nocase ? " nocase" : "") +
                 (c.exact ? " exact" : "") + (c.contained ? " contained" : ""));
    const bool found = Locate("NAME", {std::string(c.value)}, c.nocase, c.exact, c.contained);
    EXPECT_EQ(DbfError(), 0) << FullErrorText();
    EXPECT_EQ(found, c.found != 0);
    if (c.found) {
      EXPECT_EQ(RecNo(), c.found);
    } else {
      EXPECT_TRUE(dEOF());
      EXPECT_EQ(WorkAreas().locate.field, 0);  // forgotten after a failed search
    }
  }
}

TEST_F(LocksTest, ContinueSearchesOnAndSkipsHiddenRecords) {
  std::vector<Row> rows = Named({"Work 1", "Other", "Work 2", "Work 3", "Work 4"});
  rows[2].deleted = true;
  USE(MakeTable("notes.dbf", rows));
  WorkAreas().HideDeleted = true;
  EXPECT_FALSE(Continue());
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(Engine().lastErrorMessage,
            "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");

  ASSERT_TRUE(Locate("name", {std::string("Work")}));
  EXPECT_EQ(RecNo(), 1u);
  EXPECT_TRUE(Continue());
  EXPECT_EQ(RecNo(), 4u);  // record 3 matches but is hidden
  EXPECT_TRUE(Continue());
  EXPECT_EQ(RecNo(), 5u);
  EXPECT_FALSE(Continue());
  EXPECT_TRUE(dEOF());
  EXPECT_FALSE(Continue());
  EXPECT_EQ(DbfError(), 220);
}

TEST_F(LocksTest, LocateReportsBadFieldNames) {
  USE(MakeTable("notes.dbf", Named({"a"})));
  EXPECT_FALSE(Locate("nosuch extra", {std::string("a")}));
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(Engine().lastErrorMessage, "Unrecognized field name [Locate/Count/Sum(NOSUCH)]");
  EXPECT_FALSE(Locate("  ", {std::string("a")}));
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(Engine().lastErrorMessage, "No field name specified [Locate/Count/Sum]");

  // A longer name is cut to the ten characters of a field name, as FieldNo does.
  Select(2);
  USE(MakeTable("long.dbf", {}, {{"CAPTIONTXT", 'C', 10, 0}}) + " EXCLUSIVE");
  CurrentRecord()->SetText(1, "x");
  Append();
  EXPECT_TRUE(Locate("captiontxtmore", {std::string("x")})) << FullErrorText();
  EXPECT_EQ(RecNo(), 1u);
}

// Numbers other programs stored with an exponent are found as the numbers they are.
TEST_F(LocksTest, LocateFindsNumbersStoredWithAnExponent) {
  const std::string path = MakeTable("notes.dbf", {Row{"a", 1, 1}, Row{"b", 2, 2}, Row{"c", 3, 3}});
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  const size_t header = bytes[8] | (bytes[9] << 8);
  const size_t length = bytes[10] | (bytes[11] << 8);
  // NUM N 5 at 11 and AMT N 8 2 at 16 of records 2 and 3.
  const auto put = [&](uint32_t n, size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(),
              bytes.begin() + static_cast<long>(header + (n - 1) * length + offset));
  };
  put(2, 11, "1.5E3");
  put(2, 16, "2.5E-1  ");
  put(3, 16, " 1.25e+2");
  WriteFileBytes(path, bytes);
  USE(path);
  EXPECT_TRUE(Locate("NUM", {1500.0}));
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_TRUE(Locate("AMT", {std::string("0.25")}));
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_TRUE(Locate("AMT", {125.0}));
  EXPECT_EQ(RecNo(), 3u);
  EXPECT_DOUBLE_EQ(CurrentRecord()->Number(3), 125);
  EXPECT_FALSE(Locate("AMT", {2.5}));
}

TEST_F(LocksTest, LocateConvertsValuesOfEveryFieldType) {
  std::vector<Row> rows = {Row{"a", 7, 2.5, false}, Row{"b", 42, 10.25, true},
                           Row{"c", 42, 0, false}};
  USE(MakeTable("notes.dbf", rows));
  EXPECT_TRUE(Locate("NUM", {42.0}));
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_TRUE(Locate("NUM", {std::string(" 42 ")}));
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_TRUE(Continue());
  EXPECT_EQ(RecNo(), 3u);
  EXPECT_TRUE(Locate("AMT", {10.25}));
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_TRUE(Locate("FLAG", {true}));
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_TRUE(Locate("FLAG", {std::string("n")}));
  EXPECT_EQ(RecNo(), 1u);

  // Dates: the value is date text in the current format, the field holds YYYYMMDD.
  Select(2);
  USE(MakeTable("dates.dbf", {}, {{"DAY", 'D', 8, 0}}) + " EXCLUSIVE");
  Engine().century = true;
  for (const char* day : {"01/02/2026", "12/31/1999"}) {
    CurrentRecord()->SetText(1, day);
    Append();
  }
  EXPECT_TRUE(Locate("DAY", {std::string("12/31/1999")}));
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_EQ(Peek(1, 2), "19991231");
}

// Character data are stored in OEM: an accented value is found once it is converted.
TEST_F(LocksTest, LocateFindsAccentedValuesInOemTables) {
  const std::string cafe = "Caf\xE9";  // Windows-1252 e-acute
  const std::string path = MakeTable("notes.dbf", {Row{"Tea"}, Row{cafe + " noir"}});
  USE(path);
  GO(2);
  EXPECT_EQ(CurrentName(), cafe + " noir");
  EXPECT_EQ(Peek(1, 2).substr(0, 4), "Caf\x82");  // stored in code page 437

  EXPECT_TRUE(Locate("NAME", {cafe}));
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_TRUE(Locate("NAME", {std::string("CAF\xC9")}, true));  // E-acute, any case
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_FALSE(Locate("NAME", {std::string("CAF\xC9")}));
}

TEST_F(LocksTest, LocateInMemoFieldsNeedsTheMemoReader) {
  const std::string path = MakeTable("memo.dbf", {}, {{"NAME", 'C', 10, 0}, {"TEXT", 'M', 10, 0}});
  USE(path + " EXCLUSIVE");
  for (int32_t block : {0, 3, 9}) {
    CurrentRecord()->SetMemoBlock(2, block);
    Append();
  }
  EXPECT_FALSE(Locate("TEXT", {std::string("buy")}));
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(Engine().lastErrorMessage, "MEMO unit not linked in [Count/Sum/Continue]");
  EXPECT_TRUE(dEOF());

  std::vector<int32_t> asked;
  MemoHookTable().ReadMemoLines = [&](int32_t block) {
    asked.push_back(block);
    if (block == 9) return std::vector<std::string>{"first line", "please BUY milk"};
    return std::vector<std::string>{"nothing here"};
  };
  EXPECT_TRUE(Locate("TEXT", {std::string("buy")}, true));
  EXPECT_EQ(RecNo(), 3u);
  EXPECT_EQ(asked, (std::vector<int32_t>{3, 9}));  // a record without memo is not read
  EXPECT_FALSE(Locate("TEXT", {std::string("buy")}));
}

TEST_F(LocksTest, LocateWithSeveralFieldsTakesTheFirstThatFinds) {
  USE(MakeTable("notes.dbf", Named({"a", "b", "c"})));
  EXPECT_TRUE(Locate("NAME;NUM", {std::string("x"), 2.0}));
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_TRUE(Locate("NAME;NUM", {std::string("c"), 2.0}));
  EXPECT_EQ(RecNo(), 3u);
  EXPECT_FALSE(Locate("NAME;NUM", {std::string("x"), 9.0}));
  EXPECT_FALSE(Locate("NAME;NUM", {std::string("x")}));
  EXPECT_EQ(DbfError(), 220);
}

// ---- Peek and Poke

TEST_F(LocksTest, PeekAndPokeWorkOnTheStoredBytes) {
  const std::string path = MakeTable("notes.dbf", Named({"a", "b"}));
  USE(path);
  GO(1);
  EXPECT_EQ(Peek(1, 2), "b         ");
  EXPECT_EQ(Peek(0, 2), " ");
  EXPECT_EQ(Peek(1, 3), "");
  EXPECT_EQ(Peek(6, 1), "");
  EXPECT_EQ(RecNo(), 1u);

  Poke("zz", 1, 2);
  EXPECT_EQ(DbfError(), 1200);
  EXPECT_EQ(Engine().lastErrorMessage, "Record not locked [Poke(zz,1,2)]");
  ASSERT_TRUE(ALock());
  Poke("zz", 1, 2);
  EXPECT_EQ(DbfError(), 1200);  // the append lock does not count
  Unlock();

  GO(2);
  ASSERT_TRUE(RLock());
  GO(1);  // Poke needs record 2 locked, not the current record
  Poke("much too long text", 1, 2);
  EXPECT_EQ(DbfError(), 0);
  Poke("*", 0, 2);
  EXPECT_EQ(Peek(1, 2), "much too l");
  EXPECT_EQ(Peek(0, 2), "*");
  EXPECT_EQ(Peek(2, 2), "    2");  // the next field is untouched
  EXPECT_EQ(CurrentName(), "a");   // the record buffer is not touched either
}

TEST_F(LocksTest, PeekOfAMissingRecordRaisesAnInputOutputError) {
  const std::string path = MakeTable("notes.dbf", Named({"a", "b"}));
  USE(path + " EXCLUSIVE");
  std::filesystem::resize_file(path, CurrentWorkArea().table.RecordOffset(2));
  EXPECT_THROW(Peek(1, 2), EInOutError);
  EXPECT_FALSE(Locate("NAME", {std::string("zz")}));
  EXPECT_EQ(DbfError(), 100);
}

}  // namespace
}  // namespace pinnix::engine::testing
