// ProgressWindow: TFrmStatus, the small modeless window with a label and a bar that long jobs
// show while they run (the backup of the notes files, emptying the trash bin), and the window
// behind the engine's progress display while it builds or rebuilds an index.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

class QLabel;
class QProgressBar;

namespace pinnix::ui {

class TFrmStatus : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmStatus(QWidget* parent = nullptr);

  // Caption, label, and a bar from 0 to maximum at 0; shown without waiting, centred on the
  // screen, painted before this returns.
  void Start(const QString& caption, const QString& status, int maximum);
  // One step more (never past the maximum), painted at once.
  void Step();
  void SetStatus(const QString& status);
  void SetPosition(int position);

  QLabel* LblStatus() const { return lblStatus_; }
  QProgressBar* ProgressBar1() const { return progressBar1_; }

 private:
  void Repaint();

  QLabel* lblStatus_;
  QProgressBar* progressBar1_;
};

// Installs the engine's progress display hooks: each engine message window (an index being
// built, also during a pack) shows as a TFrmStatus with the message's caption; a text made of
// bars ("|") is the engine's countdown and drives the progress bar, any other text is the label.
// Until this runs the engine shows nothing.
void InstallEngineProgressHooks();
// Removes them again (and closes whatever window they still show).
void RemoveEngineProgressHooks();

// How an engine message text reads as progress: the percentage done for a countdown of bars
// (100 bars = 0 %, a single blank = 100 %), nothing for any other text.
std::optional<int> EngineProgressPercent(const std::string& text);

}  // namespace pinnix::ui
