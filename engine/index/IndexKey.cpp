/*
 * Converts key values to the byte forms an index tag stores and compares those forms. A number is
 * printed with fixed decimals, and that text is parsed into a packed decimal form: an exponent
 * byte, a sign and digit-count byte, and one digit per nibble. DecodeDecimal turns that form back
 * into a double for display. A date is the double's eight bytes in little-endian order. The
 * Compare functions return only -1, 0 or 1, and KeyText renders any key for messages.
 */
#include "engine/index/IndexKey.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/runtime/Dates.h"

namespace pinnix::engine::mdx {

// Example: "12.50" with 2 decimals. The digits 1, 2, 5, 0 are stored and each digit before the
// point raises the exponent, so it reaches 54. One trailing zero is fewer than the 2 decimals, so
// count is 4. The result is out[0]=54, out[1]=0x11, then 0x12 0x50.
void EncodeDecimalText(std::string_view text, int decimals, uint8_t out[12]) {
  std::memset(out, 0, 12);
  size_t i = 0;
  const size_t n = text.size();
  bool negative = false;
  while (i < n && text[i] == ' ') ++i;
  if (i < n && text[i] == '+') {
    ++i;
  } else if (i < n && text[i] == '-') {
    negative = true;
    ++i;
  }
  while (i < n && (text[i] == ' ' || text[i] == '0')) ++i;

  int exponent = 52;
  bool hadPoint = false;
  bool fraction = false;
  if (i < n && text[i] == '.') {
    hadPoint = true;
    fraction = true;
    ++i;
    // Each zero right after the point lowers the exponent. "0.05" gives 51 with the single digit
    // 5.
    while (i < n && text[i] == '0') {
      --exponent;
      ++i;
    }
  }
  uint8_t digits[20] = {};
  int stored = 0;
  while (stored < 20 && i < n) {
    const char c = text[i];
    // Only a point after at least one stored digit is accepted here; a leading point was taken
    // above.
    if (c == '.' && !fraction && stored > 0) {
      hadPoint = true;
      fraction = true;
      ++i;
      continue;
    }
    if (c < '0' || c > '9') break;
    digits[stored++] = static_cast<uint8_t>(c - '0');
    // Only digits before the point raise the exponent. Digits after it leave the exponent
    // unchanged.
    if (!fraction) ++exponent;
    ++i;
  }
  int trailingZeros = 0;
  bool anyNonzero = false;
  for (int k = stored - 1; k >= 0 && digits[k] == 0; --k) ++trailingZeros;
  for (int k = 0; k < stored; ++k) anyNonzero = anyNonzero || digits[k] != 0;

  int count;
  // Trailing zeros within the written decimals count as digits. Otherwise they are dropped and a
  // nonzero number is padded to 10 digits: "7" with 0 decimals gets count 10 and exponent 53.
  if (hadPoint && trailingZeros < decimals) {
    count = stored;
  } else {
    count = stored - trailingZeros;
    if (anyNonzero && count < 10) count = 10;
  }
  if (count > 20) count = 20;
  if (count == 0) {
    // Zero has one form whatever its decimals.
    negative = false;
    exponent = 52;
  }

  out[0] = static_cast<uint8_t>(exponent);
  out[1] = static_cast<uint8_t>((negative ? 0x80 : 0) | (count << 2) | 1);
  // Every stored digit is packed, even those beyond count. In the padded case the unstored nibbles
  // are the zeros cleared above.
  for (int k = 0; k < stored; ++k) {
    if (k % 2 == 0) {
      out[2 + k / 2] |= static_cast<uint8_t>(digits[k] << 4);
    } else {
      out[2 + k / 2] |= digits[k];
    }
  }
}

void EncodeDecimal(double value, int decimals, uint8_t out[12]) {
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  char text[512];
  // Infinity and NaN are encoded as zero.
  if (!std::isfinite(value)) value = 0;
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  EncodeDecimalText(text, decimals, out);
}

void EncodeDate(double julian, uint8_t out[8]) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof julian);
  std::memcpy(&bits, &julian, sizeof bits);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double DecodeDate(const uint8_t* key) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t{key[i]} << (8 * i);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double DecodeDecimal(const uint8_t* key) {
  const int count = (key[1] >> 2) & 0x1F;
  if (count == 0) return 0;
  double value = 0;
  for (int k = 0; k < count; ++k) {
    const uint8_t byte = key[2 + k / 2];
    value = value * 10 + ((k % 2 == 0) ? (byte >> 4) : (byte & 0x0F));
  }
  // value holds `count` digits, the first of which sits at 10^(exponent - 53).
  value *= std::pow(10.0, static_cast<int>(key[0]) - 52 - count);
  return (key[1] & 0x80) ? -value : value;
}

int CompareChar(const uint8_t* a, const uint8_t* b, int length) {
  const int c = std::memcmp(a, b, static_cast<size_t>(length));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareDate(const uint8_t* a, const uint8_t* b) {
  const double x = DecodeDate(a);
  const double y = DecodeDate(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareDecimal(const uint8_t* a, const uint8_t* b) {
  const bool negA = (a[1] & 0x80) != 0;
  const bool negB = (b[1] & 0x80) != 0;
  // The sign decides first. For two negatives, the magnitude result is reversed at the end.
  if (negA != negB) return negA ? -1 : 1;
  const int countA = (a[1] >> 2) & 0x1F;
  const int countB = (b[1] >> 2) & 0x1F;
  // A zero key ranks by exponent 0, so it sorts below every nonzero magnitude whatever its
  // exponent byte holds.
  const int expA = countA == 0 ? 0 : a[0];
  const int expB = countB == 0 ? 0 : b[0];
  int result;
  if (expA != expB) {
    result = expA > expB ? 1 : -1;
  } else {
    // With equal exponents, the packed digit bytes compare as unsigned bytes, which orders their
    // digits. Up to 10 bytes are compared.
    int bytes = ((countA > countB ? countA : countB) + 1) / 2;
    if (bytes > 10) bytes = 10;
    const int c = std::memcmp(a + 2, b + 2, static_cast<size_t>(bytes));
    result = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return negA ? -result : result;
}

std::string KeyText(char type, const uint8_t* key, int length) {
  if (type == 'D') return JulianToDbf(DecodeDate(key));
  if (type == 'N' || type == 'F') {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", DecodeDecimal(key));
    return text;
  }
  return std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(length));
}

}  // namespace pinnix::engine::mdx
