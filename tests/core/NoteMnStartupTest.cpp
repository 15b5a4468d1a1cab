// Start-up: first start, recovery and compaction decisions, failed opens, one window per showing
// note, and the window binding when events run while windows are made.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <filesystem>

#include "engine/runtime/Dates.h"
#include "tests/core/NoteMnFixture.h"

namespace pinnix::core::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests the note manager's start-up through the test fixture: records are seeded into the table
// files, Start() brings up the manager, and the results are read back from the files, the config's
// Status section and the fake window port. A first start creates the tables and ten unset
// templates. The Status values TerminatedOK and LastPacked decide whether the notes table is
// packed and its index rebuilt, and a table that cannot be opened ends the start with a message.
// Each showing, unmarked note gets one window filled from its record, with the window's id stored
// in HANDLE, even when events run while the windows are being made.
TEST_F(NoteMnTest, FirstStartCreatesTablesAndTenResetTemplates) {
  Start();
  // The notes table carries a memo file; the trash and defaults tables are created here without
  // one.
  for (const char* f : {"notes.dbf", "notes.dbt", "notes.mdx", "Trash.dbf", "Trash.mdx",
                        "defaults.dbf", "defaults.mdx"}) {
    EXPECT_TRUE(fs::exists(folder_ + f)) << f;
  }
  EXPECT_EQ(Count(NoteTable::Notes), 0u);
  EXPECT_EQ(Count(NoteTable::Trash), 0u);
  ASSERT_EQ(Count(NoteTable::Defaults), 10u);
  for (uint32_t n = 1; n <= 10; ++n) {
    const Record t = Read(NoteTable::Defaults, n);
    EXPECT_EQ(t.at("DESC"), UnsetTemplateName(static_cast<int>(n)));
    // Every unset template gets the same defaults, among them colour 10092543 and width 120.
    EXPECT_EQ(t.at("COLOR"), "10092543");
    EXPECT_EQ(t.at("WIDTH"), "120");
    EXPECT_EQ(t.at("LEFT"), "0");
    EXPECT_EQ(t.at("CAPFONTNAM"), "MS Sans Serif");
  }
  // All ten templates still carry their unset names, so the template menu is empty.
  EXPECT_THAT(Mn().TemplateMenuItems(), IsEmpty());
  EXPECT_THAT(port_.created, IsEmpty());
  EXPECT_THAT(port_.messages, IsEmpty());
  EXPECT_TRUE(Mn().CheckTimerEnabled());
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "0");  // until the first clean shutdown
  Shutdown();
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "1");
  // After the first clean shutdown, LastPacked counts 1.
  EXPECT_EQ(Cfg("Status", "LastPacked"), "1");
  // The next start finds its templates and adds none.
  Start();
  // Counting with true includes marked records, so the second start added no templates at all.
  EXPECT_EQ(Count(NoteTable::Defaults, true), 10u);
}

TEST_F(NoteMnTest, RecoveryAndCompactionDecisions) {
  // Each case gives the Status lines written before the start and what the start should then do.
  struct Case {
    const char* name;
    const char* status;
    bool packs;
    bool indexesRebuilt;
    const char* lastPackedAfter;
  };
  // A clean end packs only once LastPacked passes 25: 26 packs and resets it to 0, while 25 leaves
  // it alone. An unclean end always packs and rebuilds the indexes, but resets the count only when
  // it is past 25, so 3 stays 3 and 30 becomes 0.
  const Case cases[] = {
      {"25 clean shutdowns", "TerminatedOK=1\nLastPacked=25\n", false, false, "25"},
      {"26 clean shutdowns", "TerminatedOK=1\nLastPacked=26\n", true, false, "0"},
      {"unclean end", "TerminatedOK=0\nLastPacked=3\n", true, true, "3"},
      {"unclean end after 30", "TerminatedOK=0\nLastPacked=30\n", true, true, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
    // The marked record makes a pack visible: 1 record is left after a pack, 2 without one.
    const uint32_t gone = Seed({{"DESC", "gone"}, {"SHOWING", "Y"}});
    Seed({{"DESC", "kept"}, {"SHOWING", "Y"}, {"MEMO", "{\\rtf1 kept}"}});
    DeleteSeeded(NoteTable::Notes, gone);
    // A second name keeps the old index file's inode alive, so a rebuilt file has another.
    fs::create_hard_link(folder_ + "notes.mdx", folder_ + "old.mdx");
    struct stat before {};
    ASSERT_EQ(stat((folder_ + "notes.mdx").c_str(), &before), 0);
    WriteCfg(std::string("[Status]\n") + c.status);

    Start();
    EXPECT_EQ(Mn().PackOnOpen(), c.packs);
    // Counting with true includes marked records, so only a pack removes the marked one.
    EXPECT_EQ(Count(NoteTable::Notes, true), c.packs ? 1u : 2u);
    struct stat after {};
    ASSERT_EQ(stat((folder_ + "notes.mdx").c_str(), &after), 0);
    if (c.indexesRebuilt) {
      EXPECT_NE(after.st_ino, before.st_ino);
    }
    // Without a pack the index file is the same file as before.
    if (!c.packs) {
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(Cfg("Status", "LastPacked"), c.lastPackedAfter);
    // While the program runs, TerminatedOK stays 0.
    EXPECT_EQ(Cfg("Status", "TerminatedOK"), "0");
    // The kept note shows, through a working SHOWING tag.
    ASSERT_EQ(port_.windows.size(), 1u);
    EXPECT_EQ(port_.windows.begin()->second.state.text, "{\\rtf1 kept}");
    // Crash leaves this pass as an unclean end before the next case rewrites the folder.
    Crash();
  }
}

TEST_F(NoteMnTest, AFailedPackDoesNotStopTheStartAndKeepsTheCount) {
  const uint32_t gone = Seed({{"DESC", "gone"}});
  Seed({{"DESC", "shown"}, {"SHOWING", "Y"}});
  DeleteSeeded(NoteTable::Notes, gone);
  // LastPacked=30 calls for a pack on this start.
  WriteCfg("[Status]\nTerminatedOK=1\nLastPacked=30\n");
  // Another user of the notes table keeps the pack from getting it alone.
  TTzDbf other;
  ConfigureNoteTable(other, NoteTable::Notes, folder_, "Other");
  other.Open();

  Start();
  EXPECT_TRUE(Mn().PackOnOpen());
  EXPECT_EQ(Count(NoteTable::Notes, true), 2u);  // not packed
  EXPECT_EQ(port_.windows.size(), 1u);
  EXPECT_TRUE(Mn().CheckTimerEnabled());
  // The count is not reset after a failed pack, so the next start tries again.
  EXPECT_EQ(Cfg("Status", "LastPacked"), "30");  // the next start packs again
  other.Close();
  Shutdown();
  // A clean shutdown still adds one to the count: 30 becomes 31.
  EXPECT_EQ(Cfg("Status", "LastPacked"), "31");
  Start();
  EXPECT_EQ(Count(NoteTable::Notes, true), 1u);
  EXPECT_EQ(Cfg("Status", "LastPacked"), "0");
}

TEST_F(NoteMnTest, ATableThatCannotBeOpenedEndsTheStart) {
  Start();
  // Crash leaves the tables on disk so that the next start finds them.
  Crash();
  WriteCfg("[Status]\nTerminatedOK=1\n");
  // The trash table's file is damaged beyond opening.
  std::ofstream(folder_ + "Trash.dbf", std::ios::binary | std::ios::trunc) << "not a table";
  Mn().FormCreate();
  EXPECT_FALSE(Mn().TimerInitializeTimer());
  // The message names the full path of the file that failed.
  EXPECT_THAT(port_.messages, ElementsAre("Unable to open " + folder_ + "Trash.dbf"));
  EXPECT_FALSE(Mn().CheckTimerEnabled());
  Mn().FormClose();  // no shutdown sequence after a failed start
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "0");
  // A failed start never writes LastPacked.
  EXPECT_EQ(Cfg("Status", "LastPacked"), std::nullopt);
}

TEST_F(NoteMnTest, EachShowingNoteGetsOneWindowFilledFromItsRecord) {
  // DESC is trimmed into the caption, and the font size 9.6 is rounded to 10.
  const uint32_t a = Seed({{"DESC", "  first  "},
                           {"SHOWING", "Y"},
                           {"LEFT", "11"},
                           {"TOP", "22"},
                           {"WIDTH", "133"},
                           {"HEIGHT", "144"},
                           {"COLOR", "255"},
                           {"STAYONTOP", "Y"},
                           {"DATECREATE", D(2026, 1, 2)},
                           {"ALARMACT", "Y"},
                           {"ALARMTYPE", "3"},
                           {"ALARMDATE", D(2026, 6, 1)},
                           {"ALARMTIME", "9:5"},
                           {"EXPIRES", "Y"},
                           {"EXPIRETYPE", "1"},
                           {"EXPIREDATE", D(2027, 1, 1)},
                           {"EXPIRETIME", "23:59"},
                           {"EXPIRETRSH", "Y"},
                           {"CAPFONTNAM", "Arial"},
                           {"CAPFONTSIZ", "9.6"},
                           {"CAPFONTCOL", "128"},
                           {"MEMO", "{\\rtf1 one}"}});
  Seed({{"DESC", "hidden"}, {"SHOWING", "N"}});
  const uint32_t c = Seed({{"DESC", "collapsed"}, {"SHOWING", "Y"}, {"MINIMIZED", "Y"}});
  // A marked record gets no window even though its SHOWING is "Y".
  const uint32_t d = Seed({{"DESC", "deleted but showing"}, {"SHOWING", "Y"}});
  DeleteSeeded(NoteTable::Notes, d);
  // EnableURL=0 is passed on in each window's data.
  WriteCfg("[Configuration]\nEnableURL=0\n");

  Start();
  ASSERT_EQ(port_.created.size(), 2u);
  const TNoteWindowData& w = port_.created[0];
  EXPECT_EQ(w.recNo, a);
  EXPECT_EQ(w.note.caption, "first");
  EXPECT_EQ(w.note.left, 11);
  EXPECT_EQ(w.note.top, 22);
  EXPECT_EQ(w.note.width, 133);
  EXPECT_EQ(w.note.height, 144);
  EXPECT_EQ(w.note.color, 255);
  EXPECT_TRUE(w.note.stayOnTop);
  EXPECT_FALSE(w.note.minimized);
  EXPECT_EQ(w.note.text, "{\\rtf1 one}");
  EXPECT_EQ(engine::DateToDbf(w.dateCreated), "20260102");
  EXPECT_FALSE(w.enableURL);
  EXPECT_TRUE(w.note.alarmActive);
  EXPECT_EQ(w.note.alarmType, 3);
  EXPECT_EQ(w.note.alarmDate, (Date{2026, 6, 1}));
  EXPECT_EQ(w.note.alarmTime, (TimeOfDay{9, 5}));
  EXPECT_TRUE(w.note.expires);
  EXPECT_EQ(w.note.expireDate, (Date{2027, 1, 1}));
  EXPECT_EQ(w.note.expireTime, (TimeOfDay{23, 59}));
  EXPECT_TRUE(w.note.expireToTrash);
  EXPECT_EQ(w.note.capFontName, "Arial");
  EXPECT_EQ(w.note.capFontSize, 10);
  EXPECT_EQ(w.note.capFontColor, 128);
  // The collapsed note opens collapsed, with its sound; blank dates read as today.
  EXPECT_EQ(port_.created[1].recNo, c);
  EXPECT_TRUE(port_.created[1].note.minimized);
  EXPECT_EQ(port_.created[1].note.alarmDate, (Date{2026, 6, 15}));
  // Only the collapsed note plays a sound.
  EXPECT_THAT(port_.sounds, ElementsAre("Collapse.wav"));
  // Each record holds its window's id, and every window shows.
  for (const auto& [id, win] : port_.windows) {
    EXPECT_TRUE(win.shown);
    EXPECT_EQ(Read(NoteTable::Notes, win.data.recNo).at("HANDLE"), std::to_string(id));
  }
}

TEST_F(NoteMnTest, WindowsBindToTheirOwnRecordsWhenEventsRunWhileTheyAreMade) {
  SeedTemplate(1, {{"DESC", "Plain"}, {"MEMO", "{\\rtf1 template}"}});
  const uint32_t a = Seed({{"DESC", "A"}, {"SHOWING", "Y"}, {"MEMO", "{\\rtf1 A}"}});
  const uint32_t b =
      Seed({{"DESC", "B"}, {"SHOWING", "Y"}, {"MINIMIZED", "Y"}, {"MEMO", "{\\rtf1 B}"}});
  const uint32_t c = Seed({{"DESC", "C"}, {"SHOWING", "Y"}, {"MEMO", "{\\rtf1 C}"}});
  WindowId fromTemplate = 0;
  // While B's window collapses: A's window writes back and a new note is made.
  port_.everyEvent = [&] {
    if (port_.created.size() != 2 || fromTemplate != 0) return;
    FakeWindowPort::Window* wa = port_.ForRecord(a);
    ASSERT_NE(wa, nullptr);
    port_.Type(wa->id, "{\\rtf1 A typed}");
    // A write-back in the middle of the start must land on A's own record, not on the record the
    // start is working through.
    ASSERT_TRUE(Mn().UpdateNote(a, wa->state, kShowModeKeep));
    fromTemplate = Mn().NewNoteFromTemplate(1);
  };
  Start();
  port_.everyEvent = nullptr;
  ASSERT_NE(fromTemplate, 0);
  // Three seeded notes plus the one made from the template.
  ASSERT_EQ(port_.windows.size(), 4u);
  for (uint32_t recNo : {a, b, c}) {
    FakeWindowPort::Window* w = port_.ForRecord(recNo);
    ASSERT_NE(w, nullptr) << recNo;
    const Record r = Read(NoteTable::Notes, recNo);
    EXPECT_EQ(r.at("HANDLE"), std::to_string(w->id)) << recNo;
    EXPECT_EQ(w->state.caption, r.at("DESC"));
  }
  // B's window keeps its own text, untouched by A's write-back.
  EXPECT_EQ(port_.ForRecord(b)->state.text, "{\\rtf1 B}");
  const uint32_t n = port_.Find(fromTemplate)->data.recNo;
  EXPECT_EQ(Read(NoteTable::Notes, n).at("HANDLE"), std::to_string(fromTemplate));
  EXPECT_EQ(Read(NoteTable::Notes, a).at("MEMO"), "{\\rtf1 A typed}");
  // All four records are unmarked, so none was lost or overwritten.
  EXPECT_EQ(Count(NoteTable::Notes), 4u);
}

TEST_F(NoteMnTest, DamagedTimeTextsNeitherStopTheStartNorTheTimer) {
  // The alarm time 25:70 and the expiry time 7:99 are both out of range.
  const uint32_t bad = Seed({{"DESC", "bad"},
                             {"SHOWING", "Y"},
                             {"ALARMACT", "Y"},
                             {"ALARMTYPE", "1"},
                             {"ALARMTIME", "25:70"},
                             {"EXPIRES", "Y"},
                             {"EXPIRETYPE", "2"},
                             {"EXPIREDATE", D(2026, 6, 15)},
                             {"EXPIRETIME", "7:99"}});
  const uint32_t good = Seed({{"DESC", "good"},
                              {"SHOWING", "Y"},
                              {"ALARMACT", "Y"},
                              {"ALARMTYPE", "1"},
                              {"ALARMTIME", "10:0"}});
  Start();
  ASSERT_EQ(port_.windows.size(), 2u);
  // A damaged time reads as 0:00 rather than stopping the start.
  EXPECT_EQ(port_.ForRecord(bad)->state.alarmTime, (TimeOfDay{0, 0}));
  EXPECT_TRUE(Mn().CheckTimerEnabled());
  // 10:31 is past the good note's 10:00 alarm.
  SetNow(2026, 6, 15, 10, 31);
  Mn().TimerCheckTimer();
  ASSERT_EQ(port_.alarms.size(), 1u);
  // Only the good note's alarm fires; the damaged one does not.
  EXPECT_EQ(port_.alarms[0].recNo, good);
  EXPECT_TRUE(Mn().CheckTimerEnabled());
  // The expiry with a damaged time is not acted on, so the note still shows.
  EXPECT_EQ(Read(NoteTable::Notes, bad).at("SHOWING"), "Y");  // not expired
}

TEST_F(NoteMnTest, AfterTheStartupPackTheNotesTableStillOpensInOtherDatasets) {
  // The Notes and reminders window opens datasets of its own on the notes file while the core
  // holds it; the pack at start-up must leave the table and its index shared.
  Seed({{"DESC", "one"}, {"SHOWING", "Y"}});
  // An unclean end makes this start pack the notes table.
  WriteCfg("[Status]\nTerminatedOK=0\n");
  Start();
  ASSERT_TRUE(Mn().PackOnOpen());
  TTzDbf view;
  ConfigureNoteTable(view, NoteTable::Notes, folder_, "TzNotesView");
  ASSERT_NO_THROW(view.Open());
  view.SetIndexTo("");
  ASSERT_TRUE(view.SetOrderToTag("SHOWING"));
  // The SHOWING tag still finds the note after the pack, so the shared index can be used.
  EXPECT_TRUE(view.Find("Y"));
  view.Close();
}

}  // namespace
}  // namespace pinnix::core::testing
