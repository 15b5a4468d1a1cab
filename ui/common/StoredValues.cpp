#include "ui/common/StoredValues.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace pinnix::ui {

namespace {

// Windows-1252 at 0x80-0x9F; the five holes map to themselves as C1 controls.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr uint32_t kSystemColorFlag = 0x80000000u;
constexpr uint32_t kSystemWindow = 5;

}  // namespace

QColor ColorFromStored(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  if (v & kSystemColorFlag) {
    const QPalette palette = QApplication::palette();
    return (v & 0xFF) == kSystemWindow ? palette.color(QPalette::Base)
                                       : palette.color(QPalette::WindowText);
  }
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                static_cast<int>((v >> 16) & 0xFF));
}

int32_t ColorToStored(const QColor& color) {
  const QColor c = color.toRgb();
  return static_cast<int32_t>(static_cast<uint32_t>(c.red()) |
                              (static_cast<uint32_t>(c.green()) << 8) |
                              (static_cast<uint32_t>(c.blue()) << 16));
}

QString AnsiToQString(const std::string& bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t{b});
  }
  return out;
}

std::string QStringToAnsi(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (const QChar qc : text) {
    const char16_t c = qc.unicode();
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    const char16_t* hit = std::find(std::begin(kHigh), std::end(kHigh), c);
    out += hit != std::end(kHigh) ? static_cast<char>(0x80 + (hit - std::begin(kHigh))) : '?';
  }
  return out;
}

QFont FontFromStored(const std::string& name, double size) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  const QString family = AnsiToQString(name).trimmed();
  if (!family.isEmpty() && family.compare("MS Sans Serif", Qt::CaseInsensitive) != 0)
    font.setFamily(family);
  const double points = std::isfinite(size) ? std::clamp(std::round(size), 1.0, 72.0) : 8.0;
  font.setPointSizeF(points);
  return font;
}

std::string FontNameToStored(const QFont& font) {
  return QStringToAnsi(font.family()).substr(0, 50);
}

}  // namespace pinnix::ui
