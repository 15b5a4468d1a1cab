/*
 * Decides whether a window frame can still be grabbed on some screen and, when it cannot, moves it
 * onto the nearest screen's available area. IsReachable looks for a large enough overlap with any
 * screen. BringIntoView calls it first, then picks the screen with the smallest squared gap
 * through Distance, and clamps the frame into that screen's area.
 */
#include "platform/qt/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <climits>

namespace pinnix::platform::qt {

namespace {

// The overlap needed to grab a frame. A frame smaller than this needs only its own width or
// height.
constexpr int kGripWidth = 30;
constexpr int kGripHeight = 10;

// The squared distance between two rectangles (0 when they overlap).
long long Distance(const QRect& a, const QRect& b) {
  // QRect::right() is left + width - 1, so rectangles that touch side by side give a gap of 1.
  // Example: a spans x 0..99 and b starts at 150, so dx = 150 - 99 = 51.
  const long long dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
  const long long dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
  return dx * dx + dy * dy;
}

}  // namespace

bool IsReachable(const QRect& frame) {
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect common = frame.intersected(screen->availableGeometry());
    // Example: a frame 20 pixels wide needs 20 columns of overlap, not 30.
    if (common.width() >= std::min(kGripWidth, frame.width()) &&
        common.height() >= std::min(kGripHeight, frame.height()))
      return true;
  }
  return false;
}

QRect BringIntoView(const QRect& frame) {
  if (IsReachable(frame)) return frame;
  QRect area;
  // Only a strictly smaller distance replaces the best, so on a tie the earlier screen in the list
  // wins.
  long long best = LLONG_MAX;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect available = screen->availableGeometry();
    const long long d = Distance(frame, available);
    if (d < best) {
      best = d;
      area = available;
    }
  }
  if (area.isEmpty()) return frame;  // no screen at all: nothing better to do
  // The size is shrunk to the area before clamping, which keeps the upper bound of each clamp at
  // or above its lower bound. Example: for an area spanning x 0..1919 and a width of 800, left is
  // clamped into 0..1120.
  QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
  fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() - fitted.width() + 1));
  fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() - fitted.height() + 1));
  return fitted;
}

}  // namespace pinnix::platform::qt
