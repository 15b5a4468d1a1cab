/*
 * Checks how settings are read from and written to Config.cfg, an INI file in a scratch folder for
 * each test. Readers fall back to defaults for a missing, malformed or binary file and never
 * create it. Stored numbers parse strictly, while text from edit boxes yields its leading digits.
 * ReadStatus runs at start-up: it marks the run unclean, decides whether to pack, and removes the
 * three index files after an unclean end. WriteShutdownStatus marks a clean end and counts it,
 * WritePackDone resets the count, and each writer returns true when the file cannot be written.
 */
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/IniFile.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::core {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class SettingsTest : public ::testing::Test {
 protected:
  // Every test works on Config.cfg in its own scratch folder, so no test sees another test's file.
  void SetUp() override { dir_ = scratch_.Path(); }
  fs::path Cfg() const { return dir_ / "Config.cfg"; }
  // Binary mode with truncation writes the bytes exactly, embedded NULs and CRs included, and
  // replaces any earlier content.
  void WriteCfg(const std::string& bytes) const {
    std::ofstream(Cfg(), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string ReadCfg() const {
    std::ifstream in(Cfg(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Reads one key of the Status section through the platform INI reader; nullopt means that the
  // key is absent.
  std::optional<std::string> Status(const char* key) const {
    return platform::IniFile(Cfg()).Read().Get("Status", key);
  }

  test_support::ScratchFolder scratch_{"settings"};

  fs::path dir_;
};

// Checks every reader against its defaults. The dialog and the reminder window differ only in the
// corner: the dialog offers kBottomRight, while the reminder window gets 4 when no position is
// stored.
void ExpectDefaults(const fs::path& dir) {
  const CachedSettings cached = ReadSettings(dir);
  EXPECT_FALSE(cached.BackupFiles);
  EXPECT_FALSE(cached.EmptyTrash);
  EXPECT_TRUE(cached.EnableSounds);
  EXPECT_TRUE(cached.EnableURL);

  const ConfigurationSettings dialog = ReadConfigurationSettings(dir);
  EXPECT_TRUE(dialog.LoadAtStartup);
  EXPECT_FALSE(dialog.BackupFiles);
  EXPECT_FALSE(dialog.EmptyTrash);
  EXPECT_TRUE(dialog.EnableSounds);
  EXPECT_TRUE(dialog.EnableURL);
  EXPECT_TRUE(dialog.Reminder.PlaySound);
  EXPECT_EQ(dialog.Reminder.SoundFile, (dir / "Reminder.wav").string());
  EXPECT_EQ(dialog.Reminder.RepeatInterval, 10);
  EXPECT_EQ(dialog.Reminder.SnoozeInterval, 5);
  EXPECT_EQ(dialog.Reminder.ReminderPosition, kBottomRight);  // "Bottom Right Corner"

  const ReminderSettings alarm = ReadReminderSettings(dir);
  EXPECT_TRUE(alarm.PlaySound);
  EXPECT_EQ(alarm.SoundFile, (dir / "Reminder.wav").string());
  EXPECT_EQ(alarm.RepeatInterval, 10);
  EXPECT_EQ(alarm.SnoozeInterval, 5);
  EXPECT_EQ(alarm.ReminderPosition, 4);  // no corner: the window keeps its designed place

  EXPECT_EQ(ReadScreenPlacement(dir, kKeyFrmTemplate), std::nullopt);
}

TEST_F(SettingsTest, NoFileGivesTheDefaultsAndCreatesNothing) {
  ExpectDefaults(dir_);
  EXPECT_FALSE(fs::exists(Cfg()));
}

TEST_F(SettingsTest, MalformedOrBinaryFilesGiveTheDefaults) {
  const std::string files[] = {
      "",
      "\0\0\0\0"s,
      "[Configuration\nBackupFiles=1\n",  // the section name runs to the line's end
      "[Configuration]\nBackupFiles=yes\nEmptyTrash=1.0\nEnableSounds=\nEnableURL=0x0\n"
      "[Reminder]\nRepeatInterval=ten\nSnoozeInterval=99999999999\nReminderPosition=\xff\n"
      "PlaySound=-\n",
      "[Config\0uration]\nBackupFiles=1\n"s,
      "BackupFiles=1\nEmptyTrash=1\n",                 // before any section
      "\xef\xbb\xbf[Configuration]\nBackupFiles=1\n",  // a byte order mark hides the section
      std::string(100000, '['),
      std::string(100000, '\n'),
  };
  // Every file in this list must give the defaults, from a truncated section header and values
  // that are not numbers to very long runs of a single character.
  for (const std::string& bytes : files) {
    WriteCfg(bytes);
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 40)));
    ExpectDefaults(dir_);
  }
  // The fixed seed makes the 50 random files the same on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::string bytes(rng() % 2000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    WriteCfg(bytes);
    const CachedSettings cached = ReadSettings(dir_);
    EXPECT_FALSE(cached.BackupFiles);
    EXPECT_TRUE(cached.EnableURL);
    // The start-up decision works on it too and only adds what it must.
    const StatusDecision d = ReadStatus(dir_);
    EXPECT_FALSE(d.packOnOpen);
    EXPECT_FALSE(d.writeError);
    // ReadStatus must leave the random bytes in place as a prefix and only append to them, and its
    // TerminatedOK of 0 must still read back from the result.
    EXPECT_EQ(ReadCfg().substr(0, bytes.size()), bytes);
    EXPECT_EQ(Status("TerminatedOK"), "0");
  }
}

// ProfileBool and ProfileInt must agree with ParseWholeNumber: a parsed number wins, with non-zero
// meaning true, and an unparsable or missing text yields the default. Only an optional sign
// followed by decimal digits within the int range is accepted.
TEST(SettingsValueTest, WholeNumbersBooleansAndIntegers) {
  struct Case {
    std::optional<std::string> text;
    std::optional<int> number;
  };
  const Case cases[] = {
      {"0", 0},
      {"1", 1},
      {"-1", -1},
      {"+0", 0},
      {"2", 2},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"yes", std::nullopt},
      {"true", std::nullopt},
      {"1.0", std::nullopt},
      {"0x1", std::nullopt},
      {"$1", std::nullopt},
      {"1 2", std::nullopt},
      {"12abc", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string shown = c.text ? '"' + *c.text + '"' : "missing";
    if (c.text) {
      EXPECT_EQ(ParseWholeNumber(*c.text), c.number) << shown;
    }
    for (bool def : {false, true}) {
      EXPECT_EQ(ProfileBool(c.text, def), c.number ? *c.number != 0 : def) << shown;
    }
    for (int def : {-7, 10}) {
      EXPECT_EQ(ProfileInt(c.text, def), c.number.value_or(def)) << shown;
    }
  }
}

// Unlike ParseWholeNumber, edit texts skip leading spaces, stop at the first non-digit, read a
// leading sign as no number (0), and saturate at INT_MAX instead of failing.
TEST(SettingsValueTest, EditTextsReadTheirLeadingDigits) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {{"15", 15}, {"  15", 15}, {"15 min", 15},
                        {"", 0},    {"abc", 0},   {"-5", 0},
                        {" 0", 0},  {"1x2", 1},   {"99999999999999", INT_MAX}};
  for (const Case& c : cases) EXPECT_EQ(EditTextWholeNumber(c.text), c.value) << c.text;
}

// Section and key names match regardless of case and surrounding spaces. Lines may end in CRLF,
// the last line may lack a newline, and values are trimmed, so the sound file loses its leading
// space but keeps its inner ones.
TEST_F(SettingsTest, ValuesAreFoundWhateverTheCaseAndSpacing) {
  WriteCfg(
      "; written by hand\r\n"
      "[ configuration ]\r\n"
      "  backupfiles = 1 \r\n"
      "EMPTYTRASH=-1\r\n"
      "EnableSounds=0\r\n"
      "EnableUrl=0\r\n"
      "LoadAtStartup=0\r\n"
      "[REMINDER]\r\n"
      "PlaySound=0\r\n"
      "SoundFile= /home/a user/My Sounds/ding.wav\r\n"
      "RepeatInterval=0\r\n"
      "SnoozeInterval=30\r\n"
      "ReminderPosition=1");
  const CachedSettings cached = ReadSettings(dir_);
  EXPECT_TRUE(cached.BackupFiles);
  EXPECT_TRUE(cached.EmptyTrash);
  EXPECT_FALSE(cached.EnableSounds);
  EXPECT_FALSE(cached.EnableURL);
  const ConfigurationSettings dialog = ReadConfigurationSettings(dir_);
  EXPECT_FALSE(dialog.LoadAtStartup);
  const ReminderSettings alarm = ReadReminderSettings(dir_);
  EXPECT_FALSE(alarm.PlaySound);
  EXPECT_EQ(alarm.SoundFile, "/home/a user/My Sounds/ding.wav");
  EXPECT_EQ(alarm.RepeatInterval, 0);
  EXPECT_EQ(alarm.SnoozeInterval, 30);
  // A stored 1 reads as kTopRight, and once a position is stored both readers agree on it.
  EXPECT_EQ(alarm.ReminderPosition, kTopRight);
  EXPECT_EQ(dialog.Reminder.ReminderPosition, kTopRight);
}

TEST_F(SettingsTest, ConfirmedDialogValuesReadBackAndKeepTheRest) {
  WriteCfg("[Screens]\nFrmTemplate=10,20,300,400\n[Status]\nTerminatedOK=0\nLastPacked=7\n");
  ConfigurationSettings s = ReadConfigurationSettings(dir_);
  s.LoadAtStartup = false;
  s.BackupFiles = true;
  s.EmptyTrash = true;
  s.EnableSounds = false;
  s.EnableURL = false;
  s.Reminder.PlaySound = false;
  s.Reminder.SoundFile = "  /elsewhere/My Sounds/bell.wav ";  // kept exactly as entered
  s.Reminder.RepeatInterval = 3;
  s.Reminder.SnoozeInterval = 60;
  // A false result means the write succeeded. The two new sections are appended after the existing
  // ones, which stay byte for byte, and the dialog's default corner is written as 3.
  ASSERT_FALSE(WriteConfigurationSettings(dir_, s));
  EXPECT_EQ(ReadCfg(),
            "[Screens]\nFrmTemplate=10,20,300,400\n[Status]\nTerminatedOK=0\nLastPacked=7\n"
            "[Configuration]\nLoadAtStartup=0\nBackupFiles=1\nEmptyTrash=1\nEnableSounds=0\n"
            "EnableURL=0\n"
            "[Reminder]\nPlaySound=0\nSoundFile=\"  /elsewhere/My Sounds/bell.wav \"\n"
            "RepeatInterval=3\nSnoozeInterval=60\nReminderPosition=3\n");

  const ConfigurationSettings back = ReadConfigurationSettings(dir_);
  EXPECT_FALSE(back.LoadAtStartup);
  // The sound file was written in quotes, so reading it back keeps the surrounding spaces that
  // trimming would otherwise drop.
  EXPECT_EQ(back.Reminder.SoundFile, s.Reminder.SoundFile);
  const CachedSettings cached = ReadSettings(dir_);
  EXPECT_TRUE(cached.BackupFiles);
  EXPECT_TRUE(cached.EmptyTrash);
  EXPECT_FALSE(cached.EnableSounds);
  EXPECT_FALSE(cached.EnableURL);
  // Once the dialog has been confirmed, the reminder window takes the corner it showed.
  EXPECT_EQ(ReadReminderSettings(dir_).ReminderPosition, kBottomRight);
  EXPECT_EQ(ReadReminderSettings(dir_).SnoozeInterval, 60);
}

TEST_F(SettingsTest, ScreenPlacementsRoundTrip) {
  ASSERT_FALSE(WriteScreenPlacement(dir_, kKeyFrmMaintainNotes, "1,0,10,20,640,480"));
  ASSERT_FALSE(WriteScreenPlacement(dir_, kKeyFrmTemplate, "2,1,0,0,300,200"));
  EXPECT_EQ(ReadScreenPlacement(dir_, kKeyFrmMaintainNotes), "1,0,10,20,640,480");
  // Keys are looked up regardless of case, and both placements share one Screens section in the
  // order they were written.
  EXPECT_EQ(ReadScreenPlacement(dir_, "frmtemplate"), "2,1,0,0,300,200");
  EXPECT_EQ(ReadCfg(),
            "[Screens]\nFrmMaintainNotes=1,0,10,20,640,480\nFrmTemplate=2,1,0,0,300,200\n");
}

// Each case starts from a fresh file plus three index files and four other files. ReadStatus packs
// when the previous run ended uncleanly or when LastPacked is above 25. Only after an unclean end
// does it remove the three index files, matched by exact name, and it leaves the other files.
TEST_F(SettingsTest, ReadStatusDecidesRecoveryAndCompaction) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool pack;
    bool clean;
    std::optional<std::string> lastPackedAfter;
  };
  const Case cases[] = {
      {"first start", std::nullopt, false, true, std::nullopt},
      {"25 shutdowns", "[Status]\nTerminatedOK=1\nLastPacked=25\n", false, true, "25"},
      {"26 shutdowns", "[Status]\nTerminatedOK=1\nLastPacked=26\n", true, true, "26"},
      {"crash, few shutdowns", "[Status]\nTerminatedOK=0\nLastPacked=3\n", true, false, "3"},
      {"crash and 30 shutdowns", "[Status]\nTerminatedOK=0\nLastPacked=30\n", true, false, "30"},
      {"TerminatedOK any non-zero", "[status]\nterminatedok=-5\nlastpacked=2\n", false, true, "2"},
      {"TerminatedOK garbage reads true", "[Status]\nTerminatedOK=no\nLastPacked=x\n", false, true,
       "x"},
      {"negative count", "[Status]\nTerminatedOK=1\nLastPacked=-40\n", false, true, "-40"},
  };
  const char* indexes[] = {"notes.mdx", "Trash.mdx", "defaults.mdx"};
  const char* others[] = {"notes.dbf", "notes.dbt", "other.mdx", "NOTES.MDX.bak"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Cfg());
    if (c.file) WriteCfg(*c.file);
    for (const char* f : indexes) std::ofstream(dir_ / f) << "idx";
    for (const char* f : others) std::ofstream(dir_ / f) << "keep";

    const StatusDecision d = ReadStatus(dir_);
    EXPECT_EQ(d.packOnOpen, c.pack);
    EXPECT_EQ(d.previousRunClean, c.clean);
    EXPECT_FALSE(d.writeError);
    // Whatever the file held, the run now in progress is marked unclean until WriteShutdownStatus
    // runs.
    EXPECT_EQ(Status("TerminatedOK"), "0");
    // The count is reset only once the compaction has succeeded (WritePackDone).
    EXPECT_EQ(Status("LastPacked"), c.lastPackedAfter);
    // resetPackCount follows LastPacked read as a number above 25, after a crash as well;
    // unparsable text such as x counts as 0.
    EXPECT_EQ(d.resetPackCount, c.lastPackedAfter && std::atoi(c.lastPackedAfter->c_str()) > 25);
    for (const char* f : indexes) EXPECT_EQ(fs::exists(dir_ / f), c.clean) << f;
    for (const char* f : others) EXPECT_TRUE(fs::exists(dir_ / f)) << f;
  }
}

TEST_F(SettingsTest, ShutdownUpdateMarksCleanEndAndCounts) {
  struct Case {
    std::optional<std::string> file;
    const char* lastPackedAfter;
  };
  const Case cases[] = {
      {std::nullopt, "1"},
      {"[Status]\nTerminatedOK=0\nLastPacked=7\n", "8"},
      {"[Status]\nTerminatedOK=0\nLastPacked=seven\n", "1"},
      {"[Status]\nLastPacked=2147483647\n", "2147483647"},  // saturates, never wraps
      {"[Status]\nLastPacked=-2\n", "-1"},
  };
  for (const Case& c : cases) {
    fs::remove(Cfg());
    if (c.file) WriteCfg(*c.file);
    // A missing or unparsable count starts from 0, so the first shutdown writes 1; 7 becomes 8, -2
    // becomes -1, and INT_MAX stays where it is.
    ASSERT_FALSE(WriteShutdownStatus(dir_));
    EXPECT_EQ(Status("TerminatedOK"), "1");
    EXPECT_EQ(Status("LastPacked"), c.lastPackedAfter);
  }
}

TEST_F(SettingsTest, RunsOfStartsAndShutdowns) {
  // Twenty-six clean runs: none compacts; the 27th start does and resets the count.
  for (int run = 1; run <= 26; ++run) {
    // Run k's start sees k-1 counted shutdowns, at most 25 in this loop, so no run packs.
    ASSERT_FALSE(ReadStatus(dir_).packOnOpen) << run;
    ASSERT_FALSE(WriteShutdownStatus(dir_));
  }
  EXPECT_EQ(Status("LastPacked"), "26");
  // With 26 shutdowns counted, this start packs and asks for a reset, but the count only becomes 0
  // through WritePackDone.
  StatusDecision d = ReadStatus(dir_);
  EXPECT_TRUE(d.packOnOpen);
  EXPECT_TRUE(d.resetPackCount);
  EXPECT_EQ(Status("LastPacked"), "26");
  ASSERT_FALSE(WritePackDone(dir_));
  EXPECT_EQ(Status("LastPacked"), "0");
  ASSERT_FALSE(WriteShutdownStatus(dir_));

  // A run that never shuts down (a crash, or a failed start-up): the next start recovers.
  EXPECT_FALSE(ReadStatus(dir_).packOnOpen);
  // This start sees the TerminatedOK of 0 left by the previous start, which had no shutdown.
  d = ReadStatus(dir_);
  EXPECT_TRUE(d.packOnOpen);
  EXPECT_FALSE(d.resetPackCount);
  EXPECT_FALSE(d.previousRunClean);
  EXPECT_EQ(Status("LastPacked"), "1");  // a recovery pack does not reset the count
  ASSERT_FALSE(WriteShutdownStatus(dir_));
  EXPECT_FALSE(ReadStatus(dir_).packOnOpen);
}

TEST_F(SettingsTest, ReminderIntervalsReadAreKeptInRange) {
  // A snooze of 0 or less would never bring a snoozed reminder back.
  struct Case {
    const char* repeat;
    const char* snooze;
    int repeatRead;
    int snoozeRead;
  };
  const Case cases[] = {
      {"0", "0", 0, 1},
      {"-5", "-5", 0, 1},
      {"10", "5", 10, 5},
      {"9999", "9999", 9999, 9999},
      {"100000", "2147483647", 9999, 9999},
  };
  // RepeatInterval is kept within 0 to 9999 and SnoozeInterval within 1 to 9999, in both the
  // reminder window's reader and the dialog's reader.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.repeat) + " / " + c.snooze);
    WriteCfg(std::string("[Reminder]\nRepeatInterval=") + c.repeat +
             "\nSnoozeInterval=" + c.snooze + "\n");
    EXPECT_EQ(ReadReminderSettings(dir_).RepeatInterval, c.repeatRead);
    EXPECT_EQ(ReadReminderSettings(dir_).SnoozeInterval, c.snoozeRead);
    EXPECT_EQ(ReadConfigurationSettings(dir_).Reminder.SnoozeInterval, c.snoozeRead);
  }
}

TEST_F(SettingsTest, UnwritableSettingsAreReported) {
  fs::create_directory(Cfg());  // a folder where the file belongs
  // A directory at the file's path makes every write fail: ReadStatus reports writeError and does
  // not pack, the writers return true, and the readers still give the defaults.
  const StatusDecision d = ReadStatus(dir_);
  EXPECT_TRUE(d.writeError);
  EXPECT_FALSE(d.packOnOpen);
  EXPECT_TRUE(WriteShutdownStatus(dir_));
  EXPECT_TRUE(WriteConfigurationSettings(dir_, ConfigurationSettings{}));
  ExpectDefaults(dir_);
}

}  // namespace
}  // namespace pinnix::core
