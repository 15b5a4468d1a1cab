// Dates: the engine's date settings and its conversions between date text (in the current
// date format), the stored eight-digit form YYYYMMDD and day numbers (Julian Day Numbers).
//
// Date formats (index: pattern, names):
//   0: MM/dd/yy English   1: yy.MM.dd English   2: dd/MM/yy English
//   3: dd-MM-yy Italian   5: dd.MM.yy German
// With the century flag on, years carry four digits ("yyyy") and date texts are 10 characters.
// The canonical form used inside the conversions is the American MM/DD/YY or MM/DD/YYYY.
#pragma once

#include <string>

namespace pinnix::engine {

// Day number of an empty or invalid date.
inline constexpr double kBlankJulian = 1e100;
// Day numbers of 1 January of year 1 (minus one) and of 31 December 9999.
inline constexpr double kJulianBeforeYear1 = 1721425;
inline constexpr double kJulianLast = 5373484;

// Settings. SetDateFormat also sets the platform's short date pattern and date separator to the
// format's pattern (with "yyyy" when the century flag is on). Indices other than 0, 1, 2, 3
// and 5 are ignored.
void SetDateFormat(int format);
int DateFormat();
void SetCentury(bool on);
bool Century();

// Format choice at start-up from the platform's short date pattern: a pattern starting with d
// gives 3 when its separator is '-', 5 when it is '.', 2 otherwise; one starting with y gives 1;
// any other gives 0. Century is on when the upper-cased pattern contains "YYYY". The separator
// is the first character of the pattern that is not a letter (or `separator` when given).
struct DateFormatChoice {
  int format = 0;
  bool century = false;
};
DateFormatChoice ChooseDateFormat(const std::string& pattern, char separator = 0);

// The blank mask of the current format and century flag, e.g. "  /  /  ".
std::string BlankDate();
// The century (e.g. 1900 or 2000) a two-digit year belongs to under the century window.
int CenturyOf(int yy);

std::string ToAmericanDate(const std::string& text);
std::string FromAmericanDate(const std::string& american);

// True when the text is a date (or the blank mask); then rewrites it in normalised form in the
// current format. An invalid text is left unchanged.
bool ValidDate(std::string& text);

// The date text for year, month and day. Sets DbfError to 0, or fails with code 220 (the text
// is returned all the same).
std::string DateFrom(int year, int month, int day);
std::string TodayText();

// Parts of a date text as numbers; 0 when not numeric. A two-digit year gets its century from
// the window, so DateYear always gives the full year.
int DateDay(const std::string& text);
int DateMonth(const std::string& text);
int DateYear(const std::string& text);

// 1 (Sunday) to 7 (Saturday); 0 for an empty or invalid date.
int DayOfWeek(const std::string& text);
// Names in the format's language, padded to the language's column width, in code page 437.
// An empty or invalid date gives 10 blanks (day) or 9 blanks (month).
std::string DayName(const std::string& text);
std::string MonthName(const std::string& text);

// Where the parts of a date text stand in a date format (with two- or four-digit years).
struct DateTextLayout {
  int year, month, day;  // offsets in the text
  int yearDigits;
  char separator;
};
DateTextLayout DateLayoutOf(int format, bool century);

// Stored form YYYYMMDD; eight blanks for an empty date.
std::string DateToDbf(const std::string& text);
// Day numbers; kBlankJulian for an empty or invalid date.
double DbfToJulian(const std::string& stored);
double JulianFromYmd(int year, int month, int day);
double DateToJulian(const std::string& text);
// Date text in the current format; the blank mask when out of range.
std::string JulianToDate(double julian);
// YYYYMMDD; eight blanks when out of range.
std::string JulianToDbf(double julian);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1-12

}  // namespace pinnix::engine
