/*
 * Builds the note properties dialog's four tabs and keeps its controls consistent with each other.
 * The reminder and expiry check boxes and radio buttons re-run the enabling rules, and a change of
 * the calendar's date rewrites the date-dependent reminder entries. The colour and caption-font
 * choices go through replaceable chooser functions. Their results are stored in noteColor_ and
 * sample_ and shown on the colour field, the text editor's background and the sample caption. The
 * constructor ends by setting a default colour and font and running both refreshes, so a newly
 * built dialog is consistent before the note window fills it.
 */
#include "ui/note/FrmNoteProps.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "core/NoteTemplates.h"
#include "ui/common/StoredValues.h"
#include "ui/editor/NoteRichEdit.h"
#include "ui/note/NoteValues.h"

namespace pinnix::ui {

namespace {

// Weekday and month names are the program's own (English), as in every other date text of it.
const QLocale& English() {
  // A function-local static, built on the first call; the weekday and month names come from it, so
  // they do not follow the system's locale.
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

// Base colours an edit field's text area and Window the widget's background; auto-fill makes the
// widget paint that Window colour itself.
void SetBackground(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, color);
  p.setColor(QPalette::Window, color);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

// Looks only at the last character, so "11" gives "11st", "12" gives "12nd" and "23" gives "23rd";
// empty text comes back unchanged.
QString OrdinalSuffix(const QString& t) {
  if (t.isEmpty()) return t;
  switch (t.back().unicode()) {
    case '1':
      return t + "st";
    case '2':
      return t + "nd";
    case '3':
      return t + "rd";
    default:
      return t + "th";
  }
}

TFrmNoteProps::TFrmNoteProps(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Note Properties"));
  // With CustomizeWindowHint, only the hints listed are shown, so the window has a title and a
  // close button but no minimize or maximize button.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::CustomizeWindowHint);
  setModal(true);

  PageControl1 = new QTabWidget;

  // Settings
  TSSettings = new QWidget;
  CkBxShowing = new QCheckBox(tr("Note is Showing"));
  CkBxStayOnTop = new QCheckBox(tr("Keep on Top"));
  LblDateCreated = new QLabel;
  LblDateCreated->setAlignment(Qt::AlignCenter);
  auto* created = new QVBoxLayout;
  created->addWidget(new QLabel(tr("Created On")), 0, Qt::AlignCenter);
  created->addWidget(LblDateCreated);
  auto* checks = new QHBoxLayout;
  auto* checkColumn = new QVBoxLayout;
  checkColumn->addWidget(CkBxShowing);
  checkColumn->addWidget(CkBxStayOnTop);
  checks->addLayout(checkColumn);
  checks->addStretch();
  checks->addLayout(created);

  auto* captionBox = new QGroupBox(tr("Note Caption"));
  EdDescription = new QLineEdit;
  EdDescription->setMaxLength(50);  // the caption field's width
  LblSampleCaption = new QLabel(tr("Example Note Caption"));
  Button2 = new QPushButton(tr("Select..."));
  auto* captionLayout = new QVBoxLayout(captionBox);
  captionLayout->addWidget(EdDescription);
  auto* sampleRow = new QHBoxLayout;
  sampleRow->addWidget(LblSampleCaption, 1);
  sampleRow->addWidget(Button2);
  captionLayout->addLayout(sampleRow);

  auto* colorBox = new QGroupBox(tr("Note Color"));
  EdColor = new QLineEdit;
  // The field only displays the colour as its background; disabled and read-only, it cannot be
  // typed into.
  EdColor->setEnabled(false);
  EdColor->setReadOnly(true);
  Button1 = new QPushButton(tr("Select..."));
  auto* colorLayout = new QHBoxLayout(colorBox);
  colorLayout->addWidget(EdColor, 1);
  colorLayout->addWidget(Button1);

  auto* settingsLayout = new QVBoxLayout(TSSettings);
  settingsLayout->addLayout(checks);
  settingsLayout->addWidget(captionBox);
  settingsLayout->addWidget(colorBox);
  settingsLayout->addStretch();

  // Note Text
  TabSheet1 = new QWidget;
  RichEditProp = new qt::NoteRichEdit;
  auto* textLayout = new QVBoxLayout(TabSheet1);
  textLayout->setContentsMargins(2, 2, 2, 2);
  textLayout->addWidget(RichEditProp);

  // Reminder
  TSReminder = new QWidget;
  CkBxReminderIsActive = new QCheckBox(tr("Alarm is Active"));
  CmBxReminderType = new QComboBox;
  // Six empty entries are made first so that each can be set by its index. Entries 1 and 2 get
  // fixed texts here, and entries 0, 3, 4 and 5 are filled from the calendar's date by
  // UpdateReminderTypeTexts.
  for (int i = 0; i < 6; ++i) CmBxReminderType->addItem(QString());
  CmBxReminderType->setItemText(1, tr("Every Day"));
  CmBxReminderType->setItemText(2, tr("Every Weekday"));
  EdReminderTime = new QTimeEdit;
  EdReminderTime->setDisplayFormat("h:mm AP");
  MonthCalendar1 = new QCalendarWidget;
  MonthCalendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  auto* reminderForm = new QFormLayout;
  reminderForm->addRow(tr("Activate On"), CmBxReminderType);
  reminderForm->addRow(tr("Activate At"), EdReminderTime);
  auto* reminderLayout = new QVBoxLayout(TSReminder);
  reminderLayout->addWidget(CkBxReminderIsActive);
  reminderLayout->addLayout(reminderForm);
  reminderLayout->addWidget(MonthCalendar1);

  // Expiration
  TSExpiration = new QWidget;
  CkBxNeverExpires = new QCheckBox(tr("Note Never Expires"));
  CkBxMoveToTrash = new QCheckBox(tr("Move the note to the trash bin when it expires"));
  auto* expireBox = new QGroupBox(tr("Expire Date"));
  RbExpiresOnce = new QRadioButton(tr("Expire Once on"));
  // The two expiry radio buttons share expireBox as their parent, so they are mutually exclusive;
  // checking Once here means one of them is always on.
  RbExpiresOnce->setChecked(true);
  EdExpireDate = new QDateEdit;
  EdExpireDate->setCalendarPopup(true);
  EdExpireDate->setDisplayFormat("M/d/yyyy");
  EdExpireTime = new QTimeEdit;
  EdExpireTime->setDisplayFormat("h:mm AP");
  RbExpiresEveryday = new QRadioButton(tr("Expires Everyday"));
  auto* onceRow = new QHBoxLayout;
  onceRow->addWidget(RbExpiresOnce);
  onceRow->addWidget(EdExpireDate, 1);
  auto* atRow = new QHBoxLayout;
  atRow->addStretch();
  atRow->addWidget(new QLabel(tr("at")));
  atRow->addWidget(EdExpireTime);
  auto* expireLayout = new QVBoxLayout(expireBox);
  expireLayout->addLayout(onceRow);
  expireLayout->addLayout(atRow);
  expireLayout->addWidget(RbExpiresEveryday);
  auto* expirationLayout = new QVBoxLayout(TSExpiration);
  expirationLayout->addWidget(CkBxNeverExpires);
  expirationLayout->addWidget(CkBxMoveToTrash);
  expirationLayout->addWidget(expireBox);
  expirationLayout->addStretch();

  PageControl1->addTab(TSSettings, tr("Settings"));
  PageControl1->addTab(TabSheet1, tr("Note Text"));
  PageControl1->addTab(TSReminder, tr("Reminder"));
  PageControl1->addTab(TSExpiration, tr("Expiration"));

  auto* buttons = new QDialogButtonBox;
  BtnOk = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  BtnCancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  BtnOk->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addWidget(buttons);
  // Room for the calendar and the fonts of today's desktops; the size stays fixed.
  setFixedSize(QSize(kClientWidth, kClientHeight).expandedTo(sizeHint()));

  // A switch between the radio buttons emits toggled from both buttons, so the rules run twice,
  // with the same result.
  connect(CkBxReminderIsActive, &QCheckBox::toggled, this, [this] { ApplyEnablingRules(); });
  connect(CkBxNeverExpires, &QCheckBox::toggled, this, [this] { ApplyEnablingRules(); });
  connect(RbExpiresOnce, &QRadioButton::toggled, this, [this] { ApplyEnablingRules(); });
  connect(RbExpiresEveryday, &QRadioButton::toggled, this, [this] { ApplyEnablingRules(); });
  // Keeps entries 0, 3, 4 and 5 matching the date picked on the calendar.
  connect(MonthCalendar1, &QCalendarWidget::selectionChanged, this,
          [this] { UpdateReminderTypeTexts(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

  // QColorDialog returns an invalid colour on Cancel; that becomes nullopt, so Button1Click keeps
  // the current colour.
  chooseColor = [this](const QColor& start) -> std::optional<QColor> {
    const QColor c = QColorDialog::getColor(start, this, tr("Color"));
    if (!c.isValid()) return std::nullopt;
    return c;
  };
  chooseFont = [this](const TCaptionFont& start) { return ChooseCaptionFont(this, start); };

  // Start values used until the note window fills the dialog: a fixed colour, and the dialog's own
  // font family at 8 points in its text colour.
  SetNoteColor(QColor(0xFF, 0xFF, 0x99));
  SetSampleFont(TCaptionFont{font().family(), 8, palette().color(QPalette::WindowText)});
  // Both refreshes run so that the enabled states and the date texts match the initial values.
  // With the reminder off, its controls are disabled. With Never Expires off and Once checked,
  // every expiry control is enabled.
  ApplyEnablingRules();
  UpdateReminderTypeTexts();
}

TFrmNoteProps::~TFrmNoteProps() = default;

// The reminder controls follow Alarm is Active, and the expiry controls follow the opposite of
// Never Expires. The date edit also needs Expire Once, because Expires Everyday uses only the
// time. Example: expiry on with Everyday checked enables the time and the trash box but not the
// date.
void TFrmNoteProps::ApplyEnablingRules() {
  const bool reminder = CkBxReminderIsActive->isChecked();
  CmBxReminderType->setEnabled(reminder);
  MonthCalendar1->setEnabled(reminder);
  EdReminderTime->setEnabled(reminder);
  const bool expires = !CkBxNeverExpires->isChecked();
  RbExpiresOnce->setEnabled(expires);
  RbExpiresEveryday->setEnabled(expires);
  EdExpireTime->setEnabled(expires);
  CkBxMoveToTrash->setEnabled(expires);
  EdExpireDate->setEnabled(expires && RbExpiresOnce->isChecked());
}

void TFrmNoteProps::UpdateReminderTypeTexts() {
  // The current index is saved before the entries are rewritten and restored after, so the chosen
  // entry stays chosen.
  const int selected = CmBxReminderType->currentIndex();
  const QDate d = MonthCalendar1->selectedDate();
  // For a selected Tuesday the 22nd, entry 3 becomes "Every Tuesday" and entry 4 "Every Month on
  // the 22nd".
  CmBxReminderType->setItemText(0, QString::fromStdString(core::FormatLongDate(FromQDate(d))));
  CmBxReminderType->setItemText(3, tr("Every ") + English().toString(d, "dddd"));
  CmBxReminderType->setItemText(
      4, tr("Every Month on the ") + OrdinalSuffix(QString::number(d.day())));
  CmBxReminderType->setItemText(5, tr("Every Year on ") + English().toString(d, "MMMM d"));
  CmBxReminderType->setCurrentIndex(selected);
}

void TFrmNoteProps::SetNoteColor(const QColor& color) {
  // Stored for NoteColor and as the start value of the next colour choice; also shown on the
  // colour field and as the editor's background.
  noteColor_ = color;
  SetBackground(EdColor, color);
  RichEditProp->SetBackgroundColor(color);
}

TCaptionFont TFrmNoteProps::SampleFont() const {
  return sample_;
}

void TFrmNoteProps::SetSampleFont(const TCaptionFont& f) {
  // sample_ keeps the whole value, so SampleFont returns exactly what was set. The label takes
  // only the family, size and colour and keeps its other font attributes.
  sample_ = f;
  QFont font = LblSampleCaption->font();
  font.setFamily(f.name);
  font.setPointSize(f.pointSize);
  LblSampleCaption->setFont(font);
  QPalette p = LblSampleCaption->palette();
  p.setColor(QPalette::WindowText, f.color);
  LblSampleCaption->setPalette(p);
}

void TFrmNoteProps::Button1Click() {
  // With no chooser set, the button does nothing; a cancelled choice (nullopt) leaves the colour
  // as it is.
  if (!chooseColor) return;
  if (const auto c = chooseColor(noteColor_)) SetNoteColor(*c);
}

void TFrmNoteProps::Button2Click() {
  if (!chooseFont) return;
  if (const auto f = chooseFont(sample_)) SetSampleFont(*f);
}

void TFrmNoteProps::showEvent(QShowEvent* event) {
  // Rewritten again as the dialog opens, so the entries match whatever date the calendar holds by
  // then.
  UpdateReminderTypeTexts();
  QDialog::showEvent(event);
}

void TFrmNoteProps::keyPressEvent(QKeyEvent* event) {
  // F1 opens the help when a hook is set and is not passed on. Without a hook, and for every other
  // key, the base dialog handles it: Escape rejects and Enter presses the default OK button.
  if (event->key() == Qt::Key_F1 && showHelp) {
    showHelp();
    return;
  }
  QDialog::keyPressEvent(event);
}

// The dialog lives on the stack; the widgets made with new are reparented to it by its layout and
// are deleted with it on return. The lambdas capture the locals by reference.
std::optional<TCaptionFont> ChooseCaptionFont(QWidget* parent, const TCaptionFont& start) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QObject::tr("Font"));
  auto* family = new QFontComboBox;
  family->setCurrentFont(QFont(start.name));
  auto* size = new QComboBox;
  for (int pt = 6; pt <= 12; ++pt) size->addItem(QString::number(pt), pt);
  // Sizes 6 to 12 sit at indexes 0 to 6, so the start size is clamped and 6 is subtracted: 8 gives
  // index 2, 20 gives index 6 and 3 gives index 0.
  size->setCurrentIndex(std::clamp(start.pointSize, 6, 12) - 6);
  QColor color = start.color;
  auto* colorButton = new QPushButton(QObject::tr("Color..."));
  auto* sample = new QLabel(QObject::tr("AaBbYyZz"));
  auto refresh = [&] {
    QFont f = family->currentFont();
    f.setPointSize(size->currentData().toInt());
    sample->setFont(f);
    QPalette p = sample->palette();
    p.setColor(QPalette::WindowText, color);
    sample->setPalette(p);
  };
  QObject::connect(family, &QFontComboBox::currentFontChanged, &dialog, refresh);
  QObject::connect(size, &QComboBox::currentIndexChanged, &dialog, refresh);
  QObject::connect(colorButton, &QPushButton::clicked, &dialog, [&] {
    const QColor c = QColorDialog::getColor(color, &dialog);
    // A cancelled colour dialog returns an invalid colour, which leaves the previous one in place.
    if (c.isValid()) color = c;
    refresh();
  });
  refresh();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* form = new QFormLayout(&dialog);
  form->addRow(QObject::tr("Font:"), family);
  form->addRow(QObject::tr("Size:"), size);
  form->addRow(QObject::tr("Color:"), colorButton);
  form->addRow(sample);
  form->addRow(buttons);
  // Cancel or closing the dialog returns nullopt, so the caller keeps its font. OK returns only
  // the family name, the chosen item's point size and the colour.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return TCaptionFont{family->currentFont().family(), size->currentData().toInt(), color};
}

}  // namespace pinnix::ui
