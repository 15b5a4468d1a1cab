// NoteFuncs: the time-of-day and date texts of a note record ("H:M" times, YYYYMMDD dates).
#pragma once

#include <compare>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pinnix::platform {
struct LocalDateTime;
}

namespace pinnix::core {

// A time of day. Ordered as times of day are: hour, then minute, second, millisecond.
struct TimeOfDay {
  int hour = 0;         // 0-23
  int minute = 0;       // 0-59
  int second = 0;       // 0-59
  int millisecond = 0;  // 0-999
  friend auto operator<=>(const TimeOfDay&, const TimeOfDay&) = default;
};

// A calendar date. The zero date {0, 0, 0} stands for "no date": it is what a blank or
// impossible date text decodes to, and it equals no real day.
struct Date {
  int year = 0;   // 1-9999
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  bool IsZero() const { return year == 0 && month == 0 && day == 0; }
  friend auto operator<=>(const Date&, const Date&) = default;
};

// A stored time text that names no time of day (hour above 23 or minute above 59). It aborts the
// operation in progress, the way the host's conversion error does; callers that walk many
// records catch it so that one damaged record cannot stop the checks for good.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The "H:M" text of t: hour and minute in decimal without leading zeros (09:05 -> "9:5").
// Seconds and milliseconds are dropped.
std::string TimeToHM(const TimeOfDay& t);

// Reads an "H:M" text back: the hour is the text before the first ":", the minute the (at most)
// two characters after it; each part is its leading decimal digits after leading blanks, and a
// part without digits counts as 0. Without a ":" the hour is 0 and the minute comes from the first
// two characters. Throws EConvertError for an hour above 23 or a minute above 59.
TimeOfDay HMToTime(std::string_view s);

// Decodes a YYYYMMDD text: year from characters 1-4, month from 5-6, day from the last two.
// Text that forms no valid date (blanks included) gives the zero date; never fails.
Date DtosToDate(std::string_view s);

// The eight-digit YYYYMMDD text of a date; the zero date gives eight blanks.
std::string DateToDtos(const Date& d);

// True for a real Gregorian date between the years 1 and 9999.
bool IsValidDate(int year, int month, int day);

// Day of the week of a real date: 0 = Sunday ... 6 = Saturday.
int DayOfWeek(const Date& d);

// Today's date and the time of day of a clock reading, as the due rules take them.
Date DateOf(const platform::LocalDateTime& t);
TimeOfDay TimeOf(const platform::LocalDateTime& t);

}  // namespace pinnix::core
