// The index semaphore between real processes (tests/helpers/index_peer): changes taken up at the
// next navigation, root splits by turns, a writer that gives up waiting for a reader, processes
// killed in the middle, and four processes changing one indexed table at random.
//
// The random run is bounded for CI; PINNIX_INDEX_TORTURE_OPS sets its operations per process for
// a longer run by hand (README.md).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/index/Index.h"
#include "engine/index/IndexArea.h"
#include "engine/index/IndexCheck.h"
#include "engine/runtime/CheckReport.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "tests/engine/index/IndexAreaTestSupport.h"
#include "tests/engine/index/IndexConsistency.h"
#include "tests/support/PeerProcess.h"

namespace pinnix::engine::testing {
namespace {

#ifdef PINNIX_INDEX_PEER
constexpr const char* kPeer = PINNIX_INDEX_PEER;
#else
constexpr const char* kPeer = nullptr;
#endif
#ifdef PINNIX_DBF_TOOL
constexpr const char* kTool = PINNIX_DBF_TOOL;
#else
constexpr const char* kTool = nullptr;
#endif

// What `pinnix-dbf check` prints for the table, and its exit status.
std::string ToolCheck(const std::string& path, int* status) {
  std::string out;
  FILE* pipe = popen((std::string(kTool) + " check '" + path + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return "<cannot start the tool>";
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  *status = pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

using test_support::Bytes;
using test_support::ReadFileBytes;

IndexRow Rec(const std::string& name, int num) {
  return IndexRow{name, num, 0, "", false, false};
}

std::string Label(const char* prefix, int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%03d", prefix, i);
  return text;
}

// The words of an answer line.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

class IndexSemaphoreProcessTest : public IndexAreaFixture {
 protected:
  void SetUp() override {
    IndexAreaFixture::SetUp();
    if (kPeer == nullptr) GTEST_SKIP() << "index_peer was not built";
    SetIndexSemaphorePause([](int) {});
    platform::SetClock(std::make_shared<SteppingClock>(1000));
  }
  void TearDown() override {
    SetIndexSemaphorePause(nullptr);
    IndexAreaFixture::TearDown();
  }

  // The table with its production index: NAME, NUM, and BIG (the names of the records whose
  // NUM is above 500, in descending order).
  std::string MakeIndexedTable(int rows) {
    const std::string path = PathOf("t.dbf");
    DbfFile file;
    EXPECT_TRUE(file.CreateDbf(path, StandardFields()));
    Select(kWorkAreaCount);
    USE(path + " EXCLUSIVE");
    for (int i = 0; i < rows; ++i) AppendRow(Rec(Label("R", i), i));
    EXPECT_TRUE(MakeIndex({{"NAME", "NAME", "", false, false},
                           {"NUM", "NUM", "", false, false},
                           {"BIG", "UPPER(NAME)", "NUM > 500", true, false}}))
        << FullErrorText();
    USE("");
    Select(1);
    semaphore_ = PathOf("t.@S@");
    return path;
  }

  void OpenShared(const std::string& path) {
    USE(path);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    SetIndexTo("");
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
  }

  static void AppendShared(const IndexRow& row) {
    ASSERT_TRUE(ALock());
    FillIndexRow(row);
    Append();
    const uint16_t code = DbfError();
    Unlock();
    ASSERT_EQ(code, 0) << FullErrorText();
  }

  // Checks the table with its index, opened exclusively here and by `pinnix-dbf check`: "" when
  // they agree.
  std::string CheckTable(const std::string& path, uint32_t* count = nullptr) {
    Select(kWorkAreaCount);
    USE(path + " EXCLUSIVE ALIAS CHECK");
    if (DbfError() != 0) return "cannot open: " + FullErrorText();
    SetIndexTo("");
    if (DbfError() != 0) return "cannot open the index: " + FullErrorText();
    if (count != nullptr) *count = RecCount();
    std::string problem = IndexDisagreement();
    CheckReport report;
    CheckIndex(report);
    if (problem.empty() && !report.Ok()) problem = "index check: " + report.problems.front();
    USE("");
    Select(1);
    if (problem.empty() && kTool != nullptr) {
      int status = -1;
      const std::string printed = ToolCheck(path, &status);
      if (status != 0 || printed != R"({"ok":true,"problems":[]})") {
        problem = "pinnix-dbf check: " + printed;
      }
    }
    return problem;
  }

  Bytes Record() const { return ReadFileBytes(semaphore_); }

  std::string semaphore_;
};

TEST_F(IndexSemaphoreProcessTest, OtherProcessSeesChangesAtItsNextNavigation) {
  const std::string path = MakeIndexedTable(10);
  OpenShared(path);
  EXPECT_EQ(Record(), (Bytes{1, 0, 0, 0}));
  PeerProcess peer(kPeer);
  ASSERT_EQ(peer.Ask("use " + path), "ok");
  EXPECT_EQ(Record(), (Bytes{2, 0, 0, 0}));
  GO(5);
  const uint32_t rootBefore = index::CurrentIndex()->tags[0]->tree.Root();

  // The peer's appends split the root of every tag; its replace moves a key to the front.
  ASSERT_EQ(peer.Ask("appendmany 150 P"), "ok 160");
  ASSERT_EQ(peer.Ask("replace 3 AAA 900"), "ok");
  EXPECT_EQ(Record(), (Bytes{2, 0, 151, 0}));

  EXPECT_EQ(index::CurrentIndex()->tags[0]->tree.Root(), rootBefore);
  SKIP(1);
  EXPECT_EQ(CurrentName(), "R005");
  EXPECT_NE(index::CurrentIndex()->tags[0]->tree.Root(), rootBefore);
  Find("P99");
  EXPECT_TRUE(Found());
  EXPECT_EQ(RecNo(), 110u);
  GoTop();
  EXPECT_EQ(CurrentName(), "AAA");
  EXPECT_EQ(Walk().size(), 160u);
  SetOrderToTag("BIG");
  GoTop();
  EXPECT_EQ(CurrentName(), "AAA");  // the only NUM above 500
  EXPECT_EQ(Record(), (Bytes{2, 0, 151, 0}));

  // And the other way round.
  AppendShared(Rec("ZZZ", 1));
  EXPECT_EQ(Record(), (Bytes{2, 0, 152, 0}));
  EXPECT_EQ(peer.Ask("find ZZZ"), "true 161");

  ASSERT_EQ(peer.Ask("close"), "ok");
  EXPECT_EQ(Record(), (Bytes{1, 0, 152, 0}));
  USE("");
  EXPECT_FALSE(std::filesystem::exists(semaphore_));
  EXPECT_EQ(CheckTable(path), "");
}

// A's close must not put back the root A knew: B split the root again after A did.
TEST_F(IndexSemaphoreProcessTest, RootSplitByOneProcessAndAgainByTheOtherSurvivesTheFirstClose) {
  const std::string path = MakeIndexedTable(0);
  OpenShared(path);
  for (int i = 0; i < 100; ++i) AppendShared(Rec(Label("A", i), i));
  PeerProcess peer(kPeer);
  ASSERT_EQ(peer.Ask("use " + path), "ok");
  ASSERT_EQ(peer.Ask("appendmany 400 B"), "ok 500");
  USE("");
  ASSERT_EQ(peer.Ask("close"), "ok");

  uint32_t count = 0;
  EXPECT_EQ(CheckTable(path, &count), "");
  EXPECT_EQ(count, 500u);
  OpenShared(path);
  for (int i = 0; i < 100; i += 7) {
    Find(Label("A", i));
    EXPECT_TRUE(Found()) << Label("A", i);
  }
  for (int i = 0; i < 400; i += 13) {
    Find("B" + std::to_string(i));
    EXPECT_TRUE(Found()) << i;
  }
}

TEST_F(IndexSemaphoreProcessTest, WriterGivesUpWith1202WhileAnotherProcessReads) {
  const std::string path = MakeIndexedTable(3);
  OpenShared(path);
  PeerProcess peer(kPeer);
  ASSERT_EQ(peer.Ask("use " + path), "ok");
  ASSERT_EQ(peer.Ask("fastclock 1000"), "ok");
  ASSERT_EQ(peer.Ask("nopause"), "ok");
  const IndexHooks& hooks = WorkAreas().indexHooks;
  hooks.IndexReadBegin();
  EXPECT_EQ(Record(), (Bytes{2, 1, 0, 0}));

  const auto started = std::chrono::steady_clock::now();
  const std::string answer = peer.Ask("append NEW 1");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(answer,
            "err 1202 Error # 1202 (Semaphore file error. Possible solutions: log into "
            "network or load SHARE.EXE before running Windows)|101 second timeout, "
            "cannot read: " +
                semaphore_ +
                "|Possible cause: Other user's program has terminated abnormally.|Cure: "
                "Log all users of this application off the network,|then delete " +
                semaphore_);
  EXPECT_EQ(Record(), (Bytes{2, 1, 0, 0}));
  hooks.IndexReadEnd();
  EXPECT_EQ(Record(), (Bytes{2, 0, 0, 0}));
  EXPECT_EQ(peer.Ask("append NEW 1"), "ok 4");
  EXPECT_EQ(Record(), (Bytes{2, 0, 1, 0}));
}

// A reader killed inside its bracket leaves its count: writers give up with the message that
// says what to do, until no process has the file open and the next LOGIN starts afresh.
TEST_F(IndexSemaphoreProcessTest, ReaderKilledInItsBracketBlocksWritersUntilTheFileIsFresh) {
  const std::string path = MakeIndexedTable(3);
  OpenShared(path);
  {
    PeerProcess peer(kPeer);
    ASSERT_EQ(peer.Ask("use " + path), "ok");
    ASSERT_EQ(peer.Ask("readbegin"), "ok");
    peer.Kill();
  }
  EXPECT_EQ(Record(), (Bytes{2, 1, 0, 0}));
  ASSERT_TRUE(ALock());
  FillIndexRow(Rec("NEW", 1));
  std::string raised;
  try {
    Append();
  } catch (const ERezudError& e) {
    raised = e.what();
  }
  Unlock();
  EXPECT_NE(raised.find("Cure: Log all users of this application off the network,\r\nthen delete " +
                        semaphore_),
            std::string::npos)
      << raised;
  EXPECT_EQ(RecCount(), 3u);

  USE("");
  EXPECT_EQ(Record(), (Bytes{1, 1, 0, 0}));  // the dead process's counts stay in the file
  OpenShared(path);
  EXPECT_EQ(Record(), (Bytes{1, 0, 0, 0}));
  AppendShared(Rec("NEW", 1));
  EXPECT_EQ(Record(), (Bytes{1, 0, 1, 0}));
  USE("");
  EXPECT_FALSE(std::filesystem::exists(semaphore_));
}

TEST_F(IndexSemaphoreProcessTest, ProcessKilledWhileAppendingLeavesCountsTheNextLoginDrops) {
  const std::string path = MakeIndexedTable(3);
  OpenShared(path);
  {
    PeerProcess peer(kPeer);
    ASSERT_EQ(peer.Ask("use " + path), "ok");
    peer.Send("appendloop K");
    for (int i = 0; i < 50; ++i) ASSERT_EQ(peer.ReadLine().rfind("rec ", 0), 0u);
    peer.Kill();
  }
  const Bytes left = Record();
  ASSERT_EQ(left.size(), 4u);
  EXPECT_EQ(left[0], 2);  // the killed process is still counted
  // Whatever it was doing, this process goes on (its own appends do not wait 100 seconds).
  USE("");
  EXPECT_EQ(Record()[0], 1);
  OpenShared(path);
  EXPECT_EQ(Record(), (Bytes{1, 0, 0, 0}));
  const uint32_t before = RecCount();
  AppendShared(Rec("AFTER", 1));
  EXPECT_EQ(RecCount(), before + 1);
  Find("AFTER");
  EXPECT_TRUE(Found());
}

int TortureOps() {
  const char* text = std::getenv("PINNIX_INDEX_TORTURE_OPS");
  const int ops = text != nullptr ? std::atoi(text) : 0;
  return ops > 0 ? ops : 3000;
}

TEST_F(IndexSemaphoreProcessTest, FourProcessesChangingOneIndexedTableKeepItConsistent) {
  constexpr int kProcesses = 4;
  constexpr int kInitial = 50;
  const int ops = TortureOps();
  const std::string path = MakeIndexedTable(kInitial);
  std::vector<std::unique_ptr<PeerProcess>> peers;
  for (int i = 0; i < kProcesses; ++i) {
    peers.push_back(std::make_unique<PeerProcess>(kPeer));
    ASSERT_EQ(peers.back()->Ask("use " + path), "ok");
  }
  EXPECT_EQ(Record(), (Bytes{kProcesses, 0, 0, 0}));
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kProcesses; ++i) {
    peers[i]->Send("torture " + std::to_string(1234 + i) + " " + std::to_string(ops));
  }
  uint32_t appends = 0;
  for (int i = 0; i < kProcesses; ++i) {
    const std::string answer = peers[i]->ReadLine(24 * 3600 * 1000);
    const std::vector<std::string> words = Words(answer);
    ASSERT_EQ(words.size(), 3u) << "process " << i << ": " << answer;
    ASSERT_EQ(words[0], "done") << "process " << i << ": " << answer;
    appends += static_cast<uint32_t>(std::stoul(words[1]));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[ torture  ] %d processes x %d operations in %.1f s, %u appends\n", kProcesses, ops,
              seconds, appends);
  for (auto& peer : peers) ASSERT_EQ(peer->Ask("close"), "ok");
  EXPECT_FALSE(std::filesystem::exists(semaphore_));

  uint32_t count = 0;
  EXPECT_EQ(CheckTable(path, &count), "");
  EXPECT_EQ(count, kInitial + appends);
}

}  // namespace
}  // namespace pinnix::engine::testing
