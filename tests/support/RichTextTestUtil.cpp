/*
 * Turns a QTextDocument into text a test can compare. Describe walks each block, prints its
 * paragraph format through BlockDescription and then its fragments through RunDescription. It
 * shares one list table across blocks, so list numbers follow first appearance.
 * NormalizeWhitespace and ReadTestData are separate helpers for comparing plain text and loading
 * test files.
 */
#include "tests/support/RichTextTestUtil.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextList>

#include "richtext/RichTextFormat.h"

namespace pinnix::qt::testing {

namespace {

// One decimal, so 12 gives "12.0".
QString Px(double v) {
  return QString::number(v, 'f', 1);
}

QString RunDescription(const QTextDocument& doc, const QTextCharFormat& f) {
  QStringList parts;
  const QStringList families = f.fontFamilies().toStringList();
  // An empty or missing family falls back to the document's default font, as does a point size of
  // 0 or less.
  parts << (families.isEmpty() || families.first().isEmpty() ? doc.defaultFont().family()
                                                             : families.first());
  parts << QString::number(f.fontPointSize() > 0 ? f.fontPointSize()
                                                 : doc.defaultFont().pointSizeF());
  // DemiBold and heavier count as bold.
  if (f.fontWeight() >= QFont::DemiBold) parts << "bold";
  if (f.fontItalic()) parts << "italic";
  if (f.fontUnderline()) parts << "underline";
  if (f.fontStrikeOut()) parts << "strike";
  // Colours appear only when a brush is set, written as "#rrggbb".
  if (f.foreground().style() != Qt::NoBrush) parts << "fg=" + f.foreground().color().name();
  if (f.background().style() != Qt::NoBrush) parts << "bg=" + f.background().color().name();
  if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) parts << "super";
  if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) parts << "sub";
  return parts.join(' ');
}

QString BlockDescription(const QTextBlock& b, QList<QTextList*>& lists) {
  const QTextBlockFormat bf = b.blockFormat();
  QStringList parts;
  const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
  // Centre is checked before justify, and right counts only when left is not also set; anything
  // else, including no flag, reads as left.
  parts << (a & Qt::AlignHCenter                           ? "center"
            : a & Qt::AlignJustify                         ? "justify"
            : (a & Qt::AlignRight) && !(a & Qt::AlignLeft) ? "right"
                                                           : "left");
  // Where the text starts, however the document expresses it.
  double left = bf.leftMargin() + bf.indent() * b.document()->indentWidth();
  // Margin 10, indent 1, list indent 1 and indentWidth 40 give "left=90.0"; zero values are left
  // out.
  if (b.textList()) left += b.textList()->format().indent() * b.document()->indentWidth();
  if (left) parts << "left=" + Px(left);
  if (bf.rightMargin()) parts << "right=" + Px(bf.rightMargin());
  if (bf.textIndent()) parts << "first=" + Px(bf.textIndent());
  if (bf.topMargin()) parts << "before=" + Px(bf.topMargin());
  if (bf.bottomMargin()) parts << "after=" + Px(bf.bottomMargin());
  for (const QTextOption::Tab& t : bf.tabPositions()) {
    static const char* kKinds[] = {"L", "R", "C", "D"};
    parts << QString("tab%1@%2").arg(kKinds[t.type]).arg(Px(t.position));
  }
  if (QTextList* list = b.textList()) {
    // lists is shared across blocks, so a list's number is its order of first appearance in the
    // document.
    if (!lists.contains(list)) lists << list;
    parts << QString("list#%1 style=%2 label=\"%3\"")
                 .arg(lists.indexOf(list))
                 .arg(list->format().style())
                 .arg(ListItemLabel(b));
  }
  return parts.join(' ');
}

}  // namespace

std::string Describe(const QTextDocument& doc) {
  QString out;
  QList<QTextList*> lists;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    out += "[" + BlockDescription(b, lists) + "]";
    QString lastRun;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      const QString run = RunDescription(doc, frag.charFormat());
      // lastRun starts empty for each block and a description is never empty, so the first run
      // always shows its format and later runs only on a change: "[left] {Sans 12}Hello {Sans 12
      // bold}world".
      if (run != lastRun) out += " {" + run + "}";
      lastRun = run;
      QString text = frag.text();
      text.replace(QChar::LineSeparator, QLatin1String("<br>"));
      out += text;
    }
    out += "\n";
  }
  return out.toStdString();
}

QString NormalizeWhitespace(const QString& text) {
  QString t = text;
  // BOM and soft hyphens go wherever they are; CR becomes a newline, so CRLF leaves an empty line
  // that is dropped below.
  t.remove(QChar(0xFEFF));
  t.remove(QChar(0x00AD));
  t.replace(QChar(0x00A0), QLatin1Char(' '));
  t.replace(QChar::LineSeparator, QLatin1Char('\n'));
  t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  static const QRegularExpression kBlanks(QStringLiteral("[ \\t\\f\\v]+"));
  QStringList lines;
  for (QString line : t.split(QLatin1Char('\n'))) {
    // " a\t  b " becomes "a b".
    line = line.replace(kBlanks, QStringLiteral(" ")).trimmed();
    if (!line.isEmpty()) lines << line;
  }
  return lines.join(QLatin1Char('\n'));
}

QByteArray ReadTestData(const QString& name) {
  QFile f(QStringLiteral(PINNIX_QT_TEST_DATA "/") + name);
  // An unopenable file gives an empty array, the same as an empty file.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace pinnix::qt::testing
