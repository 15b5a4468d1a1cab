/*
 * Builds the template properties dialog and moves one TTemplateData in and out of its controls.
 * SetData fills the widgets and the cached colour and font fields from a record. The three colour
 * and font setters keep those fields and their previews in step, and Data reads everything back
 * into a new record. The constructor ends with SetData on a default record, so a dialog that is
 * never given data still shows and returns a complete template. The chooser buttons go through the
 * same setters, so the previews always match the values Data will return.
 */
#include "ui/config/FrmTemplate.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ui/common/Placement.h"
#include "ui/common/StoredValues.h"
#include "ui/editor/NoteRichEdit.h"

namespace pinnix::ui {

namespace {

// Longer names are cut to this many characters, both when typed and when SetData puts them in,
// since QLineEdit truncates text past its maximum length.
constexpr int kMaxTemplateName = 50;
// SetCaptionFont keeps a chosen caption font between these point sizes; SetData does not apply
// them to stored sizes.
constexpr int kMinCaptionPoints = 6;
constexpr int kMaxCaptionPoints = 12;

// Height and width boxes run from 0 to 9999 and start at 120, the same size as a default record.
QSpinBox* SizeBox(QWidget* parent, const char* name) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(name);
  box->setRange(0, 9999);
  box->setValue(120);
  return box;
}

}  // namespace

TFrmTemplate::TFrmTemplate(const std::filesystem::path& programDir, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      edName_(new QLineEdit(this)),
      cmbxNotePosition_(new QComboBox(this)),
      upDownHeight_(SizeBox(this, "UpDownHeight")),
      upDownWidth_(SizeBox(this, "UpDownWidth")),
      edNoteColor_(new QLabel(this)),
      lblSampleCaption_(new QLabel("Example Note Caption", this)),
      richEditProp_(new pinnix::qt::NoteRichEdit(this)),
      btnOk_(new QPushButton("OK", this)),
      btnCancel_(new QPushButton("Cancel", this)),
      placement_(nullptr) {
  setObjectName("FrmTemplate");
  setWindowTitle("Template Properties");
  setMinimumSize(428, 308);
  resize(484, 320);

  edName_->setObjectName("EdName");
  edName_->setMaxLength(kMaxTemplateName);
  cmbxNotePosition_->setObjectName("CmbxNotePosition");
  // The combo index is the stored position code, so the items must stay in code order.
  for (const char* item : kTemplatePositionItems) cmbxNotePosition_->addItem(item);

  edNoteColor_->setObjectName("EdNoteColor");
  edNoteColor_->setMinimumSize(60, 22);
  edNoteColor_->setFrameShape(QFrame::Box);
  // The label paints its Window palette colour only with auto-fill on; SetNoteColor sets that role
  // to show the note colour.
  edNoteColor_->setAutoFillBackground(true);
  auto* button5 = new QPushButton("Select...", this);
  button5->setObjectName("Button5");

  lblSampleCaption_->setObjectName("LblSampleCaption");
  lblSampleCaption_->setAlignment(Qt::AlignCenter);
  lblSampleCaption_->setMinimumHeight(28);
  auto* button1 = new QPushButton("Select...", this);
  button1->setObjectName("Button1");
  // The platform's font chooser has no colour of its own; the caption colour has its button.
  auto* captionColor = new QPushButton("Colour...", this);
  captionColor->setObjectName("BtnCaptionColor");

  richEditProp_->setObjectName("RichEditProp");
  richEditProp_->SetAutoUrlDetect(true);
  richEditProp_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // White only until SetData below gives the text area the template's note colour.
  richEditProp_->SetBackgroundColor(Qt::white);

  btnOk_->setObjectName("BtnOk");
  btnOk_->setDefault(true);
  btnCancel_->setObjectName("BtnCancel");

  // Layout: the fields on the left, colour and font on the right, the text below.
  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel("Template Name", this), 0, 0);
  fields->addWidget(edName_, 0, 1);
  fields->addWidget(new QLabel("Default Position", this), 1, 0);
  fields->addWidget(cmbxNotePosition_, 1, 1);
  fields->addWidget(new QLabel("Default Height", this), 2, 0);
  fields->addWidget(upDownHeight_, 2, 1);
  fields->addWidget(new QLabel("Default Width", this), 3, 0);
  fields->addWidget(upDownWidth_, 3, 1);

  auto* colorBox = new QGroupBox("Note Color", this);
  auto* colorRow = new QHBoxLayout(colorBox);
  colorRow->addWidget(edNoteColor_, 1);
  colorRow->addWidget(button5);
  auto* fontBox = new QGroupBox("Note Caption Font", this);
  auto* fontRow = new QVBoxLayout(fontBox);
  fontRow->addWidget(lblSampleCaption_);
  auto* fontButtons = new QHBoxLayout;
  fontButtons->addWidget(button1);
  fontButtons->addWidget(captionColor);
  fontRow->addLayout(fontButtons);
  auto* right = new QVBoxLayout;
  right->addWidget(colorBox);
  right->addWidget(fontBox);

  auto* top = new QHBoxLayout;
  top->addLayout(fields, 1);
  top->addLayout(right, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(new QLabel("Template Note Contents:", this));
  layout->addWidget(richEditProp_, 1);
  layout->addLayout(buttons);

  connect(btnOk_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(button5, &QPushButton::clicked, this, &TFrmTemplate::Button5Click);
  connect(button1, &QPushButton::clicked, this, &TFrmTemplate::Button1Click);
  connect(captionColor, &QPushButton::clicked, this, &TFrmTemplate::CaptionColorClick);

  placement_ = new TFormPlacement(this, programDir, "FrmTemplate");
  // Filling the controls from a default record also sets noteColor_, captionColor_ and the font
  // fields, which Data would otherwise return unset.
  SetData(TTemplateData{});
  edName_->setFocus();
}

void TFrmTemplate::SetNoteColor(const QColor& color) {
  // noteColor_ is what Data stores; the swatch and the text area background show the same colour.
  noteColor_ = color;
  QPalette p = edNoteColor_->palette();
  p.setColor(QPalette::Window, color);
  edNoteColor_->setPalette(p);
  richEditProp_->SetBackgroundColor(color);
}

void TFrmTemplate::SetCaptionFont(const QFont& font, const QColor& color) {
  QFont f = font;
  // Fonts sized in pixels report a point size of -1, so they count as 8 points.
  const double points = f.pointSizeF() > 0 ? f.pointSizeF() : 8;
  // Rounded, then held to 6-12 points: 14.5 becomes 15 and then 12, and 5.4 becomes 5 and then 6.
  f.setPointSizeF(
      std::clamp(std::round(points), double{kMinCaptionPoints}, double{kMaxCaptionPoints}));
  // Only a font picked here replaces the stored name; SetData keeps the record's own name.
  capFontName_ = FontNameToStored(f);
  capFontSize_ = f.pointSizeF();
  lblSampleCaption_->setFont(f);
  SetCaptionColor(color);
}

void TFrmTemplate::SetCaptionColor(const QColor& color) {
  captionColor_ = color;
  QPalette p = lblSampleCaption_->palette();
  p.setColor(QPalette::WindowText, color);
  lblSampleCaption_->setPalette(p);
}

// Every control and cached field is overwritten, so calling this again discards any edits.
void TFrmTemplate::SetData(const TTemplateData& d) {
  edName_->setText(AnsiToQString(d.name));
  SetNoteColor(ColorFromStored(d.color));
  // Shown in the desktop's look, stored under the name it came with.
  lblSampleCaption_->setFont(FontFromStored(d.capFontName, d.capFontSize));
  capFontName_ = d.capFontName;
  // Rounded to whole points, e.g. 8.4 becomes 8, without the 6-12 limit that SetCaptionFont
  // applies.
  capFontSize_ = std::round(d.capFontSize);
  SetCaptionColor(ColorFromStored(d.capFontColor));
  // Clamped to the spin boxes' range before setting, e.g. -5 shows as 0.
  upDownHeight_->setValue(std::clamp(d.height, 0, 9999));
  upDownWidth_->setValue(std::clamp(d.width, 0, 9999));
  // Codes outside 0-4 leave the list with no selection, which Data then returns as -1.
  cmbxNotePosition_->setCurrentIndex(d.position >= 0 && d.position <= 4 ? d.position : -1);
  if (d.memo.empty()) {
    // An empty memo clears the text instead of being passed to the loader.
    richEditProp_->clear();
  } else {
    richEditProp_->LoadRichText(QByteArray::fromStdString(d.memo));
  }
}

TTemplateData TFrmTemplate::Data() const {
  TTemplateData d;
  d.name = QStringToAnsi(edName_->text());
  d.color = ColorToStored(noteColor_);
  d.capFontName = capFontName_;
  d.capFontSize = capFontSize_;
  d.capFontColor = ColorToStored(captionColor_);
  d.height = upDownHeight_->value();
  d.width = upDownWidth_->value();
  // Gives -1 when no entry is selected.
  d.position = cmbxNotePosition_->currentIndex();
  // An empty text area gives an empty memo rather than the RTF of an empty document, so a template
  // without text round-trips as empty.
  if (!richEditProp_->document()->isEmpty()) d.memo = richEditProp_->SaveRichText().toStdString();
  return d;
}

void TFrmTemplate::Button5Click() {
  // Cancelling returns an invalid colour, which leaves the note colour unchanged.
  const QColor chosen = QColorDialog::getColor(noteColor_, this, "Note Color");
  if (chosen.isValid()) SetNoteColor(chosen);
}

void TFrmTemplate::Button1Click() {
  bool ok = false;
  // Starts from the preview's font. The caption colour is passed on unchanged, since the font
  // chooser has no colour of its own.
  const QFont chosen = QFontDialog::getFont(&ok, lblSampleCaption_->font(), this, "Caption Font");
  if (ok) SetCaptionFont(chosen, captionColor_);
}

void TFrmTemplate::CaptionColorClick() {
  // As with the note colour, the invalid result from cancelling changes nothing.
  const QColor chosen = QColorDialog::getColor(captionColor_, this, "Caption Colour");
  if (chosen.isValid()) SetCaptionColor(chosen);
}

}  // namespace pinnix::ui
