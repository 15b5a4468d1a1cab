/*
 * Builds the labels of list items from a block's list format and the custom list properties, and
 * flattens a document to plain text with those labels. ListItemLabel picks bullet text or a number
 * by style, formats numbers through Letters or Roman, and adds the prefix and suffix.
 * PlainTextWithListLabels calls it once per block.
 */
#include "richtext/RichTextFormat.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

namespace pinnix::qt {

namespace {

QString Roman(int n, bool upper) {
  // Zero, negative numbers and numbers of 4000 or more fall back to digits. Example: 1994 takes m,
  // cm, xc and iv, giving mcmxciv.
  if (n <= 0 || n >= 4000) return QString::number(n);
  static const struct {
    int value;
    const char* text;
  } kDigits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                 {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                 {5, "v"},    {4, "iv"},   {1, "i"}};
  QString out;
  for (const auto& d : kDigits) {
    while (n >= d.value) {
      out += QLatin1String(d.text);
      n -= d.value;
    }
  }
  return upper ? out.toUpper() : out;
}

QString Letters(int n, bool upper) {
  if (n <= 0) return QString::number(n);
  QString out;
  while (n > 0) {
    // Decrementing before each digit gives letters with no zero digit: 1 is a, 26 is z, 27 is aa.
    // Example: 28 becomes 27, giving digit 1 ("b") and leaving n at 1. That becomes 0, giving "a",
    // so the result is "ab".
    --n;
    out.prepend(QChar(char16_t((upper ? 'A' : 'a') + n % 26)));
    n /= 26;
  }
  return out;
}

}  // namespace

bool IsNumberedListStyle(int style) {
  switch (style) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
      return true;
    default:
      return false;
  }
}

QString ListItemLabel(const QTextBlock& block) {
  QTextList* list = block.textList();
  if (!list) return {};
  const QTextListFormat fmt = list->format();
  const int style = fmt.style();
  if (!IsNumberedListStyle(style)) {
    // Bullet text stored on the format takes precedence over the default glyph for the style.
    if (fmt.hasProperty(richprop::kBulletText)) return fmt.stringProperty(richprop::kBulletText);
    if (style == QTextListFormat::ListCircle) return QString(QChar(0x25E6));
    if (style == QTextListFormat::ListSquare) return QString(QChar(0x25AA));
    return QString(QChar(0x2022));
  }
  const int start =
      fmt.hasProperty(richprop::kListStart) ? fmt.intProperty(richprop::kListStart) : 1;
  // itemNumber counts from 0, so the first item of a list without a start property is numbered 1.
  const int n = list->itemNumber(block) + start;
  QString number;
  switch (style) {
    case QTextListFormat::ListLowerAlpha:
      number = Letters(n, false);
      break;
    case QTextListFormat::ListUpperAlpha:
      number = Letters(n, true);
      break;
    case QTextListFormat::ListLowerRoman:
      number = Roman(n, false);
      break;
    case QTextListFormat::ListUpperRoman:
      number = Roman(n, true);
      break;
    default:
      number = QString::number(n);
      break;
  }
  // A suffix present on the format is kept even when it is empty; without one a dot is used.
  // Example: the fourth item of an upper-roman list with no prefix gives "IV.".
  const QString suffix =
      fmt.hasProperty(QTextFormat::ListNumberSuffix) ? fmt.numberSuffix() : QStringLiteral(".");
  return fmt.numberPrefix() + number + suffix;
}

QString PlainTextWithListLabels(const QTextDocument& doc) {
  QString out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    // A line end is written only between blocks, so the text never ends with one.
    if (b != doc.begin()) out += QLatin1Char('\n');
    const QString label = ListItemLabel(b);
    if (!label.isEmpty()) out += label + QLatin1Char(' ');
    QString text = b.text();
    // Line breaks inside a paragraph are stored as Unicode line separators and become line ends
    // here.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    out += text;
  }
  return out;
}

}  // namespace pinnix::qt
