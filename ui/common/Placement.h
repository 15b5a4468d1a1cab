// Placement: TFormPlacement, the store that keeps a window's position, size and show state in the
// settings file's Screens section, under the window's entry, and puts them back when the window
// is shown again.
//
// The stored value is ten decimal integers joined by "," with no blanks: flags, show command,
// minimized x, y, maximized x, y, then the normal bounds left, top, right, bottom (the fields of
// a window placement record; this toolkit has no minimized or maximized positions, so those are
// written -1). Values are read and written whole: a fixed cut of the text would drop digits from
// the bottom edge of large coordinates and restore a wrong size. A placement that no longer
// overlaps any screen (a monitor was removed) gives back the window's size only, and the window
// stays where the platform put it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pinnix::ui {

// Show commands of the stored value.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;

struct TWindowPlacement {
  int flags = 0;
  int showCmd = kShowNormal;
  int minX = -1, minY = -1, maxX = -1, maxY = -1;
  // Normal bounds; right and bottom are exclusive, as in the placement record.
  int left = 0, top = 0, right = 0, bottom = 0;

  QRect NormalRect() const { return QRect(left, top, right - left, bottom - top); }
  friend bool operator==(const TWindowPlacement&, const TWindowPlacement&) = default;
};

// Coordinates beyond this are no placement any screen can show; a value holding one is refused.
inline constexpr int kMaxPlacementCoordinate = 1'000'000;

std::string FormatPlacement(const TWindowPlacement& p);
// The ten numbers of a stored value; nothing when the text is not exactly ten whole numbers
// within the coordinate range, or when the normal bounds are empty (left not less than right,
// or top not less than bottom).
std::optional<TWindowPlacement> ParsePlacement(std::string_view text);

// The placement of a window as the store saves it; nothing when the window has no geometry yet.
std::optional<TWindowPlacement> ReadWindowPlacement(const QWidget& window);
// Applies a placement: its normal bounds when they overlap a screen, else only its size; then
// the maximized state when it was stored.
void ApplyWindowPlacement(QWidget& window, const TWindowPlacement& p);

class TFormPlacement : public QObject {
  Q_OBJECT

 public:
  // The store of owner's placement under entry (the owner's object name when empty) in the
  // settings file of programDir. It restores the placement when the owner is first shown and
  // saves it whenever the owner is hidden, which every close and every dialog end goes through
  // before the window is destroyed.
  TFormPlacement(QWidget* owner, std::filesystem::path programDir, QString entry = {});

  const QString& Entry() const { return entry_; }
  const std::filesystem::path& ProgramDir() const { return programDir_; }

  // Writes the owner's placement; nothing is written when the owner has no geometry (no program
  // folder, or no window) and false is returned.
  bool SavePlacement();
  // Puts the stored placement back; false when there is none that can be used.
  bool RestorePlacement();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> owner_;
  std::filesystem::path programDir_;
  QString entry_;
  bool restored_ = false;
};

}  // namespace pinnix::ui
