// A pack killed part way: a real second process (tests/helpers/memo/memo_pack_victim) packs a
// table with many memos and is killed with SIGKILL at each step of the memo pack, and at random
// moments; afterwards the table opens and every record's memos read back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"
#include "tests/support/PeerProcess.h"

namespace pinnix::engine::testing {
namespace {

#ifdef PINNIX_MEMO_PACK_VICTIM
constexpr const char* kVictim = PINNIX_MEMO_PACK_VICTIM;
#else
constexpr const char* kVictim = nullptr;
#endif

constexpr int kRecords = 240;

// Text of record i's memo field f: lengths from empty to several blocks, with characters above
// 127 that both code pages hold.
std::string MemoText(int i, int f) {
  if ((i + f) % 11 == 0) return "";
  static const std::string alphabet = "Pinnix \xE9t\xE9 \xFC\xF1\xC4\xF6\xDF 0123456789\r\n";
  const size_t length = static_cast<size_t>((i * 37 + f * 101) % 2500) + 1;
  std::string s = "#" + std::to_string(i) + "/" + std::to_string(f) + " ";
  while (s.size() < length)
    s += alphabet[(s.size() * 7 + static_cast<size_t>(i)) % alphabet.size()];
  return s;
}

class MemoPackCrashTest : public WorkAreaFixture {
 protected:
  void SetUp() override {
    WorkAreaFixture::SetUp();
    if (kVictim == nullptr) GTEST_SKIP() << "memo_pack_victim was not built";
    StartMemo();
    BuildPristine();
  }

  // KEY C 10, NOTE M, BODY M: records with memos, some rewritten (waste to reclaim), every
  // third one deleted.
  void BuildPristine() {
    std::filesystem::create_directories(PathOf("pristine"));
    const std::string path = PathOf("pristine/notes.dbf");
    DbfFile file;
    ASSERT_TRUE(
        file.CreateDbf(path, {{"KEY", 'C', 10, 0}, {"NOTE", 'M', 10, 0}, {"BODY", 'M', 10, 0}}));
    USE(path + " EXCLUSIVE");
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    for (int i = 1; i <= kRecords; ++i) {
      TypedRecord* typed = CurrentRecord();
      typed->SetDeleted(false);
      typed->SetText(1, "k" + std::to_string(i));
      typed->SetMemoBlock(2, 0);
      typed->SetMemoBlock(3, 0);
      const bool rewritten = i % 4 == 0;
      ASSERT_TRUE(WriteMemoField(2, rewritten ? "draft" : MemoText(i, 2), true));
      ASSERT_TRUE(WriteMemoField(3, MemoText(i, 3), true));
      Append();
      ASSERT_EQ(DbfError(), 0) << FullErrorText();
      if (rewritten) {
        ASSERT_TRUE(WriteMemoField(2, MemoText(i, 2), true));
        Replace();
      }
      if (i % 3 == 0) DeleteRec();
      if (i % 3 != 0) live_.insert("k" + std::to_string(i));
    }
    CloseAll();
  }

  std::string Scratch(const std::string& name) {
    const std::string dir = PathOf(name);
    std::filesystem::create_directories(dir);
    for (const char* f : {"notes.dbf", "notes.dbt"}) {
      std::filesystem::copy_file(PathOf(std::string("pristine/") + f), dir + "/" + f,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    return dir + "/notes.dbf";
  }

  // Opens the table as the next start would and checks every record's memos.
  void Verify(const std::string& path) {
    USE(path);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    std::set<std::string> seen;
    const uint32_t count = RecCount();
    for (uint32_t r = 1; r <= count; ++r) {
      GO(r);
      ASSERT_EQ(DbfError(), 0) << FullErrorText();
      const std::string key = CurrentName();
      ASSERT_EQ(key[0], 'k');
      const int i = std::stoi(key.substr(1));
      for (int f : {2, 3}) {
        std::string text;
        ASSERT_TRUE(ReadMemoField(f, &text, true)) << key << " " << FullErrorText();
        EXPECT_TRUE(text == MemoText(i, f)) << key << " field " << f;
      }
      seen.insert(key);
    }
    for (const std::string& key : live_) EXPECT_TRUE(seen.count(key)) << key;
    CloseAll();
    const std::string memo = path.substr(0, path.size() - 3) + "dbt";
    EXPECT_FALSE(std::filesystem::exists(MemoPackJournalPath(memo)));
    EXPECT_FALSE(std::filesystem::exists(MemoPackNewPath(memo)));
  }

  std::set<std::string> live_;
};

TEST_F(MemoPackCrashTest, KilledAtEachStepOfTheMemoPack) {
  struct Point {
    std::string stage;
    int64_t n;
  };
  const Point points[] = {{"copy", 1},     {"copy", 100},   {"copied", -1},
                          {"journal", -1}, {"poke", 1},     {"poke", 90},
                          {"poked", -1},   {"renamed", -1}, {"done", -1}};
  int k = 0;
  for (const auto& p : points) {
    SCOPED_TRACE(p.stage + " " + std::to_string(p.n));
    const std::string path = Scratch("kill" + std::to_string(k++));
    PeerProcess victim(kVictim);
    ASSERT_TRUE(victim.Running());
    ASSERT_EQ(victim.Ask("use " + path), "ok");
    ASSERT_EQ(victim.Ask("stop " + p.stage + " " + std::to_string(p.n)), "ok");
    victim.Send("pack");
    const std::string at = victim.ReadLine();
    ASSERT_EQ(at.rfind("at " + p.stage + " ", 0), 0u) << at;
    victim.Kill();
    Verify(path);
  }
}

TEST_F(MemoPackCrashTest, KilledAtRandomMoments) {
  // The time a whole pack takes here, to spread the kills over it.
  const std::string timed = Scratch("timed");
  int64_t whole = 0;
  {
    PeerProcess victim(kVictim);
    ASSERT_EQ(victim.Ask("use " + timed), "ok");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(victim.Ask("pack"), "packed");
    whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  }
  Verify(timed);
  std::mt19937 random(20260615);
  std::uniform_int_distribution<int64_t> delay(0, std::max<int64_t>(whole, 1000));
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const std::string path = Scratch("random" + std::to_string(round));
    PeerProcess victim(kVictim);
    ASSERT_EQ(victim.Ask("use " + path), "ok");
    victim.Send("pack");
    usleep(static_cast<useconds_t>(delay(random)));
    victim.Kill();
    Verify(path);
  }
}

}  // namespace
}  // namespace pinnix::engine::testing
