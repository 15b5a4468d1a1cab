// Code pages of RTF text: font charsets to Windows code pages, decoding of 8-bit text, and the
// Windows-1252 encoding the writer uses for its \'hh escapes.
#pragma once

#include <QByteArray>
#include <QString>

namespace pinnix::qt {

constexpr int kWindows1252 = 1252;

// The code page of an RTF \fcharset number; charsets that name no code page (default, symbol,
// unknown) give fallback.
int CodePageForCharset(int charset, int fallback);

// Decodes bytes of the given Windows code page. Unknown code pages decode as Windows-1252;
// bytes a multi-byte code page cannot map become U+FFFD.
QString DecodeCodePage(const QByteArray& bytes, int codePage);

// The Windows-1252 byte of c, or 0 when Windows-1252 has no byte for it.
unsigned char EncodeWindows1252(char16_t c);

}  // namespace pinnix::qt
