/*
 * Tests the text form of a window placement, ten comma-separated whole numbers, and
 * TFormPlacement, which restores a widget's stored placement when the widget is shown and saves it
 * when the widget is hidden. The entry is the widget's object name unless a key is given, and it
 * lives in the program folder's settings. Stored values are read back with
 * core::ReadScreenPlacement to check what was written.
 */
#include "ui/common/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "platform/IniFile.h"
#include "platform/qt/ScreenFit.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::ui {
namespace {

using test_support::ScratchFolder;

QRect Screen() {
  // The available geometry leaves out task bars, so the test rectangles lie in the usable area.
  return QGuiApplication::primaryScreen()->availableGeometry();
}

std::optional<std::string> Stored(const ScratchFolder& dir, const char* key) {
  return core::ReadScreenPlacement(dir.Path(), key);
}

TEST(PlacementTextTest, FormatsAndParsesTheTenNumbers) {
  TWindowPlacement p;
  p.left = 120;
  p.top = 80;
  p.right = 620;
  p.bottom = 480;
  // Six fixed numbers come first, then left, top, right and bottom.
  EXPECT_EQ(FormatPlacement(p), "0,1,-1,-1,-1,-1,120,80,620,480");
  EXPECT_EQ(ParsePlacement("0,1,-1,-1,-1,-1,120,80,620,480"), p);
}

TEST(PlacementTextTest, RefusesWhatIsNotTenWholeNumbersOrHasEmptyBounds) {
  // Refused in turn: empty text, nine and eleven fields, a letter, a blank, an empty field, zero
  // width, top below bottom and a coordinate beyond any screen.
  for (const char* text : {"", "0,1,-1,-1,-1,-1,120,80,620", "0,1,-1,-1,-1,-1,120,80,620,480,5",
                           "0,1,-1,-1,-1,-1,120,80,620,48x", "0,1,-1,-1,-1,-1,120,80,620, 480",
                           "0,1,-1,-1,-1,-1,120,,620,480",
                           // left not less than right, top not less than bottom
                           "0,1,-1,-1,-1,-1,620,80,620,480", "0,1,-1,-1,-1,-1,120,480,620,80",
                           // coordinates no screen has
                           "0,1,-1,-1,-1,-1,120,80,99999999,480"}) {
    EXPECT_FALSE(ParsePlacement(text)) << text;
  }
}

// Large coordinates make a value longer than 40 characters; it must come back whole (a cut at
// 40 would read the bottom edge 10012 as 1 and restore a window one pixel high).
TEST(PlacementTextTest, ALongValueIsKeptWhole) {
  TWindowPlacement p;
  p.showCmd = kShowMaximized;
  p.left = -10000;
  p.top = -10000;
  p.right = -9500;
  p.bottom = 10012;
  const std::string text = FormatPlacement(p);
  // The prefix of 16 characters plus "-10000,-10000,-9500,10012" already passes 40.
  ASSERT_GT(text.size(), 40u);
  EXPECT_EQ(ParsePlacement(text), p);

  ScratchFolder dir("placement");
  QWidget w;
  w.setObjectName("FrmTemplate");
  TFormPlacement store(&w, dir.Path());
  // A false result means the write reported no error.
  ASSERT_FALSE(core::WriteScreenPlacement(dir.Path(), "FrmTemplate", text));
  EXPECT_EQ(Stored(dir, "FrmTemplate"), text);
}

TEST(FormPlacementTest, AFirstShowKeepsTheDesignPlaceAndAHideSavesIt) {
  ScratchFolder dir("placement");
  const QRect s = Screen();
  QWidget w;
  w.setObjectName("FrmTemplate");
  TFormPlacement store(&w, dir.Path());
  EXPECT_EQ(store.Entry(), "FrmTemplate");
  const QRect design(s.left() + 40, s.top() + 30, 300, 200);
  w.setGeometry(design);
  w.show();
  // Nothing is stored yet, so the first show keeps the design geometry.
  EXPECT_EQ(w.geometry(), design);
  w.setGeometry(s.left() + 120, s.top() + 80, 500, 400);
  w.hide();
  // Right and bottom are left + width and top + height: 120 + 500 = 620 and 80 + 400 = 480, one
  // past the last pixel, unlike QRect::right().
  EXPECT_EQ(Stored(dir, "FrmTemplate"), "0,1,-1,-1,-1,-1," + std::to_string(s.left() + 120) + "," +
                                            std::to_string(s.top() + 80) + "," +
                                            std::to_string(s.left() + 620) + "," +
                                            std::to_string(s.top() + 480));

  // The next window of that name comes up there.
  QWidget again;
  again.setObjectName("FrmTemplate");
  TFormPlacement store2(&again, dir.Path());
  again.setGeometry(design);
  again.show();
  // A second widget of the same object name is restored on show, overriding its own design
  // geometry.
  EXPECT_EQ(again.geometry(), QRect(s.left() + 120, s.top() + 80, 500, 400));
}

TEST(FormPlacementTest, AStoredValueThatCannotBeUsedLeavesTheWindowWhereItIs) {
  ScratchFolder dir("placement");
  const QRect s = Screen();
  const QRect design(s.left() + 40, s.top() + 30, 300, 200);
  // Zero width, text that is not numbers, and only eight fields.
  for (const char* value : {"0,1,-1,-1,-1,-1,620,80,620,480", "garbage", "0,1,-1,-1,-1,-1,1,2"}) {
    ASSERT_FALSE(core::WriteScreenPlacement(dir.Path(), "FrmMaintainNotes", value));
    QWidget w;
    TFormPlacement store(&w, dir.Path(), "FrmMaintainNotes");
    w.setGeometry(design);
    EXPECT_FALSE(store.RestorePlacement()) << value;
    EXPECT_EQ(w.geometry(), design) << value;
  }
}

// A monitor that was removed leaves placements beyond every screen: the window keeps its own
// place then, and takes only the stored size.
TEST(FormPlacementTest, APlacementOffEveryScreenRestoresTheSizeOnly) {
  ScratchFolder dir("placement");
  const QRect s = Screen();
  TWindowPlacement off;
  // 2000 px beyond the right edge of the primary screen's usable area.
  off.left = s.right() + 2000;
  off.top = s.top() + 100;
  off.right = off.left + 450;
  off.bottom = off.top + 350;
  ASSERT_FALSE(core::WriteScreenPlacement(dir.Path(), "FrmMaintainNotes", FormatPlacement(off)));
  QWidget w;
  TFormPlacement store(&w, dir.Path(), "FrmMaintainNotes");
  const QRect design(s.left() + 40, s.top() + 30, 300, 200);
  w.setGeometry(design);
  EXPECT_TRUE(store.RestorePlacement());
  EXPECT_EQ(w.geometry().topLeft(), design.topLeft());
  // The size comes from right - left and bottom - top: 450 by 350.
  EXPECT_EQ(w.geometry().size(), QSize(450, 350));
  EXPECT_TRUE(platform::qt::IsReachable(w.geometry()));
}

TEST(FormPlacementTest, WithoutAFolderNothingIsStored) {
  QWidget w;
  w.setObjectName("FrmTemplate");
  // An empty folder path turns saving and restoring off.
  TFormPlacement store(&w, std::filesystem::path());
  w.setGeometry(10, 10, 100, 100);
  EXPECT_FALSE(store.SavePlacement());
  EXPECT_FALSE(store.RestorePlacement());
}

TEST(FormPlacementTest, AMaximizedWindowStoresItsNormalBoundsAndComesBackMaximized) {
  ScratchFolder dir("placement");
  const QRect s = Screen();
  {
    QWidget w;
    TFormPlacement store(&w, dir.Path(), "FrmMaintainNotes");
    w.setGeometry(s.left() + 50, s.top() + 60, 320, 240);
    w.show();
    // Hidden while maximized: the stored show command is maximized, and the bounds are the normal
    // ones from before.
    w.showMaximized();
    w.hide();
  }
  const std::optional<TWindowPlacement> p = ParsePlacement(*Stored(dir, "FrmMaintainNotes"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->showCmd, kShowMaximized);
  EXPECT_EQ(p->NormalRect(), QRect(s.left() + 50, s.top() + 60, 320, 240));
  QWidget w;
  TFormPlacement store(&w, dir.Path(), "FrmMaintainNotes");
  // A new widget of that key comes up maximized on its first show.
  w.show();
  EXPECT_TRUE(w.isMaximized());
}

}  // namespace
}  // namespace pinnix::ui
