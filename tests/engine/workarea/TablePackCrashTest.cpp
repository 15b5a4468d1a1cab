// A table PACK killed part way: a real second process (tests/helpers/table/table_pack_victim)
// packs a table with deleted records and memos and is killed with SIGKILL right before each
// change it makes to a file, and at random moments on a large table. After every kill the
// table opens, every live record is there exactly once and whole, no deleted record has come
// back, the header's count matches the records in the file, every kept memo reads back, and
// the next PACK ends with exactly the live records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/FileHooks.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace pinnix::engine::testing {
namespace {

#ifdef PINNIX_TABLE_PACK_VICTIM
constexpr const char* kVictim = PINNIX_TABLE_PACK_VICTIM;
#else
constexpr const char* kVictim = nullptr;
#endif

// KEY C 8 (the record's number when it was made), BODY C 100 (bytes that follow from the key),
// NOTE M (on a few records).
constexpr size_t kKeyOffset = 1;
constexpr size_t kBodyOffset = 9;
constexpr size_t kBodyLength = 100;

bool IsDeleted(int id) {
  return id % 3 == 0 || (id > 40 && id <= 60);  // single ones and one run
}
std::string Key(int id) {
  std::string k = std::to_string(id);
  return std::string(8 - k.size(), '0') + k;
}
std::string Body(int id) {
  std::string body;
  for (size_t i = 0; i < kBodyLength; ++i) {
    body += static_cast<char>('A' + (static_cast<size_t>(id) * 7 + i * 13) % 26);
  }
  return body;
}
std::string MemoText(int id) {
  std::string text = "memo of " + Key(id) + ":";
  while (text.size() < static_cast<size_t>(200 + id % 900)) text += " " + std::to_string(id * 31);
  return text;
}

// Runs the victim on `table`, killed before write call `killAt` (0: never); its output in *out.
// True when it ended by SIGKILL.
// Flushes to the disk stand in for themselves in this process: a kill, unlike a power cut,
// loses nothing they would keep, and real ones only slow the test down.
class NoFlushes final : public platform::FileHooks {
 public:
  NoFlushes() { platform::SetFileHooks(this); }
  ~NoFlushes() override { platform::SetFileHooks(nullptr); }
  int Before(const platform::FileChange& change) override {
    using Kind = platform::FileChange::Kind;
    return change.kind == Kind::Flush || change.kind == Kind::SyncFolder ? kStandIn : 0;
  }
  void After(const platform::FileChange&) override {}
};

bool RunVictim(const std::string& table, long long killAt, std::string* out, int* exitCode) {
  ChildProcess victim(kVictim, {table, std::to_string(killAt)});
  bool killed = false;
  *exitCode = victim.Wait(out, &killed);
  return killed;
}

class TablePackCrashTest : public WorkAreaFixture {
 protected:
  void SetUp() override {
    WorkAreaFixture::SetUp();
    if (kVictim == nullptr) GTEST_SKIP() << "table_pack_victim was not built";
    StartMemo();
  }

  NoFlushes noFlushes_;

  bool HasMemo(int id) const { return id % memoEvery_ == 1; }

  // A table of `count` records (a memo on every `memoEvery`-th) made as the application makes
  // them, closed cleanly.
  void BuildPristine(const std::string& name, int count, int memoEvery) {
    memoEvery_ = memoEvery;
    std::filesystem::create_directories(PathOf(name));
    const std::string path = PathOf(name + "/notes.dbf");
    DbfFile file;
    ASSERT_TRUE(file.CreateDbf(
        path, {{"KEY", 'C', 8, 0}, {"BODY", 'C', kBodyLength, 0}, {"NOTE", 'M', 10, 0}}));
    USE(path + " EXCLUSIVE");
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    for (int id = 1; id <= count; ++id) {
      TypedRecord* typed = CurrentRecord();
      typed->SetDeleted(IsDeleted(id));
      typed->SetText(1, Key(id));
      typed->SetText(2, Body(id));
      typed->SetMemoBlock(3, 0);
      if (HasMemo(id)) {
        ASSERT_TRUE(WriteMemoField(3, MemoText(id), true));
      }
      Append();
      ASSERT_EQ(DbfError(), 0) << FullErrorText();
    }
    CloseAll();
    records_ = count;
  }

  // A fresh copy of the pristine table in folder `name`.
  std::string Scratch(const std::string& pristine, const std::string& name) {
    const std::string dir = PathOf(name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const char* f : {"notes.dbf", "notes.dbt"}) {
      std::filesystem::copy_file(PathOf(pristine + "/" + f), dir + "/" + f);
    }
    return dir + "/notes.dbf";
  }

  // What a crash may leave: the table opens; its file holds whole records only, as many as the
  // header counts; every record is one the table had, intact and in order, live records all
  // there and live, deleted ones (if still there) still deleted; every kept memo reads back.
  // With `packed`, the deleted records must be gone.
  void Verify(const std::string& path, bool packed) {
    USE(path);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 32u);
    const size_t header = bytes[8] | (bytes[9] << 8);
    const size_t length = bytes[10] | (bytes[11] << 8);
    const uint32_t count = HeaderCount(path);
    ASSERT_GE(bytes.size(), header);
    const size_t recordBytes = bytes.size() - header;
    EXPECT_EQ(recordBytes / length, count) << "the header's count and the file disagree";
    ASSERT_LE(recordBytes % length, 1u) << "a torn record at the end";
    if (recordBytes % length == 1) {
      EXPECT_EQ(bytes.back(), 0x1A);
    }
    int previous = 0;
    std::set<int> live;
    std::vector<std::pair<uint32_t, int>> memos;
    for (uint32_t r = 1; r <= recordBytes / length; ++r) {
      const char* record = reinterpret_cast<const char*>(bytes.data()) + header + (r - 1) * length;
      const std::string key(record + kKeyOffset, 8);
      const int id = std::atoi(key.c_str());
      ASSERT_EQ(key, Key(id)) << "record " << r << " is mangled";
      ASSERT_EQ(std::string(record + kBodyOffset, kBodyLength), Body(id))
          << "record " << r << " (" << key << ") is mangled";
      ASSERT_GT(id, previous) << "record " << r << " (" << key << ") is there twice or moved";
      ASSERT_LE(id, records_);
      previous = id;
      ASSERT_TRUE(record[0] == ' ' || record[0] == '*') << "record " << r;
      EXPECT_EQ(record[0] == '*', IsDeleted(id)) << "record " << r << " (" << key << ")";
      if (packed) {
        EXPECT_FALSE(IsDeleted(id)) << key << " survived the pack";
      }
      if (!IsDeleted(id)) live.insert(id);
      if (!IsDeleted(id) && HasMemo(id)) memos.emplace_back(r, id);
    }
    int missing = 0;
    for (int id = 1; id <= records_; ++id) {
      if (!IsDeleted(id) && !live.count(id)) ++missing;
    }
    EXPECT_EQ(missing, 0) << "live records lost";
    for (const auto& [r, id] : memos) {
      GO(r);
      std::string text;
      ASSERT_TRUE(ReadMemoField(3, &text, true)) << Key(id) << " " << FullErrorText();
      EXPECT_EQ(text, MemoText(id)) << Key(id);
    }
    CloseAll();
  }

  // After a crash: what is left, then the next PACK, which must end with the live records only.
  void VerifyAndPackAgain(const std::string& path) {
    Verify(path, false);
    if (::testing::Test::HasFatalFailure()) return;
    USE(path);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    EXPECT_TRUE(Pack()) << FullErrorText();
    CloseAll();
    Verify(path, true);
    const std::string folder = std::filesystem::path(path).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name == "notes.dbf" || name == "notes.dbt") << name << " was left behind";
    }
  }

  int records_ = 0;
  int memoEvery_ = 1;
};

TEST_F(TablePackCrashTest, KilledBeforeEachFileChange) {
  // Two chunks of records, a run of deleted records, some memos.
  BuildPristine("pristine", 2500, 197);
  const std::string whole = Scratch("pristine", "whole");
  std::string out;
  int exitCode = -1;
  RunVictim(whole, 0, &out, &exitCode);
  ASSERT_EQ(exitCode, 0) << out;
  ASSERT_EQ(out.rfind("packed ", 0), 0u) << out;
  const long long calls = std::stoll(out.substr(7));
  RecordProperty("changes", std::to_string(calls));
  ASSERT_GT(calls, 5);
  Verify(whole, true);
  for (long long k = 1; k <= calls; ++k) {
    SCOPED_TRACE("killed before file change " + std::to_string(k) + " of " + std::to_string(calls));
    const std::string path = Scratch("pristine", "kill");
    ASSERT_TRUE(RunVictim(path, k, &out, &exitCode)) << out;
    VerifyAndPackAgain(path);
    if (HasFailure()) break;
  }
}

TEST_F(TablePackCrashTest, KilledAtRandomMomentsOnALargeTable) {
  BuildPristine("large", 40000, 1999);
  // The time a whole pack takes here, to spread the kills over it.
  const std::string timed = Scratch("large", "timed");
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  int exitCode = -1;
  RunVictim(timed, 0, &out, &exitCode);
  ASSERT_EQ(exitCode, 0) << out;
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int64_t> delay(0, std::max<int64_t>(whole, 1000));
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string path = Scratch("large", "random");
    ChildProcess victim(kVictim, {path, "0"});
    ASSERT_TRUE(victim.Running());
    usleep(static_cast<useconds_t>(delay(random)));
    victim.Kill();
    VerifyAndPackAgain(path);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace pinnix::engine::testing
