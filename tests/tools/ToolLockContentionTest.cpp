// Tool processes competing for one table's append lock: every append gets through in its turn,
// when eight processes append long runs at once and when short appends keep arriving while one
// long run goes on. (Each append writes a memo, which is flushed to disk under the append lock:
// the lock is held most of the time.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace pinnix::tool::test {
namespace {

using nlohmann::json;

class ToolLockContention : public ::testing::Test {
 protected:
  std::string CreateTable() {
    const std::string path = dir_.File("busy.dbf");
    const RunResult r =
        RunProgram(PINNIX_DBF_TOOL, {"create", path, "--field", "NAME,C,12", "--field", "NOTE,M"},
                   "", dir_.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
  }
  static std::string Records(const std::string& tag, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
      lines += "{\"NAME\":\"" + tag + std::to_string(i) + "\",\"NOTE\":\"" +
               std::string(700, static_cast<char>('a' + i % 26)) + "\"}\n";
    }
    return lines;
  }
  // Every name in the table, and how many records it has.
  std::multiset<std::string> Names(const std::string& table) {
    const RunResult r = RunProgram(PINNIX_DBF_TOOL, {"list", table}, "", dir_.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::multiset<std::string> names;
    size_t start = 0;
    while (start < r.out.size()) {
      const size_t end = r.out.find('\n', start);
      names.insert(
          json::parse(r.out.substr(start, end - start))["fields"]["NAME"].get<std::string>());
      start = end == std::string::npos ? r.out.size() : end + 1;
    }
    return names;
  }

  TempDir dir_;
};

TEST_F(ToolLockContention, EightProcessesAppendingLongRunsAreNeverRefused) {
  const std::string table = CreateTable();
  constexpr int kProcesses = 8;
  constexpr int kEach = 40;
  std::vector<std::unique_ptr<Child>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(
        std::make_unique<Child>(PINNIX_DBF_TOOL, std::vector<std::string>{"append", table},
                                Records("p" + std::to_string(p) + "-", kEach), dir_.path()));
  }
  int refused = 0;
  for (auto& child : children) {
    const RunResult r = child->Wait();
    if (r.exitCode != 0) ++refused;
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_EQ(refused, 0) << "appending processes refused the append lock";
  const std::multiset<std::string> names = Names(table);
  EXPECT_EQ(names.size(), static_cast<size_t>(kProcesses * kEach));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST_F(ToolLockContention, ShortAppendsGetThroughWhileALongRunGoesOn) {
  const std::string table = CreateTable();
  constexpr int kLong = 600;
  Child longRun(PINNIX_DBF_TOOL, {"append", table}, Records("long", kLong), dir_.path());
  constexpr int kRounds = 4;
  constexpr int kShort = 7;
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<Child>> shorts;
    for (int p = 0; p < kShort; ++p) {
      shorts.push_back(std::make_unique<Child>(
          PINNIX_DBF_TOOL, std::vector<std::string>{"append", table},
          Records("s" + std::to_string(round) + "-" + std::to_string(p) + "-", 1), dir_.path()));
    }
    for (auto& child : shorts) {
      const RunResult r = child->Wait();
      if (r.exitCode != 0) ++refused;
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
  }
  const RunResult r = longRun.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(refused, 0) << "short appends refused the append lock";
  EXPECT_EQ(Names(table).size(), static_cast<size_t>(kLong + kRounds * kShort - refused));
}

}  // namespace
}  // namespace pinnix::tool::test
