/*
 * Tests the runtime's path, file, text, number, timer and memory helpers. File tests run in a
 * scratch folder from FileHelpersTest, which saves TMPDIR and restores or unsets it on teardown,
 * and can run a check with that folder made read-only. When the tests run as root, that check runs
 * in a forked child under other ids, and only its exit status comes back. Failures are read
 * through the shared engine error code and message, and NumberTest changes the engine's separators
 * and advances the fixture's clock.
 */
#include "engine/runtime/FileNames.h"
#include "engine/runtime/TextNumbers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "engine/runtime/EngineState.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::engine {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;

class FileHelpersTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    dir_ = scratch_.Path();
    // TMPDIR is saved because UniqueFilenameInTheTemporaryFolder points it at the scratch folder.
    if (const char* t = std::getenv("TMPDIR")) savedTmpdir_ = t;
  }
  void TearDown() override {
    if (savedTmpdir_) {
      ::setenv("TMPDIR", savedTmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    EngineFixture::TearDown();
  }
  // Touch writes one byte, so the files are non-empty regular files.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Touch(const std::string& name) const { std::ofstream(Path(name)) << "x"; }

  // Runs body where deleting and creating files in a read-only folder really fails: as an
  // unprivileged user in a child process when the tests run as root. Returns body's result.
  bool WithoutWriteAccess(const std::function<bool()>& body) {
    ::chmod(dir_.c_str(), 0555);
    // chmod 0555 took write permission from every user, but root ignores it, so only a non-root
    // process runs body directly.
    if (::geteuid() != 0) {
      const bool ok = body();
      ::chmod(dir_.c_str(), 0700);
      return ok;
    }
    // In the child, body runs in a copy of the process, so any engine state it changes stays
    // there. The result travels back only through the exit status: 0 for true, 1 for false, and 3
    // when switching to the other ids fails.
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(dir_.c_str(), 0700);
    // A child killed by a signal, or one that exits with 1 or 3, counts as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  test_support::ScratchFolder scratch_{"tzutils"};

  std::string dir_;
  std::optional<std::string> savedTmpdir_;
};

TEST(PathHelpers, SplitPath) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
  };
  // The folder keeps its trailing slash, and the extension starts at the last dot of the name part
  // only. So "/a.b/c" has none, "dir/file.tar.gz" gives "file.tar" and ".gz", a lone trailing dot
  // is the extension ".", and ".." stays a name.
  const Case cases[] = {
      {"/a/b/notes.dbf", "/a/b/", "notes", ".dbf"},
      {"notes", "", "notes", ""},
      {"/a.b/c", "/a.b/", "c", ""},
      {"dir/file.tar.gz", "dir/", "file.tar", ".gz"},
      {"/a/b/", "/a/b/", "", ""},
      {"x/..", "x/", "..", ""},
      {"notes.", "", "notes", "."},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    const PathParts p = SplitPath(c.path);
    EXPECT_EQ(p.folder, c.folder) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
  }
  // Long names stay whole: a shortened name would be another file.
  const std::string longName(100, 'n');
  EXPECT_EQ(SplitPath("/x/" + longName + ".dbf").name, longName);
}

TEST(PathHelpers, Extensions) {
  // The extension may be given without its dot. Trailing blanks are dropped before it is added, a
  // dot in a folder name does not count, and a name ending in a dot already counts as having an
  // extension.
  EXPECT_EQ(DefaultExtension("notes", "DBF"), "notes.DBF");
  EXPECT_EQ(DefaultExtension("/p/notes.dbf", "DBF"), "/p/notes.dbf");
  EXPECT_EQ(DefaultExtension("/p/a.b/notes  ", "DBF"), "/p/a.b/notes.DBF");
  EXPECT_EQ(DefaultExtension("notes.", "DBF"), "notes.");
  EXPECT_EQ(ForceExtension("/p/notes.dbf", "MDX"), "/p/notes.MDX");
  EXPECT_EQ(ForceExtension("/p.q/notes", "MDX"), "/p.q/notes.MDX");
  EXPECT_EQ(ForceExtension("notes.dbf", ".dbt"), "notes.dbt");
  EXPECT_EQ(StripExtension("/p/notes.dbf"), "/p/notes");
  EXPECT_EQ(StripExtension("/p.q/notes"), "/p.q/notes");
}

TEST(PathHelpers, ExpandPath) {
  const std::string cwd = fs::current_path().string();
  // Relative paths are joined to the current folder, and "." and ".." parts are resolved.
  EXPECT_EQ(ExpandPath("a/../notes.dbf"), cwd + "/notes.dbf");
  EXPECT_EQ(ExpandPath("/x/./y/notes.dbf"), "/x/y/notes.dbf");
}

TEST_F(FileHelpersTest, FileExists) {
  Touch("notes.dbf");
  fs::create_directory(Path("sub"));
  EXPECT_TRUE(FileExists(Path("notes.dbf")));
  // A wildcard mask counts as existing when a matching file is there, while a folder never does.
  EXPECT_TRUE(FileExists(Path("*.dbf")));
  EXPECT_FALSE(FileExists(Path("sub")));
  EXPECT_FALSE(FileExists(Path("trash.dbf")));
}

TEST_F(FileHelpersTest, EraseFilesByMask) {
  for (const char* name : {"a.mdx", "b.MDX", "notes.dbf", ".hidden.mdx"}) Touch(name);
  fs::create_directory(Path("folder.mdx"));

  // The mask matches regardless of case, so b.MDX goes, but names starting with a dot and folders
  // are left.
  EXPECT_TRUE(EraseFiles(Path("*.mdx")));
  EXPECT_EQ(DbfError(), 0);
  EXPECT_FALSE(fs::exists(Path("a.mdx")));
  EXPECT_FALSE(fs::exists(Path("b.MDX")));
  EXPECT_TRUE(fs::exists(Path("notes.dbf")));
  EXPECT_TRUE(fs::exists(Path(".hidden.mdx")));
  EXPECT_TRUE(fs::is_directory(Path("folder.mdx")));

  // Nothing matches: success, and a previous error is cleared.
  SetDbfError(212, "earlier");
  EXPECT_TRUE(EraseFiles(Path("*.xyz")));
  EXPECT_EQ(DbfError(), 0);
  // A folder that does not exist also counts as nothing matched.
  EXPECT_TRUE(EraseFiles(Path("no-folder/*.mdx")));
}

TEST_F(FileHelpersTest, EraseOneFile) {
  Touch("notes.dbf");
  EXPECT_TRUE(EraseFiles(Path("notes.dbf")));
  EXPECT_FALSE(fs::exists(Path("notes.dbf")));

  // A missing single file is an error, unlike an unmatched mask: code 2, with the path in the
  // message. A folder named directly gives 5 and is kept.
  EXPECT_FALSE(EraseFiles(Path("notes.dbf")));
  EXPECT_EQ(DbfError(), 2);
  EXPECT_EQ(TakeErrorMessage(), "Error erasing " + Path("notes.dbf"));

  fs::create_directory(Path("folder"));
  EXPECT_FALSE(EraseFiles(Path("folder")));
  EXPECT_EQ(DbfError(), 5);
  EXPECT_TRUE(fs::is_directory(Path("folder")));
}

TEST_F(FileHelpersTest, EraseFilesCountsFailures) {
  Touch("a.tmp");
  Touch("b.tmp");
  const std::string mask = Path("*.tmp");
  // Both deletions fail in the read-only folder, so the message counts 2 files and the files are
  // still there afterwards.
  EXPECT_TRUE(WithoutWriteAccess([&] {
    return !EraseFiles(mask) && DbfError() == 5 &&
           TakeErrorMessage() == "Could not erase 2 files like " + mask;
  }));
  EXPECT_TRUE(fs::exists(Path("a.tmp")));
}

TEST_F(FileHelpersTest, UniqueFilenameInTheTemporaryFolder) {
  ::setenv("TMPDIR", dir_.c_str(), 1);
  // Each call gives a different name, and each is an empty file created in TMPDIR with the TZP
  // prefix.
  const std::string first = UniqueFilename();
  const std::string second = UniqueFilename();
  EXPECT_EQ(DbfError(), 0);
  EXPECT_NE(first, second);
  for (const std::string& p : {first, second}) {
    EXPECT_EQ(p.rfind(dir_ + "/TZP", 0), 0u) << p;
    EXPECT_TRUE(fs::is_regular_file(p));
    EXPECT_EQ(fs::file_size(p), 0u);
  }
  // A read-only TMPDIR makes the call return an empty string with code 5.
  EXPECT_TRUE(WithoutWriteAccess([] {
    return UniqueFilename().empty() && DbfError() == 5 &&
           TakeErrorMessage() == "Error requesting unique file name [UniqueFilename]";
  }));
}

TEST_F(FileHelpersTest, DiskFreeKB) {
  EXPECT_GT(DiskFreeKB(dir_), 0);
  EXPECT_GT(DiskFreeKB(""), 0);
  Touch("file");
  // A path below a regular file gives the int32 maximum rather than zero or a negative value.
  EXPECT_EQ(DiskFreeKB(Path("file/below")), std::numeric_limits<int32_t>::max());
}

TEST(TextHelpers, Trimming) {
  // Codes below 33 are removed at both ends, control bytes such as \x01 and \x1f among them;
  // blanks inside stay.
  EXPECT_EQ(Trim(" \t\r\nabc def\x01 "), "abc def");
  EXPECT_EQ(Trim("\x1f\x20"), "");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // only codes below 33
  EXPECT_EQ(TrimLeft("  a b  "), "a b  ");
  EXPECT_EQ(TrimRight("  a b  "), "  a b");
  EXPECT_EQ(TrimRight("a\t "), "a\t");
  EXPECT_EQ(TrimLeft("   "), "");
  EXPECT_EQ(TrimRight(""), "");
}

TEST(TextHelpers, CaseAndLetters) {
  // UpperAscii changes a to z only; UpperText also maps byte E4 to C4 but leaves DF as it is.
  EXPECT_EQ(UpperAscii("abc\xE4z"), "ABC\xE4Z");
  EXPECT_EQ(UpperText("abc\xE4z\xDF"), "ABC\xC4Z\xDF");
  // The first character must be a letter and digits may follow; an empty text is false.
  EXPECT_TRUE(IsAlphaText("x1"));
  EXPECT_TRUE(IsAlphaText("\xC4pfel"));
  EXPECT_FALSE(IsAlphaText("1x"));
  EXPECT_FALSE(IsAlphaText("_x"));
  EXPECT_FALSE(IsAlphaText(""));
}

TEST(TextHelpers, CountAndPositions) {
  EXPECT_EQ(CountOf("ab", "ababab"), 3);
  // Matches do not overlap: "aa" in "aaaaa" is found at 1 and 3, so the count is 2. An empty
  // pattern counts 0.
  EXPECT_EQ(CountOf("aa", "aaaaa"), 2);
  EXPECT_EQ(CountOf("x", "abc"), 0);
  EXPECT_EQ(CountOf("", "abc"), 0);
  struct Case {
    int n;
    const char* sub;
    const char* text;
    int pos;
  };
  // Positions are 1-based, with 0 for not found, and a negative n counts from the end.
  // Non-overlapping matches are taken from the side counted: "aa" in "aaaaa" gives 1 then 3 from
  // the left and 4 then 2 from the right, and a third match is not there. An n of 0, an empty
  // pattern or a pattern longer than the text gives 0.
  const Case cases[] = {
      {1, "ab", "xabyab", 2},  {2, "ab", "xabyab", 5},  {3, "ab", "xabyab", 0},
      {-1, "ab", "xabyab", 5}, {-2, "ab", "xabyab", 2}, {-3, "ab", "xabyab", 0},
      {2, "aa", "aaaaa", 3},   {-1, "aa", "aaaaa", 4},  {-2, "aa", "aaaaa", 2},
      {-3, "aa", "aaaaa", 0},  {0, "ab", "ab", 0},      {1, "", "ab", 0},
      {1, "abc", "ab", 0},     {1, "/", "/", 1},        {-1, "/", "/", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NthPos(c.n, c.sub, c.text), c.pos) << c.n << " " << c.sub << " " << c.text;
  }
  EXPECT_EQ(Replicate('|', 3), "|||");
  EXPECT_EQ(Replicate('|', 0), "");
  // A count of zero or below gives an empty text.
  EXPECT_EQ(Replicate('|', -5), "");
}

TEST(TextHelpers, CodePageWrappers) {
  // The two wrappers convert in opposite directions, so each expected text is the other's input.
  EXPECT_EQ(OemToAnsi("M\x84rz"), "M\xE4rz");
  EXPECT_EQ(AnsiToOem("M\xE4rz"), "M\x84rz");
}

TEST(RemoveWord, TakesOutWholeWordsOnly) {
  struct Case {
    const char* word;
    const char* text;
    bool removed;
    const char* rest;
  };
  // The word is passed with its leading blank, and the text is upper-cased and trimmed whether or
  // not anything is removed. A match counts only when the end or a character other than a letter,
  // digit, underscore or backslash follows. So "EXCLUSIVE2" stays, while "EXACT." loses the word
  // and keeps the dot. Every whole occurrence goes: " A" in "x a a b" leaves "X B". An empty word
  // removes nothing.
  const Case cases[] = {
      {" EXCLUSIVE", "notes.dbf exclusive", true, "NOTES.DBF"},
      {" EXCLUSIVE", "notes.dbf EXCLUSIVE alias n", true, "NOTES.DBF ALIAS N"},
      {" EXCLUSIVE", "notes.dbf EXCLUSIVE2", false, "NOTES.DBF EXCLUSIVE2"},
      {" EXCLUSIVE", "notes.dbf EXCLUSIVEX", false, "NOTES.DBF EXCLUSIVEX"},
      {" EXCLUSIVE", "notes.dbf EXCLUSIVE_", false, "NOTES.DBF EXCLUSIVE_"},
      {" EXCLUSIVE", "notes.dbf EXCLUSIVE\\x", false, "NOTES.DBF EXCLUSIVE\\X"},
      {" EXACT", "name EXACT\xE4", false, "NAME EXACT\xC4"},  // a letter follows
      {" EXACT", "name EXACT.", true, "NAME."},
      {" NOCASE", "name nocase exact", true, "NAME EXACT"},
      {" A", "x a a b", true, "X B"},
      {" A", "x ab a", true, "X AB"},
      {" NOCASE", "  name  ", false, "NAME"},
      {"", "name", false, "NAME"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(RemoveWord(c.word, text), c.removed) << c.word << " in " << c.text;
    EXPECT_EQ(text, c.rest) << c.word << " in " << c.text;
  }
}

class NumberTest : public EngineFixture {};

TEST_F(NumberTest, IntegerTexts) {
  // The width pads on the left with blanks and never cuts: -42 in 2 columns stays "-42".
  EXPECT_EQ(IntText(42, 5), "   42");
  EXPECT_EQ(IntText(-42, 2), "-42");
  EXPECT_EQ(IntText(7, 0), "7");
  EXPECT_EQ(ZeroPadded(7, 3), "007");
  // The minus sign takes one of the width's places: -7 in 4 gives "-007".
  EXPECT_EQ(ZeroPadded(-7, 4), "-007");
  EXPECT_EQ(ZeroPadded(12345, 3), "12345");
  EXPECT_EQ(ZeroPadded(0, 0), "0");
}

TEST_F(NumberTest, FloatTextUsesTheEnginesDecimalSeparator) {
  EXPECT_EQ(FloatText(3.14159, 8, 2), "    3.14");
  EXPECT_EQ(FloatText(-0.5, 0, 1), "-0.5");
  EXPECT_EQ(FloatText(1234.5, 3, 0), "1234");  // 1234.5 rounds to even
  // Negative decimals count as zero decimals.
  EXPECT_EQ(FloatText(2.0, 1, -3), "2");
  Engine().decimalSeparator = ',';
  EXPECT_EQ(FloatText(3.14159, 8, 2), "    3,14");
  // 1e300 has 301 digits before the separator, so with 30 decimals the text is 301 + 1 + 30 = 332
  // characters long.
  EXPECT_EQ(FloatText(1e300, 0, 30).size(), 332u);  // bounded, whole
}

TEST_F(NumberTest, TextToSmallIntCleansAndClamps) {
  struct Case {
    const char* text;
    int value;
  };
  // Cleaning drops blanks, plus signs, currency signs and thousands separators. Reading stops at
  // the first other character, and the result is clamped to the 16-bit range, so "32768" gives
  // 32767 and "-40000" gives -32768.
  const Case cases[] = {
      {"123", 123},
      {"  -45abc", -45},
      {"+7", 7},
      {"1,234", 1234},
      {"$1,000", 1000},
      {"32767", 32767},
      {"32768", 32767},
      {"40000", 32767},
      {"-32768", -32768},
      {"-40000", -32768},
      {"12 34", 12},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"12.9", 12},
      {"99999999999999999999999", 32767},
      {"-99999999999999999999999", -32768},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToSmallInt(c.text), c.value) << c.text;
  Engine().thousandsSeparator = '.';
  // With '.' as thousands separator, the dots are dropped and the comma ends the number. TextToInt
  // clamps to the 32-bit range instead.
  EXPECT_EQ(TextToSmallInt("1.234,5"), 1234);
  EXPECT_EQ(TextToInt("3.000.000.000"), 2147483647);
  EXPECT_EQ(TextToInt("-3.000.000.000"), -2147483647 - 1);
  EXPECT_EQ(TextToInt("$ 1.000 "), 1000);
  EXPECT_EQ(TextToInt("1 000"), 1);  // a blank inside ends the number
  EXPECT_EQ(CleanNumber(" +$1.000 "), "1000");
}

TEST_F(NumberTest, TimerTicksFollowTheInjectedClock) {
  // The expected ticks are the elapsed time at about 18.2 per second, truncated: 1 s gives 18, 10
  // s gives 182 and an hour gives 65543.
  EXPECT_EQ(TimerTicks(), 0);
  clock_->AdvanceMs(1000);
  EXPECT_EQ(TimerTicks(), 18);
  clock_->AdvanceMs(9000);
  EXPECT_EQ(TimerTicks(), 182);
  clock_->AdvanceMs(3600000 - 10000);
  EXPECT_EQ(TimerTicks(), 65543);  // one hour
}

TEST_F(NumberTest, MemoryBlocks) {
  // AllocBlock returns zero-filled memory and FreeBlock empties the handle, so a second free sees
  // an empty block and reports code 9 with its full text.
  MemBlock block = AllocBlock(64);
  ASSERT_TRUE(block);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_TRUE(FreeBlock(block));
  EXPECT_FALSE(block);
  EXPECT_EQ(DbfError(), 0);
  EXPECT_FALSE(FreeBlock(block));
  EXPECT_EQ(DbfError(), 9);
  EXPECT_EQ(FullErrorText(),
            "Error # 9 (Memory block address invalid)\r\nAttempt to free NIL pointer [FreeMem()]");
#if !defined(__SANITIZE_ADDRESS__)
  // A shortage gives an empty block (the sanitizer's allocator reports it instead).
  EXPECT_FALSE(AllocBlock(std::numeric_limits<size_t>::max() / 2));
#endif
}

}  // namespace
}  // namespace pinnix::engine
