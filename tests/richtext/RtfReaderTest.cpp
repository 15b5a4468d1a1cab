// The RTF reader: control words, destinations, code pages, lists, and hostile input.
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <random>

#include <gtest/gtest.h>

#include "richtext/RichTextFormat.h"
#include "richtext/RtfReader.h"
#include "tests/support/RichTextTestUtil.h"

namespace pinnix::qt {
namespace {

// rtf is a QByteArray so that cases can hold embedded NUL bytes and build inputs by concatenating
// repeats. text must equal PlainTextWithListLabels exactly.
struct TextCase {
  const char* name;
  QByteArray rtf;
  const char* text;  // UTF-8; paragraphs separated by \n, list items with their labels
};

// Prints only the case name, so failures don't dump the RTF bytes, which can run to hundreds of
// kilobytes.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

// Expects success but still returns the text on failure, so a failing case reports both the failed
// read and the text mismatch.
QString Read(const QByteArray& rtf, QTextDocument* doc) {
  EXPECT_TRUE(ReadRtf(rtf, doc));
  return PlainTextWithListLabels(*doc);
}

// Builds large inputs for the nesting, overflow and long-word cases, for example 100000 opening
// braces.
QByteArray Repeat(const char* s, int n) {
  return QByteArray(s).repeated(n);
}

const TextCase kTextCases[] = {
    {"Paragraphs", "{\\rtf1 one\\par two\\par\r\nthree}", "one\ntwo\nthree"},
    {"FinalParagraphMarkAddsNoParagraph", "{\\rtf1 one\\par}", "one"},
    {"EmptyLastParagraphKept", "{\\rtf1 one\\par\\par}", "one\n"},
    {"BackslashNewlineIsParagraph", "{\\rtf1 a\\\nb}", "a\nb"},
    {"SpecialCharacters",
     "{\\rtf1 a\\tab b\\line c\\~d\\-e\\_f\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote"
     "\\rdblquote\\{\\}\\\\}",
     "a\tb\nc\u00a0d\u00ade\u2011f\u2014\u2013\u2022\u2018\u2019\u201c\u201d{}\\"},
    {"ControlWordDelimiters", "{\\rtf1\\b0 a\\b0b\\i-0  c\\par\\par d}", "ab c\n\nd"},
    {"HexEscapesInDocumentCodePage", "{\\rtf1\\ansi\\ansicpg1253 \\'e1\\'e2}", "\u03b1\u03b2"},
    {"HexEscapesInFontCharset",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}\\f0\\'e9\\f1\\'e9"
     "{\\f0\\'e9}\\'e9}",
     "\u00e9\u0439\u00e9\u0439"},
    {"FontWithoutCharsetUsesDocumentCodePage",
     "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fnil Courier;}}\\f0\\'c4}", "\u0414"},
    {"DoubleByteCharacters",
     "{\\rtf1{\\fonttbl{\\f0\\fcharset128 MS Gothic;}}\\f0\\'93\\'fa\\'96\\'7b}", "\u65e5\u672c"},
    {"RawEightBitText", "{\\rtf1\\ansi\\ansicpg1251 \xcf\xf0}", "\u041f\u0440"},
    {"UnicodeWithFallback", "{\\rtf1 a\\u8364?b\\u-10179?\\u-8704?c}", "a\u20acb\U0001F600c"},
    {"FallbackCountIsScopedToGroup", "{\\rtf1{\\uc2\\u8364\\'80\\'80c}\\u8364?d}",
     "\u20acc\u20acd"},
    {"FallbackCountZero", "{\\rtf1\\uc0\\u8364 x}", "\u20acx"},
    {"FallbackSkipsControlWordAsOneCharacter", "{\\rtf1\\u8364\\tab x}", "\u20acx"},
    {"FallbackStopsAtGroupEnd", "{\\rtf1\\uc3\\u8364{b}c}", "\u20acbc"},
    {"IgnorableDestinationSkipped", "{\\rtf1 a{\\*\\unknown b{c}}d}", "ad"},
    {"UnknownControlWordsSkipped", "{\\rtf1 a\\foo123 b\\bar c{\\baz d}e}", "abcde"},
    {"PicturesObjectsAndMetadataSkipped",
     "{\\rtf1 a{\\pict\\wmetafile8 0102ff}b{\\object\\objemb{\\*\\objdata 0105}{\\result{\\pict "
     "ab}}}c{\\info{\\title T}{\\author A}}d{\\stylesheet{\\s0 Normal;}}e{\\header H}f}",
     "abcdef"},
    {"BinaryDataSkipped", "{\\rtf1 a{\\pict\\bin3 }{}}b\\bin2 }{c}", "abc"},
    {"FieldResultKept",
     "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}} and "
     "{\\field{\\fldinst PAGE}{\\fldrslt 7}}}",
     "link and 7"},
    {"HiddenTextDropped", "{\\rtf1 a{\\v hidden}b\\v c\\v0 d}", "abd"},
    {"TableCellsBecomeParagraphs",
     "{\\rtf1\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row\\pard after}",
     "a\nb\nafter"},
    {"OldStyleBullets",
     "{\\rtf1{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}one\\par{\\pntext\\'b7\\tab}"
     "two\\par\\pard three}",
     "\u2022 one\n\u2022 two\nthree"},
    {"OldStyleLetteredNumbering",
     "{\\rtf1{\\pntext a)\\tab}{\\*\\pn\\pnlvlbody\\pnlcltr\\pnstart1{\\pntxta )}}one\\par"
     "{\\pntext b)\\tab}two\\par\\pard{\\*\\pn\\pnlvlbody\\pnucrm\\pnstart3{\\pntxta .}}three}",
     "a) one\nb) two\nIII. three"},
    {"ListTableNumbering",
     "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'03(\\'00);}"
     "{\\levelnumbers\\'02;}}\\listid7}{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}"
     "\\listid8}{\\list{\\listlevel\\levelnfc255{\\leveltext\\'00;}}\\listid9}}"
     "{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}"
     "{\\listoverride\\listid8\\listoverridecount0\\ls2}{\\listoverride\\listid9\\ls3}}"
     "\\pard\\ls1{\\listtext (1)\\tab}one\\par\\pard\\ls2 dot\\par\\pard\\ls1 two\\par"
     "\\pard\\ls3 none\\par\\pard\\ls4 unknown}",
     "(1) one\n\u2022 dot\n(2) two\nnone\nunknown"},
};

// Parameterised over kTextCases; each case is a single read and an exact text comparison.
class RtfReaderText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RtfReaderText, GivesText) {
  QTextDocument doc;
  EXPECT_EQ(QString::fromUtf8(GetParam().text).toStdString(),
            Read(GetParam().rtf, &doc).toStdString());
}

// Case names become test names unchanged, so every name in kTextCases must be a valid identifier.
INSTANTIATE_TEST_SUITE_P(Cases, RtfReaderText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// EXPECT is used rather than ASSERT, since gtest's ASSERT macros need a void function. The
// const_cast is needed because QTextCursor takes a non-const document, and the cursor only reads
// from it.
QTextCharFormat FormatAt(const QTextDocument& doc, const char* text) {
  const QTextCursor found = doc.find(QString::fromUtf8(text));
  EXPECT_FALSE(found.isNull()) << text;
  QTextCursor at(const_cast<QTextDocument*>(&doc));
  at.setPosition(found.selectionStart() + 1);
  return at.charFormat();
}

TEST(RtfReaderFormats, GroupsRestoreAndPlainResetsCharacterFormats) {
  QTextDocument doc;
  Read(
      "{\\rtf1{\\fonttbl{\\f0 Alpha;}{\\f1 Beta;}}{\\colortbl;\\red255\\green0\\blue0;}"
      "\\f0\\fs20 A{\\f1\\fs30\\b\\i\\ul\\strike\\cf1\\highlight1 B}C\\b\\cf1 D\\plain E"
      "\\ul F\\ulnone G\\ul H\\ul0 I}",
      &doc);
  const QTextCharFormat b = FormatAt(doc, "B");
  EXPECT_EQ("Beta", b.fontFamilies().toStringList().value(0).toStdString());
  EXPECT_EQ(15, b.fontPointSize());
  EXPECT_TRUE(b.fontWeight() >= QFont::Bold && b.fontItalic() && b.fontUnderline() &&
              b.fontStrikeOut());
  // \cf1 and \highlight1 index the same colour table. Its first entry is empty, so index 1 is the
  // red one.
  EXPECT_EQ(QColor(255, 0, 0), b.foreground().color());
  EXPECT_EQ(QColor(255, 0, 0), b.background().color());

  const QTextCharFormat c = FormatAt(doc, "C");
  EXPECT_EQ("Alpha", c.fontFamilies().toStringList().value(0).toStdString());
  EXPECT_EQ(10, c.fontPointSize());
  EXPECT_FALSE(c.fontWeight() >= QFont::Bold || c.fontItalic() || c.fontUnderline());
  // With no \cf in effect the run has no foreground brush at all, not an explicit black.
  EXPECT_EQ(Qt::NoBrush, c.foreground().style());

  const QTextCharFormat e = FormatAt(doc, "E");  // \plain: default font, 12 pt, nothing set
  EXPECT_EQ("Alpha", e.fontFamilies().toStringList().value(0).toStdString());
  EXPECT_EQ(12, e.fontPointSize());
  EXPECT_FALSE(e.fontWeight() >= QFont::Bold);
  EXPECT_EQ(Qt::NoBrush, e.foreground().style());

  EXPECT_TRUE(FormatAt(doc, "F").fontUnderline());
  EXPECT_FALSE(FormatAt(doc, "G").fontUnderline());
  EXPECT_TRUE(FormatAt(doc, "H").fontUnderline());
  EXPECT_FALSE(FormatAt(doc, "I").fontUnderline());
}

// Twips map to these values at 15 per unit: \li720 gives 48, \ri360 24, \fi-180 -12, \sb120 8,
// \sa240 16 and \tx2880 192. \tqr before \tx makes that stop right-aligned. The properties carry
// from one into two because no \pard comes between them.
TEST(RtfReaderFormats, ParagraphPropertiesLastUntilPard) {
  QTextDocument doc;
  Read(
      "{\\rtf1\\qc\\li720\\ri360\\fi-180\\sb120\\sa240\\tqr\\tx2880 one\\par two\\par"
      "\\pard three\\par{\\qr four\\par}five}",
      &doc);
  const QTextBlock one = doc.findBlockByNumber(0);
  const QTextBlock two = doc.findBlockByNumber(1);
  EXPECT_EQ(Qt::AlignHCenter, one.blockFormat().alignment() & Qt::AlignHorizontal_Mask);
  EXPECT_EQ(48, two.blockFormat().leftMargin());
  EXPECT_EQ(24, two.blockFormat().rightMargin());
  EXPECT_EQ(-12, two.blockFormat().textIndent());
  EXPECT_EQ(8, two.blockFormat().topMargin());
  EXPECT_EQ(16, two.blockFormat().bottomMargin());
  ASSERT_EQ(1, two.blockFormat().tabPositions().size());
  EXPECT_EQ(QTextOption::RightTab, two.blockFormat().tabPositions()[0].type);
  EXPECT_EQ(192, two.blockFormat().tabPositions()[0].position);
  const QTextBlockFormat three = doc.findBlockByNumber(2).blockFormat();
  // \pard resets to left alignment, zero margins and no tab stops.
  EXPECT_EQ(Qt::AlignLeft, three.alignment() & Qt::AlignHorizontal_Mask);
  EXPECT_EQ(0, three.leftMargin());
  EXPECT_TRUE(three.tabPositions().isEmpty());
  // \qr set inside a group is undone when the group closes, so five is back to the state after
  // \pard.
  EXPECT_EQ(Qt::AlignRight,
            doc.findBlockByNumber(3).blockFormat().alignment() & Qt::AlignHorizontal_Mask);
  EXPECT_EQ(Qt::AlignLeft,
            doc.findBlockByNumber(4).blockFormat().alignment() & Qt::AlignHorizontal_Mask);
}

// ReadRtf rejects input that doesn't begin with the RTF header. LoadRichOrPlainText then loads it
// as text, splits on CRLF and on lone CR into three blocks, and returns false. "{\rt" is too short
// to count as a header. Whitespace and line breaks before the header still count as rich input.
TEST(RtfReaderPlainText, NonRtfLoadsAsPlainText) {
  QTextDocument doc;
  EXPECT_FALSE(ReadRtf("hello", &doc));
  EXPECT_FALSE(LoadRichOrPlainText("caf\xe9\r\n{\\rtf1 not at start}\rlast", &doc));
  EXPECT_EQ(u"caf\u00e9\n{\\rtf1 not at start}\nlast", doc.toPlainText());
  EXPECT_EQ(3, doc.blockCount());
  EXPECT_FALSE(LoadRichOrPlainText("{\\rt", &doc));
  EXPECT_EQ(u"{\\rt", doc.toPlainText());
  EXPECT_TRUE(LoadRichOrPlainText("  \r\n{\\rtf1 rich}", &doc));
  EXPECT_EQ(u"rich", doc.toPlainText());
}

// In Utf8OrWindows1252 mode, UTF-8 with a BOM decodes as UTF-8 and the BOM is dropped. A byte that
// isn't valid UTF-8 falls back to one character per byte. The default mode decodes byte by byte
// even for valid UTF-8, so é's two bytes become two characters.
TEST(RtfReaderPlainText, FilesMayBeUtf8) {
  QTextDocument doc;
  LoadRichOrPlainText(
      "\xef\xbb\xbf"
      "caf\xc3\xa9",
      &doc, PlainTextEncoding::Utf8OrWindows1252);
  EXPECT_EQ(u"caf\u00e9", doc.toPlainText());
  LoadRichOrPlainText("caf\xe9", &doc, PlainTextEncoding::Utf8OrWindows1252);
  EXPECT_EQ(u"caf\u00e9", doc.toPlainText());
  LoadRichOrPlainText("caf\xc3\xa9", &doc);  // note texts are ANSI
  EXPECT_EQ(u"caf\u00c3\u00a9", doc.toPlainText());
}

const TextCase kMalformed[] = {
    {"Truncated", "{\\rtf1 abc", "abc"},
    {"TruncatedInsideGroup", "{\\rtf1 a{\\b b", "ab"},
    {"ExtraClosingBraces", "{\\rtf1 a}}}b", "a"},
    {"DeepNestingBeyondBound", "{\\rtf1 a" + Repeat("{", 100000) + "x" + Repeat("}", 100000) + "b}",
     "ab"},
    {"DeepNestingNeverClosed", "{\\rtf1 a" + Repeat("{\\b ", 100000), "a"},
    {"HugeBinaryLength", "{\\rtf1 a\\bin999999999999999 bc}", "a"},
    {"NegativeBinaryLength", "{\\rtf1 a\\bin-5 b}", "ab"},
    {"HugeParameters",
     "{\\rtf1\\fs99999999999999999999\\li-9999999999999\\ls99999999999\\cf999999 \\u99999999 ab}",
     "b"},
    {"BadHexEscape", "{\\rtf1 a\\'zzb\\'", "azzb"},
    {"BackslashAtEnd", "{\\rtf1 a\\", "a"},
    {"LongControlWord", "{\\rtf1 " + Repeat("\\", 1) + Repeat("a", 10000) + " b}", "b"},
    {"ControlBytesIgnored",
     QByteArray("{\\rtf1 a\0b\x01"
                "c}",
                13),
     "abc"},
    {"FontTableGarbage", "{\\rtf1{\\fonttbl{\\f0{\\f1{\\f2 x;}}}\\f9}\\f2 a\\f77 b}", "ab"},
    {"FontTableWithoutSemicolons", "{\\rtf1{\\fonttbl{\\f0\\fcharset204 Cyr}}\\f0\\'c4}", "\u0414"},
    {"ColourTableOverflow",
     "{\\rtf1{\\colortbl" + Repeat("\\red1;", 5000) + "}\\cf4999 a\\cf-3 b\\highlight99999 c}",
     "abc"},
    {"LevelTextLongerThanItsLength",
     "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'ff\\'00;}}\\listid1}"
     "{\\list\\listid2}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}"
     "{\\listoverride\\listid2\\ls2}}\\ls1\\ilvl8 a\\par\\pard\\ls2 b}",
     "1 a\n\u2022 b"},
    {"ListWordsOutOfPlaceAreOrdinaryGroups",
     "{\\rtf1{\\listlevel{\\leveltext x}}{\\list\\listid3}{\\pntxta y}{\\listoverride\\ls1}"
     "\\ls1 a}",
     "xya"},
};

// Same shape as RtfReaderText but over kMalformed. It checks only that the expected text is
// produced.
class RtfReaderMalformed : public ::testing::TestWithParam<TextCase> {};

TEST_P(RtfReaderMalformed, LoadsWhatCanBeRead) {
  QTextDocument doc;
  EXPECT_EQ(QString::fromUtf8(GetParam().text).toStdString(),
            Read(GetParam().rtf, &doc).toStdString());
}

// Shares the Cases prefix with RtfReaderText; the suite name keeps the two sets of cases apart.
INSTANTIATE_TEST_SUITE_P(Cases, RtfReaderMalformed, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged copies of real files load without fault, and the document never holds more characters
// than the input had bytes.
TEST(RtfReaderMalformed, DamagedCorpusFilesLoad) {
  // A fixed seed gives the same damaged inputs on every run, so a failure reproduces from its file
  // name and round number.
  std::mt19937 rng(20240611);
  for (const char* name :
       {"corpus/lo-letter.rtf", "corpus/richedit-classic.rtf", "corpus/richedit-charsets.rtf"}) {
    const QByteArray original = testing::ReadTestData(name);
    ASSERT_FALSE(original.isEmpty()) << name;
    for (int round = 0; round < 150; ++round) {
      QByteArray damaged = original;
      // One to eight edits per round, applied one after another to the same copy.
      const int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        // at is drawn against the current size. The size never reaches zero, because the file is
        // non-empty, truncation keeps at least six bytes and insertion only adds.
        const qsizetype at = rng() % damaged.size();
        switch (rng() % 4) {
          case 0:
            damaged[at] = static_cast<char>(rng());
            break;
          case 1:
            // Replaces the byte with one of the characters that drive the RTF grammar: a brace, a
            // backslash, a semicolon, the hex-escape quote or a digit.
            damaged[at] = "{}\\;'0"[rng() % 6];
            break;
          case 2:
            // At least six bytes stay, which is the length of "{\rtf1", so a truncated copy can
            // still take the RTF path.
            damaged.truncate(std::max<qsizetype>(at, 6));
            break;
          default:
            // Copies up to 40 bytes from a random spot to another. mid() clips at the end, so
            // fewer bytes are copied near it.
            damaged.insert(at, damaged.mid(rng() % damaged.size(), 40));
            break;
        }
      }
      QTextDocument doc;
      LoadRichOrPlainText(damaged, &doc);
      // characterCount() counts the final paragraph separator, hence the +1. The bound holds even
      // when the input is treated as plain text.
      EXPECT_LE(doc.characterCount(), damaged.size() + 1) << name << " round " << round;
    }
  }
}

}  // namespace
}  // namespace pinnix::qt
