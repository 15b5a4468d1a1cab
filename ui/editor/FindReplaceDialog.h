// The find and replace dialog of the note text control.
#pragma once

#include <QDialog>
#include <QTextDocument>

#include "ui/editor/NoteRichEdit.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace pinnix::qt {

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
