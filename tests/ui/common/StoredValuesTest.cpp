/*
 * Tests the conversions between stored values and Qt: colours kept as 0x00BBGGRR integers, ANSI
 * text kept as Windows-1252, and stored font names and sizes.
 */
#include "ui/common/StoredValues.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace pinnix::ui {
namespace {

TEST(StoredValuesTest, ColoursAreBlueGreenRedNumbers) {
  // The templates' pale yellow.
  EXPECT_EQ(ColorFromStored(10092543), QColor(0xFF, 0xFF, 0x99));
  // 10092543 is 0x99FFFF: blue 99, green FF, red FF.
  EXPECT_EQ(ColorToStored(QColor(0xFF, 0xFF, 0x99)), 10092543);
  EXPECT_EQ(ColorFromStored(0x0000FF), QColor(Qt::red));
  EXPECT_EQ(ColorToStored(QColor(Qt::blue)), 0xFF0000);
  // With the top bit set the value is read as a palette role, not as colour bytes; this one gives
  // the window text colour.
  EXPECT_EQ(ColorFromStored(static_cast<int32_t>(0x80000008u)),
            QApplication::palette().color(QPalette::WindowText));
}

TEST(StoredValuesTest, AnsiTextRoundTripsWindows1252) {
  std::string all;
  for (int b = 1; b < 256; ++b) {
    // The five bytes Windows-1252 leaves undefined have no character to come back from.
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    all += static_cast<char>(b);
  }
  EXPECT_EQ(QStringToAnsi(AnsiToQString(all)), all);
  EXPECT_EQ(AnsiToQString("\x80 caf\xE9"), QString::fromUtf8("€ café"));
  // Characters Windows-1252 cannot hold become '?'.
  EXPECT_EQ(QStringToAnsi(QString::fromUtf8("Ω ok")), "? ok");
}

TEST(StoredValuesTest, TheClassicFontNameIsTheDesktopFontAndSizesStayReadable) {
  // The trailing blanks are part of the stored name.
  const QFont classic = FontFromStored("MS Sans Serif            ", 8);
  EXPECT_EQ(classic.pointSizeF(), 8);
  EXPECT_NE(classic.family(), "MS Sans Serif");
  // Sizes are kept between 1 and 72 points and rounded to whole points, so 10.4 gives 10.
  EXPECT_EQ(FontFromStored("Serif", 0).pointSizeF(), 1);
  EXPECT_EQ(FontFromStored("Serif", 500).pointSizeF(), 72);
  EXPECT_EQ(FontFromStored("Serif", 10.4).pointSizeF(), 10);
}

}  // namespace
}  // namespace pinnix::ui
