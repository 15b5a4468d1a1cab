// pinnix-dbf on memo files that other programs, crashes or bad disks left damaged: what `list`,
// `memo` and `pack` show and keep, and how much memory a huge memo length costs them.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace pinnix::tool::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kOk = 0;
constexpr int kEngine = 1;

std::vector<json> JsonLines(const std::string& text) {
  std::vector<json> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(json::parse(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

uint16_t Le16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// What a run that streams its output cost: the bytes it wrote, its exit code and its peak
// resident memory.
struct StreamedRun {
  int exitCode = -1;
  uint64_t outBytes = 0;
  long maxRssKb = 0;
  std::string err;
};

// Runs the tool with its standard output drained through a pipe (counted, not kept), so that
// output of hundreds of megabytes costs the test nothing.
StreamedRun RunCounting(const std::vector<std::string>& args, const std::string& dir) {
  const std::string errPath = dir + "/.counting.err";
  std::vector<std::string> argv = {PINNIX_DBF_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  int fds[2];
  StreamedRun run;
  if (::pipe(fds) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (err < 0 || in < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(fds[1], 1);
    ::dup2(err, 2);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
    if (n > 0) {
      run.outBytes += static_cast<uint64_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.maxRssKb = usage.ru_maxrss;
  run.err = ReadFileBytes(errPath);
  return run;
}

class DamagedMemoTool : public ::testing::Test {
 protected:
  RunResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
    RunResult r = RunProgram(PINNIX_DBF_TOOL, args, input, dir_.path());
    EXPECT_THAT(r.err, Not(HasSubstr("Sanitizer"))) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("runtime error"))) << r.err;
    return r;
  }

  // NAME C 10, BODY M, with one record per text.
  std::string NotesTable(const std::vector<std::string>& bodies) {
    const std::string path = dir_.File("notes.dbf");
    EXPECT_EQ(Tool({"create", path, "--field", "NAME,C,10", "--field", "BODY,M"}).exitCode, kOk);
    std::string input;
    for (size_t i = 0; i < bodies.size(); ++i) {
      input += json{{"NAME", "n" + std::to_string(i + 1)}, {"BODY", bodies[i]}}.dump() + "\n";
    }
    EXPECT_EQ(Tool({"append", path}, input).exitCode, kOk);
    return path;
  }

  // Overwrites the stored memo block number of record n (BODY is at offset 11).
  static void SetStoredBlock(const std::string& table, uint32_t n, const std::string& text) {
    std::string bytes = ReadFileBytes(table);
    const size_t at = Le16(bytes, 8) + static_cast<size_t>(n - 1) * Le16(bytes, 10) + 11;
    bytes.replace(at, 10, std::string(10 - text.size(), ' ') + text);
    WriteFileBytes(table, bytes);
  }

  TempDir dir_;
};

TEST_F(DamagedMemoTool, AMemoPointerPastTheEndCostsOnlyThatField) {
  const std::string table = NotesTable({"one", "two", "three", "four"});
  SetStoredBlock(table, 2, "9999");  // far past the end of the memo file

  // Every record is listed; the field that cannot be read is empty and named on stderr.
  RunResult r = Tool({"list", table});
  EXPECT_EQ(r.exitCode, kOk) << r.err;
  std::vector<json> records = JsonLines(r.out);
  ASSERT_EQ(records.size(), 4u) << r.out;
  EXPECT_EQ(records[0]["fields"]["BODY"], "one");
  EXPECT_EQ(records[1]["fields"]["BODY"], "");
  EXPECT_EQ(records[2]["fields"]["BODY"], "three");
  EXPECT_EQ(records[3]["fields"]["BODY"], "four");
  EXPECT_THAT(r.err, HasSubstr("warning"));
  EXPECT_THAT(r.err, HasSubstr("record 2, field BODY"));
  EXPECT_THAT(r.err, HasSubstr("Error # 1003"));

  // Asked for that memo alone, the tool still reports the bad address.
  r = Tool({"memo", table, "2", "BODY"});
  EXPECT_EQ(r.exitCode, kEngine);
  EXPECT_THAT(r.err, HasSubstr("Error # 1003"));
  EXPECT_THAT(r.err, HasSubstr("Record # 2"));

  // PACK completes, keeps every other memo and names the record (as numbered after the pack)
  // and the field that lost its memo.
  ASSERT_EQ(Tool({"delete", table, "1"}).exitCode, kOk);
  r = Tool({"pack", table});
  EXPECT_EQ(r.exitCode, kOk) << r.err;
  EXPECT_THAT(r.err, HasSubstr("record 1, field BODY"));
  EXPECT_THAT(r.err, HasSubstr("9999"));
  r = Tool({"list", table});
  EXPECT_EQ(r.exitCode, kOk) << r.err;
  EXPECT_EQ(r.err, "");
  records = JsonLines(r.out);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["fields"]["NAME"], "n2");
  EXPECT_EQ(records[0]["fields"]["BODY"], "");
  EXPECT_EQ(records[1]["fields"]["BODY"], "three");
  EXPECT_EQ(records[2]["fields"]["BODY"], "four");
  // The next pack has nothing left to report.
  r = Tool({"pack", table});
  EXPECT_EQ(r.exitCode, kOk) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(DamagedMemoTool, AHugeMemoLengthIsReadInBoundedPieces) {
  const std::string table = NotesTable({"x"});
  const std::string memo = dir_.File("notes.dbt");
  // The memo at block 1 claims 0x7FFFFFFF bytes, in a sparse memo file of 8 MiB: the bytes
  // the file holds are read (zeros), in pieces, never all at once.
  std::string bytes = ReadFileBytes(memo);
  ASSERT_GE(bytes.size(), 520u);
  bytes.replace(516, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  WriteFileBytes(memo, bytes);
  const uint64_t fileSize = uint64_t{8} << 20;
  std::filesystem::resize_file(memo, fileSize);
  const uint64_t memoBytes = fileSize - 520;

  const StreamedRun shown = RunCounting({"memo", table, "1", "BODY"}, dir_.path());
  EXPECT_EQ(shown.exitCode, kOk) << shown.err;
  EXPECT_EQ(shown.outBytes, memoBytes);
  // Every NUL is written as \u0000 in the record's JSON line.
  const StreamedRun listed = RunCounting({"list", table}, dir_.path());
  EXPECT_EQ(listed.exitCode, kOk) << listed.err;
  EXPECT_GT(listed.outBytes, memoBytes * 6);
  EXPECT_LT(listed.outBytes, memoBytes * 6 + 200);
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory hides the tool's";
#else
  // Less than the memo alone would take.
  EXPECT_LT(shown.maxRssKb, 8 * 1024);
  EXPECT_LT(listed.maxRssKb, 8 * 1024);
#endif
}

}  // namespace
}  // namespace pinnix::tool::test
