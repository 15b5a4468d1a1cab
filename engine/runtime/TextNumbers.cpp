/*
 * Trims, searches and converts text, formats and parses numbers, turns the monotonic clock into
 * timer ticks and hands out zero-filled memory blocks. Letter case, letter tests and OEM
 * conversion for the ANSI code page go to the platform layer. FloatText and CleanNumber take the
 * decimal and thousands separators from the engine's state rather than the process locale.
 * FreeBlock reports through the engine's error state.
 */
#include "engine/runtime/TextNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>

#include "engine/runtime/EngineState.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/Files.h"

namespace pinnix::engine {

// ---- Text ----

std::string Trim(std::string_view text) {
  // Any byte below 33 is cut, control characters included. The unsigned cast keeps bytes from 128
  // up, which a signed char would count as negative.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) < 33) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) < 33) --e;
  return std::string(text.substr(b, e - b));
}

std::string TrimLeft(std::string_view text) {
  const size_t b = text.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(text.substr(b));
}

std::string TrimRight(std::string_view text) {
  const size_t e = text.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

std::string UpperText(std::string_view text) {
  return platform::AnsiUpperString(text);
}

bool IsAlphaText(std::string_view text) {
  return !text.empty() && platform::IsAnsiLetter(text[0]);
}

// The search restarts after each match, so "aa" occurs twice in "aaaa", not three times.
int CountOf(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  int count = 0;
  for (size_t pos = text.find(sub); pos != std::string_view::npos;
       pos = text.find(sub, pos + sub.size())) {
    ++count;
  }
  return count;
}

// A zero n, an empty sub or a sub longer than the text gives 0 at once. Example with "abc" in
// "abcabc": n = 1 gives 1; n = 2 and n = -1 give 4; n = -2 gives 1; n = 3 gives 0.
int NthPos(int n, std::string_view sub, std::string_view text) {
  if (n == 0 || sub.empty() || sub.size() > text.size()) return 0;
  if (n > 0) {
    size_t pos = text.find(sub);
    while (pos != std::string_view::npos && --n > 0) pos = text.find(sub, pos + sub.size());
    return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
  }
  // Counting from the right, each earlier match must end where the later one starts, so the search
  // restarts at pos - sub.size().
  size_t pos = text.rfind(sub);
  while (pos != std::string_view::npos && ++n < 0) {
    // There is no room for another whole match before pos. This check also keeps pos - sub.size()
    // from wrapping below zero.
    if (pos < sub.size()) return 0;
    pos = text.rfind(sub, pos - sub.size());
  }
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

std::string Replicate(char ch, int count) {
  return count > 0 ? std::string(static_cast<size_t>(count), ch) : std::string();
}

std::string AnsiToOem(std::string_view text) {
  return platform::AnsiToOemString(text);
}
std::string OemToAnsi(std::string_view text) {
  return platform::OemToAnsiString(text);
}

// The whole text is upper-cased even when nothing is removed, and only the character after a match
// is checked. Example: word "and" in "A AND B AND_C" removes the first match, which a blank
// follows, and keeps "AND_C". The result is "A  B AND_C", with the inner double blank kept.
bool RemoveWord(std::string_view word, std::string& text) {
  const std::string w = UpperText(word);
  text = UpperText(text);
  bool removed = false;
  if (!w.empty()) {
    size_t from = 0;
    for (size_t pos; (pos = text.find(w, from)) != std::string::npos;) {
      const size_t after = pos + w.size();
      // A match at the end of the text counts as free-standing.
      const char next = after < text.size() ? text[after] : ' ';
      const bool joined = (next >= '0' && next <= '9') || next == '\\' || next == '_' ||
                          platform::IsAnsiLetter(next);
      if (joined) {
        from = pos + 1;
      } else {
        text.erase(pos, w.size());
        removed = true;
        // After an erase the search stays at pos, where the following text has moved up.
        from = pos;
      }
    }
  }
  text = Trim(text);
  return removed;
}

// ---- Numbers ----

std::string IntText(int64_t value, int width) {
  // Width only pads: 42 in width 5 gives "   42", while 123456 in width 3 stays whole.
  std::string s = std::to_string(value);
  if (width > 0 && s.size() < static_cast<size_t>(width)) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string ZeroPadded(int64_t value, int width) {
  std::string digits = std::to_string(value);
  const bool negative = value < 0;
  if (negative) digits.erase(0, 1);
  // The sign counts toward the width: -42 in width 5 gives "-0042".
  const size_t room = width > 0 ? static_cast<size_t>(width) - (negative ? 1 : 0) : 0;
  if (digits.size() < room) digits.insert(0, room - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// Example: 3.14159 with width 8, 2 decimals and a ',' separator gives "    3,14". to_chars rounds
// to the given decimals.
std::string FloatText(double value, int width, int decimals) {
  // Bounded so that a wild argument cannot ask for an enormous text.
  width = width < 0 ? 0 : width > 255 ? 255 : width;
  decimals = decimals < 0 ? 0 : decimals > 30 ? 30 : decimals;
  // Written without the C library, whose decimal point follows the process locale: the
  // separator is the engine's own setting.
  char buffer[400];  // the longest double in fixed form with 30 decimals, and its sign
  const auto r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A failed conversion gives an empty text rather than a partial one.
  if (r.ec != std::errc()) return {};
  std::string out(buffer, r.ptr);
  if (out.size() < static_cast<size_t>(width)) out.insert(0, width - out.size(), ' ');
  // Padding happens before the separator swap, so the separator counts as one character of the
  // width.
  const char sep = Engine().decimalSeparator;
  if (sep != '.') {
    for (char& c : out) {
      if (c == '.') c = sep;
    }
  }
  return out;
}

// Example with ',' as the thousands separator: " +$1,234 " gives "1234". Separators and '$' are
// removed anywhere, but blanks only at the ends, so "1 234" keeps its inner blank.
std::string CleanNumber(std::string_view text) {
  const char thousands = Engine().thousandsSeparator;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != thousands && c != '$') out += c;
  }
  const size_t b = out.find_first_not_of(' ');
  // A text of nothing but blanks gives an empty text.
  if (b == std::string::npos) return {};
  out = out.substr(b, out.find_last_not_of(' ') - b + 1);
  // Only one leading "+" is removed, after the trim, so "+-5" becomes "-5".
  if (out[0] == '+') out.erase(0, 1);
  return out;
}

namespace {

// The leading integer of a cleaned text, saturated well outside any target range.
int64_t LeadingInteger(const std::string& text) {
  // Examples: "12abc" gives 12, "-7" gives -7, and "-" and "abc" give 0.
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits past 2^40 are read but no longer added. The value stays far outside int32 and cannot
    // overflow int64, so clamping still gives the right extreme.
    if (value < (int64_t{1} << 40)) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

template <typename T>
T Clamped(int64_t v) {
  if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

}  // namespace

// "70000" gives 32767, and "-70000" gives -32768.
int16_t TextToSmallInt(std::string_view text) {
  return Clamped<int16_t>(LeadingInteger(CleanNumber(text)));
}

int32_t TextToInt(std::string_view text) {
  return Clamped<int32_t>(LeadingInteger(CleanNumber(text)));
}

// ---- Time and memory ----

int64_t TimerTicks() {
  // 1000 ms gives 18.21, rounded to 18 ticks; 60000 ms gives 1092 ticks.
  const double ms = static_cast<double>(platform::CurrentClock().MonotonicMs());
  return static_cast<int64_t>(std::llround(ms / 1000.0 * 18.20648193));
}

MemBlock AllocBlock(size_t size) {
  // The throwing form, so the block is made and freed by the same pair of allocation functions
  // even where a program replaces them.
  try {
    // The trailing () zero-fills the block.
    return MemBlock(new unsigned char[size]());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Errors are cleared first. reset frees the block and leaves it empty, so freeing the same block a
// second time fails with code 9.
bool FreeBlock(MemBlock& block) {
  ClearDbfError();
  if (!block) {
    SetDbfError(9, "Attempt to free NIL pointer [FreeMem()]");
    return false;
  }
  block.reset();
  return true;
}

}  // namespace pinnix::engine
