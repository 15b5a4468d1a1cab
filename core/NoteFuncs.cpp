/*
 * Converts a note record's "H:M" time texts and YYYYMMDD date texts to and from TimeOfDay and Date
 * values. HMToTime is lenient about the text itself but throws EConvertError for an out-of-range
 * hour or minute. Date decoding never throws, and any invalid text becomes the zero date, which
 * DateToDtos writes back as eight blanks. Validity and weekdays both come from std::chrono
 * calendar types.
 */
#include "core/NoteFuncs.h"

#include <chrono>
#include <cstdio>

#include "platform/Clock.h"

namespace pinnix::core {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The leading decimal digits of s after leading blanks; 0 when there are none. Saturates far
// above any valid hour or minute so that a long digit run cannot overflow.
int LeadingNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  int value = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // For example, " 7x" gives 7.
    if (value < 100000) value = value * 10 + (s[i] - '0');
  }
  return value;
}

// A part of a date text: only decimal digits count; anything else makes the part unusable.
bool DigitsValue(std::string_view s, int* value) {
  // The parts are at most four characters long, so the value cannot overflow.
  if (s.empty()) return false;
  int v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

std::string TimeToHM(const TimeOfDay& t) {
  return std::to_string(t.hour) + ":" + std::to_string(t.minute);
}

TimeOfDay HMToTime(std::string_view s) {
  const size_t colon = s.find(':');
  int hour = 0;
  int minute = 0;
  if (colon == std::string_view::npos) {
    // Without a colon, "45" gives 0:45. With one, "9:05" gives 9:5, and "12:345" reads only "34"
    // as the minute.
    minute = LeadingNumber(s.substr(0, 2));
  } else {
    hour = LeadingNumber(s.substr(0, colon));
    minute = LeadingNumber(s.substr(colon + 1, 2));
  }
  if (hour > 23 || minute > 59) {
    throw EConvertError("'" + std::string(s) + "' is not a valid time");
  }
  return TimeOfDay{hour, minute, 0, 0};
}

bool IsValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year{year},
                           std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  // ok() checks the day against the month's real length, leap years included, so 2023-02-29 is
  // rejected.
  return ymd.ok();
}

Date DtosToDate(std::string_view s) {
  if (s.size() < 6) return Date{};
  int year = 0, month = 0, day = 0;
  if (!DigitsValue(s.substr(0, 4), &year) || !DigitsValue(s.substr(4, 2), &month) ||
      !DigitsValue(s.substr(s.size() - 2), &day)) {
    return Date{};
  }
  if (!IsValidDate(year, month, day)) return Date{};
  return Date{year, month, day};
}

std::string DateToDtos(const Date& d) {
  // The zero date fails this check, so it comes out as blanks.
  if (!IsValidDate(d.year, d.month, d.day)) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

int DayOfWeek(const Date& d) {
  using namespace std::chrono;
  const sys_days days{year_month_day{std::chrono::year{d.year},
                                     std::chrono::month{static_cast<unsigned>(d.month)},
                                     std::chrono::day{static_cast<unsigned>(d.day)}}};
  // c_encoding numbers Sunday as 0. The result means something only for a valid date.
  return static_cast<int>(weekday{days}.c_encoding());
}

Date DateOf(const platform::LocalDateTime& t) {
  return Date{t.year, t.month, t.day};
}

TimeOfDay TimeOf(const platform::LocalDateTime& t) {
  return TimeOfDay{t.hour, t.minute, t.second, t.millisecond};
}

}  // namespace pinnix::core
