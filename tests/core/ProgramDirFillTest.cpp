#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/ProgramDir.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::core {
namespace {

namespace fs = std::filesystem;

void Put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Get(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An installed program: bin/ beside share/pinnix with the sounds and help pages.
class ProgramDirFillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.Path();
    fs::create_directories(root_ / "bin");
    data_ = InstalledDataFolder((root_ / "bin").string());
    Put(data_ / "Reminder.wav", "RIFF reminder");
    Put(data_ / "Collapse.wav", "RIFF collapse");
    Put(data_ / "Expand.wav", "RIFF expand");
    Put(data_ / "help" / "index.html", "<title>Contents</title>");
    Put(data_ / "help" / "alarm.html", "<title>Alarm</title>");
  }
  test_support::ScratchFolder scratch_{"fill"};
  fs::path root_;
  fs::path data_;
};

TEST_F(ProgramDirFillTest, TheInstalledDataLiesInShareBesideBin) {
  EXPECT_EQ(InstalledDataFolder("/usr/local/bin/"), "/usr/local/bin/../share/pinnix/");
  EXPECT_EQ(InstalledDataFolder("/opt/pinnix/bin"), "/opt/pinnix/bin/../share/pinnix/");
  EXPECT_EQ(InstalledDataFolder(""), "");
  EXPECT_TRUE(fs::equivalent(data_, root_ / "share" / "pinnix"));
}

TEST_F(ProgramDirFillTest, AnInstalledProgramKeepsItsDataInTheUsersFolderEvenInAWritableBin) {
  // bin is writable here, but share/pinnix beside it makes it an installation
  EXPECT_EQ(ChooseProgramDir((root_ / "bin").string(), (root_ / "xdg").c_str(), "/home/u"),
            (root_ / "xdg" / "pinnix").string() + "/");
  // a portable copy without the installed layout keeps everything beside the program
  fs::create_directories(root_ / "apps" / "portable");
  EXPECT_EQ(
      ChooseProgramDir((root_ / "apps" / "portable").string(), (root_ / "xdg").c_str(), "/home/u"),
      (root_ / "apps" / "portable").string() + "/");
}

TEST_F(ProgramDirFillTest, AFirstStartInTheUsersDataFolderFindsTheSoundsAndTheHelp) {
  // the program's own folder is not writable, so its folder is the per-user one
  const std::string dir =
      ChooseProgramDir((root_ / "nowhere").string(), (root_ / "xdg").c_str(), "/nonexistent");
  ASSERT_EQ(dir, (root_ / "xdg" / "pinnix").string() + "/");
  fs::create_directories(dir);
  EXPECT_EQ(FillProgramDir(dir, data_), 5);
  for (const char* sound : kDefaultSoundFiles)
    EXPECT_EQ(Get(fs::path(dir) / sound), Get(data_ / sound));
  EXPECT_EQ(Get(fs::path(dir) / "help" / "alarm.html"), "<title>Alarm</title>");
  EXPECT_EQ(Get(fs::path(dir) / "help" / "index.html"), "<title>Contents</title>");
  // the second start has nothing to do
  EXPECT_EQ(FillProgramDir(dir, data_), 0);
}

TEST_F(ProgramDirFillTest, TheUsersOwnSoundIsKeptAndStaleHelpIsRefreshed) {
  const fs::path dir = root_ / "user";
  Put(dir / "Reminder.wav", "my own bell");
  Put(dir / "help" / "alarm.html", "<title>Old alarm page</title>");
  Put(dir / "help" / "mine.html", "a page of the user's");
  EXPECT_EQ(FillProgramDir(dir, data_), 4);  // two sounds, one new and one refreshed page
  EXPECT_EQ(Get(dir / "Reminder.wav"), "my own bell");
  EXPECT_EQ(Get(dir / "Collapse.wav"), "RIFF collapse");
  EXPECT_EQ(Get(dir / "help" / "alarm.html"), "<title>Alarm</title>");
  EXPECT_EQ(Get(dir / "help" / "mine.html"), "a page of the user's");
}

TEST_F(ProgramDirFillTest, NothingHappensWithoutInstalledDataOrIntoTheDataFolderItself) {
  const fs::path dir = root_ / "user";
  fs::create_directories(dir);
  EXPECT_EQ(FillProgramDir(dir, root_ / "no-share"), 0);
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_EQ(FillProgramDir(data_, data_), 0);
  EXPECT_EQ(FillProgramDir(root_ / "share" / "pinnix", data_), 0);
}

TEST_F(ProgramDirFillTest, AFileThatCannotBeCopiedIsLeftOutAndTheRestArrives) {
  const fs::path dir = root_ / "user";
  // a folder where the alarm's help page would go: that one copy fails
  fs::create_directories(dir / "help" / "alarm.html");
  EXPECT_EQ(FillProgramDir(dir, data_), 4);
  EXPECT_TRUE(fs::is_directory(dir / "help" / "alarm.html"));
  EXPECT_EQ(Get(dir / "Expand.wav"), "RIFF expand");
  EXPECT_EQ(Get(dir / "help" / "index.html"), "<title>Contents</title>");
}

}  // namespace
}  // namespace pinnix::core
