// RTF reader: loads rich text as rich-text note controls write it and as users paste it from
// word processors into a QTextDocument. Input is untrusted: nesting, tables and captured texts are
// bounded, every loop advances through the input, and bytes that are not RTF load as plain text.
#pragma once

#include <QByteArray>

class QTextDocument;

namespace pinnix::qt {

// True when the bytes begin, after blanks, with the RTF signature "{\rtf".
bool LooksLikeRtf(const QByteArray& bytes);

// Replaces the document's content with the RTF in rtf. Returns false, leaving the document
// untouched, when rtf is not RTF.
bool ReadRtf(const QByteArray& rtf, QTextDocument* doc);

// How plain text (bytes that are not RTF) is decoded.
enum class PlainTextEncoding {
  Windows1252,        // note texts: ANSI bytes
  Utf8OrWindows1252,  // files: UTF-8 when the bytes are valid UTF-8, else ANSI
};

// Replaces the document's content with bytes read as RTF when they are RTF, else as plain text
// (CR LF, CR and LF all end a paragraph). Returns true when the bytes were RTF.
bool LoadRichOrPlainText(const QByteArray& bytes, QTextDocument* doc,
                         PlainTextEncoding encoding = PlainTextEncoding::Windows1252);

}  // namespace pinnix::qt
