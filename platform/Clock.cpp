#include "platform/Clock.h"

#include <clocale>
#include <ctime>
#include <langinfo.h>
#include <sys/time.h>

namespace pinnix::platform {

LocalDateTime SystemClock::Now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  localtime_r(&ts.tv_sec, &parts);
  LocalDateTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  t.dayOfWeek = parts.tm_wday + 1;
  return t;
}

uint64_t SystemClock::MonotonicMs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

namespace {

// The clock and the locale are never destroyed: tables still open at process exit are closed by
// the engine state's destructor, which stamps the header with today's date.
std::shared_ptr<const Clock>& ClockSlot() {
  static auto* slot = new std::shared_ptr<const Clock>(std::make_shared<SystemClock>());
  return *slot;
}

// Turns a strftime date format ("%m/%d/%Y", "%d.%m.%y", "%F") into a short date pattern.
std::string PatternFromStrftime(const std::string& fmt, char* separator) {
  std::string out;
  *separator = '/';
  bool sepSeen = false;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '%' && i + 1 < fmt.size()) {
      char f = fmt[++i];
      switch (f) {
        case 'd': case 'e': out += "dd"; break;
        case 'm': out += "MM"; break;
        case 'y': out += "yy"; break;
        case 'Y': out += "yyyy"; break;
        case 'F': out += "yyyy-MM-dd"; if (!sepSeen) { *separator = '-'; sepSeen = true; } break;
        case 'D': out += "MM/dd/yy"; if (!sepSeen) { *separator = '/'; sepSeen = true; } break;
        default: break;
      }
    } else {
      out += c;
      if (!sepSeen) {
        *separator = c;
        sepSeen = true;
      }
    }
  }
  if (out.empty()) out = "MM/dd/yyyy";
  return out;
}

}  // namespace

Locale SystemLocale() {
  Locale loc;
  // Ask the C library for the user's conventions without disturbing the process locale.
  locale_t user = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return loc;
  const char* dfmt = nl_langinfo_l(D_FMT, user);
  if (dfmt && *dfmt) loc.shortDatePattern = PatternFromStrftime(dfmt, &loc.dateSeparator);
  const char* dec = nl_langinfo_l(RADIXCHAR, user);
  if (dec && dec[0] && !dec[1]) loc.decimalSeparator = dec[0];
  const char* th = nl_langinfo_l(THOUSEP, user);
  if (th && th[0] && !th[1]) loc.thousandsSeparator = th[0];
  freelocale(user);
  return loc;
}

const Clock& CurrentClock() { return *ClockSlot(); }

void SetClock(std::shared_ptr<const Clock> clock) {
  ClockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

Locale& CurrentLocale() {
  static auto* loc = new Locale(SystemLocale());
  return *loc;
}

void SetLocale(const Locale& locale) { CurrentLocale() = locale; }

int WeekDay(int year, int month, int day) {
  // Sakamoto's method; 0 = Sunday.
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 1 || month > 12) return 0;  // no month: no weekday (and no table read outside)
  if (month < 3) year -= 1;
  int w = (year + year / 4 - year / 100 + year / 400 + offsets[(month - 1) % 12] + day) % 7;
  if (w < 0) w += 7;
  return w + 1;
}

}  // namespace pinnix::platform
