// Sharing a table with real second processes (tests/helpers/dbf_peer): record and append locks,
// concurrent appends, exclusive opens, PACK while another process holds the table, and a process
// killed in the middle of its appends.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"
#include "tests/support/PeerProcess.h"

namespace pinnix::engine::testing {
namespace {

#ifdef PINNIX_DBF_PEER
constexpr const char* kPeer = PINNIX_DBF_PEER;
#else
constexpr const char* kPeer = nullptr;
#endif

std::vector<DbfFieldDef> PeerFields() {
  return {{"NAME", 'C', 10, 0}, {"NUM", 'N', 5, 0}};
}

class LocksCrossProcessTest : public WorkAreaFixture {
 protected:
  void SetUp() override {
    WorkAreaFixture::SetUp();
    if (kPeer == nullptr) GTEST_SKIP() << "dbf_peer was not built";
  }
  std::string MakePeerTable(const std::string& name, std::initializer_list<const char*> names,
                            std::initializer_list<int> deleted = {}) {
    std::vector<Row> rows = Named(names);
    for (int d : deleted) rows[d - 1].deleted = true;
    const std::string path = PathOf(name);
    DbfFile file;
    EXPECT_TRUE(file.CreateDbf(path, PeerFields()));
    Select(kWorkAreaCount);
    USE(path + " EXCLUSIVE ALIAS MAKER");
    for (const Row& row : rows) {
      CurrentRecord()->SetDeleted(row.deleted);
      CurrentRecord()->SetText(1, row.name);
      CurrentRecord()->SetInteger(2, row.num);
      Append();
    }
    USE("");
    Select(1);
    return path;
  }
};

TEST_F(LocksCrossProcessTest, RecordLockedByOneProcessIsRefusedToTheOther) {
  const std::string path = MakePeerTable("notes.dbf", {"a", "b", "c"});
  PeerProcess peer(kPeer);
  ASSERT_EQ(peer.Ask("use " + path), "ok");
  ASSERT_EQ(peer.Ask("go 1"), "ok");
  ASSERT_EQ(peer.Ask("rlock"), "true");

  USE(path);
  GO(1);
  EXPECT_FALSE(RLock());
  EXPECT_EQ(DbfError(), 0);
  GO(2);
  EXPECT_TRUE(RLock());
  EXPECT_EQ(peer.Ask("go 2"), "ok");
  EXPECT_EQ(peer.Ask("rlock"), "false");

  EXPECT_EQ(peer.Ask("unlock"), "ok");
  GO(1);
  EXPECT_TRUE(RLock());
  Unlock();
  EXPECT_EQ(peer.Ask("rlock"), "true");  // record 2, released by Unlock
}

TEST_F(LocksCrossProcessTest, AppendLockExcludesAnotherAppender) {
  const std::string path = MakePeerTable("notes.dbf", {"a"});
  PeerProcess peer(kPeer);
  ASSERT_EQ(peer.Ask("use " + path), "ok");
  ASSERT_EQ(peer.Ask("alock"), "true");
  USE(path);
  EXPECT_FALSE(ALock());
  EXPECT_EQ(peer.Ask("unlock"), "ok");
  EXPECT_TRUE(ALock());
  EXPECT_EQ(peer.Ask("alock"), "false");
  Unlock();
  EXPECT_EQ(peer.Ask("alock"), "true");
}

TEST_F(LocksCrossProcessTest, TwoProcessesAppendingLoseNothing) {
  const std::string path = MakePeerTable("notes.dbf", {});
  PeerProcess one(kPeer), two(kPeer);
  ASSERT_EQ(one.Ask("use " + path), "ok");
  ASSERT_EQ(two.Ask("use " + path), "ok");
  one.Send("append 1000 A");
  two.Send("append 1000 B");
  const std::string doneOne = one.ReadLine(), doneTwo = two.ReadLine();
  ASSERT_EQ(doneOne.rfind("ok ", 0), 0u) << doneOne;
  ASSERT_EQ(doneTwo.rfind("ok ", 0), 0u) << doneTwo;
  // The one that finished last wrote record 2000.
  EXPECT_TRUE(doneOne.find(" 2000 ") != std::string::npos ||
              doneTwo.find(" 2000 ") != std::string::npos)
      << doneOne << " / " << doneTwo;

  // Each sees the other's appends through the shared-mode count, and can read them.
  EXPECT_EQ(one.Ask("reccount"), "2000");
  EXPECT_EQ(two.Ask("reccount"), "2000");
  USE(path);
  ASSERT_TRUE(Locate("NAME", {std::string("B999")}));
  EXPECT_EQ(one.Ask("name " + std::to_string(RecNo())), "B999");
  ASSERT_TRUE(Locate("NAME", {std::string("A999")}));
  EXPECT_EQ(two.Ask("name " + std::to_string(RecNo())), "A999");
  USE("");
  one.Send("quit");
  two.Send("quit");
  EXPECT_EQ(one.ReadLine(), "<eof>");
  EXPECT_EQ(two.ReadLine(), "<eof>");

  // Both closed: the header holds the full count, every record is whole and there once.
  EXPECT_EQ(HeaderCount(path), 2000u);
  USE(path + " EXCLUSIVE");
  ASSERT_EQ(DbfError(), 0);
  const DbfFile& table = CurrentWorkArea().table;
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), table.RecordOffset(2001) + 1);
  EXPECT_EQ(bytes.back(), 0x1A);
  std::set<std::string> names;
  for (uint32_t n = 1; n <= 2000; ++n) {
    EXPECT_EQ(Peek(0, n), " ") << n;
    std::string name = Peek(1, n);
    name.erase(name.find_last_not_of(' ') + 1);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 2000u);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(names.count("A" + std::to_string(i)), 1u) << i;
    EXPECT_EQ(names.count("B" + std::to_string(i)), 1u) << i;
  }
}

TEST_F(LocksCrossProcessTest, ExclusiveOpenFailsWhileAnotherProcessHasTheTable) {
  const std::string path = MakePeerTable("notes.dbf", {"a"});
  PeerProcess peer(kPeer);
  ASSERT_EQ(peer.Ask("use " + path), "ok");
  USE(path + " EXCLUSIVE");
  EXPECT_EQ(DbfError(), 32);
  EXPECT_EQ(Alias(), "");
  ASSERT_EQ(peer.Ask("use"), "ok");  // closed
  USE(path + " EXCLUSIVE");
  ASSERT_EQ(DbfError(), 0);

  // And the reverse: while this process holds it exclusively, the other cannot open it at all.
  EXPECT_EQ(peer.Ask("use " + path), "err 32");
  EXPECT_EQ(peer.Ask("use " + path + " EXCLUSIVE"), "err 32");
  USE("");
  EXPECT_EQ(peer.Ask("use " + path + " EXCLUSIVE"), "ok");
  USE(path);
  EXPECT_EQ(DbfError(), 32);
}

TEST_F(LocksCrossProcessTest, PackFailsCleanlyWhileAnotherProcessHoldsTheTable) {
  const std::string path = MakePeerTable("notes.dbf", {"r1", "r2", "r3", "r4"}, {2, 3});
  PeerProcess peer(kPeer);
  ASSERT_EQ(peer.Ask("use " + path), "ok");
  USE(path);
  GO(4);
  const std::vector<uint8_t> before = ReadFileBytes(path);
  EXPECT_FALSE(Pack());
  EXPECT_EQ(DbfError(), 32);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(RecNo(), 4u);
  EXPECT_EQ(RecCount(), 4u);
  // The other process goes on working with the table as before.
  EXPECT_EQ(peer.Ask("pack"), "false 32");
  EXPECT_EQ(peer.Ask("name 4"), "r4");

  ASSERT_EQ(peer.Ask("use"), "ok");
  EXPECT_TRUE(Pack());
  EXPECT_EQ(RecCount(), 2u);
  EXPECT_EQ(peer.Ask("use " + path), "ok");  // shared again
  EXPECT_EQ(peer.Ask("reccount"), "2");
  EXPECT_EQ(peer.Ask("name 2"), "r4");
}

// A process killed in the middle of its appends never rewrote the header: its count is stale.
// Every completed record is in the file; the shared-mode count sees them, AutoFixRecCount takes
// them on open, and PACK (run at start-up after an unclean end) writes the true count back.
TEST_F(LocksCrossProcessTest, ProcessKilledWhileAppendingLeavesEveryCompletedRecord) {
  const std::string path = MakePeerTable("notes.dbf", {});
  uint32_t completed = 0;
  {
    PeerProcess peer(kPeer);
    ASSERT_EQ(peer.Ask("use " + path), "ok");
    peer.Send("appendloop K");
    for (;;) {
      const std::string line = peer.ReadLine();
      ASSERT_EQ(line.rfind("rec ", 0), 0u) << line;
      completed = static_cast<uint32_t>(std::stoul(line.substr(4)));
      if (completed >= 300) break;
    }
    peer.Kill();
    for (std::string line = peer.ReadLine(); line.rfind("rec ", 0) == 0; line = peer.ReadLine()) {
      completed = static_cast<uint32_t>(std::stoul(line.substr(4)));
    }
  }
  // Every append that was reported done brought the header's count up to date, so even an
  // exclusive open, which believes the header, finds every completed record.
  EXPECT_GE(HeaderCount(path), completed);
  EXPECT_LE(HeaderCount(path), completed + 1);
  USE(path + " EXCLUSIVE");
  EXPECT_EQ(RecCount(), HeaderCount(path));
  WorkAreas().AutoFixRecCount = true;
  USE(path + " EXCLUSIVE");
  const uint32_t found = RecCount();
  EXPECT_GE(found, completed);
  EXPECT_LE(found, completed + 1);  // one more may have been written but not reported
  WorkAreas().AutoFixRecCount = false;

  USE(path);
  EXPECT_EQ(RecCount(), found);
  for (uint32_t n = 1; n <= completed; ++n) {
    GO(n);
    ASSERT_EQ(CurrentName(), "K" + std::to_string(n - 1)) << n;
    ASSERT_FALSE(Deleted()) << n;
  }
  EXPECT_TRUE(Pack());
  EXPECT_EQ(RecCount(), found);
  USE("");
  EXPECT_EQ(HeaderCount(path), found);
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  EXPECT_EQ(bytes.back(), 0x1A);
}

// The first appends to a new table, by a process that ended without closing it: the header
// still counts no record. A shared open and GoTop find them all the same, as GoBottom does; and
// so does GoTop in an area that was opened while the table was empty.
TEST_F(LocksCrossProcessTest, RecordsBehindAHeaderCountOfNoneAreFoundFromTheTop) {
  const std::string path = MakePeerTable("notes.dbf", {});
  USE(path + " ALIAS EARLY");  // open before the appends
  EXPECT_TRUE(dEOF());
  {
    PeerProcess peer(kPeer);
    ASSERT_EQ(peer.Ask("use " + path), "ok");
    ASSERT_EQ(peer.Ask("append 3 K").rfind("ok ", 0), 0u);
    peer.Kill();
  }
  // The header as a process leaves it that appended without counting its records there (an
  // older program, or one killed before its header write).
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_GT(bytes.size(), 8u);
  std::fill(bytes.begin() + 4, bytes.begin() + 8, uint8_t{0});
  WriteFileBytes(path, bytes);
  ASSERT_EQ(HeaderCount(path), 0u);
  GoTop();
  EXPECT_FALSE(dEOF());
  EXPECT_EQ(CurrentName(), "K0");

  Select(2);
  USE(path + " ALIAS LATE");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_FALSE(dEOF());
  EXPECT_EQ(RecNo(), 1u);
  EXPECT_EQ(CurrentName(), "K0");
  std::vector<std::string> names;
  for (GoTop(); !dEOF(); SKIP(1)) names.push_back(CurrentName());
  EXPECT_EQ(names, (std::vector<std::string>{"K0", "K1", "K2"}));
}

}  // namespace
}  // namespace pinnix::engine::testing
