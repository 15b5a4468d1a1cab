/*
 * Converts dates between the engine's display text, an American "mm/dd/yy(yy)" form, the
 * eight-character stored form "yyyymmdd" and day numbers. The format index, the century flag and
 * the century base live in Engine() and are read on every call, so each result follows the current
 * settings. Display text is first turned into American text by ToAmerican, then split at '/' and
 * parsed into a Ymd. Ymd is checked against the calendar before it becomes a day number. The way
 * back runs through FromJulian and Assemble. A two-digit year always takes its century from
 * CenturyOf.
 */
#include "engine/runtime/Dates.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "platform/Clock.h"

namespace pinnix::engine {

namespace {

// Indexes the rows of kDayNames and kMonthNames and the entries of kDayWidth, so its order must
// match theirs.
enum Language { kEnglish, kItalian, kGerman };

// SetDateFormat copies the patterns into the platform locale, and DateLayoutOf finds the year,
// month and day columns by searching them for 'y', 'M' and 'd'.
struct FormatInfo {
  const char* pattern2;  // short date pattern with a two-digit year
  const char* pattern4;  // the same with a four-digit year
  char separator;
  Language language;
};

// Unknown indices behave like format 0 so that a stray value never reaches a table lookup.
const FormatInfo& Info(int format) {
  static const FormatInfo kAmerican{"MM/dd/yy", "MM/dd/yyyy", '/', kEnglish};
  static const FormatInfo kAnsi{"yy.MM.dd", "yyyy.MM.dd", '.', kEnglish};
  static const FormatInfo kBritish{"dd/MM/yy", "dd/MM/yyyy", '/', kEnglish};
  static const FormatInfo kItalianFmt{"dd-MM-yy", "dd-MM-yyyy", '-', kItalian};
  static const FormatInfo kGermanFmt{"dd.MM.yy", "dd.MM.yyyy", '.', kGerman};
  // Format 4, and any index not listed, gets the American entry.
  switch (format) {
    case 1:
      return kAnsi;
    case 2:
      return kBritish;
    case 3:
      return kItalianFmt;
    case 5:
      return kGermanFmt;
    default:
      return kAmerican;
  }
}

// SetDateFormat ignores any index this refuses, so Engine().dateFormat only ever holds 0, 1, 2, 3
// or 5 through that path.
bool KnownFormat(int format) {
  return format == 0 || format == 1 || format == 2 || format == 3 || format == 5;
}

// Names in code page 437 (0x84 is a-umlaut), padded to their column width.
constexpr int kDayWidth[] = {9, 9, 10};
// One width serves all three languages, so every month name comes back nine characters wide.
constexpr int kMonthWidth = 9;
const char* const kDayNames[3][7] = {
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"},
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
};
const char* const kMonthNames[3][12] = {
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto", "Settembre",
     "Ottobre", "Novembre", "Dicembre"},
    {"Januar", "Februar", "M\x84rz", "April", "Mai", "Juni", "Juli", "August", "September",
     "Oktober", "November", "Dezember"},
};

// Removes characters with codes below 33 at both ends.
std::string TrimControls(std::string_view s) {
  // For example, " 12\t" gives "12".
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) < 33) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) < 33) --e;
  return std::string(s.substr(b, e - b));
}

// Reads a decimal number like the classic Val: leading blanks, then digits up to the end.
// Returns -1 when the text is empty, holds anything else, or has more than 9 digits.
int ParseNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  // Nine digits at most keep v below INT_MAX. Trailing blanks, a sign or a blank-only text all
  // give -1, so " 12 " is refused.
  if (i == s.size() || s.size() - i > 9) return -1;
  int v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

std::string LeftZeros(std::string s, size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Zero-padded decimal of a non-negative number; a negative one is written with its sign.
std::string Digits(int value, size_t width) {
  // For example, Digits(-5, 2) gives "-5", because the sign takes one of the columns.
  if (value < 0) return "-" + LeftZeros(std::to_string(-static_cast<long>(value)), width - 1);
  return LeftZeros(std::to_string(value), width);
}

// ToAmerican returns this when all three parts are empty, and ValidDate compares its result
// against it.
std::string AmericanBlank(bool century) {
  return century ? "  /  /    " : "  /  /  ";
}

std::string BlankMask(int format, bool century) {
  const char s = Info(format).separator;
  // The ANSI format has its year first, so its blank mask starts with the wide gap.
  if (format == 1) return century ? std::string("    .  .  ") : std::string("  .  .  ");
  std::string mask = "  ";
  mask += s;
  mask += "  ";
  mask += s;
  mask += century ? "    " : "  ";
  return mask;
}

// Expands a year text under the century flag: two characters get the window's century in
// front, shorter texts are padded with zeros to four; without the flag the text stays.
std::string ExpandYear(const std::string& year, bool century) {
  if (!century) return year;
  if (year.size() == 2) {
    int yy = ParseNumber(year);
    if (yy < 0) yy = 0;
    // For example, with a century base of 1950, "49" gives "2049" and "50" gives "1950".
    return Digits(CenturyOf(yy) / 100, 2) + year;
  }
  if (year.size() < 4) return LeftZeros(year, 4);
  return year;
}

struct Parts {
  std::string a, b, c;
  bool AllEmpty() const { return a.empty() && b.empty() && c.empty(); }
};

// Splits at the first two separators and trims each part.
Parts Split(std::string_view text, char sep) {
  Parts p;
  // Text after the second separator stays in the third part: "1/2/3/4" gives "3/4" as the year,
  // which ParseNumber then refuses.
  size_t first = text.find(sep);
  if (first == std::string_view::npos) {
    p.a = TrimControls(text);
    return p;
  }
  p.a = TrimControls(text.substr(0, first));
  std::string_view rest = text.substr(first + 1);
  size_t second = rest.find(sep);
  if (second == std::string_view::npos) {
    p.b = TrimControls(rest);
    return p;
  }
  p.b = TrimControls(rest.substr(0, second));
  p.c = TrimControls(rest.substr(second + 1));
  return p;
}

std::string Assemble(int format, const std::string& month, const std::string& day,
                     const std::string& year) {
  switch (format) {
    case 1:
      return year + "." + month + "." + day;
    case 2:
      return day + "/" + month + "/" + year;
    case 3:
      return day + "-" + month + "-" + year;
    case 5:
      return day + "." + month + "." + year;
    default:
      return month + "/" + day + "/" + year;
  }
}

std::string ToAmerican(const std::string& input, int format, bool century) {
  // Only the first ten characters count. The separator is whichever of '/', '-', '.' appears first
  // in that priority, whatever the format. Text with none of them is returned unchanged.
  std::string text = input.substr(0, 10);
  char sep = 0;
  if (text.find('/') != std::string::npos) {
    sep = '/';
  } else if (text.find('-') != std::string::npos) {
    sep = '-';
  } else if (text.find('.') != std::string::npos) {
    sep = '.';
  }
  if (sep == 0) return text;
  // The separator is chosen before the cut, so a separator after a NUL still selects the split.
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  Parts p = Split(text, sep);
  if (p.AllEmpty()) return AmericanBlank(century);
  // For example, "1-2-98" under the Italian format 3 becomes day "01", month "02", year "98",
  // which gives "02/01/98".
  p.a = LeftZeros(p.a, 2);
  p.b = LeftZeros(p.b, 2);
  p.c = LeftZeros(p.c, 2);
  std::string month, day, year;
  switch (format) {
    case 1:
      year = p.a, month = p.b, day = p.c;
      break;
    case 2:
    case 3:
    case 5:
      day = p.a, month = p.b, year = p.c;
      break;
    default:
      month = p.a, day = p.b, year = p.c;
      break;
  }
  // The result is not checked against the calendar; ValidDate and Ymd::Valid do that.
  return month + "/" + day + "/" + ExpandYear(year, century);
}

std::string FromAmerican(const std::string& american, int format, bool century) {
  Parts p = Split(american, '/');
  if (p.AllEmpty()) return BlankMask(format, century);
  // For example, "02/01/98" under format 5 with the century off gives "01.02.98".
  return Assemble(format, LeftZeros(p.a, 2), LeftZeros(p.b, 2),
                  ExpandYear(LeftZeros(p.c, 2), century));
}

// A date read from date text: the parts as numbers (-1 when not numeric); a year written with
// one or two characters takes its century from the window. Years run from 1 to 9999: a year 0
// would share its day numbers with year 1.
struct Ymd {
  int year = -1, month = -1, day = -1;
  bool Valid() const {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
  }
};

// ToAmerican already expands two-digit years when the century flag is on, so the window below only
// acts on a year of one or two characters. With base 1950 and the century off, "03/04/49" reads as
// year 2049.
Ymd ReadDate(const std::string& text, bool century) {
  Parts p = Split(ToAmerican(text, Engine().dateFormat, century), '/');
  Ymd d;
  d.month = ParseNumber(p.a);
  d.day = ParseNumber(p.b);
  d.year = ParseNumber(p.c);
  if (d.year >= 0 && p.c.size() <= 2) d.year += CenturyOf(d.year);
  return d;
}

int64_t DaysBeforeYear(int64_t y) {
  // Days in years 1 through y-1 under the Gregorian rules; DaysBeforeYear(2) is 365.
  if (y < 2) return 0;
  const int64_t p = y - 1;
  return p * 365 + p / 4 - p / 100 + p / 400;
}

int DayOfYear(int year, int month, int day) {
  // For example, 1 March 2000 gives 31 + 29 + 1 = 61.
  int n = day;
  for (int m = 1; m < month; ++m) n += DaysInMonth(year, m);
  return n;
}

int FloorDiv(int a, int b) {
  // Rounds toward minus infinity for a positive b: FloorDiv(-1, 100) is -1, where plain division
  // would give 0.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Zeller's congruence; 1 = Sunday ... 7 = Saturday.
int Zeller(int year, int month, int day) {
  int m = month, y = year;
  // January and February count as months 13 and 14 of the previous year. For 1 January 2000, h =
  // (1 + 36 + 99 + 24 + 4 - 38) % 7 = 0, which maps to 7, Saturday.
  if (m < 3) {
    m += 12;
    y -= 1;
  }
  const int j = FloorDiv(y, 100);
  const int k = y - 100 * j;
  int h = (day + (13 * (m + 1)) / 5 + k + k / 4 + FloorDiv(j, 4) - 2 * j) % 7;
  if (h < 0) h += 7;
  return h == 0 ? 7 : h;
}

// Year, month and day of a day number inside the valid range.
bool FromJulian(double julian, int* year, int* month, int* day) {
  // The first valid day is 1 January of year 1 (1721426); fractions are cut off.
  if (!(julian >= kJulianBeforeYear1 + 1 && julian <= kJulianLast)) return false;
  // The first valid day gives n = 1.
  const int64_t n = static_cast<int64_t>(julian) - static_cast<int64_t>(kJulianBeforeYear1);
  int64_t y = n / 366 + 1;  // never past the true year: a year has at most 366 days
  // rest is the 1-based day within year y. For n = 365, y is 1 and the date is 31 December of year
  // 1. For n = 366, y is 2 and rest is 1.
  int64_t rest = n - DaysBeforeYear(y);
  while (rest > (IsLeapYear(static_cast<int>(y)) ? 366 : 365)) {
    rest -= IsLeapYear(static_cast<int>(y)) ? 366 : 365;
    ++y;
  }
  int m = 1;
  // rest ends between 1 and the length of month m.
  while (rest > DaysInMonth(static_cast<int>(y), m)) {
    rest -= DaysInMonth(static_cast<int>(y), m);
    ++m;
  }
  *year = static_cast<int>(y);
  *month = m;
  *day = static_cast<int>(rest);
  return true;
}

std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

std::string Padded(const char* name, int width) {
  std::string s = name;
  // Longer names are never cut.
  if (s.size() < static_cast<size_t>(width)) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

void SetDateFormat(int format) {
  // An unknown format is dropped silently: no error is set and the locale keeps its pattern.
  if (!KnownFormat(format)) return;
  EngineState& e = Engine();
  e.dateFormat = format;
  platform::Locale& loc = platform::CurrentLocale();
  // The pattern follows the century flag as it stands now, so SetCentury must come first for the
  // locale to show four-digit years.
  loc.shortDatePattern = e.century ? Info(format).pattern4 : Info(format).pattern2;
  loc.dateSeparator = Info(format).separator;
}

int DateFormat() {
  return Engine().dateFormat;
}
void SetCentury(bool on) {
  Engine().century = on;
}
bool Century() {
  return Engine().century;
}

DateFormatChoice ChooseDateFormat(const std::string& pattern, char separator) {
  DateFormatChoice choice;
  // Without a separator, the first non-letter of the pattern serves as one.
  if (separator == 0) {
    for (char c : pattern) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!letter) {
        separator = c;
        break;
      }
    }
  }
  const char first = pattern.empty() ? '\0' : pattern[0];
  // For example, "dd.MM.yyyy" gives format 5 with the century on, and "dd/MM/yy" gives 2. Any
  // pattern starting with a year gives 1, whatever its separator.
  if (first == 'd' || first == 'D') {
    choice.format = separator == '-' ? 3 : separator == '.' ? 5 : 2;
  } else if (first == 'y' || first == 'Y') {
    choice.format = 1;
  }
  const std::string upper = UpperAscii(pattern);
  choice.century = upper.find("YYYY") != std::string::npos;
  return choice;
}

std::string BlankDate() {
  return BlankMask(Engine().dateFormat, Engine().century);
}

int CenturyOf(int yy) {
  const int base = Engine().centuryBase;
  // Returns the century to add to a two-digit year. With base 1950, yy = 49 gives 2000 and yy = 50
  // gives 1900.
  return base / 100 * 100 + (yy < base % 100 ? 100 : 0);
}

std::string ToAmericanDate(const std::string& text) {
  return ToAmerican(text, Engine().dateFormat, Engine().century);
}

std::string FromAmericanDate(const std::string& american) {
  return FromAmerican(american, Engine().dateFormat, Engine().century);
}

bool ValidDate(std::string& text) {
  const EngineState& e = Engine();
  // On success, text is rewritten in the current format, and a blank entry becomes the current
  // blank mask.
  std::string a = ToAmericanDate(TrimControls(text).substr(0, 10));
  if (a == AmericanBlank(e.century)) {
    text = BlankDate();
    return true;
  }
  // Only "mm/dd/yy" or "mm/dd/yyyy" pass, so a three-digit year, whose length is 9, is refused.
  if ((a.size() != 8 && a.size() != 10) || a[2] != '/' || a[5] != '/') return false;
  Ymd d;
  d.month = ParseNumber(std::string_view(a).substr(0, 2));
  d.day = ParseNumber(std::string_view(a).substr(3, 2));
  d.year = ParseNumber(std::string_view(a).substr(6));
  if (d.year >= 0 && a.size() == 8) d.year += CenturyOf(d.year);
  if (!d.Valid()) return false;
  // With the century off, a four-digit year loses its first two digits: "02/01/2049" becomes
  // "02/01/49".
  if (a.size() == 10 && !e.century) a.erase(6, 2);
  text = FromAmericanDate(a);
  return true;
}

std::string DateFrom(int year, int month, int day) {
  const EngineState& e = Engine();
  const std::string mm = Digits(month, 2);
  const std::string dd = Digits(day, 2);
  int fullYear = year;
  std::string yt;
  // Only years 0 to 99 are windowed. A negative year comes out with a sign, fails Valid and sets
  // error 220.
  if (year >= 0 && year < 100) {
    fullYear = CenturyOf(year) + year;
    yt = e.century ? Digits(fullYear, 4) : Digits(year, 2);
  } else {
    yt = Digits(year, 4);
  }
  // The text is built even for an invalid date, so callers must check DbfError to tell it apart.
  std::string result = FromAmericanDate(mm + "/" + dd + "/" + yt);
  // A day past the month's end (31 April, 30 February) is refused as well: accepting it would
  // hand back a text that no other date operation reads as a date.
  Ymd d{fullYear, month, day};
  if (d.Valid()) {
    ClearDbfError();
  } else {
    SetDbfError(220, "[DateFrom(" + yt + "," + mm + "," + dd + ")]");
  }
  return result;
}

std::string TodayText() {
  const platform::LocalDateTime now = platform::CurrentClock().Now();
  // Going through the day number makes today follow the current format and century flag.
  return JulianToDate(JulianFromYmd(now.year, now.month, now.day));
}

int DateDay(const std::string& text) {
  const int v = ReadDate(text, Engine().century).day;
  // No calendar check is made here: "02/31/2000" gives day 31, and a non-numeric part gives 0.
  return v < 0 ? 0 : v;
}

int DateMonth(const std::string& text) {
  const int v = ReadDate(text, Engine().century).month;
  return v < 0 ? 0 : v;
}

int DateYear(const std::string& text) {
  const int v = ReadDate(text, Engine().century).year;
  return v < 0 ? 0 : v;
}

int DayOfWeek(const std::string& text) {
  const Ymd d = ReadDate(text, Engine().century);
  if (!d.Valid()) return 0;
  return Zeller(d.year, d.month, d.day);
}

std::string DayName(const std::string& text) {
  const Ymd d = ReadDate(text, Engine().century);
  // The blank result is ten wide in every language, while English and Italian names are padded
  // only to nine.
  if (!d.Valid()) return Blanks(10);
  const Language lang = Info(Engine().dateFormat).language;
  // Zeller returns 1 to 7, so subtracting one gives the column.
  return Padded(kDayNames[lang][Zeller(d.year, d.month, d.day) - 1], kDayWidth[lang]);
}

std::string MonthName(const std::string& text) {
  const Ymd d = ReadDate(text, Engine().century);
  if (!d.Valid()) return Blanks(kMonthWidth);
  const Language lang = Info(Engine().dateFormat).language;
  return Padded(kMonthNames[lang][d.month - 1], kMonthWidth);
}

std::string DateToDbf(const std::string& text) {
  // Reading with the century on gives the year all four digits.
  Parts p = Split(ToAmerican(text, Engine().dateFormat, true), '/');
  // Numbers that do not fit their columns count as not numeric, so the result is always eight
  // characters.
  int month = ParseNumber(p.a), day = ParseNumber(p.b), year = ParseNumber(p.c);
  if (month < 0 || month > 99) month = 0;
  if (day < 0 || day > 99) day = 0;
  if (year < 0 || year > 9999) year = 0;
  std::string out = Digits(year, 4) + Digits(month, 2) + Digits(day, 2);
  // A date with no numeric part is stored as eight blanks, the empty date.
  if (out == "00000000") return Blanks(8);
  return out;
}

double DbfToJulian(const std::string& stored) {
  const std::string_view s = std::string_view(stored).substr(0, 8);
  if (s.size() < 8) return kBlankJulian;
  // Eight blanks parse as -1, fail Valid and give the blank day number.
  return JulianFromYmd(ParseNumber(s.substr(0, 4)), ParseNumber(s.substr(4, 2)),
                       ParseNumber(s.substr(6, 2)));
}

double JulianFromYmd(int year, int month, int day) {
  const Ymd d{year, month, day};
  if (!d.Valid()) return kBlankJulian;
  // Inverse of FromJulian: 1 January of year 1 is kJulianBeforeYear1 + 1.
  return static_cast<double>(DayOfYear(year, month, day) + DaysBeforeYear(year)) +
         kJulianBeforeYear1;
}

double DateToJulian(const std::string& text) {
  Parts p = Split(ToAmerican(text, Engine().dateFormat, true), '/');
  // The parts come in American order, so the year is the third part.
  return JulianFromYmd(ParseNumber(p.c), ParseNumber(p.a), ParseNumber(p.b));
}

std::string JulianToDate(double julian) {
  const EngineState& e = Engine();
  int y, m, d;
  if (!FromJulian(julian, &y, &m, &d)) return BlankDate();
  // With the century off, 2049 is written as "49".
  const std::string year = e.century ? Digits(y, 4) : Digits(y % 100, 2);
  return Assemble(e.dateFormat, Digits(m, 2), Digits(d, 2), year);
}

std::string JulianToDbf(double julian) {
  int y, m, d;
  if (!FromJulian(julian, &y, &m, &d)) return Blanks(8);
  return Digits(y, 4) + Digits(m, 2) + Digits(d, 2);
}

bool IsLeapYear(int year) {
  // 1900 is not a leap year; 2000 is.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1 to 12 gives 0 days, which makes Ymd::Valid fail.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

DateTextLayout DateLayoutOf(int format, bool century) {
  const FormatInfo& info = Info(format);
  const std::string_view pattern = century ? info.pattern4 : info.pattern2;
  // For example, German with the century on, "dd.MM.yyyy", gives year at 6, month at 3, day at 0,
  // width 4 and '.'.
  return {static_cast<int>(pattern.find('y')), static_cast<int>(pattern.find('M')),
          static_cast<int>(pattern.find('d')), century ? 4 : 2, info.separator};
}

}  // namespace pinnix::engine
