// Feeds arbitrary text to the date-text parsers under every date format and century setting.
// Besides "no crash", it checks the invariants the rest of the engine relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"

using namespace pinnix::engine;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    ResetEngine();
    SetHaltOnError(false);
    return true;
  }();
  (void)ready;
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (int format : {0, 1, 2, 3, 5}) {
    for (bool century : {false, true}) {
      Engine().dateFormat = format;
      Engine().century = century;

      std::string text = input;
      const bool valid = ValidDate(text);
      if (valid) {
        // A valid text is normalised: it stays valid and unchanged, and it is either the
        // blank mask or a date with a day number that leads back to the same text.
        std::string again = text;
        Check(ValidDate(again) && again == text);
        Check(text.size() == (century ? 10u : 8u));
        const double j = DateToJulian(text);
        if (text == BlankDate()) {
          Check(j == kBlankJulian);
        } else {
          Check(j != kBlankJulian);
          if (century) Check(JulianToDate(j) == text);
          Check(DbfToJulian(DateToDbf(text)) == j);
        }
      } else {
        Check(text == input);
      }

      (void)ToAmericanDate(input);
      (void)FromAmericanDate(input);
      const std::string stored = DateToDbf(input);
      Check(stored.size() == 8);
      const double j = DateToJulian(input);
      Check(j == kBlankJulian || (j > kJulianBeforeYear1 && j <= kJulianLast));
      Check(JulianToDbf(j).size() == 8);
      (void)DbfToJulian(input);
      (void)DayOfWeek(input);
      Check(DayName(input).size() >= 9 && MonthName(input).size() == 9);
      (void)DateYear(input);
    }
  }
  return 0;
}
