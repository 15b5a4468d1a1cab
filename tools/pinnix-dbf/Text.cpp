#include "tools/pinnix-dbf/Text.h"

#include <cstdint>
#include <cstdio>

#include "platform/CodePage.h"

namespace pinnix::tool {

using platform::AppendUtf8;

namespace {

bool UndefinedInAnsi(uint32_t cp) {
  return cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D;
}

// Decodes one code point at text[i]; false on a malformed or overlong sequence, a surrogate or
// a value above U+10FFFF.
bool DecodeUtf8(std::string_view text, size_t& i, uint32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  size_t extra = 0;
  uint32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (i + extra >= text.size()) return false;
  for (size_t k = 1; k <= extra; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

std::string Describe(uint32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  std::string text;
  AppendUtf8(text, cp);
  return "'" + text + "' (" + buffer + ")";
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (const char c : ansi) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
      continue;
    }
    const uint32_t cp = platform::AnsiToUnicode(c);
    AppendUtf8(out, cp == 0xFFFD ? b : cp);
  }
  return out;
}

bool Utf8ToAnsi(std::string_view utf8, bool oem, std::string* ansi, std::string* error) {
  ansi->clear();
  ansi->reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp = 0;
    if (!DecodeUtf8(utf8, i, cp)) {
      *error = "the text is not valid UTF-8";
      return false;
    }
    if (cp == 0) {
      *error = "NUL characters cannot be stored";
      return false;
    }
    char b = 0;
    if (cp < 0x80 || UndefinedInAnsi(cp)) {
      b = static_cast<char>(cp);
    } else {
      b = platform::UnicodeToAnsi(cp);
      if (platform::AnsiToUnicode(b) != cp) {
        *error = "the character " + Describe(cp) + " has no place in Windows-1252";
        return false;
      }
    }
    if (oem && platform::OemToAnsiChar(platform::AnsiToOemChar(b)) != b) {
      *error = "the character " + Describe(cp) +
               " cannot be stored in the table's OEM character set (code page 437); "
               "open an ANSI table with --ansi";
      return false;
    }
    *ansi += b;
  }
  return true;
}

std::string MessageToUtf8(std::string_view message) {
  size_t i = 0;
  uint32_t cp = 0;
  while (i < message.size()) {
    if (!DecodeUtf8(message, i, cp)) return AnsiToUtf8(message);
  }
  return std::string(message);
}

}  // namespace pinnix::tool
