// CodePage: conversion between the OEM code page (437) in which the tables store their text and
// the ANSI code page (Windows-1252) the rest of the system works in, and single-byte ANSI case
// mapping. The tables are our own and total: the ASCII range maps to itself, every character
// the two pages share round-trips, and a character the other page lacks gets the customary
// best fit (a plain letter for an accented one, '+', '-', '|' for box drawing) or '?'.
// Every record read and write passes through here, so conversions are 256-byte table lookups
// with in-place variants.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pinnix::platform {

namespace detail {
using ByteTable = std::array<unsigned char, 256>;
extern const ByteTable kOemToAnsi;
extern const ByteTable kAnsiToOem;
extern const ByteTable kAnsiUpper;
extern const ByteTable kAnsiLower;
}  // namespace detail

inline char OemToAnsiChar(char c) {
  return static_cast<char>(detail::kOemToAnsi[static_cast<unsigned char>(c)]);
}
inline char AnsiToOemChar(char c) {
  return static_cast<char>(detail::kAnsiToOem[static_cast<unsigned char>(c)]);
}

// Buffers, in place or from src to dst (which may be the same buffer).
void OemToAnsiInPlace(char* buf, size_t size);
void AnsiToOemInPlace(char* buf, size_t size);
void OemToAnsiCopy(const char* src, char* dst, size_t size);
void AnsiToOemCopy(const char* src, char* dst, size_t size);

// Whole strings.
std::string OemToAnsiString(std::string_view text);
std::string AnsiToOemString(std::string_view text);

// Single-byte Windows-1252 case mapping. Accented letters map to their partners (a-grave to
// A-grave, y-diaeresis to 0x9F, s-caron to 0x8A, oe to 0x8C, z-caron to 0x8E); sharp s and
// micro have no single-byte upper case and stay as they are.
inline char AnsiUpperChar(char c) {
  return static_cast<char>(detail::kAnsiUpper[static_cast<unsigned char>(c)]);
}
inline char AnsiLowerChar(char c) {
  return static_cast<char>(detail::kAnsiLower[static_cast<unsigned char>(c)]);
}
void AnsiUpperInPlace(char* buf, size_t size);
void AnsiLowerInPlace(char* buf, size_t size);
std::string AnsiUpperString(std::string_view text);
std::string AnsiLowerString(std::string_view text);

// True for the letters of Windows-1252 (ASCII letters and the accented and special ones).
bool IsAnsiLetter(char c);

// Unicode code points of the two pages (0xFFFD for the five bytes Windows-1252 leaves
// undefined), and the Windows-1252 byte of a code point ('?' when it has none).
uint32_t OemToUnicode(char c);
uint32_t AnsiToUnicode(char c);
char UnicodeToAnsi(uint32_t codePoint);

// UTF-8: appends one code point; Windows-1252 text as UTF-8 (the undefined bytes as U+FFFD).
void AppendUtf8(std::string& out, uint32_t codePoint);
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace pinnix::platform
