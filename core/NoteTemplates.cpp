/*
 * Turns a template into what a new note needs: TemplatePosition maps a placement code to screen
 * coordinates, the Format functions and PlaceholderValuesAt build the three placeholder texts, and
 * ReplacePlaceholders substitutes them into a body and locates the caret. FillResetTemplate writes
 * an unset template's record and TemplateBoardFilter builds the filter for a template's notes. The
 * functions share no state.
 */
#include "core/NoteTemplates.h"

#include <cmath>
#include <cstdio>

#include "core/NoteTables.h"

namespace pinnix::core {

namespace {

constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// Half of an integer difference rounded to the nearest whole number, halves to even.
int32_t HalfToEven(int64_t difference) {
  // std::nearbyint in the default rounding mode breaks ties to even: a difference of 1799 gives
  // 900, 1797 gives 898, and -5 gives -2.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(difference) / 2.0));
}

std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

}  // namespace

TPoint TemplatePosition(int code, int32_t width, int32_t height, int screenWidth,
                        int screenHeight) {
  // right and bottom go negative when the note is larger than the screen. A 120x120 note on a
  // 1920x1080 screen is centred at {900, 480}.
  const int32_t right = screenWidth - width;
  const int32_t bottom = screenHeight - height;
  switch (code) {
    case kPlaceTopLeft:
      return {0, 0};
    case kPlaceTopRight:
      return {right, 0};
    case kPlaceBottomLeft:
      return {0, bottom};
    case kPlaceBottomRight:
      return {right, bottom};
    default:
      return {HalfToEven(right), HalfToEven(bottom)};
  }
}

std::string UnsetTemplateName(int n) {
  return "Template " + std::to_string(n) + " - Not Set";
}

std::string FormatShortDate(const Date& d, const std::string& pattern) {
  std::string out;
  size_t i = 0;
  // The pattern is consumed in runs of one character. A single d or M gives the unpadded number
  // and two or more give the two-digit form, so day 5 gives "5" or "05". Three or more y give a
  // four-digit year and fewer give its last two digits. Any other run, such as m or D, is copied
  // unchanged.
  while (i < pattern.size()) {
    const char c = pattern[i];
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == 'd') {
      out += run >= 2 ? TwoDigits(d.day) : std::to_string(d.day);
    } else if (c == 'M') {
      out += run >= 2 ? TwoDigits(d.month) : std::to_string(d.month);
    } else if (c == 'y') {
      if (run >= 3) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04d", d.year);
        out += buf;
      } else {
        out += TwoDigits(d.year);
      }
    } else {
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

std::string FormatLongTime(const TimeOfDay& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

std::string FormatLongDate(const Date& d) {
  if (!IsValidDate(d.year, d.month, d.day)) return {};
  return std::string(kDayNames[DayOfWeek(d)]) + ", " + kMonthNames[d.month - 1] + " " +
         std::to_string(d.day) + ", " + std::to_string(d.year);
}

TPlaceholderValues PlaceholderValuesAt(const platform::LocalDateTime& now,
                                       const platform::Locale& locale) {
  const Date today = DateOf(now);
  return {FormatLongTime(TimeOf(now)), FormatShortDate(today, locale.shortDatePattern),
          FormatLongDate(today)};
}

size_t ReplacePlaceholders(std::string& text, const TPlaceholderValues& values) {
  // Each placeholder is found once from the start, so a second "<TIME>" stays as written. The
  // caret offset is taken after substitution, so it includes the lengths of the inserted texts.
  const std::pair<const char*, const std::string*> replacements[] = {
      {"<TIME>", &values.time}, {"<DATE>", &values.date}, {"<LONGDATE>", &values.longDate}};
  for (const auto& [placeholder, value] : replacements) {
    const size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, std::string_view(placeholder).size(), *value);
  }
  const size_t caret = text.find("<C>");
  if (caret == std::string::npos) return 0;
  text.erase(caret, 3);
  return caret;
}

std::string TemplateBoardFilter(int n) {
  return "TRIM(NOTEBOARD) == \"" + std::to_string(n) + "\"";
}

void FillResetTemplate(engine::TTzDbf& defaults, int n) {
  // Clearing first keeps the fields of the buffer's previous record out of the reset one. The
  // values set match TNoteFields' defaults.
  defaults.ClearRecord();
  defaults.SetCField("DESC", UnsetTemplateName(n));
  defaults.SetCField("STAYONTOP", "N");
  defaults.SetLongField("COLOR", 10092543);
  defaults.SetCField("CAPFONTNAM", "MS Sans Serif");
  defaults.SetRealField("CAPFONTSIZ", 8);
  defaults.SetLongField("CAPFONTCOL", 0);
  defaults.SetLongField("HEIGHT", 120);
  defaults.SetLongField("WIDTH", 120);
  defaults.SetLongField("LEFT", kPlaceCenter);
}

}  // namespace pinnix::core
