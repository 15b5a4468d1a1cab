// The paragraph layout dialog of the note text control: alignment, indents and spacing.
#pragma once

#include <QDialog>

#include "ui/editor/NoteRichEdit.h"

class QComboBox;
class QDoubleSpinBox;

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

}  // namespace pinnix::qt
