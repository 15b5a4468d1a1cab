/*
 * Tests the desktop autostart entry: where its path comes from (XDG_CONFIG_HOME, else HOME),
 * writing and removing it, the permissions of folders it creates, how the program path is quoted
 * on the Exec line, and which inputs are refused. The fixture points both variables at a scratch
 * folder and restores them afterwards, so every test works on its own tree. SetAutostart returns
 * an error code: an empty (false) one means success, which is why successful calls are checked
 * with ASSERT_FALSE and refusals are compared with std::errc values.
 */
#include "platform/Autostart.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace pinnix::platform {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Points XDG_CONFIG_HOME and HOME at a fresh temporary folder for the test's duration, so that
// no test ever sees the real home.
class AutostartTest : public ::testing::Test {
 protected:
  // Saves each variable's previous value, absence included, before overriding it.
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    root_ = scratch_.Path();
    config_ = root_ / "config";
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
  }
  // Variables that were absent are unset again rather than set empty. remove_all takes an
  // error_code so that TearDown cannot throw.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  test_support::ScratchFolder scratch_{"autostart"};

  fs::path root_;
  fs::path config_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(AutostartTest, EntryFollowsTheXdgConfigFolder) {
  EXPECT_EQ(AutostartEntryPath(), config_ / "autostart" / "pinnix.desktop");
  // A relative XDG_CONFIG_HOME is not valid and falls back to the home folder.
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  // A relative value is ignored, and so is an unset one: both give HOME/.config/autostart.
  EXPECT_EQ(AutostartEntryPath(), root_ / "home" / ".config" / "autostart" / "pinnix.desktop");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(AutostartEntryPath(), root_ / "home" / ".config" / "autostart" / "pinnix.desktop");
}

TEST_F(AutostartTest, EnableWritesAndDisableRemovesOnlyOurEntry) {
  const fs::path folder = config_ / "autostart";
  fs::create_directories(folder);
  { std::ofstream(folder / "other.desktop") << "[Desktop Entry]\nExec=other\n"; }
  // Creates pinnix.desktop beside another entry that must survive.
  ASSERT_FALSE(SetAutostart(true, "/opt/pinnix/pinnix"));
  EXPECT_TRUE(AutostartEnabled());
  const std::string text = Slurp(folder / "pinnix.desktop");
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/pinnix/pinnix\"\n"), std::string::npos);

  // Enabling again rewrites the entry for a program that moved.
  ASSERT_FALSE(SetAutostart(true, "/usr/local/bin/pinnix"));
  EXPECT_NE(Slurp(folder / "pinnix.desktop").find("\nExec=\"/usr/local/bin/pinnix\"\n"),
            std::string::npos);

  ASSERT_FALSE(SetAutostart(false, ""));
  EXPECT_FALSE(AutostartEnabled());
  // Disabling when no entry exists still succeeds.
  EXPECT_FALSE(SetAutostart(false, ""));  // already gone: no error
  std::vector<std::string> left;
  // Only the foreign entry remains, with its bytes unchanged.
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"other.desktop"});
  EXPECT_EQ(Slurp(folder / "other.desktop"), "[Desktop Entry]\nExec=other\n");
}

TEST_F(AutostartTest, CreatesMissingFoldersPrivately) {
  ASSERT_FALSE(fs::exists(config_));
  ASSERT_FALSE(SetAutostart(true, "/opt/pinnix/pinnix"));
  struct stat st {};
  ASSERT_EQ(::stat((config_ / "autostart").c_str(), &st), 0);
  // Only the permission bits are compared: the created folder must be 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(config_ / "autostart" / "pinnix.desktop"));
}

TEST_F(AutostartTest, ProgramPathIsQuotedAndEscapedForTheExecLine) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/opt/Pin Nix/pinnix", "Exec=\"/opt/Pin Nix/pinnix\"\n"},
      // Inside quotes " ` $ \ take a backslash; then every backslash is doubled and % too.
      {"/a/$HOME`x`\"q\"/p", "Exec=\"/a/\\\\$HOME\\\\`x\\\\`\\\\\"q\\\\\"/p\"\n"},
      {"/a\\b/100%", "Exec=\"/a\\\\\\\\b/100%%\"\n"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(AutostartEntryText(c.path).find(c.exec), std::string::npos) << c.path;
  }
}

TEST_F(AutostartTest, FailuresAreReported) {
  // A file where the config folder should be.
  std::ofstream(root_ / "file") << "x";
  ::setenv("XDG_CONFIG_HOME", (root_ / "file").c_str(), 1);
  // A true result is a reported error: the folder cannot be created under a file, so no entry
  // exists.
  EXPECT_TRUE(SetAutostart(true, "/opt/pinnix/pinnix"));
  EXPECT_FALSE(AutostartEnabled());

  ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  // A relative program path and one containing a newline are refused before anything is written.
  EXPECT_EQ(SetAutostart(true, "pinnix"), std::errc::invalid_argument);
  EXPECT_EQ(SetAutostart(true, "/opt/pinnix\nExec=/bin/evil"), std::errc::invalid_argument);
  EXPECT_FALSE(AutostartEnabled());
}

}  // namespace
}  // namespace pinnix::platform
