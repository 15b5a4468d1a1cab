/*
 * Converts stored colours, character fields and caption fonts to Qt values and back; each function
 * stands alone and shares no state, and stored colours keep red in the low byte.
 */
#include "ui/common/StoredValues.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

#include "platform/CodePage.h"

#include <algorithm>
#include <cmath>

namespace pinnix::ui {

namespace {

constexpr uint32_t kSystemColorFlag = 0x80000000u;
constexpr uint32_t kSystemWindow = 5;

}  // namespace

QColor ColorFromStored(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  if (v & kSystemColorFlag) {
    const QPalette palette = QApplication::palette();
    // Only low byte 5 picks the palette's base colour; any other system code gives the text
    // colour.
    return (v & 0xFF) == kSystemWindow ? palette.color(QPalette::Base)
                                       : palette.color(QPalette::WindowText);
  }
  // Example: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                static_cast<int>((v >> 16) & 0xFF));
}

int32_t ColorToStored(const QColor& color) {
  const QColor c = color.toRgb();
  // Alpha is dropped and the high byte stays 0, so the result never reads back as a system colour.
  return static_cast<int32_t>(static_cast<uint32_t>(c.red()) |
                              (static_cast<uint32_t>(c.green()) << 8) |
                              (static_cast<uint32_t>(c.blue()) << 16));
}

QString AnsiToQString(const std::string& bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char c : bytes) out.append(QChar(static_cast<char16_t>(platform::AnsiToUnicode(c))));
  return out;
}

std::string QStringToAnsi(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (const QChar c : text) out += platform::UnicodeToAnsi(c.unicode());
  return out;
}

QFont FontFromStored(const std::string& name, double size) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  const QString family = AnsiToQString(name).trimmed();
  if (!family.isEmpty() && family.compare("MS Sans Serif", Qt::CaseInsensitive) != 0)
    font.setFamily(family);
  // Sizes are rounded to whole points before clamping: 10.6 gives 11, 0 gives 1, 100 gives 72, and
  // NaN or infinity gives 8.
  const double points = std::isfinite(size) ? std::clamp(std::round(size), 1.0, 72.0) : 8.0;
  font.setPointSizeF(points);
  return font;
}

std::string FontNameToStored(const QFont& font) {
  // The cut counts bytes after conversion, which is one byte per character.
  return QStringToAnsi(font.family()).substr(0, 50);
}

}  // namespace pinnix::ui
