// Readable test failure messages for the core's small value types.
#pragma once

#include <ostream>

#include "core/NoteFuncs.h"

namespace pinnix::core {

inline void PrintTo(const Date& d, std::ostream* os) {
  *os << d.year << '-' << d.month << '-' << d.day;
}

inline void PrintTo(const TimeOfDay& t, std::ostream* os) {
  *os << t.hour << ':' << t.minute << ':' << t.second << '.' << t.millisecond;
}

}  // namespace pinnix::core
