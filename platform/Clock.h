// Clock and locale: the only way the rest of the system learns the date, the time and the user's
// date and number conventions. Both are injectable so that tests fix them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pinnix::platform {

struct LocalDateTime {
  int year = 1970, month = 1, day = 1;  // month 1-12, day 1-31
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int dayOfWeek = 5;  // 1 = Sunday ... 7 = Saturday
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() const = 0;           // local wall-clock time
  virtual uint64_t MonotonicMs() const = 0;        // milliseconds since an arbitrary start
};

// The system clock.
class SystemClock : public Clock {
 public:
  LocalDateTime Now() const override;
  uint64_t MonotonicMs() const override;
};

// A clock whose time tests set and advance by hand.
class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalDateTime now, uint64_t monotonicMs = 0)
      : now_(now), mono_(monotonicMs) {}
  LocalDateTime Now() const override { return now_; }
  uint64_t MonotonicMs() const override { return mono_; }
  void Set(LocalDateTime now) { now_ = now; }
  void AdvanceMs(uint64_t ms) { mono_ += ms; }

 private:
  LocalDateTime now_;
  uint64_t mono_;
};

// The user's locale conventions.
struct Locale {
  std::string shortDatePattern = "MM/dd/yyyy";
  char dateSeparator = '/';
  char decimalSeparator = '.';
  char thousandsSeparator = ',';
};

// Reads the host's conventions (LC_TIME / LC_NUMERIC through the C library).
Locale SystemLocale();

// The clock and locale in force. Defaults: SystemClock and SystemLocale().
const Clock& CurrentClock();
void SetClock(std::shared_ptr<const Clock> clock);  // nullptr restores the system clock
Locale& CurrentLocale();
void SetLocale(const Locale& locale);

// Day of week (1 = Sunday ... 7 = Saturday) of a Gregorian date; 0 for a month outside 1-12.
int WeekDay(int year, int month, int day);

}  // namespace pinnix::platform
