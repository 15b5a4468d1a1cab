/*
 * Tests IniDocument, an in-memory INI text read with Get and edited with Set, and IniFile, which
 * reads and rewrites a settings file on disk. The hand-written sample kHandWritten fixes the
 * lookup rules. Set must change only one key line or add a line in the right place, keep the
 * text's line endings, and refuse anything that would not read back as a single line. Round-trip,
 * random and huge inputs check that written values read back unchanged. The file tests show that
 * reads never create a file, that a rewrite replaces the file whole with its permissions and
 * follows symbolic links, and that any failure leaves the file as it was.
 */
#include "platform/IniFile.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace pinnix::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// path_ is declared after scratch_, so it is initialised from a folder that already exists.
class TempFolder {
 public:
  const fs::path& path() const { return path_; }

 private:
  test_support::ScratchFolder scratch_{"ini"};
  fs::path path_{scratch_.Path()};
};

// Binary mode keeps CRLF and NUL bytes exactly as stored.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sorted so the result does not depend on directory order; used to show no temporary file is left
// behind.
std::vector<std::string> FolderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file written by hand: odd spacing and case, comments, duplicates, CRLF and LF mixed, keys
// before any section, a line without "=", and no final line break.
const std::string kHandWritten =
    "; Pinnix settings\r\n"
    "orphan=before any section\r\n"
    "\r\n"
    "  [ configuration ]  ; trailing note\r\n"
    "BackupFiles=1\r\n"
    "  emptytrash   =   0   \r\n"
    "; EnableSounds=0\r\n"
    "# EnableURL=0\r\n"
    "just some words\r\n"
    "SoundFile= \"  C:\\My Sounds\\ding.wav \" \r\n"
    "Quoted='single'\r\n"
    "Unbalanced=\"open\r\n"
    "[Unclosed\r\n"
    "Empty=\r\n"
    "Twice=first\r\n"
    "Twice=second\r\n"
    "Equals=a=b=c\r\n"
    "\r\n"
    "[Status]\n"
    "TerminatedOK=1\n"
    "[CONFIGURATION]\r\n"
    "LoadAtStartup=0\r\n"
    "[Screens]\r\n"
    "FrmTemplate=1,2,3,4";

// Section and key names ignore case and surrounding blanks. Lines starting with ';' or '#' are
// skipped, and one pair of matching quotes is stripped. Only the first section and the first key
// of a name count, and keys before any section belong to none.
TEST(IniDocumentTest, LooksUpLikeTheProfileFunctions) {
  const IniDocument doc(kHandWritten);
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"Configuration", "BackupFiles", "1"},
      {"CONFIGURATION", "backupfiles", "1"},
      {"Configuration", "EmptyTrash", "0"},             // blanks around name and value
      {"Configuration", "EnableSounds", std::nullopt},  // commented out
      {"Configuration", "; EnableSounds", std::nullopt},
      {"Configuration", "EnableURL", std::nullopt},
      {"Configuration", "just some words", std::nullopt},
      {"Configuration", "SoundFile", "  C:\\My Sounds\\ding.wav "},  // quotes keep the blanks
      {"Configuration", "Quoted", "single"},
      {"Configuration", "Unbalanced", "\"open"},
      {"Configuration", "Empty", ""},  // a header without "]" starts no section
      {"Unclosed", "Empty", std::nullopt},
      {"Configuration", "Twice", "first"},
      {"Configuration", "Equals", "a=b=c"},
      {"Configuration", "LoadAtStartup", std::nullopt},  // only the first section of a name
      {"Configuration", "orphan", std::nullopt},
      {"Status", "TerminatedOK", "1"},
      {"Screens", "FrmTemplate", "1,2,3,4"},  // last line, no line break
      {"Missing", "BackupFiles", std::nullopt},
      {"", "orphan", std::nullopt},
      {"Configuration", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doc.Get(c.section, c.key), c.value) << c.section << "/" << c.key;
  }
  // GetString falls back to the default only for a missing key.
  EXPECT_EQ(doc.GetString("Status", "LastPacked", "0"), "0");
  EXPECT_EQ(doc.GetString("Status", "TerminatedOK", "0"), "1");
}

// Each case gives the text before and after one Set. The new value follows the existing '=' and
// blanks with nothing after it, and the key's spelling and the rest of the text stay.
TEST(IniDocumentTest, WritesChangeOnlyTheKeysLine) {
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  };
  // New keys go after the section's last key, ahead of blank lines and comments that follow it,
  // and a new section goes at the end. Line endings copy the text's own, with LF when the text has
  // no line break at all.
  const Case cases[] = {
      {"replace keeps spelling, spacing and CRLF", "[A]\r\n  keY =  old  \r\nz=1\r\n", "a", "KEY",
       "new", "[A]\r\n  keY =  new\r\nz=1\r\n"},
      {"replace on a last line without break", "[A]\nk=1", "A", "k", "22", "[A]\nk=22"},
      {"replace the first of two", "[A]\nk=1\nk=2\n", "A", "k", "3", "[A]\nk=3\nk=2\n"},
      {"add after the section's last key, before its trailing comment",
       "[A]\na=1\n\n; about B\n[B]\nb=2\n", "A", "n", "v",
       "[A]\na=1\nn=v\n\n; about B\n[B]\nb=2\n"},
      {"add to a section without keys", "[A]\r\n\r\n[B]\r\n", "A", "n", "v",
       "[A]\r\nn=v\r\n\r\n[B]\r\n"},
      {"add after a last key without break", "[A]\r\na=1", "A", "n", "v", "[A]\r\na=1\r\nn=v\r\n"},
      {"add to a header without break", "[A]", "A", "n", "v", "[A]\nn=v\n"},
      {"add to the first of two sections", "[A]\na=1\n[a]\nn=old\n", "A", "n", "v",
       "[A]\na=1\nn=v\n[a]\nn=old\n"},
      {"new section at the end, CRLF", "; c\r\n[A]\r\na=1\r\n", "B", "n", "v",
       "; c\r\n[A]\r\na=1\r\n[B]\r\nn=v\r\n"},
      {"new section after a last line without break", "[A]\na=1", "B", "n", "v",
       "[A]\na=1\n[B]\nn=v\n"},
      {"new file", "", "Status", "TerminatedOK", "0", "[Status]\nTerminatedOK=0\n"},
      {"value that needs quotes", "[A]\nk=1\n", "A", "k", " x ", "[A]\nk=\" x \"\n"},
      {"commented key is not the key", "[A]\n;k=1\n", "A", "k", "2", "[A]\nk=2\n;k=1\n"},
  };
  for (const Case& c : cases) {
    IniDocument doc(c.before);
    // Set reports success as a false error value.
    ASSERT_FALSE(doc.Set(c.section, c.key, c.value)) << c.name;
    EXPECT_EQ(doc.Bytes(), c.after) << c.name;
    EXPECT_EQ(doc.Get(c.section, c.key), c.value) << c.name;
  }
}

// Values with edge blanks, quotes, '=', ';', '[' or high bytes must read back unchanged, both in a
// new section and where the key already exists, without disturbing the rest of the sample.
TEST(IniDocumentTest, EveryValueReadsBackAsWritten) {
  const char* values[] = {"",
                          "plain",
                          " leading",
                          "trailing ",
                          "\ttab",
                          "\"double\"",
                          "'single'",
                          "\"",
                          "''",
                          "\"mixed'",
                          "a=b",
                          "; not a comment",
                          "[not a section]",
                          "C:\\Program Files\\Pinnix\\Reminder.wav",
                          "/home/a user/My Sounds/ding.wav",
                          "\xe9t\xe9 \xff\x80"};
  for (const char* v : values) {
    IniDocument doc(kHandWritten);
    ASSERT_FALSE(doc.Set("Reminder", "SoundFile", v)) << v;
    ASSERT_FALSE(doc.Set("Configuration", "SoundFile", v)) << v;
    // A fresh document re-parses the bytes, so the check is on the stored text, not on state kept
    // in doc.
    const IniDocument reread(doc.Bytes());
    EXPECT_EQ(reread.Get("Reminder", "SoundFile"), v) << v;
    EXPECT_EQ(reread.Get("configuration", "soundfile"), v) << v;
    EXPECT_EQ(reread.Get("Configuration", "BackupFiles"), "1");
    EXPECT_EQ(reread.Get("Screens", "FrmTemplate"), "1,2,3,4");
  }
}

TEST(IniDocumentTest, RefusesWhatCannotBeStoredOnOneLine) {
  struct Case {
    std::string section, key, value;
  };
  // Line breaks, NULs, empty names, edge blanks, ']' in a section, and '=', ';', '#' or '[' in a
  // key are all refused, and the text stays unchanged.
  const Case cases[] = {
      {"A\nB", "k", "v"}, {"A]", "k", "v"},    {"", "k", "v"},      {" A", "k", "v"},
      {"A", "k\r", "v"},  {"A", "k=1", "v"},   {"A", "", "v"},      {"A", "k ", "v"},
      {"A", ";k", "v"},   {"A", "#k", "v"},    {"A", "[k", "v"},    {"A", "k", "v\nX=1"},
      {"A", "k", "v\r"},  {"A", "k", "v\0w"s}, {"A\0B"s, "k", "v"},
  };
  for (const Case& c : cases) {
    IniDocument doc("[A]\nk=1\n");
    EXPECT_EQ(doc.Set(c.section, c.key, c.value), std::errc::invalid_argument)
        << c.section << "/" << c.key << "/" << c.value;
    EXPECT_EQ(doc.Bytes(), "[A]\nk=1\n");
  }
}

TEST(IniDocumentTest, SurvivesBinaryGarbage) {
  std::mt19937 rng(12345);
  // The s suffix keeps the embedded NUL in the alphabet; a plain literal would end at it.
  const std::string alphabet = "[]=;#\r\n \t\"'AaKk\0\xff"s;
  for (int round = 0; round < 500; ++round) {
    // Half the bytes come from INI syntax characters and half are arbitrary, so the parser meets
    // many near-valid lines; the fixed seed makes every run identical.
    std::string bytes(rng() % 300, '\0');
    for (char& c : bytes) {
      c = (rng() % 2) ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng());
    }
    IniDocument doc(bytes);
    (void)doc.Get("A", "K");
    // Whatever the garbage, Set must succeed, show at once under another letter case, and survive
    // a re-parse with its blanks.
    ASSERT_FALSE(doc.Set("A", "K", "value")) << round;
    ASSERT_EQ(doc.Get("a", "k"), "value") << round;
    ASSERT_FALSE(doc.Set("A", "K", " other ")) << round;
    ASSERT_EQ(IniDocument(doc.Bytes()).Get("A", "K"), " other ") << round;
  }
}

TEST(IniDocumentTest, HugeLinesAndNulBytes) {
  // 2 << 20 is 2 MiB.
  const std::string big(2 << 20, 'x');
  // A 2 MiB line with no '=' and a line of NULs around '=' must not stop later lookups.
  std::string text = "[A]\n" + big + "\nk=1\n"s + "\0\0=\0\n"s + "[B]\n";
  IniDocument doc(text);
  EXPECT_EQ(doc.Get("A", "k"), "1");
  ASSERT_FALSE(doc.Set("B", "long", big));
  EXPECT_EQ(IniDocument(doc.Bytes()).Get("b", "LONG"), big);
  // [B] is the last section, so adding a key there only appends; the original text stays as the
  // prefix.
  EXPECT_EQ(doc.Bytes().substr(0, text.size()), text);
}

TEST(IniFileTest, MissingFileReadsDefaultsAndIsNotCreated) {
  TempFolder dir;
  const IniFile ini(dir.path() / "Config.cfg");
  EXPECT_EQ(ini.ReadString("Configuration", "BackupFiles", "dflt"), "dflt");
  EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

TEST(IniFileTest, WriteCreatesFileAndKeepsEveryOtherByte) {
  TempFolder dir;
  const fs::path path = dir.path() / "Config.cfg";
  Spit(path, kHandWritten);
  const IniFile ini(path);
  ASSERT_FALSE(ini.WriteString("Screens", "FrmTemplate", "5,6,7,8"));
  std::string expected = kHandWritten;
  // The only change is the value on the last line, which still has no line break.
  expected.replace(expected.rfind("1,2,3,4"), 7, "5,6,7,8");
  EXPECT_EQ(Slurp(path), expected);

  // Write applies a group of entries in one rewrite. TerminatedOK changes in place, and LastPacked
  // is added after it with the LF ending of the [Status] lines.
  const IniEntry group[] = {{"Status", "LastPacked", "3"}, {"Status", "TerminatedOK", "0"}};
  ASSERT_FALSE(ini.Write(group));
  expected.replace(expected.find("TerminatedOK=1\n"), 15, "TerminatedOK=0\nLastPacked=3\n");
  EXPECT_EQ(Slurp(path), expected);
  // No temporary file remains beside the config.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"Config.cfg"});

  const fs::path fresh = dir.path() / "new.cfg";
  ASSERT_FALSE(IniFile(fresh).WriteString("Reminder", "PlaySound", "1"));
  EXPECT_EQ(Slurp(fresh), "[Reminder]\nPlaySound=1\n");
}

TEST(IniFileTest, ReplacementIsAtomicAndKeepsPermissions) {
  TempFolder dir;
  const fs::path path = dir.path() / "Config.cfg";
  Spit(path, "[A]\nk=1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_FALSE(IniFile(path).WriteString("A", "k", "2"));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // A different inode with the same 0640 mode shows the file was replaced as a whole and its
  // permissions were carried over.
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the old one's place
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(Slurp(path), "[A]\nk=2\n");

  // Writing what is already there leaves the file alone.
  ASSERT_FALSE(IniFile(path).WriteString("a", "K", "2"));
  struct stat unchanged {};
  ASSERT_EQ(::stat(path.c_str(), &unchanged), 0);
  // The key is spelled in another case but the value is equal, so no rewrite happens and the inode
  // stays.
  EXPECT_EQ(unchanged.st_ino, after.st_ino);
}

TEST(IniFileTest, SymbolicLinkStaysAndItsTargetChanges) {
  TempFolder dir;
  const fs::path target = dir.path() / "real.cfg";
  const fs::path link = dir.path() / "Config.cfg";
  Spit(target, "[A]\nk=1\n");
  fs::create_symlink(target, link);
  // The rewrite reaches the link's target while the link itself stays a symbolic link.
  ASSERT_FALSE(IniFile(link).WriteString("A", "k", "2"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Slurp(target), "[A]\nk=2\n");
}

TEST(IniFileTest, FailuresAreReportedAndLeaveTheFileAlone) {
  TempFolder dir;
  // The folder does not exist.
  EXPECT_TRUE(IniFile(dir.path() / "no" / "Config.cfg").WriteString("A", "k", "1"));

  // A folder stands where the file should be: unreadable, so never replaced.
  fs::create_directory(dir.path() / "Config.cfg");
  // A folder gives the default on reading and an error on writing, so it is never replaced by a
  // file.
  const IniFile blocked(dir.path() / "Config.cfg");
  EXPECT_EQ(blocked.ReadString("A", "k", "d"), "d");
  EXPECT_TRUE(blocked.WriteString("A", "k", "1"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "Config.cfg"));

  // An oversized file reads as empty and is not rewritten.
  const fs::path huge = dir.path() / "huge.cfg";
  Spit(huge, "[A]\nk=1\n");
  // Past kMaxFileSize, reads give the default and writes fail with file_too_large without touching
  // the file.
  fs::resize_file(huge, IniFile::kMaxFileSize + 1);
  EXPECT_EQ(IniFile(huge).ReadString("A", "k", "d"), "d");
  EXPECT_EQ(IniFile(huge).WriteString("A", "k", "2"), std::errc::file_too_large);
  EXPECT_EQ(fs::file_size(huge), IniFile::kMaxFileSize + 1);

  // An invalid key abandons the whole group.
  const fs::path path = dir.path() / "group.cfg";
  // The second key contains '=', so the whole group is refused before anything is written and the
  // file is never created.
  const IniEntry group[] = {{"A", "k", "1"}, {"A", "bad=key", "2"}};
  EXPECT_EQ(IniFile(path).Write(group), std::errc::invalid_argument);
  EXPECT_FALSE(fs::exists(path));
}

TEST(IniFileTest, ReadOnlyFolderRefusesTheWrite) {
  // As root the write would succeed despite the folder's mode bits.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempFolder dir;
  const fs::path path = dir.path() / "Config.cfg";
  Spit(path, "[A]\nk=1\n");
  // Without write permission on the folder, no new file can be created or renamed into it, so the
  // replacing rewrite fails and the old file stays.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(IniFile(path).WriteString("A", "k", "2"), std::errc::permission_denied);
  // Gives the owner write permission on the folder again.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(Slurp(path), "[A]\nk=1\n");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"Config.cfg"});
}

}  // namespace
}  // namespace pinnix::platform
