// The real program, twice: exactly one keeps running, and a later start leaves the settings and
// the tables as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/IniFile.h"
#include "tests/support/ScratchFolder.h"
#include "tests/ui/shell/ProgramProcess.h"

namespace pinnix::ui::testing {
namespace {

// Reads the whole file as raw bytes, so two reads can be compared byte for byte to tell whether
// the program rewrote the settings.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls done() every 20 ms until it holds or ms has passed; with ms = 10000 that is about 500
// polls, and false comes back only when done() still fails after the deadline.
bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ProgramInstanceTest : public ::testing::Test {
 protected:
  // The runtime folder holds the single-instance lock, so pointing it into the scratch folder
  // keeps each test's lock private; the offscreen platform needs no display.
  std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + scratch_.PathOf("run"),
            "XDG_CONFIG_HOME=" + scratch_.PathOf("config"), "QT_QPA_PLATFORM=offscreen"};
  }
  std::string Cfg(const char* section, const char* key) {
    return platform::IniFile(folder_ + "/Config.cfg").Read().GetString(section, key, "");
  }
  // Members initialise in declaration order, which this order relies on: folder_ needs scratch_,
  // and program_ is copied into folder_.
  test_support::ScratchFolder scratch_{"program"};
  std::string folder_ = scratch_.PathOf("prog");
  std::string program_ = InstallProgramCopy(folder_);
};

TEST_F(ProgramInstanceTest, OfTwoStartsAtOnceExactlyOneKeepsRunning) {
  std::filesystem::create_directories(scratch_.PathOf("run"));
  ProgramProcess a(program_, Env());
  ProgramProcess b(program_, Env());
  // The loser ends at once; the winner stays.
  ASSERT_TRUE(WaitFor([&] { return a.Wait(0) || b.Wait(0); }, 10000));
  // Once Wait has seen a process end, its pid is -1 and Running() is false, which tells the two
  // apart; if both ended, running is b and the check below fails with "both ended".
  ProgramProcess& ended = a.Running() ? b : a;
  ProgramProcess& running = a.Running() ? a : b;
  EXPECT_EQ(ended.ExitCode(), 0);
  EXPECT_FALSE(running.Wait(1500)) << "both ended";
  // The winner opened the tables.
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(folder_ + "/notes.dbf"); }, 10000));
  // TerminatedOK reads "0" while the program runs and "1" only after the shutdown sequence ran.
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "0");
  // A termination signal runs the shutdown sequence.
  running.Signal(SIGTERM);
  ASSERT_TRUE(running.Wait(10000));
  EXPECT_EQ(running.ExitCode(), 0);
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "1");
}

TEST_F(ProgramInstanceTest, ALaterStartChangesNothingAndEnds) {
  ProgramProcess first(program_, Env());
  // defaults.mdx appearing shows start-up has reached the tables; the extra 300 ms lets its writes
  // settle before the snapshot.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(folder_ + "/defaults.mdx"); }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string settings = FileText(folder_ + "/Config.cfg");
  const auto stamp = std::filesystem::last_write_time(folder_ + "/notes.dbf");
  ProgramProcess second(program_, Env());
  ASSERT_TRUE(second.Wait(10000));
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_TRUE(first.Running());
  // A false result means the first process was still alive after 200 ms.
  EXPECT_FALSE(first.Wait(200));
  EXPECT_EQ(FileText(folder_ + "/Config.cfg"), settings);
  EXPECT_EQ(std::filesystem::last_write_time(folder_ + "/notes.dbf"), stamp);
  first.Signal(SIGTERM);
  EXPECT_TRUE(first.Wait(10000));
}

}  // namespace
}  // namespace pinnix::ui::testing
