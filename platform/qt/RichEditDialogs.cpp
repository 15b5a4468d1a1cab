/*
 * Builds three dialogs for the note editor: paragraph settings, tab stops, and find and replace.
 * ParagraphDialog fills its controls from a ParagraphSettings, and Settings reads them back.
 * TabsDialog edits its own copy of the tab list, stored in pixels and shown in centimetres, and
 * every change ends in Refresh, which rebuilds the list widget. FindReplaceDialog turns its
 * options into QTextDocument find flags, passes each search or replace to the NoteRichEdit it was
 * given, and reports misses in a status label.
 */
#include "platform/qt/RichEditDialogs.h"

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

namespace {

// This is 96 pixels to the inch over 2.54 cm to the inch, about 37.8 pixels per centimetre; 2 cm
// is 75.6 pixels.
constexpr double kPixelsPerCm = 96.0 / 2.54;

// The box has no parent here; adding it to a layout reparents it into the dialog.
QDoubleSpinBox* SpinBox(double value, double min, double max, const QString& suffix) {
  auto* box = new QDoubleSpinBox;
  box->setRange(min, max);
  box->setDecimals(2);
  box->setSingleStep(0.1);
  box->setSuffix(suffix);
  // The value is set after the range so it is clamped: 60 cm shows as 50.
  box->setValue(value);
  return box;
}

// OK and Cancel end the dialog with accept and reject, so the result of exec tells which one was
// pressed.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// The names are English keys that go through tr where they are shown. DelimiterTab appears as
// "Decimal" because SetTab gives it '.' as its delimiter.
const char* TabKindName(QTextOption::TabType type) {
  switch (type) {
    case QTextOption::CenterTab:
      return "Centre";
    case QTextOption::RightTab:
      return "Right";
    case QTextOption::DelimiterTab:
      return "Decimal";
    default:
      return "Left";
  }
}

}  // namespace

ParagraphDialog::ParagraphDialog(const ParagraphSettings& s, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Paragraph"));
  alignment_ = new QComboBox;
  alignment_->addItem(tr("Left"), int(Qt::AlignLeft));
  alignment_->addItem(tr("Centre"), int(Qt::AlignHCenter));
  alignment_->addItem(tr("Right"), int(Qt::AlignRight));
  alignment_->addItem(tr("Justify"), int(Qt::AlignJustify));
  // findData gives -1 for an alignment not in the list, and max turns that into the first item,
  // Left.
  alignment_->setCurrentIndex(std::max(0, alignment_->findData(int(s.alignment))));
  left_ = SpinBox(s.leftCm, 0, 50, tr(" cm"));
  right_ = SpinBox(s.rightCm, 0, 50, tr(" cm"));
  // The first-line offset may be negative, which puts the first line to the left of the left
  // indent.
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
  // Each item's data holds the alignment as an int, which is converted back here.
  s.alignment = Qt::Alignment(alignment_->currentData().toInt());
  s.leftCm = left_->value();
  s.rightCm = right_->value();
  s.firstLineCm = firstLine_->value();
  s.beforePt = before_->value();
  s.afterPt = after_->value();
  return s;
}

TabsDialog::TabsDialog(const QList<QTextOption::Tab>& tabs, QWidget* parent)
    : QDialog(parent), tabs_(tabs) {
  setWindowTitle(tr("Tabs"));
  list_ = new QListWidget;
  position_ = SpinBox(1.0, 0.01, 50, tr(" cm"));
  kind_ = new QComboBox;
  for (auto type : {QTextOption::LeftTab, QTextOption::CenterTab, QTextOption::RightTab,
                    QTextOption::DelimiterTab})
    kind_->addItem(tr(TabKindName(type)), int(type));
  auto* set = new QPushButton(tr("&Set"));
  auto* clear = new QPushButton(tr("&Clear"));
  auto* clearAll = new QPushButton(tr("Clear &All"));
  connect(set, &QPushButton::clicked, this, [this] {
    SetTab(position_->value(), QTextOption::TabType(kind_->currentData().toInt()));
  });
  connect(clear, &QPushButton::clicked, this, [this] { ClearTab(position_->value()); });
  connect(clearAll, &QPushButton::clicked, this, &TabsDialog::ClearAll);
  // Selecting a row loads that tab into the controls. Row -1, which comes when Refresh clears the
  // list, is ignored.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0 || row >= tabs_.size()) return;
    position_->setValue(tabs_[row].position / kPixelsPerCm);
    kind_->setCurrentIndex(kind_->findData(int(tabs_[row].type)));
  });
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(tr("&Position:")), 0, 0);
  grid->addWidget(position_, 0, 1);
  grid->addWidget(new QLabel(tr("&Kind:")), 1, 0);
  grid->addWidget(kind_, 1, 1);
  grid->addWidget(set, 2, 0);
  grid->addWidget(clear, 2, 1);
  grid->addWidget(clearAll, 3, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(list_);
  row->addLayout(grid);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(OkCancel(this));
  // Fills the list with the tabs given.
  Refresh();
}

void TabsDialog::SetTab(double cm, QTextOption::TabType type) {
  // Clearing first means a tab at the same position is replaced rather than duplicated.
  ClearTab(cm);
  QTextOption::Tab tab(cm * kPixelsPerCm, type);
  // Decimal tabs line up on '.'.
  if (type == QTextOption::DelimiterTab) tab.delimiter = QLatin1Char('.');
  tabs_.append(tab);
  // Sorting keeps list rows in position order, matching the list shown.
  std::sort(tabs_.begin(), tabs_.end(),
            [](const auto& a, const auto& b) { return a.position < b.position; });
  Refresh();
}

void TabsDialog::ClearTab(double cm) {
  tabs_.removeIf(
      [cm](const QTextOption::Tab& t) { return std::abs(t.position / kPixelsPerCm - cm) < 0.005; });
  Refresh();
}

void TabsDialog::ClearAll() {
  tabs_.clear();
  Refresh();
}

void TabsDialog::Refresh() {
  // The list is rebuilt in tabs_ order, so row i is tabs_[i], which the row-selection handler
  // relies on.
  list_->clear();
  for (const QTextOption::Tab& t : tabs_)
    list_->addItem(QStringLiteral("%1 cm  %2")
                       .arg(t.position / kPixelsPerCm, 0, 'f', 2)
                       .arg(tr(TabKindName(t.type))));
}

FindReplaceDialog::FindReplaceDialog(NoteRichEdit* edit, bool replace, QWidget* parent)
    : QDialog(parent), edit_(edit) {
  setWindowTitle(replace ? tr("Replace") : tr("Find"));
  find_ = new QLineEdit;
  replace_ = new QLineEdit;
  matchCase_ = new QCheckBox(tr("Match &case"));
  wholeWord_ = new QCheckBox(tr("Match &whole word only"));
  backward_ = new QCheckBox(tr("Search &up"));
  status_ = new QLabel;
  auto* form = new QFormLayout;
  form->addRow(tr("Fi&nd what:"), find_);
  // replace_ is always built, so SetReplaceText works in find mode too, where the field is only
  // hidden.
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
  // As the default button, Find Next runs when Enter is pressed.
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
  if (matchCase_->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  if (wholeWord_->isChecked()) flags |= QTextDocument::FindWholeWords;
  if (backward_->isChecked()) flags |= QTextDocument::FindBackward;
  return flags;
}

bool FindReplaceDialog::FindNext() {
  // Empty search text does nothing and leaves the status as it was.
  if (find_->text().isEmpty()) return false;
  const bool found = edit_->FindNext(find_->text(), Flags());
  // The status text is cleared whenever a match is found.
  status_->setText(found ? QString() : tr("Search text not found."));
  return found;
}

bool FindReplaceDialog::Replace() {
  if (find_->text().isEmpty()) return false;
  const bool found = edit_->ReplaceNext(find_->text(), replace_->text(), Flags());
  status_->setText(found ? QString() : tr("Search text not found."));
  return found;
}

int FindReplaceDialog::ReplaceAll() {
  if (find_->text().isEmpty()) return 0;
  const int n = edit_->ReplaceAll(find_->text(), replace_->text(), Flags());
  // tr with n picks the plural form of "%n replacement(s)".
  status_->setText(n ? tr("%n replacement(s) made.", nullptr, n) : tr("Search text not found."));
  return n;
}

}  // namespace pinnix::qt
