/*
 * Checks the engine's date routines against the standard library's calendar and against fixed
 * cases. The routines cover validating and rewriting typed dates, converting between display text,
 * the stored YYYYMMDD form and Julian day numbers, the two-digit-year century window, and the
 * names and parts of a date. Most tests use DateTest, which sets the century flag and date format
 * before each case. Those settings are engine state, so every case sets both before it calls
 * anything. The tests in this file never read or write a table.
 */
#include "engine/runtime/Dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "engine/runtime/EngineState.h"
#include "platform/Clock.h"
#include "tests/support/EngineFixture.h"

namespace pinnix::engine {
namespace {

using testing::EngineFixture;

class DateTest : public EngineFixture {
 protected:
  // Sets the century flag before the format; SetDateFormatSetsThePlatformPattern shows that the
  // pattern SetDateFormat picks depends on the century setting already in place.
  void Use(int format, bool century) {
    SetCentury(century);
    SetDateFormat(format);
  }
};

// The proleptic Gregorian date of a Julian Day Number, from the standard library's calendar
// (1 January 1970 is day 2440588).
struct CivilDate {
  int y;
  unsigned m, d;
};
// Shifts the day number to the Unix epoch and lets std::chrono split it into year, month and day.
// For example, 2451545 - 2440588 = 10957 days, and 30 years of 365 days plus 7 leap days reach 1
// January 2000.
CivilDate CivilFromJulian(long jdn) {
  using namespace std::chrono;
  const year_month_day ymd{sys_days{days{jdn - 2440588}}};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day())};
}

// Builds the stored eight-digit form, such as year 1, month 1, day 1 giving "00010101"; the
// 16-byte buffer holds it for years 1 to 9999.
std::string Dtos(const CivilDate& c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", c.y, c.m, c.d);
  return buf;
}

struct ValidCase {
  int format;
  bool century;
  const char* input;
  bool valid;
  // On a rejected date, ValidDate leaves its argument untouched, so this equals input.
  const char* output;  // the rewritten text (the input itself when invalid)
};

class ValidDateTest : public DateTest, public ::testing::WithParamInterface<ValidCase> {};

TEST_P(ValidDateTest, AcceptsAndNormalises) {
  const ValidCase& c = GetParam();
  Use(c.format, c.century);
  std::string text = c.input;
  EXPECT_EQ(ValidDate(text), c.valid) << c.input;
  EXPECT_EQ(text, c.output);
}

// The formats used here are 0 (month-day-year), 1 (year-month-day), 2, 3 and 5. Under the window
// based on 1956, "55" becomes 2055 and "56" becomes 1956. Trailing text and surrounding whitespace
// are dropped when a date is accepted, and an all-blank date counts as valid.
INSTANTIATE_TEST_SUITE_P(
    Formats, ValidDateTest,
    ::testing::Values(
        // Day-month-year with two-digit years.
        ValidCase{2, false, "1/2/3", true, "01/02/03"},
        ValidCase{2, false, "31/04/99", false, "31/04/99"},
        ValidCase{2, false, "29/02/00", true, "29/02/00"},
        ValidCase{2, false, "29/02/01", false, "29/02/01"},
        ValidCase{2, false, "31/12/1999", true, "31/12/99"},
        ValidCase{2, false, "  /  /  ", true, "  /  /  "}, ValidCase{2, false, "", false, ""},
        ValidCase{2, false, "xx/01/99", false, "xx/01/99"},
        ValidCase{2, false, "1 2 3", false, "1 2 3"},
        // Month-day-year with four-digit years and the century window (base 1956).
        ValidCase{0, true, "12/31/1999", true, "12/31/1999"},
        ValidCase{0, true, "12/31/99", true, "12/31/1999"},
        ValidCase{0, true, "1/1/55", true, "01/01/2055"},
        ValidCase{0, true, "1/1/56", true, "01/01/1956"},
        ValidCase{0, true, "2/29/1900", false, "2/29/1900"},
        ValidCase{0, true, "02/29/2000", true, "02/29/2000"},
        ValidCase{0, true, "13/01/2000", false, "13/01/2000"},
        ValidCase{0, true, "00/10/2000", false, "00/10/2000"},
        ValidCase{0, true, "01/01/0000", false, "01/01/0000"},
        ValidCase{0, true, " \t12/31/99\r\n", true, "12/31/1999"},
        ValidCase{0, true, "  /  /    ", true, "  /  /    "},
        ValidCase{0, true, "12/31/1999 and more", true, "12/31/1999"},
        ValidCase{0, false, "6/31/26", false, "6/31/26"},
        // Year-month-day; any of the three separators is read.
        ValidCase{1, true, "99.12.31", true, "1999.12.31"},
        ValidCase{1, true, "1999/12/31", true, "1999.12.31"},
        ValidCase{1, true, "  .  .", true, "    .  .  "},
        ValidCase{1, false, "2000.2.29", true, "00.02.29"},
        ValidCase{3, false, "5-6-07", true, "05-06-07"},
        ValidCase{3, false, "31-11-07", false, "31-11-07"},
        ValidCase{3, true, "  -  -    ", true, "  -  -    "},
        ValidCase{5, true, "24.12.2026", true, "24.12.2026"},
        ValidCase{5, true, "32.01.2026", false, "32.01.2026"},
        ValidCase{5, false, "1.3.", true, "01.03.00"}));

TEST_F(DateTest, DateToDbfGivesTheStoredForm) {
  struct Case {
    int format;
    bool century;
    const char* text;
    const char* stored;
  };
  // A blank or empty date stores as eight spaces. A two-digit year goes through the century
  // window, so "01/01/55" stores as 2055.
  const Case cases[] = {
      {0, true, "12/31/1999", "19991231"},  {0, true, "  /  /    ", "        "},
      {0, false, "12/31/99", "19991231"},   {0, false, "01/01/55", "20550101"},
      {1, false, "99.12.31", "19991231"},   {2, true, "31/12/1999", "19991231"},
      {3, false, "31-12-99", "19991231"},   {5, true, "29.02.2024", "20240229"},
      {5, false, "  .  .  ", "        "},   {0, false, "", "        "},
      {0, false, "1/2/123456", "00000102"},  // a year too wide for its column counts as 0
  };
  for (const Case& c : cases) {
    Use(c.format, c.century);
    EXPECT_EQ(DateToDbf(c.text), c.stored) << c.format << " " << c.text;
  }
}

TEST_F(DateTest, StoredFormAndDayNumbers) {
  // Day 2451545 is 1 January 2000. The accepted range runs from 1721426 (1 January of year 1) to
  // 5373484 (31 December 9999).
  EXPECT_EQ(DbfToJulian("20000101"), 2451545.0);
  EXPECT_EQ(DbfToJulian("00010101"), 1721426.0);
  EXPECT_EQ(DbfToJulian("99991231"), 5373484.0);
  // Each of these is rejected: blank text, impossible days, wrong lengths, non-digits, month 13
  // and day 0.
  for (const char* bad : {"        ", "20000230", "19000229", "2000130 ", "1999ab01", "2000010", "",
                          "20001301", "20000100"}) {
    EXPECT_EQ(DbfToJulian(bad), kBlankJulian) << '"' << bad << '"';
  }
  EXPECT_EQ(JulianToDbf(5373484), "99991231");
  // One day outside either end of the range gives blank text, and so do NaN, infinity and huge
  // values.
  EXPECT_EQ(JulianToDbf(5373485), "        ");
  EXPECT_EQ(JulianToDbf(1721426), "00010101");
  EXPECT_EQ(JulianToDbf(1721425), "        ");
  EXPECT_EQ(JulianToDbf(kBlankJulian), "        ");
  EXPECT_EQ(JulianToDbf(-1e300), "        ");
  EXPECT_EQ(JulianToDbf(std::numeric_limits<double>::quiet_NaN()), "        ");
  EXPECT_EQ(JulianToDbf(std::numeric_limits<double>::infinity()), "        ");
  // The fraction of a day is dropped, so 2451545.75 is still 1 January 2000.
  EXPECT_EQ(JulianToDbf(2451545.75), "20000101");
  EXPECT_EQ(JulianFromYmd(2000, 1, 1), 2451545.0);
  EXPECT_EQ(JulianFromYmd(2026, 2, 29), kBlankJulian);
  EXPECT_EQ(JulianFromYmd(10000, 1, 1), kBlankJulian);
  EXPECT_EQ(JulianFromYmd(-1, 1, 1), kBlankJulian);
  // There is no year 0: its days would share their numbers with year 1.
  EXPECT_EQ(JulianFromYmd(0, 1, 1), kBlankJulian);
  EXPECT_EQ(DbfToJulian("00000101"), kBlankJulian);
}

// Every 97th day from year 1 to year 9999 against the standard library's calendar.
TEST_F(DateTest, DayNumbersAgreeWithTheCivilCalendar) {
  // Each sampled day is checked in three directions: day number to text, text to day number, and
  // year-month-day to day number.
  for (long jdn = 1721426; jdn <= 5373484; jdn += 97) {
    const CivilDate c = CivilFromJulian(jdn);
    const std::string dtos = Dtos(c);
    ASSERT_EQ(JulianToDbf(static_cast<double>(jdn)), dtos);
    ASSERT_EQ(DbfToJulian(dtos), static_cast<double>(jdn)) << dtos;
    ASSERT_EQ(JulianFromYmd(c.y, static_cast<int>(c.m), static_cast<int>(c.d)),
              static_cast<double>(jdn));
  }
  // Both ends of every month around the leap-year rules.
  for (int y : {1, 4, 100, 1582, 1600, 1900, 2000, 2024, 9999}) {
    for (int m = 1; m <= 12; ++m) {
      // DaysInMonth supplies the last day, such as 28 for February 1900 and 29 for February 2000.
      for (int d : {1, DaysInMonth(y, m)}) {
        const double j = JulianFromYmd(y, m, d);
        const CivilDate c = CivilFromJulian(static_cast<long>(j));
        EXPECT_EQ(c.y, y);
        EXPECT_EQ(static_cast<int>(c.m), m);
        EXPECT_EQ(static_cast<int>(c.d), d);
      }
    }
  }
}

TEST_F(DateTest, DateTextRoundTripsThroughDayNumbersInEveryFormat) {
  for (int format : {0, 1, 2, 3, 5}) {
    for (bool century : {false, true}) {
      Use(format, century);
      // Two-digit years only survive inside the window 1956-2055.
      const long first = century ? 1721426 : static_cast<long>(JulianFromYmd(1956, 1, 1));
      const long last = century ? 5373484 : static_cast<long>(JulianFromYmd(2055, 12, 31));
      for (long jdn = first; jdn <= last; jdn += century ? 1009 : 29) {
        const std::string text = JulianToDate(static_cast<double>(jdn));
        // Dates with the century are 10 characters long and dates without it are 8, in every
        // format.
        ASSERT_EQ(text.size(), century ? 10u : 8u) << text;
        ASSERT_EQ(DateToJulian(text), static_cast<double>(jdn)) << format << " " << text;
        ASSERT_EQ(DateToDbf(text), Dtos(CivilFromJulian(jdn))) << format << " " << text;
        std::string copy = text;
        ASSERT_TRUE(ValidDate(copy)) << text;
        ASSERT_EQ(copy, text);
      }
      EXPECT_EQ(JulianToDate(kBlankJulian), BlankDate());
      EXPECT_EQ(DateToJulian(BlankDate()), kBlankJulian);
    }
  }
}

TEST_F(DateTest, JulianToDateWritesEachPattern) {
  struct Case {
    int format;
    bool century;
    const char* text;
  };
  const Case cases[] = {
      {0, false, "01/02/00"},  {0, true, "01/02/2000"}, {1, false, "00.01.02"},
      {1, true, "2000.01.02"}, {2, false, "02/01/00"},  {2, true, "02/01/2000"},
      {3, false, "02-01-00"},  {3, true, "02-01-2000"}, {5, false, "02.01.00"},
      {5, true, "02.01.2000"},
  };
  for (const Case& c : cases) {
    Use(c.format, c.century);
    // 2451546 is 2 January 2000, which shows where each format puts its day and its month.
    EXPECT_EQ(JulianToDate(2451546), c.text);
  }
  Use(1, true);
  // Day 0 lies below the range, so it gives the blank text of the current format.
  EXPECT_EQ(JulianToDate(0), "    .  .  ");
  EXPECT_EQ(JulianToDate(1721426), "0001.01.01");
  Use(3, false);
  EXPECT_EQ(JulianToDate(9e9), "  -  -  ");
}

TEST_F(DateTest, AmericanForm) {
  struct Case {
    int format;
    bool century;
    std::string text;
    const char* american;
  };
  const Case cases[] = {
      {2, false, "1/2/3", "02/01/03"},
      {1, false, "99.12.31", "12/31/99"},
      {1, true, "99-12-31", "12/31/1999"},
      {5, true, "1.2.999", "02/01/0999"},
      {0, false, std::string("12/31/99\0/7", 11), "12/31/99"},
      {0, false, "19991231", "19991231"},  // no separator: unchanged
      {0, false, " / / ", "  /  /  "},
      {0, true, "", ""},
  };
  for (const Case& c : cases) {
    Use(c.format, c.century);
    EXPECT_EQ(ToAmericanDate(c.text), c.american) << c.format << " " << c.text;
  }
  Use(3, true);
  // Going the other way, the American text is rewritten in the current format: day-month-year with
  // the century for format 3.
  EXPECT_EQ(FromAmericanDate("12/31/99"), "31-12-1999");
  EXPECT_EQ(FromAmericanDate("  /  /  "), "  -  -    ");
  Use(1, false);
  EXPECT_EQ(FromAmericanDate("1/2/03"), "03.01.02");
}

TEST_F(DateTest, CenturyWindowFollowsTheClock) {
  // With the default base of 1956, years 56 to 99 belong to 1900 and years 0 to 55 to 2000.
  EXPECT_EQ(CenturyOf(55), 2000);
  EXPECT_EQ(CenturyOf(56), 1900);
  EXPECT_EQ(CenturyOf(0), 2000);
  EXPECT_EQ(CenturyOf(99), 1900);
  // After the clock is moved to 2075, ResetEngine gives a base of 2005. Year 5 then becomes 2005
  // and year 4 becomes 2104.
  clock_->Set(platform::LocalDateTime{2075, 1, 1});
  ResetEngine();
  EXPECT_EQ(Engine().centuryBase, 2005);
  EXPECT_EQ(CenturyOf(4), 2100);
  EXPECT_EQ(CenturyOf(5), 2000);
}

TEST_F(DateTest, DateFromBuildsTextAndRefusesImpossibleDates) {
  Use(0, false);
  // A two-digit year stays two digits when the century is off, but a year given with four digits
  // keeps all four.
  EXPECT_EQ(DateFrom(5, 1, 2), "01/02/05");
  EXPECT_EQ(DbfError(), 0);
  EXPECT_EQ(DateFrom(2026, 1, 2), "01/02/2026");  // a full year is kept as given
  Use(5, true);
  EXPECT_EQ(DateFrom(99, 12, 31), "31.12.1999");
  EXPECT_EQ(DateFrom(2024, 2, 29), "29.02.2024");
  EXPECT_EQ(DbfError(), 0);

  struct Bad {
    int y, m, d;
    const char* message;
  };
  // Every bad date sets code 220 with a message naming the arguments, with the month and day
  // zero-padded. Text is still returned.
  const Bad bad[] = {
      {2026, 13, 1, "[DateFrom(2026,13,01)]"}, {2026, 2, 29, "[DateFrom(2026,02,29)]"},
      {2026, 4, 31, "[DateFrom(2026,04,31)]"}, {2026, 1, 0, "[DateFrom(2026,01,00)]"},
      {2024, 2, 30, "[DateFrom(2024,02,30)]"}, {10000, 1, 1, "[DateFrom(10000,01,01)]"},
  };
  for (const Bad& b : bad) {
    ClearDbfError();
    const std::string text = DateFrom(b.y, b.m, b.d);
    // ClearDbfError before each case makes sure this code comes from the call just made.
    EXPECT_EQ(DbfError(), 220) << b.message;
    EXPECT_EQ(TakeErrorMessage(), b.message);
    EXPECT_FALSE(text.empty());
  }
  // A success after a failure clears the code.
  DateFrom(2026, 1, 1);
  EXPECT_EQ(DbfError(), 0);
}

TEST_F(DateTest, TodayComesFromTheInjectedClock) {
  clock_->Set(platform::LocalDateTime{2026, 3, 5});
  Use(5, true);
  // The 5 March set on the clock shows as 05.03.2026 in format 5 and as 03/05/26 in format 0.
  EXPECT_EQ(TodayText(), "05.03.2026");
  Use(0, false);
  EXPECT_EQ(TodayText(), "03/05/26");
}

TEST_F(DateTest, PartsOfADate) {
  Use(2, false);
  EXPECT_EQ(DateDay("31/12/99"), 31);
  EXPECT_EQ(DateMonth("31/12/99"), 12);
  EXPECT_EQ(DateYear("31/12/99"), 1999);
  // A two-digit year goes through the century window: "05" gives 2005.
  EXPECT_EQ(DateYear("31/12/05"), 2005);
  // A blank or unreadable date gives 0 for each part.
  EXPECT_EQ(DateDay(BlankDate()), 0);
  EXPECT_EQ(DateMonth(BlankDate()), 0);
  EXPECT_EQ(DateYear(BlankDate()), 0);
  EXPECT_EQ(DateDay("aa/12/99"), 0);
  Use(1, true);
  EXPECT_EQ(DateYear("0999.01.02"), 999);
  EXPECT_EQ(DateMonth("0999.01.02"), 1);
  EXPECT_EQ(DateDay("0999.01.02"), 2);
}

TEST_F(DateTest, DayOfWeekMatchesTheCalendar) {
  Use(0, true);
  EXPECT_EQ(DayOfWeek("01/01/2000"), 7);
  EXPECT_EQ(DayOfWeek(BlankDate()), 0);
  EXPECT_EQ(DayOfWeek("02/30/2000"), 0);
  for (long jdn = 1721426; jdn <= 5373484; jdn += 197) {
    const CivilDate c = CivilFromJulian(jdn);
    const std::string text = JulianToDate(static_cast<double>(jdn));
    ASSERT_EQ(DayOfWeek(text), platform::WeekDay(c.y, static_cast<int>(c.m), static_cast<int>(c.d)))
        << text;
  }
  Use(2, false);
  EXPECT_EQ(DayOfWeek("01/01/00"), 7);  // two-digit years take the window's century
  EXPECT_EQ(DayOfWeek("01/01/99"), 6);  // 1 January 1999 was a Friday
}

TEST_F(DateTest, NamesFollowTheFormatsLanguage) {
  // Wednesday 4 March 2026.
  struct Case {
    int format;
    const char* text;
    const char* day;
    const char* month;
  };
  // The language follows the format: English for 0 and 2, Italian for 3 and German for 5. Each
  // name is padded with spaces to the longest name of its list, so "Mittwoch" is padded to the 10
  // letters of "Donnerstag" and "March" to the 9 of "September".
  const Case cases[] = {
      {0, "03/04/26", "Wednesday", "March    "},  {2, "04/03/26", "Wednesday", "March    "},
      {3, "04-03-26", "Mercoledi", "Marzo    "},  {5, "04.03.26", "Mittwoch  ", "M\x84rz     "},
      {5, "05.09.26", "Samstag   ", "September"}, {5, "03.12.26", "Donnerstag", "Dezember "},
      {3, "06-09-26", "Domenica ", "Settembre"},
  };
  for (const Case& c : cases) {
    Use(c.format, false);
    EXPECT_EQ(DayName(c.text), c.day) << c.text;
    EXPECT_EQ(MonthName(c.text), c.month) << c.text;
  }
  Use(0, false);
  // A blank date, or one with an impossible month, gives 10 spaces for the day name and 9 for the
  // month name.
  EXPECT_EQ(DayName(BlankDate()), std::string(10, ' '));
  EXPECT_EQ(MonthName(BlankDate()), std::string(9, ' '));
  EXPECT_EQ(MonthName("13/01/26"), std::string(9, ' '));
}

TEST_F(DateTest, SetDateFormatSetsThePlatformPattern) {
  SetCentury(true);
  SetDateFormat(5);
  EXPECT_EQ(DateFormat(), 5);
  EXPECT_EQ(platform::CurrentLocale().shortDatePattern, "dd.MM.yyyy");
  EXPECT_EQ(platform::CurrentLocale().dateSeparator, '.');
  SetCentury(false);
  SetDateFormat(3);
  EXPECT_EQ(platform::CurrentLocale().shortDatePattern, "dd-MM-yy");
  EXPECT_EQ(platform::CurrentLocale().dateSeparator, '-');
  // An unsupported format is ignored: the previous format 3 stays in force, as its blank date
  // shows.
  SetDateFormat(4);  // not a format of this engine
  EXPECT_EQ(DateFormat(), 3);
  EXPECT_EQ(BlankDate(), "  -  -  ");
}

TEST(DateFormatChoice, FromTheShortDatePattern) {
  struct Case {
    const char* pattern;
    int format;
    bool century;
  };
  // The choice goes by field order and separator. Day-first with '/' gives 2, '-' gives 3 and '.'
  // gives 5; year-first gives 1 and month-first gives 0. "yyyy" turns the century on. An empty
  // pattern gives 0 without the century, and a pattern with no separator falls back to 2.
  const Case cases[] = {
      {"dd/MM/yyyy", 2, true}, {"dd-MM-yy", 3, false},  {"dd.MM.yyyy", 5, true},
      {"d.M.yy", 5, false},    {"yyyy-MM-dd", 1, true}, {"yy/MM/dd", 1, false},
      {"MM/dd/yyyy", 0, true}, {"M/d/yy", 0, false},    {"", 0, false},
      {"ddMMyyyy", 2, true},
  };
  for (const Case& c : cases) {
    const DateFormatChoice choice = ChooseDateFormat(c.pattern);
    EXPECT_EQ(choice.format, c.format) << c.pattern;
    EXPECT_EQ(choice.century, c.century) << c.pattern;
  }
  // An explicit separator wins over the pattern's.
  EXPECT_EQ(ChooseDateFormat("dd/MM/yy", '.').format, 5);
}

TEST(LeapYears, Rules) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  // The leap rule also counts year 0, even though JulianFromYmd refuses that year.
  EXPECT_TRUE(IsLeapYear(0));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_FALSE(IsLeapYear(2100));
}

}  // namespace
}  // namespace pinnix::engine
