/*
 * Converts between bytes and text by code page. It maps a charset number to a code page and
 * decodes bytes through a named Qt decoder when one is known and valid. In every other case it
 * uses the built-in Windows-1252 table, which EncodeWindows1252 also searches to encode a single
 * character.
 */
#include "richtext/RtfCodePage.h"

#include <QStringDecoder>

namespace pinnix::qt {

namespace {

// Windows-1252 is Latin-1 except for 0x80-0x9F; the five unassigned bytes map to the C1 controls
// of the same value, as Windows itself does.
constexpr char16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Null for a code page with no name listed here, which sends the bytes to the 1252 table.
const char* DecoderName(int codePage) {
  switch (codePage) {
    case 437:
      return "IBM437";
    case 850:
      return "IBM850";
    case 874:
      return "windows-874";
    case 932:
      return "windows-31j";
    case 936:
      return "GBK";
    case 949:
      return "windows-949";
    case 950:
      return "Big5";
    case 1250:
      return "windows-1250";
    case 1251:
      return "windows-1251";
    case 1253:
      return "windows-1253";
    case 1254:
      return "windows-1254";
    case 1255:
      return "windows-1255";
    case 1256:
      return "windows-1256";
    case 1257:
      return "windows-1257";
    case 1258:
      return "windows-1258";
    case 10000:
      return "macintosh";
    case 65001:
      return "UTF-8";
    default:
      return nullptr;
  }
}

// Each byte gives exactly one character, so the output is as long as the input; only bytes
// 0x80-0x9F go through the table.
QString Decode1252(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : char16_t(b)));
  }
  return out;
}

}  // namespace

// A charset number not listed returns fallback unchanged.
int CodePageForCharset(int charset, int fallback) {
  switch (charset) {
    case 0:
      return 1252;
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 254:
      return 437;
    case 255:
      return 850;
    default:
      return fallback;
  }
}

QString DecodeCodePage(const QByteArray& bytes, int codePage) {
  // 1252 goes straight to the table. A listed name that this Qt build cannot decode also falls
  // back to the table, so every input yields some text.
  if (codePage != kWindows1252) {
    if (const char* name = DecoderName(codePage)) {
      QStringDecoder decoder(name);
      if (decoder.isValid()) return decoder.decode(bytes);
    }
  }
  return Decode1252(bytes);
}

unsigned char EncodeWindows1252(char16_t c) {
  // ASCII and 0xA0-0xFF are their own byte values; everything else is found by searching the table
  // in reverse.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (int i = 0; i < 32; ++i) {
    if (kHigh1252[i] == c) return static_cast<unsigned char>(0x80 + i);
  }
  // A character with no 1252 byte gives 0, the same result as U+0000 itself.
  return 0;
}

}  // namespace pinnix::qt
