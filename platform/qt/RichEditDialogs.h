// The dialogs of the note text control: paragraph layout, tab stops, find and replace.
#pragma once

#include <QDialog>
#include <QList>
#include <QTextOption>

#include "platform/qt/NoteRichEdit.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace pinnix::qt {

class ParagraphDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ParagraphDialog(const ParagraphSettings& settings, QWidget* parent = nullptr);
  ParagraphSettings Settings() const;

 private:
  QComboBox* alignment_;
  QDoubleSpinBox *left_, *right_, *firstLine_, *before_, *after_;
};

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

// Modeless find and replace on one control; outcomes show in the dialog itself.
class FindReplaceDialog : public QDialog {
  Q_OBJECT
 public:
  FindReplaceDialog(NoteRichEdit* edit, bool replace, QWidget* parent = nullptr);

  void SetFindText(const QString& text);
  void SetReplaceText(const QString& text);
  void SetMatchCase(bool on);
  void SetWholeWord(bool on);
  void SetBackward(bool on);
  QString Status() const;

 public slots:
  bool FindNext();
  bool Replace();
  int ReplaceAll();

 private:
  QTextDocument::FindFlags Flags() const;

  NoteRichEdit* edit_;
  QLineEdit *find_, *replace_;
  QCheckBox *matchCase_, *wholeWord_, *backward_;
  QLabel* status_;
};

}  // namespace pinnix::qt
