// The minute checks: reminders firing at their minute for each recurrence code, a simulated week
// of checks, expiry hiding and trashing, dialogs open over expiring notes, stale handles, and
// write-backs in the middle of each walk.
#include <gmock/gmock.h>

#include <chrono>
#include <map>
#include <set>

#include "engine/runtime/Dates.h"
#include "tests/core/NoteMnFixture.h"

namespace pinnix::core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Builds the fields of an active reminder with a recurrence code, a date and an "h:m" time; the
// color and an RTF memo made from the description let a test check that the alarm window carries
// the note's own look and text.
FieldList Reminder(const std::string& desc, int code, const std::string& date,
                   const std::string& time) {
  return {{"DESC", desc},
          {"ALARMACT", "Y"},
          {"ALARMTYPE", std::to_string(code)},
          {"ALARMDATE", date},
          {"ALARMTIME", time},
          {"COLOR", "4242"},
          {"MEMO", "{\\rtf1 " + desc + "}"}};
}

// Collects the captions of the alarm windows opened from index from on, so a test sees only what
// one check added; being a set, it would hide a double firing, which the tests catch by comparing
// alarms.size().
std::set<std::string> FiredCaptions(const FakeWindowPort& port, size_t from = 0) {
  std::set<std::string> out;
  for (size_t i = from; i < port.alarms.size(); ++i) out.insert(port.alarms[i].caption);
  return out;
}

// Seeds one matching and one non-matching reminder for each recurrence code against Monday 15 June
// 2026, plus an inactive one and a lower-case flag, then steps the clock to see which fire at
// which minute.
TEST_F(NoteMnTest, EachRecurrenceCodeFiresOnItsDayAtItsMinute) {
  // Monday 15 June 2026.
  Seed(Reminder("once today", 0, D(2026, 6, 15), "9:0"));
  // A once-only reminder whose date has passed never appears in any firing below.
  Seed(Reminder("once yesterday", 0, D(2026, 6, 14), "9:0"));
  Seed(Reminder("once later today", 0, D(2026, 6, 15), "11:0"));
  Seed(Reminder("every day", 1, D(2020, 1, 1), "10:0"));
  Seed(Reminder("weekdays", 2, D(2026, 6, 13), "10:0"));
  Seed(Reminder("weekly on Monday", 3, D(2026, 6, 1), "10:0"));
  Seed(Reminder("weekly on Tuesday", 3, D(2026, 6, 2), "10:0"));
  Seed(Reminder("monthly on the 15th", 4, D(2026, 1, 15), "10:0"));
  Seed(Reminder("monthly on the 16th", 4, D(2026, 1, 16), "10:0"));
  Seed(Reminder("yearly on 15 June", 5, D(2020, 6, 15), "10:0"));
  Seed(Reminder("yearly on 15 July", 5, D(2020, 7, 15), "10:0"));
  Seed(Reminder("code 7 acts as once", 7, D(2026, 6, 15), "10:0"));
  FieldList inactive = Reminder("inactive", 1, D(2026, 6, 15), "10:0");
  // Index 1 is ALARMACT in the list Reminder builds; neither "N" nor the lower-case "y" below
  // fires at 10:00.
  inactive[1].second = "N";
  Seed(inactive);
  FieldList lower = Reminder("lower-case flag", 1, D(2026, 6, 15), "10:0");
  lower[1].second = "y";
  Seed(lower);
  // SHOWING is "N" from AddRecord, so this reminder fires for a note with no window; its record is
  // read back after the firing.
  const uint32_t hidden = Seed(Reminder("hidden every day", 1, D(2026, 6, 15), "10:0"));

  // At 9:59 only the 9:00 once-only reminder is due; every recurring reminder here is set for
  // 10:00.
  SetNow(2026, 6, 15, 9, 59);
  Start();
  Mn().TimerCheckTimer();
  EXPECT_THAT(FiredCaptions(port_), UnorderedElementsAre("once today"));

  // The matches show the rules: weekly compares the weekday of ALARMDATE, monthly its day, yearly
  // its month and day, and weekdays fire Monday to Friday; the Tuesday, 16th and July reminders
  // stay quiet.
  SetNow(2026, 6, 15, 10, 0);
  const size_t before = port_.alarms.size();
  Mn().TimerCheckTimer();
  EXPECT_THAT(
      FiredCaptions(port_, before),
      UnorderedElementsAre("every day", "weekdays", "weekly on Monday", "monthly on the 15th",
                           "yearly on 15 June", "code 7 acts as once", "hidden every day"));
  // The alarm window shows the note; the record keeps the firing.
  const TAlarmWindowData& alarm = port_.alarms.back();
  EXPECT_EQ(alarm.color, 4242);
  EXPECT_EQ(alarm.text, "{\\rtf1 " + alarm.caption + "}");
  // The firing is stamped into DATEALMACT and TIMEALMACT, and SHOWING stays "N" because the alarm
  // is a window of its own.
  const Record r = Read(NoteTable::Notes, hidden);
  EXPECT_EQ(engine::DateToDbf(r.at("DATEALMACT")), "20260615");
  EXPECT_EQ(r.at("TIMEALMACT"), "10:0");
  EXPECT_EQ(r.at("SHOWING"), "N");

  // Once per day and time: the next minute fires nothing; the once-only reminder of 11:00
  // fires in the first pass after it, once.
  const size_t fired = port_.alarms.size();
  SetNow(2026, 6, 15, 10, 1);
  Mn().TimerCheckTimer();
  EXPECT_EQ(port_.alarms.size(), fired);
  // Two checks at 23:59: the 11:00 once-only reminder fires on the first and is not repeated by
  // the second.
  SetNow(2026, 6, 15, 23, 59);
  Mn().TimerCheckTimer();
  Mn().TimerCheckTimer();
  EXPECT_THAT(FiredCaptions(port_, fired), UnorderedElementsAre("once later today"));
  EXPECT_EQ(port_.alarms.size(), fired + 1);

  // Saturday: the every-day reminders only.
  SetNow(2026, 6, 20, 10, 0);
  // On Saturday 20 June the weekday, weekly, monthly and yearly reminders are all off their day;
  // the timer is still enabled after all these passes.
  const size_t saturday = port_.alarms.size();
  Mn().TimerCheckTimer();
  EXPECT_THAT(FiredCaptions(port_, saturday),
              UnorderedElementsAre("every day", "hidden every day"));
  EXPECT_TRUE(Mn().CheckTimerEnabled());
}

// Runs 10080 checks, one per simulated minute, and counts the alarms of each reminder over the
// week.
TEST_F(NoteMnTest, AWeekOfMinuteChecks) {
  // From Monday 15 June 2026 00:00 to Sunday 21 June 23:59, one check a minute.
  Seed(Reminder("daily", 1, D(2026, 6, 1), "9:0"));
  Seed(Reminder("weekdays", 2, D(2026, 6, 1), "8:30"));
  Seed(Reminder("Wednesdays", 3, D(2026, 6, 17), "12:0"));
  Seed(Reminder("the 18th", 4, D(2026, 5, 18), "7:0"));
  Seed(Reminder("19 June", 5, D(1999, 6, 19), "6:0"));
  Seed(Reminder("Saturday once", 0, D(2026, 6, 20), "23:59"));
  // June has 30 days, so the monthly reminder on the 31st never fires this week and is absent from
  // the expected counts.
  Seed(Reminder("the 31st", 4, D(2026, 5, 31), "7:0"));
  // Forty notes without a reminder make each check walk records it must pass over.
  for (int i = 0; i < 40; ++i) Seed({{"DESC", "plain " + std::to_string(i)}});
  const uint32_t daily = Seed({{"DESC", "expires at six"},
                               {"SHOWING", "Y"},
                               {"EXPIRES", "Y"},
                               {"EXPIRETYPE", "2"},
                               {"EXPIREDATE", D(2026, 6, 15)},
                               {"EXPIRETIME", "18:0"}});
  SetNow(2026, 6, 15, 0, 0);
  Start();
  // The expiring note is showing, so Start gives it a window; its id is taken after Start.
  const WindowId expiring = port_.ForRecord(daily)->id;

  // The elapsed time is only reported as a test property, never asserted.
  const auto started = std::chrono::steady_clock::now();
  int checks = 0;
  for (int day = 15; day <= 21; ++day) {
    for (int minute = 0; minute < 24 * 60; ++minute) {
      SetNow(2026, 6, day, minute / 60, minute % 60);
      Mn().TimerCheckTimer();
      ++checks;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::map<std::string, int> fired;
  for (const TAlarmWindowData& a : port_.alarms) ++fired[a.caption];
  EXPECT_EQ(checks, 7 * 24 * 60);
  // "daily" fires each of the 7 days, "weekdays" Monday to Friday only, and each of the others on
  // its one day; "Saturday once" fires at the 23:59 check, the last of that day.
  EXPECT_EQ(fired, (std::map<std::string, int>{{"daily", 7},
                                               {"weekdays", 5},
                                               {"Wednesdays", 1},
                                               {"the 18th", 1},
                                               {"19 June", 1},
                                               {"Saturday once", 1}}));
  // The every-day expiry hid its note once, on Monday at 18:00; it stays hidden.
  EXPECT_THAT(port_.CommandsTo(expiring), ElementsAre(TNoteCommand::WM_HIDENOTE));
  EXPECT_EQ(Read(NoteTable::Notes, daily).at("SHOWING"), "N");
  EXPECT_TRUE(Mn().CheckTimerEnabled());
  RecordProperty("week_seconds", std::to_string(seconds));
}

// Notes already expired at the fixture's 10:30 on 15 June are handled during Start: the hide one
// is hidden, the trash one moved with its memo, and only the note expiring tomorrow gets a window.
TEST_F(NoteMnTest, StartupExpiryHidesBeforeAnyWindowOpens) {
  const uint32_t hide = Seed({{"DESC", "expired, hide"},
                              {"SHOWING", "Y"},
                              {"EXPIRES", "Y"},
                              {"EXPIREDATE", D(2026, 6, 14)},
                              {"EXPIRETIME", "12:0"}});
  const uint32_t trash = Seed({{"DESC", "expired, trash"},
                               {"SHOWING", "Y"},
                               {"EXPIRES", "Y"},
                               {"EXPIREDATE", D(2026, 6, 15)},
                               {"EXPIRETIME", "10:0"},
                               {"EXPIRETRSH", "Y"},
                               {"MEMO", "{\\rtf1 old}"}});
  const uint32_t future = Seed({{"DESC", "expires tomorrow"},
                                {"SHOWING", "Y"},
                                {"EXPIRES", "Y"},
                                {"EXPIREDATE", D(2026, 6, 16)},
                                {"EXPIRETIME", "0:0"},
                                {"EXPIRETRSH", "Y"}});
  Start();
  ASSERT_EQ(port_.created.size(), 1u);
  EXPECT_EQ(port_.created[0].recNo, future);
  EXPECT_EQ(Read(NoteTable::Notes, hide).at("SHOWING"), "N");
  // Moving to the trash marks the Notes record deleted and appends a copy to Trash with SHOWING
  // set to "N".
  EXPECT_EQ(Read(NoteTable::Notes, trash).at("*"), "deleted");
  ASSERT_EQ(Count(NoteTable::Trash), 1u);
  const Record t = Read(NoteTable::Trash, 1);
  EXPECT_EQ(t.at("DESC"), "expired, trash");
  EXPECT_EQ(t.at("SHOWING"), "N");
  EXPECT_EQ(t.at("MEMO"), "{\\rtf1 old}");
}

// Three notes expire at 11:00: showing and trashed, hidden and trashed, showing and only hidden.
// Each open window gets one WM_HIDENOTE and closes, and the trashed copy must carry the text typed
// into the window, not the seeded one.
TEST_F(NoteMnTest, TimerExpiryClosesTheWindowWithItsLatestTextAndTrashes) {
  const uint32_t showing = Seed({{"DESC", "showing"},
                                 {"SHOWING", "Y"},
                                 {"EXPIRES", "Y"},
                                 {"EXPIREDATE", D(2026, 6, 15)},
                                 {"EXPIRETIME", "11:0"},
                                 {"EXPIRETRSH", "Y"}});
  const uint32_t hidden = Seed({{"DESC", "hidden"},
                                {"EXPIRES", "Y"},
                                {"EXPIREDATE", D(2026, 6, 15)},
                                {"EXPIRETIME", "11:0"},
                                {"EXPIRETRSH", "Y"}});
  const uint32_t onlyHide = Seed({{"DESC", "only hide"},
                                  {"SHOWING", "Y"},
                                  {"EXPIRES", "Y"},
                                  {"EXPIREDATE", D(2026, 6, 15)},
                                  {"EXPIRETIME", "11:0"}});
  Start();
  const WindowId w = port_.ForRecord(showing)->id;
  const WindowId h = port_.ForRecord(onlyHide)->id;
  // Type changes the window's text without writing the record, so the trashed MEMO proves the
  // latest text was written back before the move.
  port_.Type(w, "{\\rtf1 typed before expiry}");
  SetNow(2026, 6, 15, 10, 59);
  Mn().TimerCheckTimer();
  // At 10:59 nothing has expired, so no command reaches any window.
  EXPECT_THAT(port_.sent, IsEmpty());
  SetNow(2026, 6, 15, 11, 0);
  Mn().TimerCheckTimer();
  EXPECT_THAT(port_.CommandsTo(w), ElementsAre(TNoteCommand::WM_HIDENOTE));
  EXPECT_THAT(port_.CommandsTo(h), ElementsAre(TNoteCommand::WM_HIDENOTE));
  EXPECT_EQ(port_.windows.size(), 0u);
  EXPECT_EQ(Read(NoteTable::Notes, showing).at("*"), "deleted");
  EXPECT_EQ(Read(NoteTable::Notes, hidden).at("*"), "deleted");
  EXPECT_EQ(Read(NoteTable::Notes, onlyHide).at("SHOWING"), "N");
  EXPECT_EQ(Read(NoteTable::Notes, onlyHide).count("*"), 0u);
  ASSERT_EQ(Count(NoteTable::Trash), 2u);
  const Record t = Read(NoteTable::Trash, 1);
  EXPECT_EQ(t.at("DESC"), "showing");
  EXPECT_EQ(t.at("SHOWING"), "N");
  EXPECT_EQ(t.at("MEMO"), "{\\rtf1 typed before expiry}");
  // A hidden expired note with nothing to do is visited again without effect.
  Mn().TimerCheckTimer();
  // A further check at the same minute sends no more commands and adds nothing to the trash.
  EXPECT_EQ(port_.sent.size(), 2u);
  EXPECT_EQ(Count(NoteTable::Trash), 2u);
}

// While a dialog is open the expiry cannot close the window; the hide waits for the dialog, whose
// edit is written first, and the move to the trash happens at the next check, 11:01, carrying the
// edited caption and text.
TEST_F(NoteMnTest, ADialogOverAnExpiringNoteHoldsItsTrashUntilTheEditIsWritten) {
  const uint32_t note = Seed({{"DESC", "under a dialog"},
                              {"SHOWING", "Y"},
                              {"EXPIRES", "Y"},
                              {"EXPIREDATE", D(2026, 6, 15)},
                              {"EXPIRETIME", "11:0"},
                              {"EXPIRETRSH", "Y"}});
  Start();
  const WindowId w = port_.ForRecord(note)->id;
  port_.OpenDialog(w);
  SetNow(2026, 6, 15, 11, 0);
  Mn().TimerCheckTimer();
  // The window is still there under its dialog, and the note has not moved.
  ASSERT_NE(port_.Find(w), nullptr);
  EXPECT_EQ(Count(NoteTable::Trash), 0u);
  EXPECT_EQ(Read(NoteTable::Notes, note).count("*"), 0u);
  // The dialog closes with an edit: it lands on the note, then the queued hide runs.
  port_.CloseDialog(w, true, [](TNoteFields& f) {
    f.caption = "edited in the dialog";
    f.text = "{\\rtf1 edited}";
  });
  // Closing the dialog runs the waiting hide: the window is gone and SHOWING is "N".
  EXPECT_EQ(port_.Find(w), nullptr);
  EXPECT_EQ(Read(NoteTable::Notes, note).at("SHOWING"), "N");
  SetNow(2026, 6, 15, 11, 1);
  Mn().TimerCheckTimer();
  ASSERT_EQ(Count(NoteTable::Trash), 1u);
  EXPECT_EQ(Read(NoteTable::Trash, 1).at("DESC"), "edited in the dialog");
  EXPECT_EQ(Read(NoteTable::Trash, 1).at("MEMO"), "{\\rtf1 edited}");
  // A write-back for a note that went to the trash is refused.
  EXPECT_FALSE(Mn().UpdateNote(note, TNoteFields{}, kShowModeShow));
  EXPECT_EQ(Read(NoteTable::Notes, note).at("DESC"), "edited in the dialog");
}

// B's HANDLE names A's live window; B's expiry must only mark B not showing and send nothing to A,
// while Hide All still reaches A through A's own record.
TEST_F(NoteMnTest, AStaleHandleReachesNoOtherWindow) {
  const uint32_t a = Seed({{"DESC", "A"}, {"SHOWING", "Y"}});
  const uint32_t b = Seed(
      {{"DESC", "B"}, {"EXPIRES", "Y"}, {"EXPIREDATE", D(2026, 6, 15)}, {"EXPIRETIME", "11:0"}});
  Start();
  const WindowId wa = port_.ForRecord(a)->id;
  // B claims to show, with A's window id in HANDLE (say, from an earlier run).
  WithTable(NoteTable::Notes, [&](TTzDbf& t) {
    // Go(b) positions the test's own dataset so the change lands on B's record.
    t.Go(b);
    ASSERT_TRUE(ChangeNoteRecord(t, NoteChanges().C("SHOWING", "Y").Long("HANDLE", wa)));
  });
  SetNow(2026, 6, 15, 11, 0);
  Mn().TimerCheckTimer();
  EXPECT_THAT(port_.CommandsTo(wa), IsEmpty());
  EXPECT_NE(port_.Find(wa), nullptr);
  EXPECT_EQ(Read(NoteTable::Notes, b).at("SHOWING"), "N");
  Mn().HideAllNotes1Click();
  EXPECT_THAT(port_.CommandsTo(wa), ElementsAre(TNoteCommand::WM_HIDENOTE));
}

// Three every-day 9:00 reminders with no date are due at the fixture's 10:30. A shutdown made
// while the walk lets events run must stop the walk after its first alarm, and the timer must do
// nothing afterwards.
TEST_F(NoteMnTest, AShutdownWhileAWalkLetsEventsRunEndsTheWalk) {
  for (int i = 0; i < 3; ++i) Seed(Reminder("R" + std::to_string(i), 1, "", "9:0"));
  Start();
  bool nested = false;
  // The hook runs each time the core lets events run; ShuttingDown keeps later runs, including
  // those during the shutdown itself, from calling FormClose again.
  port_.everyEvent = [&] {
    // The timer cannot run into itself: a tick during its own pass does nothing.
    Mn().TimerCheckTimer();
    nested = true;
    // "Shutdown Pinnix" from the tray while the reminder walk lets events run.
    if (!Mn().ShuttingDown()) Mn().FormClose();
  };
  Mn().TimerCheckTimer();
  port_.everyEvent = nullptr;
  EXPECT_TRUE(nested);
  EXPECT_EQ(port_.alarms.size(), 1u);  // the walk stopped at the shutdown
  // After the shutdown the check timer is off, the notes dataset is closed and the config records
  // TerminatedOK as "1".
  EXPECT_FALSE(Mn().CheckTimerEnabled());
  EXPECT_FALSE(Mn().TzNotes().Active());
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "1");
  Mn().TimerCheckTimer();  // a tick after the shutdown does nothing
  EXPECT_EQ(port_.alarms.size(), 1u);
}

// With EmptyTrash=1 the shutdown empties the trash; the first refused delete ends the emptying, so
// records 2 and 3 stay as well and the shutdown still completes.
TEST_F(NoteMnTest, ARefusedDeleteEndsTheCompactionOfTheTrash) {
  for (int i = 0; i < 3; ++i) Seed({{"DESC", "t" + std::to_string(i)}});
  WriteCfg("[Configuration]\nEmptyTrash=1\n");
  Start();
  // Each seeded note goes to the trash through the core's own dataset, making trash records 1 to
  // 3.
  for (uint32_t r = 1; r <= 3; ++r) {
    Mn().TzNotes().Go(r);
    ASSERT_TRUE(Mn().MoveNoteToTrash(Mn().TzNotes()));
  }
  // Another user locks the first trash record: it can never be deleted during the shutdown.
  TTzDbf other;
  ConfigureNoteTable(other, NoteTable::Trash, folder_, "OtherTrash");
  other.Open();
  other.Go(1);
  ASSERT_TRUE(other.RLock());
  Shutdown();
  other.UnLock();
  other.Close();
  EXPECT_EQ(Count(NoteTable::Trash), 3u);  // nothing deleted, and no endless loop
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "1");
}

// Write-backs while a walk lets events run: another window writes its record (which moves the
// table's current record) and a new note appears. Every walk still visits each of its records
// once and writes only to them.
class WalkWithWriteBacks : public NoteMnTest {
 protected:
  // Template 1 serves NewNoteFromTemplate, and the bystander is a showing note whose window writes
  // back during each walk.
  void SetUp() override {
    NoteMnTest::SetUp();
    SeedTemplate(1, {{"DESC", "Plain"}});
    bystander_ = Seed({{"DESC", "bystander"}, {"SHOWING", "Y"}});
  }
  // Each time events run: the bystander's window writes back (if it is still open) and, once,
  // a note is made from template 1.
  void WriteBacksDuringEvents() {
    // Each write-back moves the notes table's current record under the walk, and the first event
    // run also adds a new note.
    port_.everyEvent = [this] {
      if (FakeWindowPort::Window* w = port_.ForRecord(bystander_)) {
        ++writeBacks_;
        w->state.text = "{\\rtf1 bystander " + std::to_string(writeBacks_) + "}";
        Mn().UpdateNote(bystander_, w->state, kShowModeKeep);
      }
      // newNote_ stays nonzero after the first template note, so later event runs make no more
      // notes.
      if (newNote_ == 0) newNote_ = Mn().NewNoteFromTemplate(1);
    };
  }
  uint32_t bystander_ = 0;
  int writeBacks_ = 0;
  WindowId newNote_ = 0;
};

// Three notes expire at 11:00, the middle one to the trash; each window must get one handled
// WM_HIDENOTE, and the bystander must keep SHOWING "Y" and its last memo, so the walk neither
// loses its place nor writes to the wrong record.
TEST_F(WalkWithWriteBacks, ExpiryWalk) {
  std::vector<uint32_t> expiring;
  for (int i = 0; i < 3; ++i) {
    expiring.push_back(Seed({{"DESC", "E" + std::to_string(i)},
                             {"SHOWING", "Y"},
                             {"EXPIRES", "Y"},
                             {"EXPIREDATE", D(2026, 6, 15)},
                             {"EXPIRETIME", "11:0"},
                             {"EXPIRETRSH", i == 1 ? "Y" : "N"}}));
  }
  Start();
  WriteBacksDuringEvents();
  SetNow(2026, 6, 15, 11, 0);
  Mn().TimerCheckTimer();
  // More than two write-backs show events ran repeatedly during the walk.
  EXPECT_GT(writeBacks_, 2);
  EXPECT_EQ(port_.sent.size(), 3u);
  for (const FakeWindowPort::Sent& s : port_.sent) {
    EXPECT_EQ(s.command, TNoteCommand::WM_HIDENOTE);
    EXPECT_EQ(s.result, TSendResult::Handled);
  }
  EXPECT_EQ(Read(NoteTable::Notes, expiring[0]).at("SHOWING"), "N");
  EXPECT_EQ(Read(NoteTable::Notes, expiring[1]).at("*"), "deleted");
  EXPECT_EQ(Read(NoteTable::Notes, expiring[2]).at("SHOWING"), "N");
  EXPECT_EQ(Count(NoteTable::Trash), 1u);
  EXPECT_EQ(Read(NoteTable::Trash, 1).at("DESC"), "E1");
  const Record b = Read(NoteTable::Notes, bystander_);
  EXPECT_EQ(b.at("SHOWING"), "Y");
  EXPECT_EQ(b.at("MEMO"), "{\\rtf1 bystander " + std::to_string(writeBacks_) + "}");
  // The notes dataset's index tag must be "SHOWING" again once the walk ends.
  EXPECT_EQ(Mn().TzNotes().CurrentTag(), "SHOWING");  // the walk's order is put back
}

// Each due reminder fires once despite the write-backs; only the reminders get TIMEALMACT, and the
// bystander's firing fields stay blank.
TEST_F(WalkWithWriteBacks, ReminderWalk) {
  std::vector<uint32_t> due;
  for (int i = 0; i < 3; ++i) due.push_back(Seed(Reminder("R" + std::to_string(i), 1, "", "9:0")));
  Start();
  WriteBacksDuringEvents();
  Mn().TimerCheckTimer();
  EXPECT_GT(writeBacks_, 2);
  EXPECT_THAT(FiredCaptions(port_), UnorderedElementsAre("R0", "R1", "R2"));
  EXPECT_EQ(port_.alarms.size(), 3u);
  for (uint32_t r : due) EXPECT_EQ(Read(NoteTable::Notes, r).at("TIMEALMACT"), "9:0");
  EXPECT_EQ(Read(NoteTable::Notes, bystander_).at("TIMEALMACT"), "");
  EXPECT_EQ(engine::DateToDbf(Read(NoteTable::Notes, bystander_).at("DATEALMACT")), "        ");
}

// Hide All sends WM_HIDENOTE once to each window that was showing when it began, the bystander
// included, while the note made from the template during the command keeps its window.
TEST_F(WalkWithWriteBacks, HideAll) {
  const uint32_t a = Seed({{"DESC", "A"}, {"SHOWING", "Y"}});
  const uint32_t b = Seed({{"DESC", "B"}, {"SHOWING", "Y"}});
  Start();
  const std::vector<WindowId> open = {port_.ForRecord(a)->id, port_.ForRecord(b)->id,
                                      port_.ForRecord(bystander_)->id};
  WriteBacksDuringEvents();
  Mn().HideAllNotes1Click();
  for (WindowId id : open) {
    EXPECT_THAT(port_.CommandsTo(id), ElementsAre(TNoteCommand::WM_HIDENOTE)) << id;
  }
  for (uint32_t r : {a, b, bystander_}) EXPECT_EQ(Read(NoteTable::Notes, r).at("SHOWING"), "N");
  // The note that appeared during the command was not showing when it started: it stays.
  ASSERT_NE(newNote_, 0);
  EXPECT_NE(port_.Find(newNote_), nullptr);
  EXPECT_THAT(port_.CommandsTo(newNote_), IsEmpty());
}

// At shutdown every window closes, A's typed text is saved, and SHOWING stays "Y" for A and the
// bystander.
TEST_F(WalkWithWriteBacks, Shutdown) {
  const uint32_t a = Seed({{"DESC", "A"}, {"SHOWING", "Y"}});
  Start();
  port_.Type(port_.ForRecord(a)->id, "{\\rtf1 A at shutdown}");
  WriteBacksDuringEvents();
  Mn().FormClose();
  EXPECT_THAT(port_.windows, IsEmpty());
  EXPECT_EQ(Read(NoteTable::Notes, a).at("MEMO"), "{\\rtf1 A at shutdown}");
  EXPECT_EQ(Read(NoteTable::Notes, a).at("SHOWING"), "Y");
  EXPECT_EQ(Read(NoteTable::Notes, bystander_).at("SHOWING"), "Y");
  // Sends made after a window has gone are not handled; each that was handled must be
  // WM_CLOSENOTE, never a hide.
  for (const FakeWindowPort::Sent& s : port_.sent) {
    if (s.result == TSendResult::Handled) {
      EXPECT_EQ(s.command, TNoteCommand::WM_CLOSENOTE);
    }
  }
  EXPECT_EQ(Cfg("Status", "TerminatedOK"), "1");
}

// Four copies of the bystander go to the trash; with record 2 locked elsewhere, DeleteAllTrash
// passes over it and deletes the other three, unlike the shutdown emptying above, which ends at
// its first refused delete.
TEST_F(WalkWithWriteBacks, EmptyingTheTrashBin) {
  Start();
  for (int i = 0; i < 4; ++i) {
    Mn().TzNotes().Go(bystander_);
    // CopyNoteRecord fills the trash dataset's record from the current note, and AddNoteRecord
    // appends it.
    CopyNoteRecord(Mn().TzNotes(), Mn().TzTrash());
    ASSERT_TRUE(AddNoteRecord(Mn().TzTrash()));
  }
  // Another user holds a lock on trash record 2: it is passed over, not retried for ever.
  TTzDbf other;
  ConfigureNoteTable(other, NoteTable::Trash, folder_, "OtherTrash");
  other.Open();
  other.Go(2);
  ASSERT_TRUE(other.RLock());
  WriteBacksDuringEvents();
  Mn().DeleteAllTrash(Mn().TzTrash());
  other.UnLock();
  other.Close();
  EXPECT_EQ(Count(NoteTable::Trash), 1u);
  // The one record left is the locked record 2, and it is not marked deleted.
  EXPECT_EQ(Read(NoteTable::Trash, 2).count("*"), 0u);
  EXPECT_GT(writeBacks_, 2);
}

}  // namespace
}  // namespace pinnix::core::testing
