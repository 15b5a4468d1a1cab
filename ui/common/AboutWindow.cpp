/*
 * Builds the fixed-size About box with every control at an absolute place, takes the logo from the
 * application's window icon, and centres the box on the primary screen's work area before it is
 * shown.
 */
#include "ui/common/AboutWindow.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace pinnix::ui {

TFrmAbout::TFrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      logo_(new QLabel(this)),
      button1_(new QPushButton("OK", this)) {
  setObjectName("FrmAbout");
  setWindowTitle("About Pinnix");
  setFixedSize(290, 259);

  // The program's own icon is the logo.
  logo_->setObjectName("Logo");
  logo_->setGeometry(7, 8, 131, 35);
  logo_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // With no application icon set, the logo label stays blank; the pixmap is drawn at 32 by 32 so
  // it fits the 35-pixel-high label.
  const QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) logo_->setPixmap(icon.pixmap(32, 32));

  auto* name = new QLabel("Pinnix", this);
  name->setObjectName("LblProduct");
  QFont bold = name->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.4);
  name->setFont(bold);
  name->setGeometry(51, 50, 80, 30);
  auto* version = new QLabel(kProductVersionText, this);
  version->setObjectName("LblVersion");
  version->setGeometry(131, 55, 140, 20);

  auto* note = new QLabel("Sticky notes and reminders for the desktop.", this);
  note->setWordWrap(true);
  note->setGeometry(51, 80, 217, 30);

  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(51, 111, 217, 9);

  button1_->setObjectName("Button1");
  button1_->setGeometry(203, 231, 75, 25);
  // Default makes Enter press OK, so Enter, Escape and the close box all end the box as accepted.
  button1_->setDefault(true);
  button1_->setAutoDefault(true);
  // OK is also the cancel button: Escape ends the box with OK too.
  connect(button1_, &QPushButton::clicked, this, &QDialog::accept);
  button1_->setFocus();

  // Without a primary screen the box keeps whatever position the platform gives it.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

}  // namespace pinnix::ui
