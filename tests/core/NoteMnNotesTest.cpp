// New notes from templates, trash and restore, emptying the trash, shutdown with write-back,
// backup and Status, and every path that writes a typed text back.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/Backup.h"
#include "core/ProgramDir.h"
#include "engine/runtime/Dates.h"
#include "tests/core/NoteMnFixture.h"
#include "tests/support/FileBytes.h"

namespace pinnix::core::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests the note manager's write paths end to end through the test fixture. Records are seeded
// into the table files, Start() brings up the manager, user actions are simulated through the fake
// window port, and the results are read back from the tables, the config file and what the port
// recorded. Pure helpers are checked directly: TemplatePosition for window placement,
// ReplacePlaceholders and PlaceholderValuesAt for template text, and ChooseProgramDir for the
// program folder. Other tests cover new notes from templates, moving notes to the trash and
// restoring them, emptying and compacting the trash, and the shutdown sequence of write-back,
// backup and Status. A final group checks that every path that writes a window back keeps the text
// typed into it.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------- new notes

TEST(TemplatePositionTest, PlacementCodes) {
  // Each row gives a placement code, the template's window size and the top-left corner expected
  // on a 1024x768 screen.
  struct Case {
    int code;
    int width, height;
    TPoint expected;
  };
  // Code 0 centres the window, so 120x120 gives (1024-120)/2 = 452 and (768-120)/2 = 324. Codes 1
  // to 4 pin a corner, for example code 2 gives 1024-120 = 904 at the top. An oversized window is
  // still centred and goes negative: (1024-2000)/2 = -488 and (768-1000)/2 = -116.
  const Case cases[] = {
      {0, 120, 120, {452, 324}},     {0, 121, 120, {452, 324}},  // 451.5 rounds to even
      {0, 123, 121, {450, 324}},                                 // 450.5 -> 450, 323.5 -> 324
      {1, 120, 120, {0, 0}},         {2, 120, 120, {904, 0}},
      {3, 120, 120, {0, 648}},       {4, 120, 120, {904, 648}},
      {-1, 120, 120, {452, 324}},    {7, 120, 120, {452, 324}},  // no code: the centre
      {0, 2000, 1000, {-488, -116}},
  };
  for (const Case& c : cases) {
    // The last two arguments are the screen size used by every row above.
    EXPECT_EQ(TemplatePosition(c.code, c.width, c.height, 1024, 768), c.expected)
        << c.code << " " << c.width << "x" << c.height;
  }
}

TEST(PlaceholderTest, EachIsReplacedOnceInOrderAndTheCaretStaysWhereCStood) {
  // The values fill <TIME>, <DATE> and <LONGDATE>, in that order.
  const TPlaceholderValues v{"10:30:00", "06/15/2026", "Monday, June 15, 2026"};
  struct Case {
    std::string text, expected;
    size_t caret;
  };
  // Only the first occurrence of each placeholder is replaced, and the lowercase <c> is left
  // alone. The expected caret is where the first <C> stood after the earlier replacements. For
  // example, "word <C>rest" gives 5, the length of "word ".
  const Case cases[] = {
      {"<TIME> and <TIME>", "10:30:00 and <TIME>", 0},
      {"<C>start", "start", 0},
      {"word <C>rest", "word rest", 5},
      {"<DATE>|<LONGDATE>|<c>", "06/15/2026|Monday, June 15, 2026|<c>", 0},
      // Each search starts over on the text as it is by then.
      {"<LONGDATE><DATE>", "Monday, June 15, 202606/15/2026", 0},
      {"a <C> b <C>", "a  b <C>", 2},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // The text is edited in place and the caret is returned. It is 0 when there is no <C>.
    EXPECT_EQ(ReplacePlaceholders(text, v), c.caret) << c.text;
    EXPECT_EQ(text, c.expected);
  }
  platform::Locale locale;
  locale.shortDatePattern = "dd.MM.yyyy";
  // The fields run year, month, day, hour, minute, second. The short date follows the locale's
  // pattern (dd.MM.yyyy gives 04.01.2026), while the long date keeps its own English form.
  const TPlaceholderValues at = PlaceholderValuesAt({2026, 1, 4, 9, 5, 7}, locale);
  EXPECT_EQ(at.time, "09:05:07");
  EXPECT_EQ(at.date, "04.01.2026");
  EXPECT_EQ(at.longDate, "Sunday, January 4, 2026");
  // The single-letter M and d drop leading zeros, and yy keeps the last two digits of the year.
  EXPECT_EQ(FormatShortDate({2026, 1, 4}, "M/d/yy"), "1/4/26");
}

TEST_F(NoteMnTest, TemplateMenuListsTheSetTemplatesInOrder) {
  // The first argument is the template's slot. Menu items carry that number and the trimmed DESC,
  // so "  Shopping  " is listed as "Shopping". Slots still holding their own unset name do not
  // appear.
  SeedTemplate(3, {{"DESC", "  Shopping  "}});
  SeedTemplate(7, {{"DESC", "Work"}});
  SeedTemplate(8, {{"DESC", "Template 9 - Not Set"}});  // not its own unset name: a real name
  Start();
  EXPECT_THAT(Mn().TemplateMenuItems(),
              ElementsAre(TTemplateMenuItem{3, "Shopping"}, TTemplateMenuItem{7, "Work"},
                          TTemplateMenuItem{8, "Template 9 - Not Set"}));
}

TEST_F(NoteMnTest, ANewNoteFromEachPlacementCode) {
  // Each entry of codes and places is paired by index. Template 1 is given width 121 so the
  // rounding case from TemplatePositionTest is also met here.
  const int codes[] = {0, 1, 2, 3, 4, -1};
  const TPoint places[] = {{452, 324}, {0, 0}, {904, 0}, {0, 648}, {904, 648}, {452, 324}};
  for (int n = 1; n <= 6; ++n) {
    SeedTemplate(n, {{"DESC", "T" + std::to_string(n)},
                     {"LEFT", std::to_string(codes[n - 1])},
                     {"WIDTH", n == 1 ? "121" : "120"},
                     {"HEIGHT", "120"},
                     {"COLOR", "65535"},
                     {"STAYONTOP", "N"},
                     {"CAPFONTNAM", "Courier"},
                     {"MEMO", "{\\rtf1 At <TIME> on <DATE>: <C>go <LONGDATE>}"}});
  }
  Start();
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    // The call returns the new window's id, or 0 when no note was made.
    const WindowId id = Mn().NewNoteFromTemplate(n);
    ASSERT_NE(id, 0);
    const FakeWindowPort::Window& w = *port_.Find(id);
    // The window's data carries the record number it is bound to, and that record is read back
    // from the file.
    const Record r = Read(NoteTable::Notes, w.data.recNo);
    EXPECT_EQ(r.at("LEFT"), std::to_string(places[n - 1].left));
    EXPECT_EQ(r.at("TOP"), std::to_string(places[n - 1].top));
    EXPECT_EQ(w.state.left, places[n - 1].left);
    EXPECT_EQ(w.state.top, places[n - 1].top);
    EXPECT_EQ(r.at("SHOWING"), "Y");
    // NOTEBOARD stores the number of the template the note came from.
    EXPECT_EQ(r.at("NOTEBOARD"), std::to_string(n));
    EXPECT_EQ(r.at("HANDLE"), std::to_string(id));
    // The fixture's clock stands at 15 June 2026, 10:30. It supplies the creation date here and
    // the alarm date and time checked below.
    EXPECT_EQ(engine::DateToDbf(r.at("DATECREATE")), "20260615");
    EXPECT_EQ(w.data.dateCreated, r.at("DATECREATE"));
    // A new note starts with no last-firing time, whatever the template holds.
    EXPECT_EQ(r.at("TIMEALMACT"), "");
    EXPECT_EQ(w.state.color, 65535);
    EXPECT_TRUE(w.shown);
    // The window's defaults, not the template's name and font.
    EXPECT_EQ(w.state.caption, "");
    EXPECT_EQ(w.state.capFontName, "MS Sans Serif");
    EXPECT_EQ(w.state.capFontColor, kWindowTextColor);
    EXPECT_FALSE(w.state.alarmActive);
    EXPECT_EQ(w.state.alarmDate, (Date{2026, 6, 15}));
    EXPECT_EQ(w.state.alarmTime, (TimeOfDay{10, 30}));
    EXPECT_TRUE(w.state.expireToTrash);
    // The placeholders in the template's MEMO are filled before the window gets its text.
    EXPECT_EQ(w.state.text, "{\\rtf1 At 10:30:00 on 06/15/2026: go Monday, June 15, 2026}");
    // The caret sits where <C> stood, after <TIME> and <DATE> had already been replaced ahead of
    // it.
    EXPECT_EQ(w.caret, std::string("{\\rtf1 At 10:30:00 on 06/15/2026: ").size());
  }
  // The filled-in text reaches the record with the first write-back.
  const WindowId first = port_.windows.begin()->first;
  port_.UserHide(first);
  EXPECT_EQ(Read(NoteTable::Notes, 1).at("MEMO"),
            "{\\rtf1 At 10:30:00 on 06/15/2026: go Monday, June 15, 2026}");
  // The template's "Courier" is never copied; the window's default font name is what gets written
  // back.
  EXPECT_EQ(Read(NoteTable::Notes, 1).at("CAPFONTNAM"), "MS Sans Serif");
}

TEST_F(NoteMnTest, NoWindowWithoutItsOwnRecord) {
  Start();
  // Slots 0 and 11 lie outside the ten templates, so no note is made and 0 is returned.
  EXPECT_EQ(Mn().NewNoteFromTemplate(0), 0);
  EXPECT_EQ(Mn().NewNoteFromTemplate(11), 0);
  // The append lock is held elsewhere: no record, and no window bound to another one.
  const uint32_t other = Seed({{"DESC", "other"}});
  // A second dataset on the same notes file takes the append lock, so the manager cannot add a
  // record.
  TTzDbf holder;
  ConfigureNoteTable(holder, NoteTable::Notes, folder_, "Holder");
  holder.Open();
  ASSERT_TRUE(holder.ALock());
  EXPECT_EQ(Mn().NewNoteFromTemplate(1), 0);
  holder.UnLock();
  holder.Close();
  // No window is created when the record cannot be appended.
  EXPECT_THAT(port_.created, IsEmpty());
  EXPECT_EQ(Count(NoteTable::Notes), 1u);
  // The record that happened to be current keeps HANDLE 0, so the failed call did not bind a
  // window to it.
  EXPECT_EQ(Read(NoteTable::Notes, other).at("HANDLE"), "0");
  // Once the lock is released, the same call succeeds.
  EXPECT_NE(Mn().NewNoteFromTemplate(1), 0);
}

TEST_F(NoteMnTest, TemplateNotesAreFilteredByTheirWholeNumber) {
  // Records 1 to 4 get boards "1", "10", "2" and "1".
  for (const char* board : {"1", "10", "2", "1"}) Seed({{"NOTEBOARD", board}});
  std::vector<uint32_t> seen;
  WithTable(NoteTable::Notes, [&](TTzDbf& t) {
    ASSERT_TRUE(t.SetOrderToTag("BOARD"));
    // The filter must match the whole board number, so board "10" does not pass a filter for 1.
    t.SetFilterTo(TemplateBoardFilter(1));
    ASSERT_EQ(engine::DbfError(), 0) << engine::Engine().lastErrorMessage;
    // MoveBy returns 0 when it cannot move, which ends the walk at the last record.
    for (t.First(); !t.Eof();) {
      seen.push_back(t.RecNo());
      if (t.MoveBy(1) == 0) break;
    }
  });
  // Only the two records with board 1 pass; record 2 (board "10") is skipped.
  EXPECT_THAT(seen, ElementsAre(1u, 4u));
}

// ---------------------------------------------------------------- trash

FieldList EveryField() {
  // Every notes column gets a distinct value, so the trash copy and the restored record can be
  // compared field by field.
  return {{"DESC", "every field"},
          {"MEMO", "{\\rtf1 body}"},
          {"COLOR", "123456"},
          {"LEFT", "-5"},
          {"TOP", "6"},
          {"WIDTH", "207"},
          {"HEIGHT", "108"},
          {"MINIMIZED", "Y"},
          {"SHOWING", "Y"},
          {"DATECREATE", "01/02/2026"},
          {"NOTEBOARD", "7"},
          {"ALARMACT", "Y"},
          {"ALARMTYPE", "4"},
          {"ALARMDATE", "03/04/2026"},
          {"ALARMTIME", "7:45"},
          {"STAYONTOP", "Y"},
          {"HANDLE", "99"},
          {"READ", "R"},
          {"CHAR1", "c1"},
          {"CHAR2", "c2"},
          {"CHAR3", "c3"},
          {"CHAR4", "c4"},
          {"NUM1", "11"},
          {"NUM2", "12"},
          {"NUM3", "13.25"},
          {"NUM4", "14.5"},
          {"EXPIRES", "Y"},
          {"EXPIREDATE", "05/06/2027"},
          {"EXPIRETIME", "8:9"},
          {"EXPIRETYPE", "1"},
          {"EXPIRETRSH", "Y"},
          {"CAPFONTNAM", "Arial"},
          {"CAPFONTSIZ", "11"},
          {"CAPFONTCOL", "255"},
          {"DATEALMACT", "06/14/2026"},
          {"DATE1", "07/08/2026"},
          {"TIMEALMACT", "7:45"}};
}

TEST_F(NoteMnTest, TrashAndRestoreKeepEveryField) {
  const uint32_t note = Seed(EveryField());
  // The neighbour becomes record 2, so the note restored later is appended as record 3.
  Seed({{"DESC", "neighbour"}});
  const Record original = Read(NoteTable::Notes, note);
  Start();
  ASSERT_EQ(port_.windows.size(), 1u);
  const WindowId id = port_.windows.begin()->first;
  // Seen in the window and trashed from it: the write-back leaves SHOWING as it was.
  ASSERT_TRUE(port_.UserTrash(id));
  EXPECT_EQ(port_.Find(id), nullptr);
  // The "*" key in a read record marks a record that carries the deletion mark.
  EXPECT_EQ(Read(NoteTable::Notes, note).at("*"), "deleted");
  Record trashed = Read(NoteTable::Trash, 1);
  Record expected = original;
  expected["TIMEALMACT"] = "";              // the copy leaves it blank
  expected["HANDLE"] = std::to_string(id);  // written when the window opened
  EXPECT_EQ(trashed, expected);

  // The restore works on TzTrash's current record, so the test positions it on the first trash
  // record.
  Mn().TzTrash().Go(1);
  ASSERT_TRUE(Mn().RestoreTrashedNote(Mn().TzTrash(), Mn().TzNotes()));
  const uint32_t restored = Mn().TzNotes().RecNo();
  // The restore appends a new record rather than reviving the original, which stays marked.
  EXPECT_EQ(restored, 3u);
  EXPECT_EQ(Read(NoteTable::Trash, 1).at("*"), "deleted");
  // A restored note comes back hidden; apart from SHOWING it matches the trashed copy.
  expected["SHOWING"] = "N";
  EXPECT_EQ(Read(NoteTable::Notes, restored), expected);
}

TEST_F(NoteMnTest, ALockedTableLeavesBothTablesAsTheyWere) {
  const uint32_t note = Seed({{"DESC", "stays"}, {"MEMO", "{\\rtf1 stays}"}});
  Start();
  TTzDbf holder;
  // This holder locks the Trash table, so the copy cannot be appended at all.
  ConfigureNoteTable(holder, NoteTable::Trash, folder_, "Holder");
  holder.Open();
  ASSERT_TRUE(holder.ALock());
  Mn().TzNotes().Go(note);
  EXPECT_FALSE(Mn().MoveNoteToTrash(Mn().TzNotes()));
  holder.UnLock();
  holder.Close();
  EXPECT_EQ(Read(NoteTable::Notes, note).count("*"), 0u);
  // Counting with true includes marked records, so not even a taken-back copy is left in the
  // trash.
  EXPECT_EQ(Count(NoteTable::Trash, true), 0u);

  // The copy went in but the note's record lock is refused: the copy is taken back.
  TTzDbf locker;
  ConfigureNoteTable(locker, NoteTable::Notes, folder_, "Locker");
  locker.Open();
  locker.Go(note);
  // Another dataset holds the note's record lock, so the note cannot be marked after its copy is
  // written.
  ASSERT_TRUE(locker.RLock());
  Mn().TzNotes().Go(note);
  EXPECT_FALSE(Mn().MoveNoteToTrash(Mn().TzNotes()));
  locker.UnLock();
  locker.Close();
  EXPECT_EQ(Read(NoteTable::Notes, note).count("*"), 0u);
  // Only unmarked records are counted here, so a copy that was taken back by marking it still
  // passes.
  EXPECT_EQ(Count(NoteTable::Trash), 0u);
}

TEST_F(NoteMnTest, EmptyingTheTrash) {
  for (int i = 0; i < 5; ++i) {
    // The 2000-byte memos make the memo file big enough to shrink measurably when the trash is
    // packed.
    Seed({{"DESC", "t" + std::to_string(i)}, {"MEMO", std::string(2000, 'x')}});
  }
  // EmptyTrash=1 turns on the pack of the trash at shutdown.
  WriteCfg("[Configuration]\nEmptyTrash=1\n");
  Start();
  for (uint32_t r = 1; r <= 5; ++r) {
    Mn().TzNotes().Go(r);
    ASSERT_TRUE(Mn().MoveNoteToTrash(Mn().TzNotes()));
  }
  const auto dbfSize = [&] { return fs::file_size(folder_ + "Trash.dbf"); };
  const auto dbtSize = [&] { return fs::file_size(folder_ + "Trash.dbt"); };
  const uint64_t size = dbfSize();
  const uint64_t memoSize = dbtSize();
  // From the Notes and reminders window: every record marked, the files as big as before.
  Mn().DeleteAllTrash(Mn().TzTrash());
  EXPECT_EQ(Count(NoteTable::Trash), 0u);
  // Counting with true also counts marked records: all five are still in the file.
  EXPECT_EQ(Count(NoteTable::Trash, true), 5u);
  EXPECT_EQ(dbfSize(), size);
  // At shutdown with EmptyTrash on: the trash is packed (its marked records still count).
  Shutdown();
  EXPECT_EQ(Count(NoteTable::Trash, true), 0u);
  EXPECT_LT(dbfSize(), size);
  EXPECT_LT(dbtSize(), memoSize);
  // The progress bar is shown with a title, a caption and the count of records (5). No step lines
  // appear for these five marked records, unlike the three unmarked ones in the next test.
  EXPECT_THAT(port_.progress, ElementsAre("show Compacting/Compacting Trash Bin/5", "hide"));
}

TEST_F(NoteMnTest, ShutdownCompactsTheTrashWithItsProgress) {
  for (int i = 0; i < 3; ++i) Seed({{"DESC", "t" + std::to_string(i)}});
  WriteCfg("[Configuration]\nEmptyTrash=1\n");
  Start();
  for (uint32_t r = 1; r <= 3; ++r) {
    Mn().TzNotes().Go(r);
    ASSERT_TRUE(Mn().MoveNoteToTrash(Mn().TzNotes()));
  }
  Shutdown();
  // Three unmarked trash records give a count of 3 and one step each.
  EXPECT_THAT(port_.progress, ElementsAre("show Compacting/Compacting Trash Bin/3", "step", "step",
                                          "step", "hide"));
  EXPECT_EQ(Count(NoteTable::Trash, true), 0u);
  // All three notes went to the trash, so no unmarked notes remain.
  EXPECT_EQ(Count(NoteTable::Notes), 0u);
}

// ---------------------------------------------------------------- shutdown

TEST_F(NoteMnTest, ShutdownWritesBackBacksUpAndWritesStatusLast) {
  const uint32_t a = Seed({{"DESC", "A"}, {"SHOWING", "Y"}});
  const uint32_t b = Seed({{"DESC", "B"}, {"SHOWING", "Y"}});
  Seed({{"DESC", "hidden"}});
  // LastPacked=4 becomes 5 after this clean shutdown, one more per clean end.
  WriteCfg("[Configuration]\nBackupFiles=1\n[Status]\nLastPacked=4\n");
  // An older backup is there.
  fs::create_directory(folder_ + "Backup");
  // An old backup is present so the test can see it replaced.
  std::ofstream(folder_ + "Backup/Notes.dbf") << "old";
  Start();
  const WindowId wa = port_.ForRecord(a)->id;
  const WindowId wb = port_.ForRecord(b)->id;
  // Type changes a window's text without writing it back; only the shutdown does that.
  port_.Type(wa, "{\\rtf1 A typed}");
  port_.Type(wb, "{\\rtf1 B typed}");
  // A geometry change made only in the window must also reach the record.
  port_.ForRecord(b)->state.left = 333;
  port_.OpenDialog(wb);  // a dialog is still open over B
  std::optional<std::string> statusDuringBackup;
  // The hook fires when a progress bar appears, which records the Status value in force during the
  // backup.
  port_.onProgressShown = [&] { statusDuringBackup = Cfg("Status", "TerminatedOK"); };
  Shutdown();
  EXPECT_THAT(port_.windows, IsEmpty());
  // Window A gets exactly one close command during the shutdown.
  EXPECT_THAT(port_.CommandsTo(wa), ElementsAre(TNoteCommand::WM_CLOSENOTE));
  const Record ra = Read(NoteTable::Notes, a);
  const Record rb = Read(NoteTable::Notes, b);
  EXPECT_EQ(ra.at("MEMO"), "{\\rtf1 A typed}");
  // SHOWING stays "Y" so that the next start reopens both notes.
  EXPECT_EQ(ra.at("SHOWING"), "Y");
  EXPECT_EQ(rb.at("MEMO"), "{\\rtf1 B typed}");
  EXPECT_EQ(rb.at("LEFT"), "333");
  EXPECT_EQ(rb.at("SHOWING"), "Y");
  // The backup holds the notes files as the shutdown left them.
  for (const TBackupFile& f : NotesBackupFiles(folder_)) {
    EXPECT_EQ(FileText(f.target), FileText(f.source)) << f.target;
    EXPECT_FALSE(fs::exists(f.target + ".new"));
  }
  // The count of 6 in the show line is matched by six step lines.
  EXPECT_THAT(port_.progress, ElementsAre("show Back Up/Backing up notes file/6", "step", "step",
                                          "step", "step", "step", "step", "hide"));
  EXPECT_EQ(statusDuringBackup, "0");  // the clean end is written after the backup
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "1");
  EXPECT_EQ(Cfg("Status", "LastPacked"), "5");
  // The next start finds the notes as they were closed.
  Start();
  // The restart reads the written-back text, so B reopens with what was typed.
  EXPECT_EQ(port_.ForRecord(b)->state.text, "{\\rtf1 B typed}");
}

TEST_F(NoteMnTest, AFailedBackupKeepsThePreviousOne) {
  Seed({{"DESC", "A"}, {"SHOWING", "Y"}});
  WriteCfg("[Configuration]\nBackupFiles=1\n");
  fs::create_directory(folder_ + "Backup");
  for (const char* f : {"Notes.dbf", "Notes.dbt", "Notes.mdx"}) {
    // Each previous backup file holds text naming it, so an overwrite would show.
    std::ofstream(folder_ + "Backup/" + f) << "previous " << f;
  }
  // The memo copy cannot be written.
  fs::create_directory(folder_ + "Backup/Notes.dbt.new");
  Start();
  Shutdown();
  for (const char* f : {"Notes.dbf", "Notes.dbt", "Notes.mdx"}) {
    // All three previous files are left untouched, including Notes.dbf, whose own copy is not what
    // failed.
    EXPECT_EQ(FileText(folder_ + "Backup/" + f), std::string("previous ") + f);
  }
  // The temporary copy made for Notes.dbf is removed.
  EXPECT_FALSE(fs::exists(folder_ + "Backup/Notes.dbf.new"));
  // A failed backup does not keep the clean end from being recorded.
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "1");
}

TEST_F(NoteMnTest, ShutdownWithHiddenNotesOnly) {
  Seed({{"DESC", "hidden"}});
  Start();
  Shutdown();
  // With no note windows open, no commands are sent.
  EXPECT_THAT(port_.sent, IsEmpty());
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "1");
  // No BackupFiles setting is written here, and no Backup folder appears.
  EXPECT_FALSE(fs::exists(folder_ + "Backup"));
}

TEST_F(NoteMnTest, AWriteBackWritesTheWholeWindowStateAndNothingElse) {
  const uint32_t note = Seed({{"DESC", "before"},
                              {"SHOWING", "Y"},
                              {"NOTEBOARD", "4"},
                              {"DATECREATE", D(2026, 1, 2)},
                              {"TIMEALMACT", "9:0"},
                              {"CHAR1", "kept"}});
  Start();
  FakeWindowPort::Window& w = *port_.ForRecord(note);
  TNoteFields f;  // the zero dates of a window that never had any
  f.left = 70;    // a collapsed window's expanded geometry
  f.top = 80;
  f.width = 300;
  f.height = 200;
  f.minimized = true;
  f.color = 255;
  f.stayOnTop = true;
  // The 60-character caption is cut to 50 characters when stored in DESC.
  f.caption = std::string(60, 'c');
  f.text = "{\\rtf1 whole}";
  f.alarmActive = true;
  f.alarmType = 5;
  f.alarmTime = TimeOfDay{7, 5};
  f.expires = true;
  f.expireType = 2;
  f.expireToTrash = false;
  f.expireTime = TimeOfDay{23, 0};
  // The trailing spaces are trimmed when the font name is written.
  f.capFontName = "Arial   ";
  f.capFontSize = 12;
  f.capFontColor = 65280;
  // kShowModeKeep leaves SHOWING as the record had it.
  ASSERT_TRUE(Mn().UpdateNote(note, f, kShowModeKeep));
  const Record r = Read(NoteTable::Notes, note);
  EXPECT_EQ(r.at("MEMO"), "{\\rtf1 whole}");
  EXPECT_EQ(r.at("DESC"), std::string(50, 'c'));
  EXPECT_EQ(r.at("LEFT"), "70");
  EXPECT_EQ(r.at("TOP"), "80");
  EXPECT_EQ(r.at("WIDTH"), "300");
  EXPECT_EQ(r.at("HEIGHT"), "200");
  EXPECT_EQ(r.at("MINIMIZED"), "Y");
  EXPECT_EQ(r.at("COLOR"), "255");
  EXPECT_EQ(r.at("STAYONTOP"), "Y");
  EXPECT_EQ(r.at("SHOWING"), "Y");
  EXPECT_EQ(r.at("ALARMACT"), "Y");
  EXPECT_EQ(r.at("ALARMTYPE"), "5");
  // Times are written as hour:minute without zero padding, so 7:05 becomes "7:5".
  EXPECT_EQ(r.at("ALARMTIME"), "7:5");
  // A zero date is written blank, which DateToDbf shows as eight spaces.
  EXPECT_EQ(engine::DateToDbf(r.at("ALARMDATE")), "        ");
  EXPECT_EQ(r.at("EXPIRES"), "Y");
  EXPECT_EQ(r.at("EXPIRETYPE"), "2");
  EXPECT_EQ(r.at("EXPIRETRSH"), "N");
  EXPECT_EQ(r.at("EXPIRETIME"), "23:0");
  EXPECT_EQ(r.at("CAPFONTNAM"), "Arial");
  // The font size is written with two decimals.
  EXPECT_EQ(r.at("CAPFONTSIZ"), "12.00");
  EXPECT_EQ(r.at("CAPFONTCOL"), "65280");
  // Never written by a window: made, board, handle, last firing and the unused fields.
  EXPECT_EQ(r.at("NOTEBOARD"), "4");
  EXPECT_EQ(engine::DateToDbf(r.at("DATECREATE")), "20260102");
  EXPECT_EQ(r.at("HANDLE"), std::to_string(w.id));
  EXPECT_EQ(r.at("TIMEALMACT"), "9:0");
  EXPECT_EQ(r.at("CHAR1"), "kept");
  // Hide and show set SHOWING; a record number of 0 or past the end writes nothing.
  ASSERT_TRUE(Mn().UpdateNote(note, f, kShowModeHide));
  EXPECT_EQ(Read(NoteTable::Notes, note).at("SHOWING"), "N");
  ASSERT_TRUE(Mn().UpdateNote(note, f, kShowModeShow));
  EXPECT_EQ(Read(NoteTable::Notes, note).at("SHOWING"), "Y");
  // Record 0 and a record past the end both return false.
  EXPECT_FALSE(Mn().UpdateNote(0, f, kShowModeShow));
  EXPECT_FALSE(Mn().UpdateNote(note + 5, f, kShowModeShow));
}

// Every path that writes a note window back keeps what was typed into it.
TEST_F(NoteMnTest, TypedTextReachesTheFileByEveryWriteBack) {
  // Each path has a label, an action that makes the write-back happen, and the table the text
  // should land in.
  struct Path {
    const char* name;
    std::function<void(NoteMnTest&, WindowId)> trigger;
    NoteTable table;  // where the text ends up
  };
  const Path paths[] = {
      {"hide button", [](NoteMnTest& t, WindowId id) { t.port_.UserHide(id); }, NoteTable::Notes},
      {"Hide All", [](NoteMnTest& t, WindowId) { t.Mn().HideAllNotes1Click(); }, NoteTable::Notes},
      {"expiry", [](NoteMnTest& t, WindowId id) { t.ExpireFromDialog(id, false); },
       NoteTable::Notes},
      {"expiry to trash", [](NoteMnTest& t, WindowId id) { t.ExpireFromDialog(id, true); },
       NoteTable::Trash},
      {"shutdown", [](NoteMnTest& t, WindowId) { t.Mn().FormClose(); }, NoteTable::Notes},
      {"trash button", [](NoteMnTest& t, WindowId id) { t.port_.UserTrash(id); }, NoteTable::Trash},
      {"properties dialog",
       [](NoteMnTest& t, WindowId id) {
         t.port_.OpenDialog(id);
         t.port_.CloseDialog(id, true);
       },
       NoteTable::Notes},
      {"hide queued behind a dialog",
       [](NoteMnTest& t, WindowId id) {
         t.port_.OpenDialog(id);
         t.Mn().HideAllNotes1Click();
         t.port_.CloseDialog(id, false);
       },
       NoteTable::Notes},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.name);
    // Every pass starts with an empty folder and a fresh fake port, so each trigger is tested
    // alone.
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
    port_ = FakeWindowPort{};
    const uint32_t note = Seed({{"DESC", "note"}, {"SHOWING", "Y"}, {"MEMO", "{\\rtf1 old}"}});
    // Every pass starts from the same moment.
    SetNow(2026, 6, 15, 10, 30);
    Start();
    const WindowId id = port_.ForRecord(note)->id;
    port_.Type(id, "{\\rtf1 typed}");
    p.trigger(*this, id);
    // Paths that end in the trash read trash record 1, the only record in the fresh trash table.
    const Record r = Read(p.table, p.table == NoteTable::Notes ? note : 1);
    EXPECT_EQ(r.at("MEMO"), "{\\rtf1 typed}");
    // Crash ends this pass without a further shutdown before the next pass wipes the folder.
    Crash();
  }
}

// ---------------------------------------------------------------- program folder

TEST(ProgramDirTest, TheExecutablesFolderWhenWritableElseTheUsersDataFolder) {
  test_support::ScratchFolder scratch("progdir");
  const std::string exe = scratch.Path();
  // A writable executable folder is used as it is, with one trailing slash; the data folder is
  // then ignored, even when null.
  EXPECT_EQ(ChooseProgramDir(exe, "/x/data", "/home/u"), exe + "/");
  EXPECT_EQ(ChooseProgramDir(exe + "/", nullptr, "/home/u"), exe + "/");
  const std::string gone = exe + "/missing";
  // When the executable folder is missing, "pinnix/" goes under the data folder, and a trailing
  // slash there is not doubled.
  EXPECT_EQ(ChooseProgramDir(gone, "/x/data", "/home/u"), "/x/data/pinnix/");
  EXPECT_EQ(ChooseProgramDir(gone, "/x/data/", "/home/u"), "/x/data/pinnix/");
  // A data folder that is null, empty or relative falls back to the home folder's .local/share.
  EXPECT_EQ(ChooseProgramDir(gone, nullptr, "/home/u"), "/home/u/.local/share/pinnix/");
  EXPECT_EQ(ChooseProgramDir(gone, "", "/home/u"), "/home/u/.local/share/pinnix/");
  EXPECT_EQ(ChooseProgramDir(gone, "relative", "/home/u/"), "/home/u/.local/share/pinnix/");
  if (geteuid() != 0) {
    // A folder without write permission (root writes anywhere, so only checked for others).
    fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(ChooseProgramDir(exe, "/x/data", "/home/u"), "/x/data/pinnix/");
  }
  // The executable's own folder ends in a slash and holds the test binary.
  EXPECT_EQ(ExecutableFolder().back(), '/');
  EXPECT_TRUE(fs::exists(ExecutableFolder() + "core_tests"));
}

TEST_F(NoteMnTest, AFirstStartInTheUsersDataFolderMakesItAndItsTables) {
  // The executable path is missing, so the chosen folder is pinnix under the given data folder.
  const std::string dir =
      ChooseProgramDir(folder_ + "no-such-folder", (folder_ + "xdg").c_str(), "/nonexistent");
  fs::create_directories(dir);
  TNoteMn mn(port_, dir, clock_);
  // The port gets a pointer back to the manager so its simulated events can call into it.
  port_.mn = &mn;
  mn.FormCreate();
  // The start opens the tables and creates the missing ones along with Config.cfg; it returns
  // false on failure.
  ASSERT_TRUE(mn.TimerInitializeTimer());
  EXPECT_TRUE(fs::exists(folder_ + "xdg/pinnix/notes.dbf"));
  EXPECT_TRUE(fs::exists(folder_ + "xdg/pinnix/Config.cfg"));
  // The first start fills in the ten template records.
  EXPECT_EQ(mn.TzDefaults().RecordCount(), 10u);
  mn.FormClose();
}

}  // namespace
}  // namespace pinnix::core::testing
