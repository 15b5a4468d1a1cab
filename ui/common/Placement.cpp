/*
 * Turns window placements into the ten-number text of the settings file and back, and reads and
 * applies them on Qt windows. TFormPlacement hooks its window's show and hide events so that the
 * placement is restored on the first show and saved on each hide the program makes.
 * ReadWindowPlacement feeds FormatPlacement when saving, and ParsePlacement feeds
 * ApplyWindowPlacement when restoring.
 */
#include "ui/common/Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <charconv>
#include <vector>

#include "core/Settings.h"
#include "platform/qt/ScreenFit.h"

namespace pinnix::ui {

namespace {

constexpr int kFieldCount = 10;

// A field must be a whole decimal number that fills it: from_chars stops at a blank or a "+", and
// any leftover character refuses the field, so " 5", "5x" and 1000001 are all refused.
std::optional<int> Coordinate(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  if (value > kMaxPlacementCoordinate || value < -kMaxPlacementCoordinate) return std::nullopt;
  return value;
}

}  // namespace

std::string FormatPlacement(const TWindowPlacement& p) {
  std::string out;
  for (int v :
       {p.flags, p.showCmd, p.minX, p.minY, p.maxX, p.maxY, p.left, p.top, p.right, p.bottom}) {
    if (!out.empty()) out += ',';
    out += std::to_string(v);
  }
  return out;
}

// Splits on every comma, so an empty text, two commas in a row or a trailing comma give an empty
// field and refuse the whole value; "0,1,-1,-1,-1,-1,10,20,310,220" gives a 300 by 200 window at
// (10, 20).
std::optional<TWindowPlacement> ParsePlacement(std::string_view text) {
  std::vector<int> values;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::optional<int> v = Coordinate(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!v) return std::nullopt;
    values.push_back(*v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (values.size() != kFieldCount) return std::nullopt;
  TWindowPlacement p{values[0], values[1], values[2], values[3], values[4],
                     values[5], values[6], values[7], values[8], values[9]};
  if (p.left >= p.right || p.top >= p.bottom) return std::nullopt;
  return p;
}

std::optional<TWindowPlacement> ReadWindowPlacement(const QWidget& window) {
  // A maximized or minimized window reports its normal bounds apart.
  const bool special = window.isMaximized() || window.isMinimized() || window.isFullScreen();
  const QRect r = special ? window.normalGeometry() : window.geometry();
  // A window that has not been laid out yet has an empty rect and yields nothing, so SavePlacement
  // writes nothing for it.
  if (r.width() <= 0 || r.height() <= 0) return std::nullopt;
  TWindowPlacement p;
  p.showCmd = window.isMaximized() ? kShowMaximized : kShowNormal;
  p.left = r.left();
  p.top = r.top();
  // Right and bottom are exclusive: left 100 with width 300 gives right 400, which NormalRect
  // turns back into width 300.
  p.right = r.left() + r.width();
  p.bottom = r.top() + r.height();
  return p;
}

void ApplyWindowPlacement(QWidget& window, const TWindowPlacement& p) {
  const QRect r = p.NormalRect();
  if (platform::qt::IsReachable(r)) {
    window.setGeometry(r);
  } else {
    // Off every screen: the size is still the user's choice, the place is not reachable.
    QSize size = r.size();
    if (const QScreen* screen =
            window.screen() ? window.screen() : QGuiApplication::primaryScreen())
      size = size.boundedTo(screen->availableGeometry().size());
    window.resize(size);
  }
  // The bounds are set before maximizing, so they become the window's normal geometry for when it
  // is restored.
  if (p.showCmd == kShowMaximized)
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

TFormPlacement::TFormPlacement(QWidget* owner, std::filesystem::path programDir, QString entry)
    : QObject(owner),
      owner_(owner),
      programDir_(std::move(programDir)),
      entry_(entry.isEmpty() && owner ? owner->objectName() : std::move(entry)) {
  if (owner) owner->installEventFilter(this);
}

bool TFormPlacement::SavePlacement() {
  // The entry is empty only when none was given and there is no owner; both Save and Restore then
  // return false without touching the file.
  if (!owner_ || programDir_.empty() || entry_.isEmpty()) return false;
  const std::optional<TWindowPlacement> p = ReadWindowPlacement(*owner_);
  if (!p) return false;
  // True when the write's result tests false, that is when it reports no error.
  return !core::WriteScreenPlacement(programDir_, entry_.toStdString(), FormatPlacement(*p));
}

bool TFormPlacement::RestorePlacement() {
  if (!owner_ || programDir_.empty() || entry_.isEmpty()) return false;
  const std::optional<std::string> text =
      core::ReadScreenPlacement(programDir_, entry_.toStdString());
  if (!text) return false;
  const std::optional<TWindowPlacement> p = ParsePlacement(*text);
  if (!p) return false;
  ApplyWindowPlacement(*owner_, *p);
  return true;
}

bool TFormPlacement::eventFilter(QObject* watched, QEvent* event) {
  if (watched == owner_) {
    // Only the first show restores; later shows keep wherever the window was moved to.
    if (event->type() == QEvent::Show && !restored_) {
      restored_ = true;
      RestorePlacement();
    } else if (event->type() == QEvent::Hide && !event->spontaneous()) {
      // Only the program's own hides: a minimize by the window manager is not a close.
      SavePlacement();
    }
  }
  // The event is never consumed, so the owner still handles its own show and hide.
  return QObject::eventFilter(watched, event);
}

}  // namespace pinnix::ui
