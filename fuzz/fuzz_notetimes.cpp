// Arbitrary field texts for the time and date decoders and the due rules: no crash, every
// decoded time or date is a real one, and what TimeToHM writes reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/DueRules.h"
#include "core/NoteFuncs.h"

using namespace pinnix::core;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  // Fields are separated by '|': ALARMDATE|ALARMTIME|DATEALMACT|TIMEALMACT, then two bytes for
  // ALARMTYPE and EXPIRETYPE and the rest for today and now.
  std::string_view field[4];
  std::string_view rest = all;
  for (auto& f : field) {
    const size_t bar = rest.find('|');
    f = rest.substr(0, bar);
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }
  const int alarmType = rest.size() > 0 ? static_cast<signed char>(rest[0]) : 0;
  const int expireType = rest.size() > 1 ? static_cast<signed char>(rest[1]) : 1;
  const unsigned seed = rest.size() > 2 ? static_cast<unsigned char>(rest[2]) : 0;
  const Date today{2000 + static_cast<int>(seed % 30), 1 + static_cast<int>(seed % 12),
                   1 + static_cast<int>(seed % 28)};
  const TimeOfDay now{static_cast<int>(seed % 24), static_cast<int>(seed % 60), 0, 0};

  for (std::string_view f : field) {
    const Date d = DtosToDate(f);
    Check(d.IsZero() || (IsValidDate(d.year, d.month, d.day) && DtosToDate(DateToDtos(d)) == d));
    try {
      const TimeOfDay t = HMToTime(f);
      Check(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59);
      Check(HMToTime(TimeToHM(t)) == t);
    } catch (const EConvertError&) {
    }
  }
  try {
    (void)ReminderIsDue("Y", alarmType, field[0], field[1], field[2], field[3], today, now);
  } catch (const EConvertError&) {
  }
  try {
    (void)NoteHasExpired("Y", field[0], expireType, field[1], today, now);
  } catch (const EConvertError&) {
  }
  return 0;
}
