/*
 * Tests the file-search and path helpers: wildcard mask matching, listing of matching files,
 * existence by name or mask, the temporary folder and unique temporary files, free disk space, and
 * absolute-path normalisation. FilesTest gives each test a scratch folder and saves TMPDIR in
 * SetUp. TearDown restores or removes it, so a test that sets TMPDIR does not affect later ones.
 */
#include "platform/Files.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace pinnix::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.Path();
    if (const char* t = std::getenv("TMPDIR")) savedTmpdir_ = t;
  }
  void TearDown() override {
    if (savedTmpdir_) {
      ::setenv("TMPDIR", savedTmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The ofstream is a temporary, so the file is written and closed by the end of the statement.
  void Touch(const std::string& name, const std::string& content = "x") const {
    std::ofstream(Path(name)) << content;
  }

  test_support::ScratchFolder scratch_{"files"};

  std::string dir_;
  std::optional<std::string> savedTmpdir_;
};

// Matching ignores case and must cover the whole name. '*' matches any run, dots included, '?'
// matches exactly one character, '*.*' also matches a name without a dot, and an empty mask
// matches nothing.
TEST(MaskMatches, ClassicFileSearchRules) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.dbf", "notes.dbf", true},
      {"*.dbf", "NOTES.DBF", true},
      {"*.dbf", "notes.dbt", false},
      {"*.dbf", "notes.dbf.bak", false},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", "anything.at.all", true},
      {"TZP*", "TZPa81B2c", true},
      {"tzp*", "TZPa81B2c", true},
      {"TZP*", "XTZP", false},
      {"n?tes.dbf", "notes.dbf", true},
      {"n?tes.dbf", "ntes.dbf", false},
      {"*a*b*c", "xaybzc", true},
      {"*a*b*c", "xaybzcd", false},
      {"a*", "b", false},
      {"notes.mdx", "Notes.MDX", true},
      {"", "x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskMatches(c.mask, c.name), c.match) << c.mask << " " << c.name;
  }
  // Many stars against a long name that almost matches: must finish at once.
  EXPECT_FALSE(MaskMatches("*a*a*a*a*a*a*a*a*b", std::string(20000, 'a')));
}

// Only visible regular files are listed. The hidden file, the folder and the dangling link are
// left out, a link to a regular file is kept, and names sort bytewise, so C.DBF comes first.
TEST_F(FilesTest, MatchingFilesListsVisibleRegularFilesInNameOrder) {
  Touch("b.dbf");
  Touch("a.dbf");
  Touch("C.DBF");
  Touch("notes.mdx");
  Touch(".hidden.dbf");
  fs::create_directory(Path("folder.dbf"));
  fs::create_symlink(Path("a.dbf"), Path("link.dbf"));
  fs::create_symlink(Path("missing"), Path("dangling.dbf"));

  const std::vector<std::string> expected = {Path("C.DBF"), Path("a.dbf"), Path("b.dbf"),
                                             Path("link.dbf")};
  EXPECT_EQ(MatchingFiles(Path("*.dbf")), expected);
  // With the second argument true the hidden file is added, giving five.
  const std::vector<std::string> withHidden = MatchingFiles(Path("*.dbf"), true);
  EXPECT_EQ(withHidden.size(), 5u);
  EXPECT_TRUE(MatchingFiles(Path("*.xyz")).empty());
  EXPECT_TRUE(MatchingFiles(Path("nofolder/*.dbf")).empty());
  EXPECT_TRUE(MatchingFiles(Path("")).empty());  // mask ends in '/': no name part
}

TEST_F(FilesTest, FileOrMaskExists) {
  Touch("notes.dbf");
  Touch(".hidden");
  fs::create_directory(Path("sub"));
  EXPECT_TRUE(FileOrMaskExists(Path("notes.dbf")));
  EXPECT_TRUE(FileOrMaskExists(Path(".hidden")));
  // A folder is not a file, by name or by mask, so s?b, which would name the folder, also gives
  // false.
  EXPECT_FALSE(FileOrMaskExists(Path("sub")));
  EXPECT_FALSE(FileOrMaskExists(Path("none.dbf")));
  EXPECT_TRUE(FileOrMaskExists(Path("*.DBF")));
  EXPECT_TRUE(FileOrMaskExists(Path(".hid*")));
  EXPECT_FALSE(FileOrMaskExists(Path("s?b")));
  EXPECT_FALSE(FileOrMaskExists(""));
}

// TMPDIR is used with exactly one trailing slash, whether it ends in one or not; a missing folder
// or an empty value falls back to /tmp/.
TEST_F(FilesTest, TempFolderHonoursTmpdir) {
  ::setenv("TMPDIR", dir_.c_str(), 1);
  EXPECT_EQ(TempFolder(), dir_ + "/");
  ::setenv("TMPDIR", (dir_ + "/").c_str(), 1);
  EXPECT_EQ(TempFolder(), dir_ + "/");
  ::setenv("TMPDIR", Path("not-there").c_str(), 1);
  EXPECT_EQ(TempFolder(), "/tmp/");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(TempFolder(), "/tmp/");
}

// Each call creates a distinct, empty regular file in TempFolder whose name starts with the
// prefix.
TEST_F(FilesTest, CreateUniqueFileMakesNewEmptyFiles) {
  ::setenv("TMPDIR", dir_.c_str(), 1);
  std::string first, second;
  ASSERT_EQ(CreateUniqueFile("TZP", &first), 0);
  ASSERT_EQ(CreateUniqueFile("TZP", &second), 0);
  EXPECT_NE(first, second);
  for (const std::string& p : {first, second}) {
    // rfind with position 0 is a prefix test.
    EXPECT_EQ(p.rfind(dir_ + "/TZP", 0), 0u) << p;
    EXPECT_TRUE(fs::is_regular_file(p));
    EXPECT_EQ(fs::file_size(p), 0u);
  }
}

TEST_F(FilesTest, FreeDiskKB) {
  const int64_t here = FreeDiskKB(dir_);
  EXPECT_GT(here, 0);
  // A path that does not exist yet is measured at its nearest existing folder.
  const int64_t future = FreeDiskKB(Path("a/b/c.dbf"));
  EXPECT_GT(future, 0);
  // Both paths are measured on the same file system, so the results may differ only by other use
  // in between; 64 * 1024 KB allows 64 MiB.
  EXPECT_LT(std::llabs(future - here), 64 * 1024);
  EXPECT_GT(FreeDiskKB(""), 0);
  Touch("file");
  // A path that leads below a file gives -1 rather than a measurement.
  EXPECT_EQ(FreeDiskKB(Path("file/below")), -1);  // a file cannot hold a folder
}

// . and .. are resolved, relative paths get the current folder in front, and a trailing slash is
// kept, so an empty path gives the current folder with a slash.
TEST(AbsolutePath, IsAbsoluteAndNormalised) {
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(AbsolutePath("/x/./y/../z.dbf"), "/x/z.dbf");
  EXPECT_EQ(AbsolutePath("a/../b.dbf"), cwd + "/b.dbf");
  EXPECT_EQ(AbsolutePath("/x/y/"), "/x/y/");
  EXPECT_EQ(AbsolutePath(""), cwd + "/");
}

}  // namespace
}  // namespace pinnix::platform
