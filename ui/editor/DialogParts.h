// Small pieces the note text control's dialogs share.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QString>

namespace pinnix::qt::dialog_parts {

// At 96 pixels per inch, one centimetre is about 37.8 pixels.
inline constexpr double kPixelsPerCm = 96.0 / 2.54;

inline QDoubleSpinBox* SpinBox(double value, double min, double max, const QString& suffix) {
  auto* box = new QDoubleSpinBox;
  box->setRange(min, max);
  box->setDecimals(2);
  box->setSingleStep(0.1);
  box->setSuffix(suffix);
  // Set after the range, so the value is clamped into it.
  box->setValue(value);
  return box;
}

inline QDialogButtonBox* OkCancel(QDialog* dialog) {
  // Returned without a parent; it becomes the dialog's child when it is put in a layout.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace pinnix::qt::dialog_parts
