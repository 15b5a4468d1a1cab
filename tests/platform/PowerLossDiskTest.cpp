// The simulated disk of the power-loss tests: what it keeps and drops must be what a real disk
// may keep and drop, or the engine's tests would prove nothing.
#include "tests/support/PowerLoss.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/File.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::testing {
namespace {

using platform::File;
using platform::FileAccess;
using platform::FileShare;

// Each test works in its own scratch folder, and SetUp leaves a file "old" holding "durable".
// Loops rewrite that file at the top of each round because the previous round's restart may have
// changed it.
class PowerLossDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.Path();
    std::ofstream(Path("old")) << "durable";
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Bytes(const std::string& name) const {
    if (!std::filesystem::exists(Path(name))) return "<none>";
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Goes through platform::File because, as the cut test shows, those are the calls a live
  // PowerLossDisk counts and refuses. An ASSERT failure returns only from this helper, not from
  // the calling test.
  static void Write(const std::string& path, uint64_t at, const std::string& bytes, bool flush) {
    File f;
    ASSERT_EQ(f.Open(path, FileAccess::ReadWrite, FileShare::Shared), 0);
    ASSERT_EQ(f.WriteAt(at, bytes.data(), bytes.size()), 0);
    if (flush) {
      ASSERT_EQ(f.Flush(), 0);
    }
  }

  test_support::ScratchFolder scratch_{"powerloss"};

  std::string dir_;
};

TEST_F(PowerLossDiskTest, KeepsFlushedWritesAndDropsTheOthers) {
  struct Case {
    PowerLoss loss;
    bool flush;
    std::string after;
  };
  for (const Case& c :
       {Case{PowerLoss::Nothing, false, "DURAble"}, Case{PowerLoss::Everything, false, "durable"},
        Case{PowerLoss::Everything, true, "DURAble"},
        Case{PowerLoss::TornLast, false, "durable"}}) {
    // The reset happens before the disk is made, so every case starts from "durable"; writing
    // "DURA" over it gives "DURAble" when the write survives.
    std::ofstream(Path("old")) << "durable";
    PowerLossDisk disk(dir_);
    Write(Path("old"), 0, "DURA", c.flush);
    disk.Restart(c.loss);
    EXPECT_EQ(Bytes("old"), c.after) << PowerLossName(c.loss) << " flush " << c.flush;
  }
}

TEST_F(PowerLossDiskTest, ATornWriteKeepsWholeSectorsBeforeABoundaryInItsMiddle) {
  struct Case {
    uint64_t at;
    size_t size;
    size_t kept;  // bytes of the last write that survive
  };
  // The kept counts fit 512-byte sectors and the middle boundary inside the write. 500+20 crosses
  // only 512 and keeps 12 bytes. 500+1100 crosses 512, 1024 and 1536 and keeps up to 1024, which
  // is 524 bytes. 100+3000 keeps up to 2048, which is 1948 bytes. 0+512 crosses no boundary and
  // keeps nothing.
  for (const Case& c : {Case{0, 512, 0}, Case{500, 20, 12}, Case{500, 1100, 524},
                        Case{512, 1024, 512}, Case{100, 3000, 1948}}) {
    std::ofstream(Path("old"), std::ios::trunc) << "";
    PowerLossDisk disk(dir_);
    // This write is unflushed too, yet every case expects its "x" to stay, because only the last
    // write is torn.
    Write(Path("old"), 0, "x", false);
    Write(Path("old"), c.at, std::string(c.size, 'y'), false);
    disk.Restart(PowerLoss::TornLast);
    std::string want = "x";
    // The bytes between offset 1 and the torn write read back as zeros. kept is 0 whenever at is
    // 0, so at - 1 is only taken for at of 1 or more.
    if (c.kept > 0) want = "x" + std::string(c.at - 1, '\0') + std::string(c.kept, 'y');
    EXPECT_EQ(Bytes("old"), want) << c.at << "+" << c.size;
  }
}

TEST_F(PowerLossDiskTest, FolderChangesLastOnlyOnceTheFolderIsSynced) {
  for (const bool sync : {false, true}) {
    std::ofstream(Path("old")) << "durable";
    std::filesystem::remove(Path("gone"));
    std::filesystem::remove(Path("moved"));
    PowerLossDisk disk(dir_);
    File f;
    ASSERT_EQ(f.Create(Path("new"), FileShare::Exclusive), 0);
    ASSERT_EQ(f.WriteAt(0, "fresh", 5), 0);
    ASSERT_EQ(f.Flush(), 0);  // the data are safe, the name is not
    f.Close();
    // Like the create of "new", the rename lasts only if SyncFolderOf follows; without it, "old"
    // is still "durable" after the loss.
    ASSERT_EQ(platform::RenameFile(Path("new"), Path("old")), 0);
    if (sync) {
      ASSERT_EQ(platform::SyncFolderOf(Path("old")), 0);
    }
    disk.Restart(PowerLoss::Everything);
    EXPECT_EQ(Bytes("old"), sync ? "fresh" : "durable");
    EXPECT_EQ(Bytes("new"), "<none>");
  }
}

TEST_F(PowerLossDiskTest, ANewFileWhoseDataWereNeverFlushedIsEmpty) {
  PowerLossDisk disk(dir_);
  File f;
  ASSERT_EQ(f.Create(Path("new"), FileShare::Exclusive), 0);
  ASSERT_EQ(f.WriteAt(0, "fresh", 5), 0);
  f.Close();
  // The name is made durable but the five bytes were never flushed, so after the loss the file
  // exists and is empty.
  ASSERT_EQ(platform::SyncFolderOf(Path("new")), 0);
  disk.Restart(PowerLoss::Everything);
  EXPECT_EQ(Bytes("new"), "");
}

TEST_F(PowerLossDiskTest, ACutRefusesThatChangeAndEveryLaterOne) {
  PowerLossDisk disk(dir_);
  File f;
  ASSERT_EQ(f.Open(Path("old"), FileAccess::ReadWrite, FileShare::Shared), 0);
  ASSERT_EQ(f.WriteAt(0, "D", 1), 0);
  ASSERT_EQ(f.Flush(), 0);
  EXPECT_EQ(disk.Points(), 2u);
  // Two changes are counted so far, and the write of "U" becomes the third. From the fourth change
  // on, each call returns 101, is not counted and leaves the file untouched.
  disk.CutAt(3);
  ASSERT_EQ(f.WriteAt(1, "U", 1), 0);  // point 2
  EXPECT_EQ(f.WriteAt(2, "R", 1), 101);
  EXPECT_TRUE(disk.PowerFailed());
  EXPECT_EQ(f.Flush(), 101);
  EXPECT_EQ(platform::RemoveFile(Path("old")), 101);
  EXPECT_EQ(disk.Points(), 3u);
  f.Close();
  EXPECT_EQ(Bytes("old"), "DUrable");  // the refused changes never reached the file
  // "U" reached the file but was never flushed, so Everything drops it; Restart also clears the
  // failure and the count.
  disk.Restart(PowerLoss::Everything);
  EXPECT_EQ(Bytes("old"), "Durable");
  EXPECT_FALSE(disk.PowerFailed());
  EXPECT_EQ(disk.Points(), 0u);
}

TEST_F(PowerLossDiskTest, RandomLossKeepsAnySubsetOfTheUnflushedWritesAndNothingElse) {
  std::set<std::string> seen;
  for (uint32_t seed = 0; seed < 64; ++seed) {
    std::ofstream(Path("old")) << "durable";
    PowerLossDisk disk(dir_);
    // "D" is flushed and always kept, while "U" and "E" are each kept or dropped; the 64 seeds are
    // expected to produce all four combinations.
    Write(Path("old"), 0, "D", true);
    Write(Path("old"), 1, "U", false);
    Write(Path("old"), 6, "E", false);
    disk.Restart(PowerLoss::Random, seed);
    seen.insert(Bytes("old"));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"Durable", "DUrable", "DurablE", "DUrablE"}));
}

TEST_F(PowerLossDiskTest, FilesOutsideTheFolderAreLeftAlone) {
  const std::string outside = dir_ + "-outside";
  std::ofstream(outside) << "x";
  {
    PowerLossDisk disk(dir_);
    // A cut at 0 refuses any change in the watched folder, so a write outside that succeeds and
    // survives shows the disk ignores that file. The block ends the disk before the file is read.
    disk.CutAt(0);
    Write(outside, 0, "y", true);
    disk.Restart(PowerLoss::Everything);
  }
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "y");
  std::filesystem::remove(outside);
}

}  // namespace
}  // namespace pinnix::testing
