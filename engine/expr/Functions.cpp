/*
 * Implements the number and text helpers behind STR, ROUND, VAL and SOUNDEX, writing only into
 * fixed buffers. STR and ROUND share one path: ToDecimal turns a finite double into its shortest
 * fixed-form digits, RoundDecimal (STR) or a plain cut (ROUND) shortens the fraction, and
 * WriteDecimal lays the digits out with sign and point. VAL goes through ParseDecimal, which skips
 * blanks and takes the sign, then leaves the digits to ConvertNumberText.
 */
#include "engine/expr/Functions.h"

#include "engine/runtime/TextNumbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace pinnix::engine::expr {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A finite number as decimal digits: the shortest fixed form that reads back to the same
// double, split into integer and fraction digits (the point itself is not stored).
struct Decimal {
  // Digits in order, integer part then fraction, with no sign, point or NUL; only the first intLen
  // + fracLen are valid. 400 holds the fixed form of any finite double plus the carry digit
  // RoundDecimal can add.
  char digits[400];
  int intLen = 0;
  int fracLen = 0;
  bool negative = false;
};

// Fails for infinity, NaN or a to_chars error; FormatStr then writes asterisks.
bool ToDecimal(double value, Decimal& d) {
  if (!std::isfinite(value)) return false;
  char buf[400];
  // to_chars without a precision gives the shortest digits that read back to the same double,
  // whatever the C locale; 2.5 gives "2.5". The sign is kept apart, so the buffer holds only
  // digits and one point.
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  if (r.ec != std::errc()) return false;
  d.negative = std::signbit(value);
  int n = 0;
  bool point = false;
  for (const char* p = buf; p != r.ptr; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    d.digits[n++] = *p;
    (point ? d.fracLen : d.intLen)++;
  }
  return true;
}

// Rounds the fraction to `dec` digits, half away from zero.
void RoundDecimal(Decimal& d, int dec) {
  if (d.fracLen <= dec) return;
  // The first dropped digit decides: 3.14159 with dec 2 has '1' at index 3, so the fraction is
  // just cut to "14".
  const bool up = d.digits[d.intLen + dec] >= '5';
  d.fracLen = dec;
  if (!up) return;
  // Carry from the last kept digit leftwards: 9.996 with dec 2 turns "999" into "000" and leaves i
  // at -1.
  int i = d.intLen + dec - 1;
  for (; i >= 0; --i) {
    if (d.digits[i] == '9') {
      d.digits[i] = '0';
    } else {
      ++d.digits[i];
      break;
    }
  }
  if (i < 0) {  // carried out of the first digit: 999.5 -> 1000
    std::memmove(d.digits + 1, d.digits, static_cast<size_t>(d.intLen + d.fracLen));
    d.digits[0] = '1';
    ++d.intLen;
  }
}

// Writes sign, integer digits and `dec` fraction digits (zero-padded); returns the length, or
// -1 when it would pass `room`.
int WriteDecimal(const Decimal& d, int dec, char* out, int room) {
  bool nonZero = false;
  for (int i = 0; i < d.intLen + d.fracLen; ++i) nonZero |= d.digits[i] != '0';
  // A value rounded to all zeros loses its sign: -0.004 with 2 decimals gives "0.00", not "-0.00".
  const bool sign = d.negative && nonZero;
  const int intLen = d.intLen > 0 ? d.intLen : 1;
  // Room needed for the whole layout: -12.5 with dec 2 needs 1 + 2 + 3 = 6 characters.
  const int total = (sign ? 1 : 0) + intLen + (dec > 0 ? dec + 1 : 0);
  if (total > room) return -1;
  char* p = out;
  if (sign) *p++ = '-';
  if (d.intLen > 0) {
    std::memcpy(p, d.digits, static_cast<size_t>(d.intLen));
    p += d.intLen;
  } else {
    *p++ = '0';
  }
  if (dec > 0) {
    *p++ = '.';
    for (int i = 0; i < dec; ++i) *p++ = i < d.fracLen ? d.digits[d.intLen + i] : '0';
  }
  return total;
}

}  // namespace

int ToCount(double value) {
  if (std::isnan(value)) return 0;
  if (value > 1e9) return 1000000000;
  if (value < -1e9) return -1000000000;
  // 3.9 gives 3 and -3.9 gives -3.
  return static_cast<int>(value);  // cuts toward zero
}

double ConvertNumberText(std::string_view s) {
  double value = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars leaves value untouched on a range error, so the exponent decides: "1e400" gives
  // HUGE_VAL and "1e-400" gives 0. Any other failure, such as no digits, gives 0.
  if (r.ec == std::errc::result_out_of_range) {
    // The exponent's sign tells overflow from underflow.
    const size_t e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    return tiny ? 0.0 : HUGE_VAL;
  }
  return r.ec == std::errc() ? value : 0.0;
}

uint32_t FormatStr(double n, int len, int dec, char* out) {
  if (len < 0) len = 0;
  if (len > 255) len = 255;
  if (dec < 0) dec = 0;
  Decimal d;
  int written = -1;
  // The point takes a column, so dec must stay below len. STR(3.14159, 6, 2) rounds to "3.14" and
  // pads two blanks in front: "  3.14".
  if (dec < len && ToDecimal(n, d)) {
    RoundDecimal(d, dec);
    char text[256];
    written = WriteDecimal(d, dec, text, len);
    if (written >= 0) {
      const int pad = len - written;
      std::memset(out, ' ', static_cast<size_t>(pad));
      std::memcpy(out + pad, text, static_cast<size_t>(written));
    }
  }
  // Reached for a non-finite value, for dec >= len and for a text wider than len: STR(12345, 3)
  // gives "***".
  if (written < 0) std::memset(out, '*', static_cast<size_t>(len));
  return static_cast<uint32_t>(len);
}

double CutDecimals(double n, int d) {
  if (d <= 0 || !std::isfinite(n)) return std::trunc(n);
  Decimal dec;
  if (!ToDecimal(n, dec)) return n;
  // n already has no more than d decimals, so it comes back unchanged.
  if (dec.fracLen <= d) return n;
  dec.fracLen = d;
  char text[420];
  // Digits are dropped without rounding: 2.789 with d 2 writes "2.78" (with a leading '-' for a
  // negative n), which is read back as the result.
  const int len = WriteDecimal(dec, d, text, static_cast<int>(sizeof text));
  if (len < 0) return n;
  double value = 0;
  std::from_chars(text, text + len, value);
  return value;
}

double ParseDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // A lone point is not a number: ".5" reads 0.5 but "." gives 0. The sign is taken here because
  // from_chars accepts no leading '+'.
  const bool number =
      i < text.size() &&
      (IsDigit(text[i]) || (text[i] == '.' && i + 1 < text.size() && IsDigit(text[i + 1])));
  if (!number) return 0;
  // "  -12.5abc" skips the blanks, takes the '-', reads 12.5 from "12.5abc" and returns -12.5.
  const double value = ConvertNumberText(text.substr(i));
  return negative ? -value : value;
}

void Soundex(std::string_view text, char out[4]) {
  // Codes of A to Z.
  static constexpr char kCodes[] = "01230120022455012623010202";
  auto upper = [](char c) { return UpperAscii(c); };
  auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
  std::memcpy(out, "0000", 4);
  const size_t n = text.size() < 100 ? text.size() : 100;
  if (n == 0) return;  // an empty text keeps "0000" rather than ending the code at once
  const char first = upper(text[0]);
  out[0] = first;
  // A first character that is not a letter is kept as it is and counts as code '0' for the
  // comparison with the next letter.
  char last = letter(first) ? kCodes[first - 'A'] : '0';
  int k = 1;
  for (size_t i = 1; i < n && k < 4; ++i) {
    const char c = upper(text[i]);
    // Non-letters are skipped without changing last, so equal codes on both sides of one merge
    // into one digit.
    if (!letter(c)) continue;
    const char code = kCodes[c - 'A'];
    if (code != last) {
      // A '0' code writes nothing but still resets last, so a repeated code after it is written
      // again. Positions never reached keep '0', and out gets no NUL.
      if (code != '0') out[k++] = code;
      last = code;
    }
  }
}

}  // namespace pinnix::engine::expr
