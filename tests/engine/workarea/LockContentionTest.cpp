// Eight real processes (tests/helpers/locks/lock_contender) competing for a table's locks under
// sustained contention: every one of them gets each lock in its turn within the wait budget.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace pinnix::engine::testing {
namespace {

#ifdef PINNIX_LOCK_CONTENDER
constexpr const char* kContender = PINNIX_LOCK_CONTENDER;
#else
constexpr const char* kContender = nullptr;
#endif

constexpr int kProcesses = 8;

class LockContentionTest : public WorkAreaFixture {
 protected:
  void SetUp() override {
    WorkAreaFixture::SetUp();
    if (kContender == nullptr) GTEST_SKIP() << "lock_contender was not built";
    StartMemo();
  }

  // Runs one contender per argument list at once; the sum of what they were refused.
  int Contend(const std::vector<std::vector<std::string>>& runs) {
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (const auto& args : runs)
      children.push_back(std::make_unique<ChildProcess>(kContender, args));
    int refused = 0;
    for (auto& child : children) {
      std::string out;
      const int code = child->Wait(&out);
      EXPECT_EQ(code, 0) << out;
      EXPECT_EQ(out.rfind("refused ", 0), 0u) << out;
      if (out.rfind("refused ", 0) == 0) refused += std::stoi(out.substr(8));
    }
    return refused;
  }
};

// Each process rewrites the memo of its own record: only the memo file's lock is shared, held
// for a few writes at a time by each.
TEST_F(LockContentionTest, MemoWritersAreNeverRefusedTheMemoLock) {
  const std::string path = PathOf("memos.dbf");
  DbfFile file;
  ASSERT_TRUE(file.CreateDbf(path, {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}));
  USE(path + " EXCLUSIVE");
  for (int i = 1; i <= kProcesses; ++i) {
    ClearRecord();
    CurrentRecord()->SetText(1, "r" + std::to_string(i));
    Append();
  }
  CloseAll();
  constexpr int kCount = 150;
  std::vector<std::vector<std::string>> runs;
  for (int i = 1; i <= kProcesses; ++i) {
    runs.push_back({"memo", path, std::to_string(i), std::to_string(kCount)});
  }
  EXPECT_EQ(Contend(runs), 0) << "memo writes refused the memo lock";
  // The last memo each process wrote is its record's.
  USE(path);
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  for (uint32_t r = 1; r <= kProcesses; ++r) {
    GO(r);
    std::string text;
    ASSERT_TRUE(ReadMemoField(2, &text, true)) << FullErrorText();
    constexpr int kLast = kCount - 1;
    EXPECT_EQ(text, std::string(200 + kLast * 37 % 3000, static_cast<char>('a' + kLast % 26)));
  }
}

// Each process appends a long run, holding the append lock a while for every record and
// releasing it between records: waiting in turn lets every record of every process through.
TEST_F(LockContentionTest, AppendersWaitingInTurnAreNeverRefused) {
  const std::string path = MakeTable("runs.dbf", {});
  constexpr int kCount = 40;
  std::vector<std::vector<std::string>> runs;
  for (int p = 0; p < kProcesses; ++p) {
    runs.push_back({"append", path, "p" + std::to_string(p) + "-", std::to_string(kCount), "2000"});
  }
  EXPECT_EQ(Contend(runs), 0) << "appends refused the append lock";
  USE(path);
  ASSERT_EQ(RecCount(), static_cast<uint32_t>(kProcesses * kCount));
  std::set<std::string> names;
  for (GoTop(); !dEOF(); SKIP(1)) names.insert(CurrentName());
  EXPECT_EQ(names.size(), static_cast<size_t>(kProcesses * kCount));
}

}  // namespace
}  // namespace pinnix::engine::testing
