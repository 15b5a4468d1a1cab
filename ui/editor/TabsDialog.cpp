/*
 * Edits a working copy of a list of tab stops, shown in centimetres but held in pixels, and hands
 * the result back through Tabs(). Set, Clear and Clear All change the copy and then call Refresh,
 * which rebuilds the list widget in the copy's order, so row i always shows stop i. Choosing a row
 * loads that stop's position and kind back into the spin box and combo box, ready to be changed or
 * cleared. A stop is matched by position to within 0.005 cm, so setting a stop where one already
 * is replaces it.
 */
#include "ui/editor/TabsDialog.h"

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

namespace {

// Any type without its own case, such as LeftTab, shows as "Left"; the same name goes through tr
// in the combo and in the list.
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

TabsDialog::TabsDialog(const QList<QTextOption::Tab>& tabs, QWidget* parent)
    : QDialog(parent), tabs_(tabs) {
  setWindowTitle(tr("Tabs"));
  list_ = new QListWidget;
  position_ = SpinBox(1.0, 0.01, 50, tr(" cm"));
  kind_ = new QComboBox;
  // Each item carries its enum value as data, so Set reads the kind back with currentData and a
  // row selection finds it again with findData.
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
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Refresh clears the list, which reports row -1; the guard ignores that and any row past the
    // stops.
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
  Refresh();
}

void TabsDialog::SetTab(double cm, QTextOption::TabType type) {
  // Clearing first replaces a stop at the same place rather than adding a second one beside it.
  ClearTab(cm);
  QTextOption::Tab tab(cm * kPixelsPerCm, type);
  // A decimal stop aligns on '.'.
  if (type == QTextOption::DelimiterTab) tab.delimiter = QLatin1Char('.');
  tabs_.append(tab);
  // Keeps the stops in position order: stops at 1 cm and 3 cm plus a new one at 2 cm list as 1, 2,
  // 3.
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
  list_->clear();
  for (const QTextOption::Tab& t : tabs_)
    list_->addItem(QStringLiteral("%1 cm  %2")
                       .arg(t.position / kPixelsPerCm, 0, 'f', 2)
                       .arg(tr(TabKindName(t.type))));
}

}  // namespace pinnix::qt
