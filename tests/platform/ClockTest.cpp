#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pinnix::platform {
namespace {

// Every day of a few centuries against the standard library's calendar, and months that name no
// month at all.
TEST(WeekDayTest, AgreesWithTheCalendarAndRefusesMonthsOutsideTheYear) {
  using namespace std::chrono;
  for (sys_days d = sys_days{1899y / January / 1}; d < sys_days{2101y / January / 1};
       d += days{1}) {
    const year_month_day ymd{d};
    ASSERT_EQ(WeekDay(static_cast<int>(ymd.year()), static_cast<int>(unsigned{ymd.month()}),
                      static_cast<int>(unsigned{ymd.day()})),
              static_cast<int>(weekday{d}.c_encoding()) + 1)
        << static_cast<int>(ymd.year()) << "-" << unsigned{ymd.month()} << "-"
        << unsigned{ymd.day()};
  }
  for (const int month : {0, -1, 13, -12}) EXPECT_EQ(WeekDay(2024, month, 1), 0) << month;
}

}  // namespace
}  // namespace pinnix::platform
