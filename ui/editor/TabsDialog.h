// The tab stops dialog of the note text control.
#pragma once

#include <QDialog>
#include <QList>
#include <QTextOption>

class QComboBox;
class QDoubleSpinBox;
class QListWidget;

namespace pinnix::qt {

// Tab stops by position in centimetres and kind.
class TabsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TabsDialog(const QList<QTextOption::Tab>& tabs, QWidget* parent = nullptr);
  QList<QTextOption::Tab> Tabs() const { return tabs_; }

  void SetTab(double cm, QTextOption::TabType type);  // adds or changes the stop at cm
  void ClearTab(double cm);
  void ClearAll();

 private:
  void Refresh();

  QList<QTextOption::Tab> tabs_;
  QListWidget* list_;
  QDoubleSpinBox* position_;
  QComboBox* kind_;
};

}  // namespace pinnix::qt
