/*
 * Drives TFrmStatus, a fixed-size status window whose every update is painted at once, and
 * connects it to the engine's message hooks. A static map keyed by the engine message's address
 * keeps one window per message: the show hook creates or updates it, the hide hook hides it, the
 * destroy hook deletes it, and removing the hooks empties the map. Windows are held through
 * QPointer, so a window deleted on close reads as null, and the next show makes a new one.
 */
#include "ui/common/ProgressWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>

#include <unordered_map>

#include "engine/runtime/MessageWindow.h"

namespace pinnix::ui {

TFrmStatus::TFrmStatus(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      lblStatus_(new QLabel(this)),
      progressBar1_(new QProgressBar(this)) {
  setObjectName("FrmStatus");
  setFixedSize(237, 103);
  lblStatus_->setObjectName("LblStatus");
  lblStatus_->setGeometry(8, 16, 221, 13);
  lblStatus_->setAlignment(Qt::AlignCenter);
  // The label is sized by the window, not by its text; a larger font needs its height.
  lblStatus_->setMinimumHeight(lblStatus_->fontMetrics().height());
  // The label keeps the designed 13 pixels, or more when the font's line is taller.
  lblStatus_->resize(221, std::max(13, lblStatus_->fontMetrics().height()));
  progressBar1_->setObjectName("ProgressBar1");
  progressBar1_->setGeometry(14, 48, 211, 19);
  progressBar1_->setRange(0, 100);
  progressBar1_->setValue(0);
  progressBar1_->setTextVisible(false);
}

void TFrmStatus::Start(const QString& caption, const QString& status, int maximum) {
  setWindowTitle(caption);
  lblStatus_->setText(status);
  // A negative maximum becomes 0, which gives an empty range.
  progressBar1_->setRange(0, std::max(0, maximum));
  progressBar1_->setValue(0);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  Repaint();
}

void TFrmStatus::Step() {
  progressBar1_->setValue(std::min(progressBar1_->value() + 1, progressBar1_->maximum()));
  Repaint();
}

void TFrmStatus::SetStatus(const QString& status) {
  lblStatus_->setText(status);
  Repaint();
}

void TFrmStatus::SetPosition(int position) {
  progressBar1_->setValue(std::clamp(position, progressBar1_->minimum(), progressBar1_->maximum()));
  Repaint();
}

// repaint() paints now instead of queueing a paint event, so the window stays current while a long
// job keeps the event loop busy; a hidden window is not painted.
void TFrmStatus::Repaint() {
  if (isVisible()) repaint();
}

// ---------------------------------------------------------------- engine hooks

std::optional<int> EngineProgressPercent(const std::string& text) {
  // Traced: 100 bars give 0, 40 bars give 60, one bar gives 99 and the single blank gives 100;
  // more than 100 bars, or any other character, gives nothing.
  if (text == " ") return 100;
  if (text.empty() || text.size() > 100 || text.find_first_not_of('|') != std::string::npos)
    return std::nullopt;
  return 100 - static_cast<int>(text.size());
}

namespace {

std::unordered_map<engine::TTzMsg*, QPointer<TFrmStatus>>& EngineWindows() {
  static std::unordered_map<engine::TTzMsg*, QPointer<TFrmStatus>> windows;
  return windows;
}

void DropEngineWindow(engine::TTzMsg& msg) {
  auto& windows = EngineWindows();
  const auto it = windows.find(&msg);
  if (it == windows.end()) return;
  if (it->second) {
    it->second->hide();
    it->second->deleteLater();
  }
  windows.erase(it);
}

}  // namespace

void InstallEngineProgressHooks() {
  engine::TzMsgHooks& hooks = engine::MsgHooks();
  hooks.show = [](engine::TTzMsg& msg) {
    // operator[] inserts a null entry for a message seen for the first time, and the check below
    // fills it with a new window.
    QPointer<TFrmStatus>& window = EngineWindows()[&msg];
    const QString caption = QString::fromLatin1(msg.Caption());
    const std::optional<int> percent = EngineProgressPercent(msg.Text());
    if (!window) {
      window = new TFrmStatus(QApplication::activeWindow());
      window->setAttribute(Qt::WA_DeleteOnClose);
      // A countdown starts with the caption as its label, because its text of bars is not meant to
      // be read.
      window->Start(caption, percent ? caption : QString::fromLatin1(msg.Text()), 100);
    }
    window->setWindowTitle(caption);
    if (percent) {
      window->SetPosition(*percent);
    } else {
      window->SetStatus(QString::fromLatin1(msg.Text()));
    }
    if (!window->isVisible()) window->show();
  };
  hooks.hide = [](engine::TTzMsg& msg) {
    const auto it = EngineWindows().find(&msg);
    // Hiding keeps the map entry, so a later show of the same message reuses the window.
    if (it != EngineWindows().end() && it->second) it->second->hide();
  };
  hooks.destroy = [](engine::TTzMsg& msg) { DropEngineWindow(msg); };
}

void RemoveEngineProgressHooks() {
  // Resetting the hooks to an empty set makes the engine show nothing again, as before they were
  // installed.
  engine::MsgHooks() = {};
  for (auto& [msg, window] : EngineWindows()) {
    if (window) {
      window->hide();
      window->deleteLater();
    }
  }
  EngineWindows().clear();
}

}  // namespace pinnix::ui
