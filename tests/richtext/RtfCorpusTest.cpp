// RTF files made by other programs (LibreOffice, pandoc, and files in the style of classic
// rich-edit controls) load with the text LibreOffice's own text export gives for them and with
// their main attributes.
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "richtext/RichTextFormat.h"
#include "richtext/RtfReader.h"
#include "tests/support/RichTextTestUtil.h"

namespace pinnix::qt {
namespace {

using testing::NormalizeWhitespace;
using testing::ReadTestData;

// What a Probe examines. The test body fills ch and block from a cursor placed one past the match
// start. At that position the cursor reports the format of the first matched character and the
// block that holds it.
struct Found {
  QTextCharFormat ch;
  QTextBlock block;
};

using Check = std::function<bool(const Found&)>;

// One assertion about a corpus file. The test finds text, runs check on what it finds there, and
// prints text and what together if the check fails.
struct Probe {
  const char* text;  // the first occurrence of this text is examined
  const char* what;
  Check check;
};

// name is the file stem under corpus/ for both the .rtf input and the .txt expectation. With
// hyphens turned to underscores, it is also the test's name.
struct CorpusCase {
  const char* name;
  std::vector<Probe> probes;
};

// gtest calls this to print the parameter in failure messages, so a failing case shows its file
// name instead of a dump of the struct.
void PrintTo(const CorpusCase& c, std::ostream* os) {
  *os << c.name;
}

// Any weight at or above DemiBold counts, so semibold runs pass as bold. NotBold is the exact
// complement of this test.
Check Bold() {
  return [](const Found& f) { return f.ch.fontWeight() >= QFont::DemiBold; };
}
Check NotBold() {
  return [](const Found& f) { return f.ch.fontWeight() < QFont::DemiBold; };
}
Check Italic() {
  return [](const Found& f) { return f.ch.fontItalic(); };
}
Check Underline() {
  return [](const Found& f) { return f.ch.fontUnderline(); };
}
Check Strike() {
  return [](const Found& f) { return f.ch.fontStrikeOut(); };
}
// Exact floating comparison. The sizes probed (9, 10, 12, 16, 18) are whole points, which doubles
// represent exactly.
Check Size(double pt) {
  return [pt](const Found& f) { return f.ch.fontPointSize() == pt; };
}
// Only the first entry of the family list is compared, so families listed after it don't matter.
// An empty list gives an empty string and fails.
Check Family(const char* name) {
  return [name](const Found& f) {
    return f.ch.fontFamilies().toStringList().value(0) == QLatin1String(name);
  };
}
// An unset brush still has a colour, so the style test keeps an absent foreground from passing.
// QColor::name() gives lower-case #rrggbb, which is why the expected strings are lower case.
Check Fg(const char* rgb) {
  return [rgb](const Found& f) {
    return f.ch.foreground().style() != Qt::NoBrush && f.ch.foreground().color().name() == rgb;
  };
}
Check Bg(const char* rgb) {
  return [rgb](const Found& f) {
    return f.ch.background().style() != Qt::NoBrush && f.ch.background().color().name() == rgb;
  };
}
// Mask test: every bit of a must be present, and any extra alignment flags on the block are
// allowed.
Check Align(Qt::Alignment a) {
  return [a](const Found& f) { return (f.block.blockFormat().alignment() & a) == a; };
}
Check Label(const char* label) {
  return [label](const Found& f) { return ListItemLabel(f.block) == QString::fromUtf8(label); };
}
// The 0.1 tolerance lets converted twip values pass without exact equality. The reader maps \li720
// to 48, so 1440 twips is 96.
Check Indents(double left, double right, double first) {
  return [=](const Found& f) {
    const QTextBlockFormat b = f.block.blockFormat();
    return qAbs(b.leftMargin() - left) < 0.1 && qAbs(b.rightMargin() - right) < 0.1 &&
           qAbs(b.textIndent() - first) < 0.1;
  };
}
// lo-layout expects 9.6 and 19.2, which are not whole numbers, so this check also compares within
// 0.1.
Check Spacing(double before, double after) {
  return [=](const Found& f) {
    const QTextBlockFormat b = f.block.blockFormat();
    return qAbs(b.topMargin() - before) < 0.1 && qAbs(b.bottomMargin() - after) < 0.1;
  };
}
// Stops are compared pairwise by index once the counts match. An extra stop, a missing one or a
// different order fails.
Check Tabs(std::vector<std::pair<QTextOption::TabType, double>> tabs) {
  return [tabs](const Found& f) {
    const QList<QTextOption::Tab> got = f.block.blockFormat().tabPositions();
    if (got.size() != static_cast<qsizetype>(tabs.size())) return false;
    for (size_t i = 0; i < tabs.size(); ++i) {
      if (got[i].type != tabs[i].first || qAbs(got[i].position - tabs[i].second) > 0.1)
        return false;
    }
    return true;
  };
}

// Short aliases that keep the tab-stop lists in kCorpus readable.
const QTextOption::TabType L = QTextOption::LeftTab;
const QTextOption::TabType C = QTextOption::CenterTab;
const QTextOption::TabType R = QTextOption::RightTab;

// Only the first occurrence of a probe text is checked, so each text must first appear where its
// attribute is set. Several probes may share a text to check different attributes of one run.
const CorpusCase kCorpus[] = {
    {"lo-letter",
     {{"Quarterly", "bold serif title", Bold()},
      {"Quarterly", "title font", Family("DejaVu Serif")},
      {"Quarterly", "centred", Align(Qt::AlignHCenter)},
      {"Thursday", "bold", Bold()},
      {"10:30", "italic", Italic()},
      {"confirm", "underlined", Underline()},
      {"Wednesday", "struck", Strike()},
      {"Red reminder", "red", Fg("#c00000")},
      {"budget sheet", "highlighted", Bg("#ffff00")},
      {"Welcome", "bullet", Label("\u2022")},
      {"Vote", "second number", Label("2.")},
      {"Gr\u00fc\u00dfe", "right aligned", Align(Qt::AlignRight)}}},
    {"lo-layout",
     {{"Layout sample", "bold", Bold()},
      {"Layout sample", "16 pt", Size(16)},
      {"Layout sample", "blue", Fg("#0000ff")},
      {"This paragraph", "indents", Indents(96, 48, 24)},
      {"This paragraph", "spacing", Spacing(9.6, 19.2)},
      {"Hanging", "hanging indent", Indents(48, 0, -24)},
      {"Longer item", "tab stops", Tabs({{L, 96}, {C, 288}, {R, 480}})},
      {"x = y", "mono font", Family("DejaVu Sans Mono")},
      {"x = y", "9 pt", Size(9)},
      {"Code:", "justified", Align(Qt::AlignJustify)},
      {"marked words", "green background", Bg("#00ff00")},
      {"marked words", "italic", Italic()},
      {"struck and", "struck", Strike()},
      {"struck and", "underlined", Underline()}}},
    {"pandoc-notes",
     {{"milk", "bold", Bold()},
      {"fresh bread", "italic", Italic()},
      {"batteries", "code font", Family("Courier")},
      {"Shopping and errands", "bold heading", Bold()},
      {"Shopping and errands", "18 pt", Size(18)},
      {"Remember", "not bold", NotBold()}}},
    {"pandoc-memo",
     {{"All staff", "bold", Bold()},
      {"Facilities", "italic", Italic()},
      {"Friday", "bold", Bold()},
      {"Friday", "italic", Italic()}}},
    {"richedit-classic",
     {{"Meeting", "font", Family("Arial")},
      {"Meeting", "10 pt", Size(10)},
      {"Urgent", "bold", Bold()},
      {"Urgent", "red", Fg("#ff0000")},
      {"supplier", "italic", Italic()},
      {"invoice", "underlined", Underline()},
      {"call the", "not bold", NotBold()},
      {"first point", "bullet", Label("\u2022")},
      {"first point", "hanging indent", Indents(48, 0, 0)},
      {"green", "green", Fg("#008000")},
      {"Euro", "serif font", Family("Times New Roman")},
      {"Euro", "12 pt", Size(12)},
      {"centred", "centred", Align(Qt::AlignHCenter)}}},
    {"richedit-charsets",
     {{"\u039a\u03b1\u03bb\u03b7", "Greek font", Family("Times New Roman Greek")},
      {"\u65e5\u672c\u8a9e", "Japanese font", Family("MS Gothic")}}},
    {"richedit-numbering",
     {{"Buy", "first number", Label("1.")},
      {"Check", "third number", Label("3.")},
      {"Amount", "tab stops", Tabs({{L, 96}, {R, 288}})},
      {"example link", "underlined", Underline()},
      {"example link", "blue", Fg("#0000ff")},
      {"bold italic", "bold", Bold()},
      {"bold italic", "italic", Italic()},
      {"plain", "not bold", NotBold()}}},
};

class RtfCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(RtfCorpus, LoadsTextAndAttributes) {
  const QString name = QString::fromLatin1(GetParam().name);
  // The corpus/ prefix and the .rtf or .txt suffix are put around the case name. An empty read of
  // either file stops the case before any comparison.
  const QByteArray rtf = ReadTestData("corpus/" + name + ".rtf");
  const QByteArray expected = ReadTestData("corpus/" + name + ".txt");
  ASSERT_FALSE(rtf.isEmpty());
  ASSERT_FALSE(expected.isEmpty());

  QTextDocument doc;
  ASSERT_TRUE(ReadRtf(rtf, &doc));
  // Whitespace is normalised on both sides, so line endings and runs of spaces don't cause a
  // failure. The document side includes list labels so that it matches the expected export.
  EXPECT_EQ(NormalizeWhitespace(QString::fromUtf8(expected)).toStdString(),
            NormalizeWhitespace(PlainTextWithListLabels(doc)).toStdString());

  for (const Probe& probe : GetParam().probes) {
    const QString text = QString::fromUtf8(probe.text);
    // find() without flags searches from the start of the document and ignores case. It returns a
    // null cursor when the text is absent.
    const QTextCursor found = doc.find(text);
    ASSERT_FALSE(found.isNull()) << probe.text;
    QTextCursor at(&doc);
    // charFormat() reports the character before the cursor. One past the match start therefore
    // gives the first matched character, not whatever precedes the match.
    at.setPosition(found.selectionStart() + 1);
    EXPECT_TRUE(probe.check({at.charFormat(), at.block()})) << probe.text << ": " << probe.what;
  }
}

// gtest test names allow only letters, digits and underscores, so hyphens in the file names are
// replaced.
INSTANTIATE_TEST_SUITE_P(Files, RtfCorpus, ::testing::ValuesIn(kCorpus), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
});

}  // namespace
}  // namespace pinnix::qt
