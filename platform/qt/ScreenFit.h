// Keeping windows in view. A note, an alarm or a saved placement may lie off every screen after
// a monitor was removed or the screens were rearranged; such a window must come back into view
// rather than stay where nobody can reach it.
#pragma once

#include <QRect>

namespace pinnix::platform::qt {

// True when enough of frame lies on some screen's available area to grab and move it (a strip of
// at least 30 x 10 pixels).
bool IsReachable(const QRect& frame);

// frame itself when it is reachable; otherwise frame moved, with its size kept (shrunk only when
// larger than the screen), onto the available area of the screen nearest to it.
QRect BringIntoView(const QRect& frame);

}  // namespace pinnix::platform::qt
