// FrmTemplate: TFrmTemplate, the "Template Properties" dialog: a template's name, default position
// and size, note colour, caption font and starting text. Its placement is kept in the settings
// file under "FrmTemplate".
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>

#include <filesystem>

#include "ui/config/TemplateRecord.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace pinnix::qt {
class NoteRichEdit;
}

namespace pinnix::ui {

class TFormPlacement;

// The entries of the position list, in code order (the first keeps its trailing blank).
inline constexpr const char* kTemplatePositionItems[] = {"Center of Screen ", "Top Left Corner",
                                                         "Top Right Corner", "Bottom Left Corner",
                                                         "Bottom Right Corner"};

class TFrmTemplate : public QDialog {
  Q_OBJECT

 public:
  TFrmTemplate(const std::filesystem::path& programDir, QWidget* parent = nullptr);

  void SetData(const TTemplateData& data);
  // What the dialog holds now, in record terms.
  TTemplateData Data() const;

  // The colour and caption font choices, as the choosers would make them.
  void SetNoteColor(const QColor& color);
  void SetCaptionFont(const QFont& font, const QColor& color);
  void SetCaptionColor(const QColor& color);

  QLineEdit* EdName() const { return edName_; }
  QComboBox* CmbxNotePosition() const { return cmbxNotePosition_; }
  QSpinBox* UpDownHeight() const { return upDownHeight_; }
  QSpinBox* UpDownWidth() const { return upDownWidth_; }
  QLabel* EdNoteColor() const { return edNoteColor_; }
  QLabel* LblSampleCaption() const { return lblSampleCaption_; }
  pinnix::qt::NoteRichEdit* RichEditProp() const { return richEditProp_; }
  QPushButton* BtnOk() const { return btnOk_; }
  QPushButton* BtnCancel() const { return btnCancel_; }
  TFormPlacement* Placement() const { return placement_; }

 private:
  void Button5Click();  // note colour "Select..."
  void Button1Click();  // caption font "Select..."
  void CaptionColorClick();

  QLineEdit* edName_;
  QComboBox* cmbxNotePosition_;
  QSpinBox* upDownHeight_;
  QSpinBox* upDownWidth_;
  QLabel* edNoteColor_;
  QLabel* lblSampleCaption_;
  pinnix::qt::NoteRichEdit* richEditProp_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
  TFormPlacement* placement_;
  QColor noteColor_;
  QColor captionColor_;
  // The stored font name stays as it was until the user picks a font.
  std::string capFontName_;
  double capFontSize_ = 8;
};

}  // namespace pinnix::ui
