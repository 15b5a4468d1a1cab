/*
 * Builds the find and replace dialog and forwards its searches to one NoteRichEdit. Flags turns
 * the check boxes into search flags. Each button passes the find text, the replacement and the
 * flags to the control's FindNext, ReplaceNext or ReplaceAll, then writes the outcome into the
 * status label that Status reads back. One class serves both modes; the constructor only decides
 * which rows and buttons appear.
 */
#include "ui/editor/FindReplaceDialog.h"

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

namespace pinnix::qt {

FindReplaceDialog::FindReplaceDialog(NoteRichEdit* edit, bool replace, QWidget* parent)
    : QDialog(parent), edit_(edit) {
  setWindowTitle(replace ? tr("Replace") : tr("Find"));
  find_ = new QLineEdit;
  // Created in both modes so that SetReplaceText always has a target; in find mode it is hidden
  // and not placed in the layout.
  replace_ = new QLineEdit;
  matchCase_ = new QCheckBox(tr("Match &case"));
  wholeWord_ = new QCheckBox(tr("Match &whole word only"));
  backward_ = new QCheckBox(tr("Search &up"));
  status_ = new QLabel;
  auto* form = new QFormLayout;
  form->addRow(tr("Fi&nd what:"), find_);
  if (replace)
    form->addRow(tr("Re&place with:"), replace_);
  else
    replace_->hide();
  form->addRow(matchCase_);
  form->addRow(wholeWord_);
  form->addRow(backward_);
  form->addRow(status_);
  auto* buttons = new QVBoxLayout;
  auto* findNext = new QPushButton(tr("&Find Next"));
  // Default button, so Enter in the find field searches again.
  findNext->setDefault(true);
  connect(findNext, &QPushButton::clicked, this, &FindReplaceDialog::FindNext);
  buttons->addWidget(findNext);
  if (replace) {
    auto* one = new QPushButton(tr("&Replace"));
    auto* all = new QPushButton(tr("Replace &All"));
    connect(one, &QPushButton::clicked, this, &FindReplaceDialog::Replace);
    connect(all, &QPushButton::clicked, this, &FindReplaceDialog::ReplaceAll);
    buttons->addWidget(one);
    buttons->addWidget(all);
  }
  auto* close = new QPushButton(tr("Close"));
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
}

void FindReplaceDialog::SetFindText(const QString& text) {
  find_->setText(text);
}
void FindReplaceDialog::SetReplaceText(const QString& text) {
  replace_->setText(text);
}
void FindReplaceDialog::SetMatchCase(bool on) {
  matchCase_->setChecked(on);
}
void FindReplaceDialog::SetWholeWord(bool on) {
  wholeWord_->setChecked(on);
}
void FindReplaceDialog::SetBackward(bool on) {
  backward_->setChecked(on);
}
QString FindReplaceDialog::Status() const {
  return status_->text();
}

QTextDocument::FindFlags FindReplaceDialog::Flags() const {
  QTextDocument::FindFlags flags;
  // Each checked box adds one flag; with none checked the search runs forward and ignores case.
  if (matchCase_->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  if (wholeWord_->isChecked()) flags |= QTextDocument::FindWholeWords;
  if (backward_->isChecked()) flags |= QTextDocument::FindBackward;
  return flags;
}

bool FindReplaceDialog::FindNext() {
  // An empty find text does nothing and leaves the status label as it was.
  if (find_->text().isEmpty()) return false;
  const bool found = edit_->FindNext(find_->text(), Flags());
  // A success clears any earlier "not found" message.
  status_->setText(found ? QString() : tr("Search text not found."));
  return found;
}

bool FindReplaceDialog::Replace() {
  if (find_->text().isEmpty()) return false;
  // Returns true if the current selection was replaced or another match was found.
  const bool found = edit_->ReplaceNext(find_->text(), replace_->text(), Flags());
  status_->setText(found ? QString() : tr("Search text not found."));
  return found;
}

int FindReplaceDialog::ReplaceAll() {
  if (find_->text().isEmpty()) return 0;
  const int n = edit_->ReplaceAll(find_->text(), replace_->text(), Flags());
  // The count goes through tr's %n form, so 3 gives "3 replacement(s) made."; a count of zero
  // reports that nothing was found.
  status_->setText(n ? tr("%n replacement(s) made.", nullptr, n) : tr("Search text not found."));
  return n;
}

}  // namespace pinnix::qt
