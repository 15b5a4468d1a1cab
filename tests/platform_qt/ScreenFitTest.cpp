#include "platform/qt/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace pinnix::platform::qt {
namespace {

QRect Screen() {
  return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST(ScreenFitTest, AFrameOnScreenStaysWhereItIs) {
  const QRect s = Screen();
  for (const QRect& r : {QRect(s.left() + 10, s.top() + 10, 137, 128),
                         // mostly off the right edge, but a grip remains
                         QRect(s.right() - 40, s.top() + 50, 137, 128),
                         QRect(s.left() - 100, s.bottom() - 12, 137, 128)}) {
    EXPECT_TRUE(IsReachable(r)) << r.x() << "," << r.y();
    EXPECT_EQ(BringIntoView(r), r);
  }
}

TEST(ScreenFitTest, AFrameOffEveryScreenComesBackWithItsSize) {
  const QRect s = Screen();
  struct Case {
    QRect frame;
    QPoint expectedTopLeft;
  };
  const Case cases[] = {
      // a monitor to the right was removed
      {QRect(s.right() + 500, s.top() + 40, 137, 128), QPoint(s.right() - 136, s.top() + 40)},
      // above and to the left of everything
      {QRect(s.left() - 3000, s.top() - 2000, 200, 100), s.topLeft()},
      // only a sliver of 5 pixels shows at the bottom
      {QRect(s.left() + 60, s.bottom() - 4, 137, 128), QPoint(s.left() + 60, s.bottom() - 127)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(IsReachable(c.frame));
    const QRect fitted = BringIntoView(c.frame);
    EXPECT_EQ(fitted.size(), c.frame.size());
    EXPECT_EQ(fitted.topLeft(), c.expectedTopLeft);
    EXPECT_TRUE(s.contains(fitted));
  }
}

TEST(ScreenFitTest, AFrameLargerThanTheScreenIsShrunkToIt) {
  const QRect s = Screen();
  const QRect fitted = BringIntoView(QRect(s.right() + 10, 0, s.width() * 2, s.height() * 2));
  EXPECT_EQ(fitted, s);
}

}  // namespace
}  // namespace pinnix::platform::qt
