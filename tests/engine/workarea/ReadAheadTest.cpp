// Walks read ahead: the system calls a walk costs, what a shared walk sees of another process's
// writes, and record images decoded field by field when they are used.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/expr/Expression.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PeerProcess.h"

namespace pinnix::engine::testing {
namespace {

#ifdef PINNIX_DBF_PEER
constexpr const char* kPeer = PINNIX_DBF_PEER;
#else
constexpr const char* kPeer = nullptr;
#endif

class ReadAheadTest : public WorkAreaFixture {
 protected:
  // A table of `count` records named r1, r2, ... with NUM = the record number.
  std::string MakeNumbered(const std::string& name, uint32_t count,
                           std::vector<DbfFieldDef> fields = {{"NAME", 'C', 10, 0},
                                                              {"NUM", 'N', 5, 0}}) {
    const std::string path = PathOf(name);
    DbfFile file;
    EXPECT_TRUE(file.CreateDbf(path, fields));
    Select(kWorkAreaCount);
    USE(path + " EXCLUSIVE ALIAS MAKER");
    for (uint32_t i = 1; i <= count; ++i) {
      CurrentRecord()->SetText(1, "r" + std::to_string(i));
      CurrentRecord()->SetInteger(2, static_cast<int32_t>(i));
      Append();
    }
    USE("");
    Select(1);
    return path;
  }

  static std::string Name() {
    std::string s(CurrentRecord()->Text(1));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  static platform::File& TableFile() {
    return const_cast<platform::File&>(std::as_const(CurrentWorkArea().table).FileHandle());
  }
};

// Every record once, in both directions, in both modes: the file is read in large pieces and its
// size is asked only where a walk starts or ends (a shared GoTop counts what the file holds), and a
// walk after the first allocates nothing.
TEST_F(ReadAheadTest, WalkReadsLargePiecesAndAsksTheSizeOnlyAtItsEnds) {
  constexpr uint32_t kRecords = 3000;  // 16-byte records: 48,000 bytes
  const std::string path = MakeNumbered("walk.dbf", kRecords);
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    USE(path + (exclusive ? " EXCLUSIVE" : ""));
    for (int pass = 0; pass < 2; ++pass) {
      const platform::File& file = TableFile();
      const uint64_t reads = file.ReadCalls(), sizes = file.SizeCalls();
      pinnix::testing::StartCountingAllocations();
      uint32_t seen = 0;
      int64_t sum = 0;
      for (GoTop(); !dEOF(); SKIP(1)) {
        ++seen;
        sum += CurrentRecord()->Integer(2);
      }
      for (GoBottom(); !dBOF(); SKIP(-1)) sum -= CurrentRecord()->Integer(2);
      const long allocations = pinnix::testing::StopCountingAllocations();
      EXPECT_EQ(seen, kRecords);
      EXPECT_EQ(sum, 0);
      // Windows of 4, 8, ... 128 KiB each way: a handful of reads, not one per record.
      EXPECT_LE(file.ReadCalls() - reads, 16u);
      EXPECT_LE(file.SizeCalls() - sizes, 5u);
      if (pass == 1) {
        EXPECT_EQ(allocations, 0);
      }
    }
    USE("");
  }
}

// A filtered walk decodes only what it looks at, and the values it hands out are right.
TEST_F(ReadAheadTest, FilteredWalkGivesTheRightRecordsAndValues) {
  StartExpressionLanguage();
  const std::string path = MakeNumbered(
      "filter.dbf", 500,
      {{"NAME", 'C', 10, 0}, {"NUM", 'N', 5, 0}, {"AMT", 'N', 8, 2}, {"DAY", 'D', 8, 0}});
  USE(path);
  Set_Filter_To("MOD(NUM, 7) = 0");
  ASSERT_EQ(DbfError(), 0);
  std::vector<int32_t> nums;
  for (GoTop(); !dEOF(); SKIP(1)) {
    EXPECT_EQ(Name(), "r" + std::to_string(RecNo()));
    nums.push_back(CurrentRecord()->Integer(2));
  }
  ASSERT_EQ(nums.size(), 71u);
  for (size_t i = 0; i < nums.size(); ++i) EXPECT_EQ(nums[i], static_cast<int32_t>(7 * (i + 1)));
}

// A record image keeps the values of the record it was taken from, however the table's record
// buffer changes afterwards, and a field written before the rest were decoded survives.
TEST_F(ReadAheadTest, DeferredImageKeepsItsRecordAndTheFieldsWrittenToIt) {
  const std::string path = MakeNumbered("image.dbf", 3);
  DbfFile table;
  ASSERT_TRUE(table.OpenDBF(path));
  TypedRecord image(table.Fields());
  ASSERT_TRUE(table.GetDbfRecord(2));
  image.Defer(table);
  image.SetInteger(2, 99);             // written before anything was decoded
  ASSERT_TRUE(table.GetDbfRecord(3));  // the buffer moves on
  EXPECT_EQ(image.Text(1).substr(0, 2), "r2");
  EXPECT_EQ(image.Integer(2), 99);
  table.TypedToRecord(image);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.Record()) + 1, 2), "r2");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.Record()) + 11, 5), "   99");
}

// What a shared walk must see of another process: GO, GoTop and a reread after a lock read the
// file; a lock, a write or a new walk drops what was read ahead; records another process
// appended are found at the end.
TEST_F(ReadAheadTest, SharedWalkSeesAnotherProcessWhereItMust) {
  if (kPeer == nullptr) GTEST_SKIP() << "dbf_peer was not built";
  const std::string path = MakeNumbered("shared.dbf", 400);
  PeerProcess peer(kPeer);
  ASSERT_EQ(peer.Ask("use " + path), "ok");
  USE(path);
  GoTop();
  for (int i = 0; i < 9; ++i) SKIP(1);  // on record 10; records ahead of it are in the window
  ASSERT_EQ(RecNo(), 10u);

  // Changed ahead of the walk: a lock drops the window, so the walk reads record 20 anew.
  ASSERT_EQ(peer.Ask("setname 20 peer20"), "ok");
  ASSERT_TRUE(RLock());
  Unlock();
  SKIP(10);
  EXPECT_EQ(Name(), "peer20");

  // The locked record is read fresh: RLock, then the reread SKIP(0).
  ASSERT_EQ(peer.Ask("setname 20 again20"), "ok");
  ASSERT_TRUE(RLock());
  SKIP(0);
  EXPECT_EQ(Name(), "again20");
  Unlock();

  // GO reads the file.
  ASSERT_EQ(peer.Ask("setname 30 peer30"), "ok");
  GO(30);
  EXPECT_EQ(Name(), "peer30");

  // A new walk does not trust the old one's window.
  ASSERT_EQ(peer.Ask("setname 3 peer3"), "ok");
  GoTop();
  SKIP(2);
  EXPECT_EQ(Name(), "peer3");

  // A write of our own drops the window too.
  GO(40);
  ASSERT_TRUE(RLock());
  Replace();
  Unlock();
  ASSERT_EQ(peer.Ask("setname 45 peer45"), "ok");
  SKIP(5);
  EXPECT_EQ(Name(), "peer45");

  // Records appended by the other process are walked into.
  ASSERT_EQ(peer.Ask("append 3 x"), "ok 403 0");
  uint32_t last = 0;
  for (GoTop(); !dEOF(); SKIP(1)) last = RecNo();
  EXPECT_EQ(last, 403u);
  USE("");
}

}  // namespace
}  // namespace pinnix::engine::testing
