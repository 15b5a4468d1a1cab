// AboutWindow: TFrmAbout, the "About Pinnix" box of the tray menu: the logo, the product name and
// version, and an OK button that is both the default and the cancel button.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace pinnix::ui {

inline constexpr const char* kProductVersionText = "Version 1.0";

class TFrmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmAbout(QWidget* parent = nullptr);

  QPushButton* Button1() const { return button1_; }
  QLabel* Logo() const { return logo_; }

  // Escape and the close box end the box the way OK does.
  void reject() override { accept(); }

 private:
  QLabel* logo_;
  QPushButton* button1_;
};

}  // namespace pinnix::ui
