/*
 * Converts single-byte text between code page 437 (the OEM page) and Windows-1252 (the ANSI page),
 * changes the case of Windows-1252 letters, and maps bytes to Unicode and UTF-8. The two high-half
 * tables give a code point for each byte from 0x80 up. Constexpr builders turn them into four
 * 256-entry byte tables at compile time. Every public conversion is then a single lookup per byte
 * through Translate, so cost is linear and no conversion allocates except for the string-returning
 * forms.
 */
#include "platform/CodePage.h"

namespace pinnix::platform {

namespace {

// Code points of bytes 0x80-0xFF. Both pages are ASCII below 0x80.
constexpr uint16_t kOemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// ByteOf refuses this value, so an undefined slot never counts as a match; an undefined source
// byte falls through FallbackFor, which has no entry for it, and becomes '?'.
constexpr uint16_t kNone = 0xFFFD;  // the five bytes Windows-1252 leaves undefined

// Indexed by byte minus 0x80, like kOemHigh.
constexpr uint16_t kAnsiHigh[128] = {
    0x20AC, kNone,  0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kNone,  0x017D, kNone,   // 88
    kNone,  0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kNone,  0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// Best fits for characters the other page lacks: a code point to try in the target page.
struct Fit {
  // The target may itself be outside ASCII. It is looked up once in the target page and is not
  // passed through FallbackFor again, so a missing target ends as '?'.
  uint16_t from, to;
};
constexpr Fit kFits[] = {
    // Code page 437 only.
    {0x20A7, 'P'},
    {0x2310, 0x00AC},
    {0x03B1, 'a'},
    {0x0393, 'G'},
    {0x03C0, 'p'},
    {0x03A3, 'S'},
    {0x03C3, 's'},
    {0x03C4, 't'},
    {0x03A6, 'F'},
    {0x0398, 'T'},
    {0x03A9, 'O'},
    {0x03B4, 'd'},
    {0x03C6, 'f'},
    {0x03B5, 'e'},
    {0x221E, '8'},
    {0x2229, 'n'},
    {0x2261, '='},
    {0x2265, '>'},
    {0x2264, '<'},
    {0x2320, '('},
    {0x2321, ')'},
    {0x2248, '~'},
    {0x2219, 0x00B7},
    {0x221A, 'v'},
    {0x207F, 'n'},
    // Windows-1252 only.
    {0x20AC, 'E'},
    {0x201A, ','},
    {0x201E, '"'},
    {0x2026, '.'},
    {0x2020, '+'},
    {0x2021, '+'},
    {0x02C6, '^'},
    {0x2030, '%'},
    {0x0160, 'S'},
    {0x2039, '<'},
    {0x0152, 'O'},
    {0x017D, 'Z'},
    {0x2018, '\''},
    {0x2019, '\''},
    {0x201C, '"'},
    {0x201D, '"'},
    {0x2022, 0x2219},
    {0x2013, '-'},
    {0x2014, '-'},
    {0x02DC, '~'},
    {0x2122, 'T'},
    {0x0161, 's'},
    {0x203A, '>'},
    {0x0153, 'o'},
    {0x017E, 'z'},
    {0x0178, 'Y'},
    {0x00A6, '|'},
    {0x00A8, '"'},
    {0x00A9, 'c'},
    {0x00AD, '-'},
    {0x00AE, 'R'},
    {0x00AF, '-'},
    {0x00B3, '3'},
    {0x00B4, '\''},
    {0x00B8, ','},
    {0x00B9, '1'},
    {0x00C0, 'A'},
    {0x00C1, 'A'},
    {0x00C2, 'A'},
    {0x00C3, 'A'},
    {0x00C8, 'E'},
    {0x00CA, 'E'},
    {0x00CB, 'E'},
    {0x00CC, 'I'},
    {0x00CD, 'I'},
    {0x00CE, 'I'},
    {0x00CF, 'I'},
    {0x00D0, 'D'},
    {0x00D2, 'O'},
    {0x00D3, 'O'},
    {0x00D4, 'O'},
    {0x00D5, 'O'},
    {0x00D7, 'x'},
    {0x00D8, 'O'},
    {0x00D9, 'U'},
    {0x00DA, 'U'},
    {0x00DB, 'U'},
    {0x00DD, 'Y'},
    {0x00E3, 'a'},
    {0x00F0, 'd'},
    {0x00F5, 'o'},
    {0x00F8, 'o'},
    {0x00FD, 'y'},
};

// ASCII maps to itself; otherwise the first matching slot of the high half wins, and -1 means the
// page has no byte for cp.
constexpr int ByteOf(const uint16_t* high, uint32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp == kNone) return -1;
  for (int i = 0; i < 128; ++i) {
    if (high[i] == cp) return 0x80 + i;
  }
  return -1;
}

// The order matters: the three single lines are tested before the box range, so 0x2550 gives '='
// while 0x2554 falls into the range and gives '+'. The shape ranges come before kFits, and
// anything unlisted gives '?'.
constexpr uint32_t FallbackFor(uint32_t cp) {
  // Box drawing: lines become '-', '=' and '|', every corner and junction '+'; blocks, shades
  // and the square become '#'.
  if (cp == 0x2500) return '-';
  if (cp == 0x2550) return '=';
  if (cp == 0x2502 || cp == 0x2551) return '|';
  if (cp >= 0x2500 && cp <= 0x257F) return '+';
  if (cp >= 0x2580 && cp <= 0x25A0) return '#';
  for (const Fit& f : kFits) {
    if (f.from == cp) return f.to;
  }
  return '?';
}

// Each high byte tries an exact match in the target page, then the fallback's code point, then
// '?'. The low half is copied unchanged, so ASCII text round-trips.
constexpr detail::ByteTable MakeConversion(const uint16_t* fromHigh, const uint16_t* toHigh) {
  detail::ByteTable t{};
  for (int b = 0; b < 0x80; ++b) t[b] = static_cast<unsigned char>(b);
  for (int i = 0; i < 128; ++i) {
    int x = ByteOf(toHigh, fromHigh[i]);
    if (x < 0) x = ByteOf(toHigh, FallbackFor(fromHigh[i]));
    if (x < 0) x = '?';
    t[0x80 + i] = static_cast<unsigned char>(x);
  }
  return t;
}

// Lower-case letters of Windows-1252 and their upper-case partners.
constexpr bool HasUpper(int b) {
  // 0xF7 is excluded from the 0xE0-0xFE run, and 0xDF lies below it, so neither has a partner
  // here.
  return (b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7) || b == 0x9A ||
         b == 0x9C || b == 0x9E || b == 0xFF;
}
// Valid only for bytes HasUpper accepts: 0x9A, 0x9C and 0x9E move down 0x10 (0x9A gives 0x8A),
// 0xFF is special, and the rest move down 0x20 ('a' 0x61 gives 0x41, 0xE9 gives 0xC9).
constexpr int UpperOf(int b) {
  if (b == 0xFF) return 0x9F;
  if (b >= 0x9A && b <= 0x9E) return b - 0x10;
  return b - 0x20;
}

constexpr detail::ByteTable MakeUpper() {
  detail::ByteTable t{};
  // A byte without a partner, including every upper-case byte, maps to itself.
  for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(HasUpper(b) ? UpperOf(b) : b);
  return t;
}

constexpr detail::ByteTable MakeLower() {
  detail::ByteTable t{};
  // Identity first, so that only the upper-case partners are overwritten below.
  for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(b);
  for (int b = 0; b < 256; ++b) {
    // UpperOf gives distinct results across the bytes HasUpper accepts, so no slot is written
    // twice and the lower table inverts the upper one exactly.
    if (HasUpper(b)) t[UpperOf(b)] = static_cast<unsigned char>(b);
  }
  return t;
}

// Each byte is read before its slot is written, so src and dst may be the same buffer; that is how
// the InPlace forms call it. A size of 0 does nothing.
void Translate(const detail::ByteTable& table, const char* src, char* dst, size_t size) {
  const auto* in = reinterpret_cast<const unsigned char*>(src);
  auto* out = reinterpret_cast<unsigned char*>(dst);
  for (size_t i = 0; i < size; ++i) out[i] = table[in[i]];
}

std::string TranslateString(const detail::ByteTable& table, std::string_view text) {
  // The output always has the input's length, since every byte maps to exactly one byte.
  std::string out(text.size(), '\0');
  Translate(table, text.data(), out.data(), text.size());
  return out;
}

}  // namespace

namespace detail {
// constinit forces these tables to be built during compilation, so they are usable even from other
// static initializers.
constinit const ByteTable kOemToAnsi = MakeConversion(kOemHigh, kAnsiHigh);
constinit const ByteTable kAnsiToOem = MakeConversion(kAnsiHigh, kOemHigh);
constinit const ByteTable kAnsiUpper = MakeUpper();
constinit const ByteTable kAnsiLower = MakeLower();
}  // namespace detail

void OemToAnsiInPlace(char* buf, size_t size) {
  Translate(detail::kOemToAnsi, buf, buf, size);
}
void AnsiToOemInPlace(char* buf, size_t size) {
  Translate(detail::kAnsiToOem, buf, buf, size);
}
void OemToAnsiCopy(const char* src, char* dst, size_t size) {
  Translate(detail::kOemToAnsi, src, dst, size);
}
void AnsiToOemCopy(const char* src, char* dst, size_t size) {
  Translate(detail::kAnsiToOem, src, dst, size);
}
std::string OemToAnsiString(std::string_view text) {
  return TranslateString(detail::kOemToAnsi, text);
}
std::string AnsiToOemString(std::string_view text) {
  return TranslateString(detail::kAnsiToOem, text);
}

void AnsiUpperInPlace(char* buf, size_t size) {
  Translate(detail::kAnsiUpper, buf, buf, size);
}
void AnsiLowerInPlace(char* buf, size_t size) {
  Translate(detail::kAnsiLower, buf, buf, size);
}
std::string AnsiUpperString(std::string_view text) {
  return TranslateString(detail::kAnsiUpper, text);
}
std::string AnsiLowerString(std::string_view text) {
  return TranslateString(detail::kAnsiLower, text);
}

// A byte counts as cased when the two case tables disagree on it: 'a' gives 'A' and 'a', while
// digits and punctuation give the same byte twice and are rejected.
bool IsAnsiLetter(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Every cased letter, plus the letters without a single-byte partner: f-hook, the ordinal
  // indicators, micro and sharp s.
  return detail::kAnsiUpper[b] != detail::kAnsiLower[b] || b == 0x83 || b == 0xAA || b == 0xB5 ||
         b == 0xBA || b == 0xDF;
}

uint32_t OemToUnicode(char c) {
  // Widening through unsigned char keeps a negative char from indexing below the table.
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 ? b : kOemHigh[b - 0x80];
}

uint32_t AnsiToUnicode(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 ? b : kAnsiHigh[b - 0x80];
}

char UnicodeToAnsi(uint32_t codePoint) {
  // Bytes 0xA0-0xFF of kAnsiHigh hold their own values, so this range needs no search.
  if (codePoint >= 0xA0 && codePoint <= 0xFF) return static_cast<char>(codePoint);  // Latin-1
  // There is no best-fit step here, unlike MakeConversion: any unmatched code point, and 0xFFFD,
  // becomes '?'.
  const int b = ByteOf(kAnsiHigh, codePoint);
  return static_cast<char>(b < 0 ? '?' : b);
}

// Emits one to four bytes by range. For example, 0x20AC is below 0x10000 and gives 0xE2, 0x82,
// 0xAC: the top bits 0x2 go after 0xE0, then (0x20AC >> 6) & 0x3F = 0x02 and 0x20AC & 0x3F = 0x2C
// each go after 0x80.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  // Only a lower bound: high bytes take two or three UTF-8 bytes, because every table value is
  // below 0x10000.
  out.reserve(ansi.size());
  for (const char c : ansi) AppendUtf8(out, AnsiToUnicode(c));
  return out;
}

}  // namespace pinnix::platform
