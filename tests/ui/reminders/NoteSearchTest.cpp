// The text a search sees: a note body's words out of its RTF, folded for comparison, and the
// rule that every typed word starts a word of the note.
#include <QString>

#include <gtest/gtest.h>

#include "ui/reminders/NoteSearch.h"

namespace pinnix::ui {
namespace {

TEST(NoteBodyPlainText, KeepsTheWordsAndDropsTheMarkup) {
  const struct {
    const char* body;
    const char* text;  // UTF-8
  } cases[] = {
      {"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
       "\\f0\\fs16 Buy \\b milk\\b0\\par and caf\\'e9}",
       "Buy milk\nand café"},
      {"{\\rtf1{\\*\\generator Writer;}{\\info{\\title Hidden}}Seen}", "Seen"},
      {"{\\rtf1\\uc1 price \\u8364? 5\\tab ok}", "price € 5 ok"},
      {"{\\rtf1 \\{braces\\} and \\\\ slash}", "{braces} and \\ slash"},
      {"{\\rtf1{\\pict\\wmetafile8 0a0b0c}after}", "after"},
      {"plain caf\xe9 text", "plain café text"},
      {"  {\\rtf1 lead}", "lead"},
      {"{\\rtf1 cut \\'e", "cut "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NoteBodyPlainText(c.body), QString::fromUtf8(c.text)) << c.body;
  }
}

// Folding lowercases, strips accents and expands compatibility forms, for example ß to ss and the
// ligature to f i. A letter with no Latin base, such as Ω, is only lowercased.
TEST(FoldForSearch, FoldsAccentsCaseAndCompatibilityForms) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Éclair", "eclair"},     {"MÜLLER", "muller"}, {"Straße", "strasse"},
      {"naïve", "naive"},       {"ﬁle", "file"},      {"Ωmega Café", "ωmega cafe"},
      {"ÅNGSTRÖM", "angstrom"}, {"plain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldForSearch(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
}

// Latin-1 text folds through a table, other text through the full rules: both must agree.
TEST(FoldForSearch, TheLatinTableAgreesWithTheFullRules) {
  const QString omega = QString::fromUtf8("Ω");
  const QString omegaFolded = FoldForSearch(omega);
  // Each code point from 1 to 255 is folded alone and in front of Ω. The Ω makes the string
  // non-Latin-1, so the second fold takes the full-rule path, and the two results must agree.
  for (int c = 1; c < 256; ++c) {
    const QString one(QChar(static_cast<char16_t>(c)));
    EXPECT_EQ(FoldForSearch(one) + omegaFolded, FoldForSearch(one + omega)) << c;
  }
}

TEST(SearchWords, EveryTypedWordStartsAWordOfTheNote) {
  // Words break at spaces, punctuation and hyphens, so "ludenscheidt" and "10 30" match, while
  // "union" lies inside "reunion" and fails. Input with no typed words matches anything.
  const QString note =
      FoldForSearch(QString::fromUtf8("Réunion with Dr. Müller-Lüdenscheidt at 10:30"));
  const struct {
    const char* typed;
    bool found;
  } cases[] = {
      {"reunion", true}, {"REU mull", true}, {"ludenscheidt", true},
      {"10 30", true},   {"union", false},   {"muller x", false},
      {"", true},        {"  ,. ", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesAllWords(note, SearchWords(QString::fromUtf8(c.typed))), c.found) << c.typed;
  }
}

TEST(TNoteSearchIndex, ReadsABodyAgainOnlyWhenItChanged) {
  // The body reader runs only when the second number differs from the one cached for the first. A
  // new caption is folded again without a read, and 0 gives the caption alone with no read, making
  // three reads in all.
  TNoteSearchIndex index;
  int reads = 0;
  auto body = [&](const char* text) {
    return [&reads, text] {
      ++reads;
      return std::string(text);
    };
  };
  EXPECT_EQ(index.Folded(1, 5, "Caption", body("first")), "caption\nfirst");
  EXPECT_EQ(index.Folded(1, 5, "Caption", body("ignored")), "caption\nfirst");
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(index.Folded(1, 9, "Caption", body("second")), "caption\nsecond");
  EXPECT_EQ(index.Folded(1, 9, "Renamed", body("second")), "renamed\nsecond");
  EXPECT_EQ(index.Folded(2, 0, "No text", body("never read")), "no text");
  EXPECT_EQ(reads, 3);
}

}  // namespace
}  // namespace pinnix::ui
