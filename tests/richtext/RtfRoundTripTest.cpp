// Documents written as RTF and read back keep their text and formats.
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <functional>

#include <gtest/gtest.h>

#include "richtext/RichTextFormat.h"
#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"
#include "tests/support/RichTextTestUtil.h"

namespace pinnix::qt {
namespace {

using testing::Describe;

// Each case builds a document through a cursor. mustShow must appear in Describe's output before
// writing.
struct RoundTripCase {
  const char* name;
  std::function<void(QTextCursor&)> build;
  const char* mustShow;  // proof that the case really carries its attribute
};

// Prints only the name, since a std::function member has no useful printed form.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.name;
}

// Only the properties the lambda sets are present in the format. Anything left unset keeps falling
// through to the document default.
QTextCharFormat Char(std::function<void(QTextCharFormat&)> set) {
  QTextCharFormat f;
  set(f);
  return f;
}

// Block counterpart of Char: the lambda sets the block properties on an otherwise empty block
// format.
QTextBlockFormat Block(std::function<void(QTextBlockFormat&)> set) {
  QTextBlockFormat f;
  set(f);
  return f;
}

// The first insertBlock comes before the first item, so each list starts in a new paragraph. On an
// empty document, as in NumberedLists, this leaves an empty first paragraph. Every later item gets
// a fresh block format without a list, so it has to be joined to the list with add().
void AddList(QTextCursor& c, QTextListFormat::Style style, const QStringList& items,
             const QString& prefix = {}, const QString& suffix = QStringLiteral(".")) {
  QTextListFormat lf;
  lf.setStyle(style);
  lf.setNumberPrefix(prefix);
  lf.setNumberSuffix(suffix);
  c.insertBlock(Block([](QTextBlockFormat& b) { b.setLeftMargin(48); }));
  QTextList* list = c.createList(lf);
  c.insertText(items.first());
  for (qsizetype i = 1; i < items.size(); ++i) {
    c.insertBlock(Block([](QTextBlockFormat& b) { b.setLeftMargin(48); }));
    list->add(c.block());
    c.insertText(items[i]);
  }
}

// The texts cover braces and a backslash that RTF must escape, characters above 7 bits, and
// characters outside the 16-bit range that need surrogate pairs. NumberedLists ends with a fourth,
// separate decimal list after three others.
const RoundTripCase kCases[] = {
    {"PlainAscii",
     [](QTextCursor& c) { c.insertText("Call Bob at 10:30, bring {files} \\ notes."); }, "{files}"},
    {"FontAndSize",
     [](QTextCursor& c) {
       c.insertText("serif ", Char([](auto& f) {
                      f.setFontFamilies({"DejaVu Serif"});
                      f.setFontPointSize(17.5);
                    }));
       c.insertText("mono", Char([](auto& f) {
                      f.setFontFamilies({"DejaVu Sans Mono"});
                      f.setFontPointSize(8);
                    }));
     },
     "DejaVu Sans Mono 8"},
    {"Bold",
     [](QTextCursor& c) {
       c.insertText("bold", Char([](auto& f) { f.setFontWeight(QFont::Bold); }));
     },
     "bold"},
    {"Italic",
     [](QTextCursor& c) { c.insertText("italic", Char([](auto& f) { f.setFontItalic(true); })); },
     "italic"},
    {"Underline",
     [](QTextCursor& c) { c.insertText("under", Char([](auto& f) { f.setFontUnderline(true); })); },
     "underline"},
    {"StrikeOut",
     [](QTextCursor& c) { c.insertText("gone", Char([](auto& f) { f.setFontStrikeOut(true); })); },
     "strike"},
    {"Colours",
     [](QTextCursor& c) {
       c.insertText("red ", Char([](auto& f) { f.setForeground(QColor(200, 0, 0)); }));
       c.insertText("on yellow ", Char([](auto& f) { f.setBackground(QColor(255, 255, 0)); }));
       c.insertText("both", Char([](auto& f) {
                      f.setForeground(QColor(0, 0, 128));
                      f.setBackground(QColor(200, 0, 0));
                    }));
     },
     "fg=#000080 bg=#c80000"},
    {"SuperAndSubscript",
     [](QTextCursor& c) {
       c.insertText("x");
       c.insertText(
           "2", Char([](auto& f) { f.setVerticalAlignment(QTextCharFormat::AlignSuperScript); }));
       c.insertText("H");
       c.insertText("2",
                    Char([](auto& f) { f.setVerticalAlignment(QTextCharFormat::AlignSubScript); }));
     },
     "sub"},
    {"MixedRunsInOneParagraph",
     [](QTextCursor& c) {
       c.insertText("a ");
       c.insertText("b", Char([](auto& f) {
                      f.setFontWeight(QFont::Bold);
                      f.setFontItalic(true);
                      f.setFontUnderline(true);
                    }));
       c.insertText(" c");
     },
     "bold italic underline"},
    {"Alignment",
     [](QTextCursor& c) {
       c.setBlockFormat(Block([](auto& b) { b.setAlignment(Qt::AlignHCenter); }));
       c.insertText("centre");
       c.insertBlock(Block([](auto& b) { b.setAlignment(Qt::AlignRight); }));
       c.insertText("right");
       c.insertBlock(Block([](auto& b) { b.setAlignment(Qt::AlignJustify); }));
       c.insertText("justified");
       c.insertBlock(Block([](auto& b) { b.setAlignment(Qt::AlignLeft); }));
       c.insertText("left");
     },
     "[right]"},
    {"IndentsAndSpacing",
     [](QTextCursor& c) {
       c.setBlockFormat(Block([](auto& b) {
         b.setLeftMargin(40);
         b.setRightMargin(20);
         b.setTextIndent(-12);
         b.setTopMargin(6);
         b.setBottomMargin(9);
       }));
       c.insertText("indented paragraph");
       c.insertBlock(Block([](auto& b) { b.setTextIndent(24); }));
       c.insertText("first line in");
     },
     "left=40.0 right=20.0 first=-12.0 before=6.0 after=9.0"},
    {"TabStops",
     [](QTextCursor& c) {
       c.setBlockFormat(Block([](auto& b) {
         // The delimiter tab also carries its delimiter character, '.', which has to come back
         // along with its type and position.
         b.setTabPositions({QTextOption::Tab(48, QTextOption::LeftTab),
                            QTextOption::Tab(120, QTextOption::CenterTab),
                            QTextOption::Tab(200, QTextOption::RightTab),
                            QTextOption::Tab(260, QTextOption::DelimiterTab, '.')});
       }));
       c.insertText("a\tb\tc\t3.14");
     },
     "tabD@260.0"},
    {"BulletList",
     [](QTextCursor& c) {
       c.insertText("Shopping:");
       AddList(c, QTextListFormat::ListDisc, {"milk", "bread", "eggs"});
     },
     "label=\"\u2022\""},
    {"NumberedLists",
     [](QTextCursor& c) {
       AddList(c, QTextListFormat::ListDecimal, {"one", "two", "three"});
       AddList(c, QTextListFormat::ListLowerAlpha, {"alpha", "beta"}, "(", ")");
       AddList(c, QTextListFormat::ListUpperRoman, {"I", "II"});
       AddList(c, QTextListFormat::ListDecimal, {"again one"});
     },
     "label=\"(b)\""},
    {"Scripts",
     [](QTextCursor& c) {
       c.insertText(QString::fromUtf8("Caf\u00e9 \u20ac5 \u201cquoted\u201d \u2014 \u0161"));
       c.insertBlock();
       c.insertText(
           QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442 "
                             "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1"));
       c.insertBlock();
       c.insertText(QString::fromUtf8("\u65e5\u672c\u8a9e \u4e2d\u6587 \ud55c\uad6d\uc5b4"));
       c.insertBlock();
       c.insertText(
           QString::fromUtf8("\u0645\u0631\u062d\u0628\u0627 \u05e9\u05dc\u05d5\u05dd "
                             "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35"));
       c.insertBlock();
       c.insertText(QString::fromUtf8("emoji \U0001F600 and \U0001D11E"));
     },
     "\U0001F600"},
    {"SpecialCharacters",
     [](QTextCursor& c) {
       c.insertText(QString::fromUtf8("tab\there\u00a0nbsp soft\u00adhyphen non\u2011breaking"));
       // A line separator breaks the line inside the paragraph; it doesn't start a new block.
       c.insertText(QString(QChar::LineSeparator) + "next line");
     },
     "<br>next line"},
    {"EmptyParagraphs",
     [](QTextCursor& c) {
       // Gives an empty paragraph before the text and two after it, so paragraphs with no text
       // appear at both ends.
       c.insertBlock();
       c.insertText("middle", Char([](auto& f) { f.setFontPointSize(20); }));
       c.insertBlock();
       c.insertBlock();
     },
     "\n[left]\n"},
};

class RtfRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RtfRoundTrip, KeepsTextAndFormats) {
  QTextDocument original;
  // Every case starts from the same default font, so Describe's output does not depend on the
  // platform's default font.
  original.setDefaultFont(QFont("DejaVu Sans", 10));
  QTextCursor cursor(&original);
  GetParam().build(cursor);
  const std::string before = Describe(original);
  ASSERT_NE(before.find(GetParam().mustShow), std::string::npos) << before;

  const QByteArray rtf = WriteRtf(original);
  // Every byte must be below 0x80, so all non-ASCII text has to be written as escapes.
  for (char ch : rtf) ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << "RTF must be 7-bit";

  QTextDocument copy;
  copy.setDefaultFont(QFont("Other", 7));  // nothing may leak in from the reading document
  ASSERT_TRUE(ReadRtf(rtf, &copy));
  EXPECT_EQ(before, Describe(copy)) << rtf.toStdString();
  // Writing what was read gives the same RTF: nothing drifts from one save to the next.
  copy.setDefaultFont(original.defaultFont());
  // The copy's default font is reset first so that both writes start from the same document
  // default.
  EXPECT_EQ(rtf, WriteRtf(copy));
}

INSTANTIATE_TEST_SUITE_P(Cases, RtfRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy starts with other text, so the test also shows that reading replaces the content. An
// empty document's RTF reads back as one empty block.
TEST(RtfRoundTripEmpty, EmptyDocumentStaysOneEmptyParagraph) {
  QTextDocument original;
  QTextDocument copy;
  copy.setPlainText("old content");
  ASSERT_TRUE(ReadRtf(WriteRtf(original), &copy));
  EXPECT_EQ(1, copy.blockCount());
  EXPECT_TRUE(copy.toPlainText().isEmpty());
}

}  // namespace
}  // namespace pinnix::qt
