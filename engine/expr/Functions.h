// Functions: the number and text routines behind the expression language's built-in
// functions that are more than a line (STR, ROUND, VAL, SOUNDEX). They work on caller buffers
// and never allocate, so that evaluation stays allocation-free.
#pragma once

#include <cstdint>
#include <string_view>

namespace pinnix::engine::expr {

// Cuts a number toward zero into an int, NaN giving 0 and huge values held at +-1e9, so that
// counts, positions and lengths derived from any double are safe to use.
int ToCount(double value);

// Standard decimal conversion of a number's text (digits, a point, an exponent), independent
// of the C locale; the longest valid prefix counts. Too large a value gives infinity, too
// small a value 0, no digits at all 0.
double ConvertNumberText(std::string_view digits);

// STR(n, len, dec): n right-aligned in a field of `len` characters (0 to 255) with `dec`
// decimals (no decimal point when 0), rounded half away from zero at the last shown decimal of
// n's shortest decimal form. A text longer than `len`, or a value that is not finite, gives
// `len` asterisks. Writes at most 255 characters to `out` and returns the count.
uint32_t FormatStr(double n, int len, int dec, char* out);

// ROUND(n, d): n with the digits after the d-th decimal of its shortest decimal form dropped;
// for d of 0 or less, n cut toward zero.
double CutDecimals(double n, int d);

// VAL and numeric fields: leading blanks, an optional sign, digits with a decimal point and an
// exponent; the longest such prefix is read and anything after it ignored. A text without
// digits at its start (blank, empty or not a number) gives 0.
double ParseDecimal(std::string_view text);

// SOUNDEX: writes the 4-character code of `text` to `out`.
void Soundex(std::string_view text, char out[4]);

}  // namespace pinnix::engine::expr
