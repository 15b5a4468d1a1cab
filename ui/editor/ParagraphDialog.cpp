/*
 * Builds the paragraph dialog from a ParagraphSettings value and reads one back. The constructor
 * fills an alignment combo and five spin boxes from the given settings, and Settings() rebuilds
 * the struct from whatever the widgets hold when it is called; the dialog itself changes no text.
 */
#include "ui/editor/ParagraphDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include "ui/editor/DialogParts.h"

namespace pinnix::qt {

using namespace dialog_parts;

ParagraphDialog::ParagraphDialog(const ParagraphSettings& s, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Paragraph"));
  alignment_ = new QComboBox;
  alignment_->addItem(tr("Left"), int(Qt::AlignLeft));
  alignment_->addItem(tr("Centre"), int(Qt::AlignHCenter));
  alignment_->addItem(tr("Right"), int(Qt::AlignRight));
  alignment_->addItem(tr("Justify"), int(Qt::AlignJustify));
  // findData returns -1 when the alignment is none of the four items (a value carrying a vertical
  // flag, say), so std::max clamps it to 0 and the combo shows Left.
  alignment_->setCurrentIndex(std::max(0, alignment_->findData(int(s.alignment))));
  left_ = SpinBox(s.leftCm, 0, 50, tr(" cm"));
  right_ = SpinBox(s.rightCm, 0, 50, tr(" cm"));
  // The first-line indent is the only range that allows negatives, so a hanging indent down to -50
  // cm can be entered.
  firstLine_ = SpinBox(s.firstLineCm, -50, 50, tr(" cm"));
  before_ = SpinBox(s.beforePt, 0, 500, tr(" pt"));
  after_ = SpinBox(s.afterPt, 0, 500, tr(" pt"));
  auto* form = new QFormLayout;
  form->addRow(tr("&Alignment:"), alignment_);
  form->addRow(tr("&Left indent:"), left_);
  form->addRow(tr("&Right indent:"), right_);
  form->addRow(tr("&First line:"), firstLine_);
  form->addRow(tr("Space &before:"), before_);
  form->addRow(tr("Space &after:"), after_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
}

ParagraphSettings ParagraphDialog::Settings() const {
  ParagraphSettings s;
  // Alignment round-trips through the int stored as each item's data, so the result is always one
  // of the four listed values.
  s.alignment = Qt::Alignment(alignment_->currentData().toInt());
  s.leftCm = left_->value();
  s.rightCm = right_->value();
  s.firstLineCm = firstLine_->value();
  s.beforePt = before_->value();
  s.afterPt = after_->value();
  return s;
}

}  // namespace pinnix::qt
