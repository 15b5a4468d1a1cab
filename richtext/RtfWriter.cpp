/*
 * Turns a QTextDocument into 7-bit RTF through a Writer made once per call. Write renders every
 * block into a separate body buffer first, because writing runs and list paragraphs is what fills
 * the Writer's font, color and list tables; only then are those tables emitted ahead of the body.
 * Font 0 is the document's default family, registered in the constructor to match \deff0, while
 * color and list numbers start at 1. Each paragraph resets with \pard and \plain and puts every
 * fragment in its own group, so no formatting leaks into the next run.
 */
#include "richtext/RtfWriter.h"

#include <QHash>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <cmath>

#include "richtext/RichTextFormat.h"
#include "richtext/RtfCodePage.h"

namespace pinnix::qt {

namespace {

// Treats a pixel as 1/96 inch: an inch is 1440 twips and 1440 / 96 = 15, so 24 pixels become 360
// twips.
constexpr double kTwipsPerPixel = 15.0;
constexpr int kLevels = 9;

// Rounds to the nearest twip with halves away from zero: 10.5 pixels give 157.5, written as 158.
int Twips(double pixels) {
  return static_cast<int>(std::lround(pixels * kTwipsPerPixel));
}

QByteArray Num(long long v) {
  return QByteArray::number(v);
}

// Appends text as 7-bit RTF. Control words are closed with a space, so the text may follow any
// control word directly.
void AppendEscaped(QByteArray& out, QStringView text) {
  static const char kHex[] = "0123456789abcdef";
  for (const QChar qc : text) {
    const char16_t c = qc.unicode();
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c == QChar::LineSeparator || c == 0x0B) {
      out += "\\line ";
    } else if (c == 0x00A0) {
      out += "\\~";
    } else if (c == 0x00AD) {
      out += "\\-";
    } else if (c == 0x2011) {
      out += "\\_";
    } else if (c < 0x20 || c == QChar::ObjectReplacementCharacter ||
               c == QChar::ParagraphSeparator) {
      // control characters and embedded objects have no text form
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const unsigned char b = EncodeWindows1252(c)) {
      out += "\\'";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += "\\u";
      out += Num(static_cast<int16_t>(c));
      out += '?';
    }
  }
}

QByteArray Escaped(QStringView text) {
  QByteArray out;
  AppendEscaped(out, text);
  return out;
}

// Returns the \levelnfc number for a style; 23, given for every style not listed, is what
// WriteListTables writes as a bullet level.
int NfcForStyle(int style) {
  switch (style) {
    case QTextListFormat::ListDecimal:
      return 0;
    case QTextListFormat::ListUpperRoman:
      return 1;
    case QTextListFormat::ListLowerRoman:
      return 2;
    case QTextListFormat::ListUpperAlpha:
      return 3;
    case QTextListFormat::ListLowerAlpha:
      return 4;
    default:
      return 23;
  }
}

// The classic \pn numbering word; any style not listed gets decimal.
const char* PnStyleWord(int style) {
  switch (style) {
    case QTextListFormat::ListUpperRoman:
      return "\\pnucrm";
    case QTextListFormat::ListLowerRoman:
      return "\\pnlcrm";
    case QTextListFormat::ListUpperAlpha:
      return "\\pnucltr";
    case QTextListFormat::ListLowerAlpha:
      return "\\pnlcltr";
    default:
      return "\\pndec";
  }
}

// An explicit level property wins; otherwise the list's indent less one, so indent 1 gives level
// 0. Both are clamped to 0..8, so indent 12 gives 8.
int ListLevel(const QTextListFormat& lf) {
  if (lf.hasProperty(richprop::kListLevel))
    return std::clamp(lf.intProperty(richprop::kListLevel), 0, kLevels - 1);
  return std::clamp(lf.indent() - 1, 0, kLevels - 1);
}

int ListStart(const QTextListFormat& lf) {
  return lf.hasProperty(richprop::kListStart) ? lf.intProperty(richprop::kListStart) : 1;
}

QString Suffix(const QTextListFormat& lf) {
  return lf.hasProperty(QTextFormat::ListNumberSuffix) ? lf.numberSuffix() : QStringLiteral(".");
}

// A stored bullet text wins over the glyph implied by the style; every style other than circle or
// square gets the round bullet.
QString Bullet(const QTextListFormat& lf) {
  if (lf.hasProperty(richprop::kBulletText)) return lf.stringProperty(richprop::kBulletText);
  if (lf.style() == QTextListFormat::ListCircle) return QString(QChar(0x25E6));
  if (lf.style() == QTextListFormat::ListSquare) return QString(QChar(0x25AA));
  return QString(QChar(0x2022));
}

// A list level's text carries its length in one byte and ends at a semicolon.
QString LevelTextPart(QString s) {
  s.remove(QLatin1Char(';'));
  // Keeps the one-byte hex length in range: a numbered level's text is at most 100 + 1 + 100 = 201
  // characters, 0xc9.
  return s.left(100);
}

class Writer {
 public:
  explicit Writer(const QTextDocument& doc) : doc_(doc) {
    const QFont def = doc.defaultFont();
    defaultFamily_ = def.family();
    // pointSizeF is not positive for a font sized in pixels, so the size falls back to 12 points.
    defaultSize_ = def.pointSizeF() > 0 ? def.pointSizeF() : 12.0;
    FontIndex(defaultFamily_);
  }

  QByteArray Write() {
    QByteArray body;
    for (QTextBlock b = doc_.begin(); b.isValid(); b = b.next()) WriteBlock(b, body);

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (qsizetype i = 0; i < fonts_.size(); ++i) {
      QString name = fonts_[i];
      name.remove(QLatin1Char(';'));
      out += "{\\f" + Num(i) + "\\fnil\\fcharset0 " + Escaped(name) + ";}";
    }
    out += "}\r\n";
    if (!colors_.isEmpty()) {
      // The leading empty entry is color 0, the reader's automatic color, which is why ColorIndex
      // numbers from 1. No table is written when no run used a color.
      out += "{\\colortbl ;";
      for (QRgb c : colors_)
        out += "\\red" + Num(qRed(c)) + "\\green" + Num(qGreen(c)) + "\\blue" + Num(qBlue(c)) + ';';
      out += "}\r\n";
    }
    WriteListTables(out);
    out += "{\\*\\generator Pinnix;}\\viewkind4\r\n";
    out += body;
    out += "}\r\n";
    return out;
  }

 private:
  int FontIndex(const QString& family) {
    const QString key = family.isEmpty() ? defaultFamily_ : family;
    const auto it = fontIndex_.constFind(key);
    if (it != fontIndex_.constEnd()) return *it;
    fonts_.append(key);
    return fontIndex_[key] = static_cast<int>(fonts_.size() - 1);
  }

  int ColorIndex(const QColor& c) {
    // Alpha is dropped, so colors differing only in transparency share one entry. The first color
    // registered gets 1, the second 2.
    const QRgb rgb = c.rgb() & 0xFFFFFF;
    const auto it = colorIndex_.constFind(rgb);
    if (it != colorIndex_.constEnd()) return *it;
    colors_.append(rgb);
    return colorIndex_[rgb] = static_cast<int>(colors_.size());
  }

  // Lists are numbered from 1 in order of first appearance and compared by pointer; the same
  // number serves \ls, \listid and the override table.
  int ListIndex(QTextList* list) {
    const qsizetype i = lists_.indexOf(list);
    if (i >= 0) return static_cast<int>(i + 1);
    lists_.append(list);
    return static_cast<int>(lists_.size());
  }

  QString Family(const QTextCharFormat& f) const {
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty()) return families.first();
    return defaultFamily_;
  }

  // The font and size that a paragraph mark or a run carries, as control words.
  QByteArray FontWords(const QTextCharFormat& f) {
    const double size = f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0
                            ? f.fontPointSize()
                            : defaultSize_;
    // RTF sizes are half-points: 11 points give \fs22, and 0.4 points round to 1 and are clamped
    // up to 2.
    const int halfPoints = std::clamp(static_cast<int>(std::lround(size * 2)), 2, 3276);
    return "\\f" + Num(FontIndex(Family(f))) + "\\fs" + Num(halfPoints);
  }

  // Only switched-on attributes are written; none needs switching off because every run sits in
  // its own group after \plain. Weights from DemiBold up count as bold.
  QByteArray CharWords(const QTextCharFormat& f) {
    QByteArray w = FontWords(f);
    if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::DemiBold) w += "\\b";
    if (f.fontItalic()) w += "\\i";
    if (f.fontUnderline()) w += "\\ul";
    if (f.fontStrikeOut()) w += "\\strike";
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
      w += "\\cf" + Num(ColorIndex(f.foreground().color()));
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
      w += "\\highlight" + Num(ColorIndex(f.background().color()));
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) w += "\\super";
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) w += "\\sub";
    return w;
  }

  void WriteBlock(const QTextBlock& block, QByteArray& out) {
    const QTextBlockFormat bf = block.blockFormat();
    QTextList* list = block.textList();
    out += "\\pard";
    const Qt::Alignment align = bf.alignment() & Qt::AlignHorizontal_Mask;
    // Center is tested first, and right is written only when left is not set too; plain left
    // alignment writes nothing.
    if (align & Qt::AlignHCenter)
      out += "\\qc";
    else if (align & Qt::AlignJustify)
      out += "\\qj";
    else if ((align & Qt::AlignRight) && !(align & Qt::AlignLeft))
      out += "\\qr";

    double leftPixels = bf.leftMargin() + bf.indent() * doc_.indentWidth();
    int fi = Twips(bf.textIndent());
    if (list) {
      leftPixels += list->format().indent() * doc_.indentWidth();
      if (bf.hasProperty(richprop::kHangingIndent)) {
        // The stored hanging indent is already in twips and is used without conversion.
        fi = bf.intProperty(richprop::kHangingIndent);
      } else if (fi == 0) {
        // With no first-line indent the label hangs left by the whole indent, at most 360 twips:
        // 40 pixels (600 twips) give \fi-360, 16 pixels (240 twips) give \fi-240.
        fi = -std::min(360, Twips(leftPixels));
      }
    }
    const int li = Twips(leftPixels);
    if (li) out += "\\li" + Num(li);
    if (const int ri = Twips(bf.rightMargin())) out += "\\ri" + Num(ri);
    if (fi) out += "\\fi" + Num(fi);
    if (const int sb = Twips(bf.topMargin())) out += "\\sb" + Num(sb);
    if (const int sa = Twips(bf.bottomMargin())) out += "\\sa" + Num(sa);
    for (const QTextOption::Tab& tab : bf.tabPositions()) {
      if (tab.type == QTextOption::RightTab)
        out += "\\tqr";
      else if (tab.type == QTextOption::CenterTab)
        out += "\\tqc";
      else if (tab.type == QTextOption::DelimiterTab)
        out += "\\tqdec";
      out += "\\tx" + Num(Twips(tab.position));
    }
    if (list) WriteListParagraph(block, list, out);
    // \plain resets character formatting and sets the paragraph mark's font; the space ends the
    // last control word before text.
    out += "\\plain" + FontWords(block.charFormat()) + ' ';

    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      out += '{' + CharWords(frag.charFormat()) + ' ';
      AppendEscaped(out, frag.text());
      out += '}';
    }
    out += "\\par\r\n";
  }

  // Writes the list paragraph three ways: \ls and \ilvl point into the list tables, \pntext
  // carries the rendered label and a tab, and the \*\pn destination describes the older numbering.
  // Numbered lists wrap the number in prefix (\pntxtb) and suffix (\pntxta); bulleted lists give
  // the bullet as the text before.
  void WriteListParagraph(const QTextBlock& block, QTextList* list, QByteArray& out) {
    const QTextListFormat lf = list->format();
    const int level = ListLevel(lf);
    out += "\\ls" + Num(ListIndex(list)) + "\\ilvl" + Num(level);
    const QByteArray font = FontWords(block.charFormat());
    out += "{\\pntext" + font + ' ' + Escaped(ListItemLabel(block)) + "\\tab}";
    if (IsNumberedListStyle(lf.style())) {
      out += "{\\*\\pn\\pnlvlbody" + QByteArray(PnStyleWord(lf.style())) + "\\pnstart" +
             Num(ListStart(lf)) + "\\pnindent0";
      if (!lf.numberPrefix().isEmpty()) out += "{\\pntxtb " + Escaped(lf.numberPrefix()) + '}';
      out += "{\\pntxta " + Escaped(Suffix(lf)) + "}}";
    } else {
      out += "{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb " + Escaped(Bullet(lf)) + "}}";
    }
  }

  // Every list gets all nine levels with the same style, start and texts, indented 720 twips per
  // level with a 360-twip hanging first line: level 0 at \li720, level 8 at \li6480.
  void WriteListTables(QByteArray& out) {
    if (lists_.isEmpty()) return;
    out += "{\\*\\listtable";
    for (qsizetype i = 0; i < lists_.size(); ++i) {
      const QTextListFormat lf = lists_[i]->format();
      const int nfc = NfcForStyle(lf.style());
      out += "\r\n{\\list\\listtemplateid" + Num(i + 1);
      for (int level = 0; level < kLevels; ++level) {
        out += "{\\listlevel\\levelnfc" + Num(nfc) + "\\levelnfcn" + Num(nfc) +
               "\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat" + Num(ListStart(lf));
        if (nfc == 23) {
          const QString bullet = LevelTextPart(Bullet(lf));
          // The leading \'hh is the character count of the level text: a one-character bullet
          // gives \'01.
          out += "{\\leveltext\\'" + QByteArray::number(bullet.size(), 16).rightJustified(2, '0') +
                 Escaped(bullet) + ";}{\\levelnumbers;}";
        } else {
          const QString prefix = LevelTextPart(lf.numberPrefix());
          const QString suffix = LevelTextPart(Suffix(lf));
          const qsizetype len = prefix.size() + 1 + suffix.size();
          // A numbered level's text is prefix, a placeholder for the level's number, then suffix.
          // With no prefix and suffix ".", the length is 0 + 1 + 1 = 2, giving \'02\'00. at level
          // 0; level is at most 8, so \'0 plus one digit always forms the byte.
          out += "{\\leveltext\\'" + QByteArray::number(len, 16).rightJustified(2, '0') +
                 Escaped(prefix) + "\\'0" + Num(level) + Escaped(suffix) + ";}";
          // \levelnumbers gives the 1-based position of the placeholder, right after the prefix:
          // \'01 when there is no prefix.
          out += "{\\levelnumbers\\'" +
                 QByteArray::number(prefix.size() + 1, 16).rightJustified(2, '0') + ";}";
        }
        out += "\\fi-360\\li" + Num(720 * (level + 1)) + '}';
      }
      out += "\\listid" + Num(i + 1) + '}';
    }
    out += "}\r\n{\\*\\listoverridetable";
    for (qsizetype i = 0; i < lists_.size(); ++i)
      out += "{\\listoverride\\listid" + Num(i + 1) + "\\listoverridecount0\\ls" + Num(i + 1) + '}';
    out += "}\r\n";
  }

  const QTextDocument& doc_;
  QString defaultFamily_;
  double defaultSize_ = 12.0;
  QStringList fonts_;
  QHash<QString, int> fontIndex_;
  QList<QRgb> colors_;
  QHash<QRgb, int> colorIndex_;
  QList<QTextList*> lists_;
};

}  // namespace

QByteArray WriteRtf(const QTextDocument& doc) {
  return Writer(doc).Write();
}

}  // namespace pinnix::qt
