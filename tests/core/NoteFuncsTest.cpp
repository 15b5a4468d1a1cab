/*
 * Checks the note text conversions: TimeToHM writes hour and minute unpadded, HMToTime reads them
 * back leniently yet throws EConvertError on out-of-range parts, DtosToDate turns eight-character
 * date text into a Date or an empty one, and DayOfWeek numbers a date. The round trips tie each
 * reader to its writer, so a format change on one side fails here.
 */
#include "core/NoteFuncs.h"
#include "tests/core/TestPrinters.h"

#include <gtest/gtest.h>

namespace pinnix::core {
namespace {

TEST(TimeToHMTest, WritesHourAndMinuteWithoutLeadingZeros) {
  struct Case {
    TimeOfDay time;
    const char* text;
  };
  // Only hour and minute reach the text, so {23, 59, 59, 999} gives "23:59".
  const Case cases[] = {
      {{0, 0, 0, 0}, "0:0"},    {{9, 5, 0, 0}, "9:5"},        {{14, 30, 0, 0}, "14:30"},
      {{10, 0, 0, 0}, "10:0"},  {{23, 59, 59, 999}, "23:59"},  // seconds are dropped
      {{0, 10, 30, 0}, "0:10"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeToHM(c.time), c.text) << c.text;
}

TEST(HMToTimeTest, ReadsLeadingDigitsOfEachPart) {
  struct Case {
    const char* text;
    int hour, minute;
  };
  // Each part yields the number at its start and stops at a non-digit, and the minute is read from
  // at most two characters, so "12:345" gives 34 and "0:0099" gives 0.
  const Case cases[] = {
      {"9:5", 9, 5},        {"09:05", 9, 5},    {"14:30", 14, 30},
      {"0:0", 0, 0},        {"", 0, 0},         {"            ", 0, 0},  // blank field
      {" 9: 5", 9, 5},      {"7:5x", 7, 5},     {"x:y", 0, 0},
      {":", 0, 0},          {"12:345", 12, 34},  // two characters after ":"
      {"14:30:45", 14, 30}, {"23:59", 23, 59},  {"8 :1 5", 8, 1},
      {"45", 0, 45},                                               // no ":": minute only
      {"-3:-4", 0, 0},      {"1:2:3", 1, 2},    {"0:0099", 0, 0},  // only "00" is the minute
  };
  for (const Case& c : cases) {
    const TimeOfDay t = HMToTime(c.text);
    EXPECT_EQ(t, (TimeOfDay{c.hour, c.minute, 0, 0})) << '"' << c.text << '"';
  }
}

TEST(HMToTimeTest, OutOfRangePartsAreConversionErrors) {
  // The overlong hour overflows an int and must still throw rather than wrap into range.
  for (const char* text : {"24:0", "9:60", "99:99", "75", "99999999999999999999:0"}) {
    EXPECT_THROW(HMToTime(text), EConvertError) << text;
  }
}

// All 1440 minutes of a day must parse back to the TimeOfDay that was written.
TEST(HMToTimeTest, EveryMinuteOfTheDayRoundTrips) {
  for (int h = 0; h < 24; ++h) {
    for (int m = 0; m < 60; ++m) {
      const TimeOfDay t{h, m, 0, 0};
      ASSERT_EQ(HMToTime(TimeToHM(t)), t) << TimeToHM(t);
    }
  }
}

TEST(DtosToDateTest, DecodesValidDatesAndGivesZeroOtherwise) {
  struct Case {
    std::string_view text;
    Date date;
  };
  // A default Date means no valid date; the leap-year rule keeps 2000 and 2400 but rejects 1900,
  // and text holding an embedded null character is rejected.
  const Case cases[] = {
      {"20000229", {2000, 2, 29}},
      {"19990229", {}},  // not a leap year
      {"19000229", {}},
      {"24000229", {2400, 2, 29}},
      {"        ", {}},
      {"", {}},
      {"20241301", {}},
      {"20240100", {}},
      {"20240431", {}},
      {"00000101", {}},  // there is no year 0
      {"00010101", {1, 1, 1}},
      {"99991231", {9999, 12, 31}},
      {"2024 101", {}},
      {"2024-1-1", {}},
      {"2024011", {2024, 1, 11}},  // the day is the last two characters
      {"20240115", {2024, 1, 15}},
      {std::string_view("2024\0"
                        "115",
                        8),
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DtosToDate(c.text), c.date) << '"' << c.text << '"';
  }
}

TEST(DtosToDateTest, ValidDatesRoundTripThroughDtosText) {
  for (const char* text : {"20000229", "19991231", "00010101", "99991231", "20240731"}) {
    EXPECT_EQ(DateToDtos(DtosToDate(text)), text);
  }
  EXPECT_EQ(DateToDtos(Date{}), "        ");
}

TEST(DayOfWeekTest, KnownDays) {
  EXPECT_EQ(DayOfWeek({2024, 1, 15}), 1);  // Monday
  EXPECT_EQ(DayOfWeek({2024, 1, 13}), 6);  // Saturday
  EXPECT_EQ(DayOfWeek({2000, 2, 29}), 2);  // Tuesday
  EXPECT_EQ(DayOfWeek({1899, 12, 30}), 6);
}

}  // namespace
}  // namespace pinnix::core
