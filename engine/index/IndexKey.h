// IndexKey: the three key encodings of an index tag and the order they sort in.
//   C  the key expression's bytes, exactly key-length bytes (in OEM when the table stores OEM);
//      ordered unsigned byte by byte.
//   D  the day number as an 8-byte little-endian IEEE double (a blank date is 1e100); ordered
//      numerically.
//   N  a 12-byte decimal form: byte 0 the exponent (52 + digits before the point, or 52 minus
//      the zeros right after the point for a number below 1), byte 1 the sign (bit 7), the digit
//      count (bits 2-6) and bit 0 always set, bytes 2-11 up to 20 digits, two per byte, high
//      nibble first. Zero is 0x34 0x01 and ten zero bytes.
// A descending tag uses the same order with the operands exchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pinnix::engine::mdx {

// The decimal form of a number written as text (leading blanks, an optional sign, digits and
// at most one decimal point); `decimals` is the number of decimals the text was written with.
void EncodeDecimalText(std::string_view text, int decimals, uint8_t out[12]);
// The decimal form of a number written with `decimals` decimals.
void EncodeDecimal(double value, int decimals, uint8_t out[12]);
// The 8-byte form of a day number.
void EncodeDate(double julian, uint8_t out[8]);
double DecodeDate(const uint8_t* key);
// The number a decimal form stands for (for listings and checks).
double DecodeDecimal(const uint8_t* key);

// Three-way comparisons in ascending order (negative, 0, positive).
int CompareChar(const uint8_t* a, const uint8_t* b, int length);
int CompareDate(const uint8_t* a, const uint8_t* b);
int CompareDecimal(const uint8_t* a, const uint8_t* b);

// The order of one tag: key type ('C', 'N' or 'D'; 'F' is read as 'N'), key length and
// direction.
struct KeyOrder {
  char type = 'C';
  int length = 0;
  bool descending = false;

  int Compare(const uint8_t* a, const uint8_t* b) const {
    if (descending) std::swap(a, b);
    switch (type) {
      case 'D':
        return CompareDate(a, b);
      case 'N':
        return CompareDecimal(a, b);
      default:
        return CompareChar(a, b, length);
    }
  }
};

// A key as readable text: C keys as stored (OEM bytes left as they are), N keys as a number, D
// keys as YYYYMMDD (blanks for a blank date).
std::string KeyText(char type, const uint8_t* key, int length);

}  // namespace pinnix::engine::mdx
