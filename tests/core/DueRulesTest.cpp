/*
 * Checks ReminderIsDue and NoteHasExpired against tables of cases set in one fixed week, with
 * dates as yyyymmdd texts and times as h:m texts. Two further tests pin down order: a
 * minute-by-minute walk shows that recording the last-firing date and time after each firing makes
 * an every-day reminder fire once per day, and the conversion tests show which time texts are
 * parsed, and so can throw EConvertError, only once the day alone settles nothing.
 */
#include "core/DueRules.h"
#include "tests/core/TestPrinters.h"

#include <gtest/gtest.h>

namespace pinnix::core {
namespace {

// The week of Monday 15 January 2024.
constexpr Date kMon{2024, 1, 15};
constexpr Date kTue{2024, 1, 16};
constexpr Date kWed{2024, 1, 17};
constexpr Date kThu{2024, 1, 18};
constexpr Date kFri{2024, 1, 19};
constexpr Date kSat{2024, 1, 20};
constexpr Date kSun{2024, 1, 21};

// Builds a time of day whose last field is always 0; seconds default to 0, so At(9, 30) is
// 9:30:00.
TimeOfDay At(int h, int m, int s = 0) {
  return TimeOfDay{h, m, s, 0};
}

// One call of ReminderIsDue: the fields follow its arguments in order, with dateAlmAct and
// timeAlmAct the date and time the reminder last fired, and due the expected result.
struct ReminderCase {
  const char* name;
  const char* alarmAct;
  int alarmType;
  const char* alarmDate;
  const char* alarmTime;
  const char* dateAlmAct;
  const char* timeAlmAct;
  Date today;
  TimeOfDay now;
  bool due;
};

TEST(ReminderIsDueTest, Table) {
  // The cases show a reminder due only when the flag is exactly Y, the day fits the code, the
  // clock has reached the time and the recorded firing differs from today at the current reminder
  // time. Times compare as times, not text, so 09:05 matches 9:5, and a blank recorded time reads
  // as 0:00. A once reminder fires only on its own day: one missed yesterday stays silent.
  const ReminderCase cases[] = {
      // Code 0: once, on ALARMDATE.
      {"once today, time passed", "Y", 0, "20240115", "9:0", "", "", kMon, At(9, 30), true},
      {"once today, exactly at the time", "Y", 0, "20240115", "9:0", "", "", kMon, At(9, 0), true},
      {"once today, a second early", "Y", 0, "20240115", "9:0", "", "", kMon, At(8, 59, 59), false},
      {"once yesterday", "Y", 0, "20240114", "9:0", "", "", kMon, At(23, 59), false},
      {"once tomorrow", "Y", 0, "20240116", "9:0", "", "", kMon, At(23, 59), false},
      {"not active", "N", 0, "20240115", "9:0", "", "", kMon, At(9, 30), false},
      {"active flag is only Y", "y", 1, "20240115", "9:0", "", "", kMon, At(9, 30), false},
      {"once, blank date", "Y", 0, "        ", "9:0", "", "", kMon, At(9, 30), false},
      {"once, impossible date", "Y", 0, "20240230", "0:0", "", "", kMon, At(23, 0), false},
      {"unknown code acts as once: on the date", "Y", 7, "20240115", "9:0", "", "", kMon, At(9, 0),
       true},
      {"unknown code acts as once: other day", "Y", -1, "20240101", "9:0", "", "", kMon, At(9, 0),
       false},
      // The last-firing pair.
      {"already fired today for this time", "Y", 0, "20240115", "9:0", "20240115", "9:0", kMon,
       At(9, 30), false},
      {"fired at 9:00, moved to 9:30, at 9:30", "Y", 0, "20240115", "9:30", "20240115", "9:0", kMon,
       At(9, 30), true},
      {"fired at 9:00, moved to 9:30, at 9:15", "Y", 0, "20240115", "9:30", "20240115", "9:0", kMon,
       At(9, 15), false},
      {"fired at 9:30, moved back to 9:00", "Y", 0, "20240115", "9:0", "20240115", "9:30", kMon,
       At(9, 31), true},
      {"stored pair with leading zeros matches", "Y", 1, "20240101", "9:5", "20240115", "09:05",
       kMon, At(10, 0), false},
      {"blank TIMEALMACT reads 0:00, fires again", "Y", 1, "20240101", "9:0", "20240115", "", kMon,
       At(9, 0), true},
      {"blank TIMEALMACT, reminder at 0:00", "Y", 1, "20240101", "0:0", "20240115", "", kMon,
       At(0, 1), false},
      {"every day, fired yesterday", "Y", 1, "20240101", "9:0", "20240114", "9:0", kMon, At(9, 0),
       true},
      // Code 1: every day, whatever the date says.
      {"every day, blank date", "Y", 1, "", "7:45", "", "", kSun, At(7, 45), true},
      {"every day, date in the future", "Y", 1, "20991231", "7:45", "", "", kSun, At(7, 46), true},
      {"every day, before the time", "Y", 1, "20240101", "7:45", "", "", kSun, At(7, 44), false},
      // Code 2: Monday to Friday, whatever weekday ALARMDATE has (here a Saturday).
      {"weekdays: Monday", "Y", 2, "20240120", "8:0", "", "", kMon, At(8, 0), true},
      {"weekdays: Tuesday", "Y", 2, "20240120", "8:0", "", "", kTue, At(8, 0), true},
      {"weekdays: Wednesday", "Y", 2, "20240120", "8:0", "", "", kWed, At(8, 0), true},
      {"weekdays: Thursday", "Y", 2, "20240120", "8:0", "", "", kThu, At(8, 0), true},
      {"weekdays: Friday", "Y", 2, "20240120", "8:0", "", "", kFri, At(8, 0), true},
      {"weekdays: Saturday", "Y", 2, "20240120", "8:0", "", "", kSat, At(8, 0), false},
      {"weekdays: Sunday", "Y", 2, "20240120", "8:0", "", "", kSun, At(8, 0), false},
      // Code 3: the weekday of ALARMDATE (10 January 2024 is a Wednesday).
      {"weekly: same weekday", "Y", 3, "20240110", "8:0", "", "", kWed, At(8, 0), true},
      {"weekly: same weekday a year later",
       "Y",
       3,
       "20240110",
       "8:0",
       "",
       "",
       {2025, 1, 15},
       At(8, 0),
       true},
      {"weekly: other weekday", "Y", 3, "20240110", "8:0", "", "", kThu, At(8, 0), false},
      {"weekly: blank date never due", "Y", 3, "        ", "8:0", "", "", kSat, At(8, 0), false},
      // Code 4: the day of the month of ALARMDATE.
      {"monthly 31st: March 31", "Y", 4, "20240131", "8:0", "", "", {2024, 3, 31}, At(8, 0), true},
      {"monthly 31st: April 30", "Y", 4, "20240131", "8:0", "", "", {2024, 4, 30}, At(8, 0), false},
      {"monthly 31st: February 29",
       "Y",
       4,
       "20240131",
       "8:0",
       "",
       "",
       {2024, 2, 29},
       At(8, 0),
       false},
      {"monthly 31st: May 1", "Y", 4, "20240131", "8:0", "", "", {2024, 5, 1}, At(8, 0), false},
      {"monthly 15th", "Y", 4, "20231215", "8:0", "", "", kMon, At(8, 0), true},
      {"monthly: blank date never due", "Y", 4, "", "8:0", "", "", {2024, 1, 30}, At(8, 0), false},
      // Code 5: month and day of ALARMDATE.
      {"yearly Feb 29: leap year",
       "Y",
       5,
       "20240229",
       "8:0",
       "",
       "",
       {2028, 2, 29},
       At(8, 0),
       true},
      {"yearly Feb 29: Feb 28 of a common year",
       "Y",
       5,
       "20240229",
       "8:0",
       "",
       "",
       {2025, 2, 28},
       At(8, 0),
       false},
      {"yearly Feb 29: Mar 1 of a common year",
       "Y",
       5,
       "20240229",
       "8:0",
       "",
       "",
       {2025, 3, 1},
       At(8, 0),
       false},
      {"yearly: same day, other month", "Y", 5, "20240315", "8:0", "", "", kMon, At(8, 0), false},
      {"yearly: fired last year", "Y", 5, "20230115", "8:0", "20230115", "8:0", kMon, At(8, 0),
       true},
      {"yearly: blank date never due",
       "Y",
       5,
       "        ",
       "8:0",
       "",
       "",
       {2024, 12, 30},
       At(8, 0),
       false},
  };
  // Each failure is reported with its case name, and the loop goes on through the remaining cases.
  for (const ReminderCase& c : cases) {
    EXPECT_EQ(ReminderIsDue(c.alarmAct, c.alarmType, c.alarmDate, c.alarmTime, c.dateAlmAct,
                            c.timeAlmAct, c.today, c.now),
              c.due)
        << c.name;
  }
}

TEST(ReminderIsDueTest, FiringOnceThenRecordingThePairStopsIt) {
  // Walk a whole day minute by minute, recording the pair each time it fires, as the reminder
  // check does: an every-day reminder fires exactly once per day.
  std::string dateAlmAct, timeAlmAct;
  int firings = 0;
  // Two days of 1440 minutes each; the pair recorded on Monday must not stop Tuesday's firing.
  for (const Date& day : {kMon, kTue}) {
    for (int minute = 0; minute < 24 * 60; ++minute) {
      // Minute 787 gives 787 / 60 = 13 and 787 % 60 = 7, the reminder's 13:07.
      const TimeOfDay now = At(minute / 60, minute % 60);
      // Before 13:07 the time is not reached; after it the recorded pair equals today at 13:07, so
      // only that minute fires.
      if (ReminderIsDue("Y", 1, "20240101", "13:7", dateAlmAct, timeAlmAct, day, now)) {
        ++firings;
        EXPECT_EQ(now, At(13, 7));
        dateAlmAct = DateToDtos(day);
        // The time is stored after a round trip through HMToTime and TimeToHM, as the reminder
        // check records it, not as the raw 13:7 text.
        timeAlmAct = TimeToHM(HMToTime("13:7"));
      }
    }
  }
  // One firing per day over two days.
  EXPECT_EQ(firings, 2);
}

TEST(ReminderIsDueTest, DamagedTimeTextsRaiseConversionErrors) {
  // An hour of 25 is rejected on the reminder's own day.
  EXPECT_THROW(ReminderIsDue("Y", 0, "20240115", "25:0", "", "", kMon, At(9, 0)), EConvertError);
  // The reminder time is read before the due day is known.
  EXPECT_THROW(ReminderIsDue("Y", 0, "20200101", "9:60", "", "", kMon, At(9, 0)), EConvertError);
  // The last firing time is read only once the reminder is otherwise due.
  EXPECT_THROW(ReminderIsDue("Y", 1, "", "9:0", "20240115", "99:0", kMon, At(9, 0)), EConvertError);
  // The same damaged last-firing time is never read at 8:00, because 9:00 has not been reached.
  EXPECT_FALSE(ReminderIsDue("Y", 1, "", "9:0", "20240115", "99:0", kMon, At(8, 0)));
  // An inactive reminder returns false before reading even its own damaged time.
  EXPECT_FALSE(ReminderIsDue("N", 1, "", "99:99", "", "", kMon, At(9, 0)));
}

// One call of NoteHasExpired with its arguments in order and the expected result.
struct ExpiryCase {
  const char* name;
  const char* expires;
  const char* expireDate;
  int expireType;
  const char* expireTime;
  Date today;
  TimeOfDay now;
  bool expired;
};

TEST(NoteHasExpiredTest, Table) {
  // For every type but 2 the dates decide: an earlier date has expired and a later one has not at
  // any hour, only on the day itself is the time compared, and a blank date counts as earlier than
  // today. Type 2 ignores the date and has expired once the clock reaches the time, a blank time
  // reading as 0:00.
  const ExpiryCase cases[] = {
      {"does not expire", "N", "20240101", 1, "0:0", kMon, At(12, 0), false},
      {"flag is only Y", "y", "20240101", 1, "0:0", kMon, At(12, 0), false},
      // Type 1: once, on EXPIREDATE at EXPIRETIME.
      {"once: date passed, early in the day", "Y", "20240114", 1, "23:59", kMon, At(0, 0), true},
      {"once: date ahead, late in the day", "Y", "20240116", 1, "0:0", kMon, At(23, 59, 59), false},
      {"once: today before the time", "Y", "20240115", 1, "17:30", kMon, At(17, 29, 59), false},
      {"once: today at the time", "Y", "20240115", 1, "17:30", kMon, At(17, 30), true},
      {"once: today after the time", "Y", "20240115", 1, "17:30", kMon, At(18, 0), true},
      {"once: blank date sorts before today", "Y", "        ", 1, "23:0", kMon, At(0, 0), true},
      {"once: year ahead", "Y", "20250101", 1, "0:0", {2024, 12, 31}, At(23, 59), false},
      {"other type behaves like once", "Y", "20240116", 0, "0:0", kMon, At(23, 0), false},
      {"other type, date passed", "Y", "20240114", 3, "23:0", kMon, At(0, 0), true},
      // Type 2: every day at EXPIRETIME. A past date (the usual case: the note's creation
      // date) does not make it expired at once.
      {"every day: past date, before the time", "Y", "20231201", 2, "18:0", kMon, At(17, 59),
       false},
      {"every day: past date, at the time", "Y", "20231201", 2, "18:0", kMon, At(18, 0), true},
      {"every day: past date, blank time", "Y", "20231201", 2, "", kMon, At(0, 0), true},
      {"every day: today, before the time", "Y", "20240115", 2, "18:0", kMon, At(9, 0), false},
      {"every day: today, after the time", "Y", "20240115", 2, "18:0", kMon, At(19, 0), true},
      {"every day: date ahead, after the time", "Y", "20240201", 2, "18:0", kMon, At(18, 1), true},
      {"every day: date ahead, before the time", "Y", "20240201", 2, "18:0", kMon, At(6, 0), false},
  };
  for (const ExpiryCase& c : cases) {
    EXPECT_EQ(NoteHasExpired(c.expires, c.expireDate, c.expireType, c.expireTime, c.today, c.now),
              c.expired)
        << c.name;
  }
}

TEST(NoteHasExpiredTest, TimeIsReadOnlyWhenTheDayDecidesNothing) {
  // A passed date settles it, so the impossible time 30:0 is never parsed.
  EXPECT_TRUE(NoteHasExpired("Y", "20240101", 1, "30:0", kMon, At(9, 0)));
  // A date ahead settles it too.
  EXPECT_FALSE(NoteHasExpired("Y", "20250101", 1, "30:0", kMon, At(9, 0)));
  // Only on the day itself is the time read, and 30:0 throws.
  EXPECT_THROW(NoteHasExpired("Y", "20240115", 1, "30:0", kMon, At(9, 0)), EConvertError);
  // Type 2 always reads the time, so minute 77 throws whatever the date.
  EXPECT_THROW(NoteHasExpired("Y", "20240101", 2, "9:77", kMon, At(9, 0)), EConvertError);
}

}  // namespace
}  // namespace pinnix::core
