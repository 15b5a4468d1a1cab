/*
 * Builds the Configure Pinnix dialog as three tabs, loads the settings file into its controls and,
 * on OK, writes them back and updates the autostart entry. SetSettings and Settings map between
 * the controls and a ConfigurationSettings value in both directions, so the two must agree on
 * every field. The Templates tab works straight on the defaults table passed in: edits and
 * removals are written to the table at once, not on OK, and Cancel does not undo them. The
 * services supply the program path, the help action and the sound player; without a help or sound
 * service, that action does nothing.
 */
#include "ui/config/FrmConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

#include "platform/Autostart.h"
#include "ui/common/StoredValues.h"
#include "ui/config/FrmTemplate.h"
#include "ui/config/TemplateRecord.h"

namespace pinnix::ui {

namespace {

// The order matters: an item's index is the ReminderPosition code stored for it, 0 to 3.
constexpr const char* kPositionItems[] = {"Top Left Corner", "Top Right Corner",
                                          "Bottom Left Corner", "Bottom Right Corner"};

QLabel* WrappedLabel(const char* text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// The edit takes at most four characters of any text; it is read as a number only in Settings and
// BtnOkClick.
QLineEdit* IntervalEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaxLength(4);
  edit->setMaximumWidth(60);
  return edit;
}

}  // namespace

// The page controls are made without a parent and become the dialog's children when the layouts
// below install them; only OK and Cancel are parented at once.
TFrmConfig::TFrmConfig(engine::TTzDbf& defaults, std::filesystem::path programDir,
                       TConfigServices services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      defaults_(defaults),
      programDir_(std::move(programDir)),
      services_(std::move(services)),
      pageControl1_(new QTabWidget(this)),
      ckBxLoadPinnix_(new QCheckBox("Load Pinnix during Windows Startup")),
      ckBxBackup_(new QCheckBox("Backup Notes upon Exit of Pinnix")),
      ckBxEmptyTrash_(new QCheckBox("Empty Note Trash Bin upon Exit of Pinnix")),
      ckBxSounds_(new QCheckBox("Enable Sound Effects")),
      ckBxURL_(new QCheckBox("Enable URL && E-Mail addresses in Notes")),
      ckBxPlaySound_(new QCheckBox("Play sound when reminder activates")),
      edSoundFile_(new QLineEdit),
      btnSelectSound_(new QPushButton("Select Sound...")),
      btnTest_(new QPushButton("Test")),
      edRepeat_(IntervalEdit(nullptr, "EdRepeat")),
      edSnooze_(IntervalEdit(nullptr, "EdSnooze")),
      cmBxPosition_(new QComboBox),
      lbTemplates_(new QListWidget),
      btnEditProps_(new QPushButton("Edit Properties...")),
      btnRemove_(new QPushButton("Remove Template")),
      btnOk_(new QPushButton("OK", this)),
      btnCancel_(new QPushButton("Cancel", this)) {
  setObjectName("FrmConfig");
  setWindowTitle("Configure Pinnix");

  // ---- Preferences
  auto* prefs = new QWidget;
  prefs->setObjectName("TabPreferences");
  auto* prefsLayout = new QVBoxLayout(prefs);
  prefsLayout->addWidget(
      WrappedLabel("These preferences control global settings for Pinnix.  ", prefs));
  ckBxLoadPinnix_->setObjectName("CkBxLoadPinnix");
  ckBxBackup_->setObjectName("CkBxBackup");
  ckBxEmptyTrash_->setObjectName("CkBxEmptyTrash");
  ckBxSounds_->setObjectName("CkBxSounds");
  ckBxURL_->setObjectName("CkBxURL");
  for (QCheckBox* box : {ckBxLoadPinnix_, ckBxBackup_, ckBxEmptyTrash_, ckBxSounds_, ckBxURL_})
    prefsLayout->addWidget(box);
  prefsLayout->addStretch(1);
  pageControl1_->addTab(prefs, "Preferences");

  // ---- Reminders
  auto* reminders = new QWidget;
  reminders->setObjectName("TabReminders");
  auto* remLayout = new QVBoxLayout(reminders);
  remLayout->addWidget(WrappedLabel(
      "Use these settings to control whether or not a sound is played for reminder notes.",
      reminders));
  ckBxPlaySound_->setObjectName("CkBxPlaySound");
  remLayout->addWidget(ckBxPlaySound_);
  remLayout->addWidget(new QLabel("Sound File", reminders));
  edSoundFile_->setObjectName("EdSoundFile");
  remLayout->addWidget(edSoundFile_);
  auto* soundButtons = new QHBoxLayout;
  btnSelectSound_->setObjectName("BtnSelectSound");
  btnTest_->setObjectName("BtnTest");
  soundButtons->addWidget(btnSelectSound_);
  soundButtons->addWidget(btnTest_);
  soundButtons->addStretch(1);
  remLayout->addLayout(soundButtons);
  auto* intervals = new QGridLayout;
  intervals->addWidget(new QLabel("Repeat Reminder sound every", reminders), 0, 0);
  intervals->addWidget(edRepeat_, 0, 1);
  intervals->addWidget(new QLabel("minutes.", reminders), 0, 2);
  intervals->addWidget(new QLabel("Set Snooze to last for ", reminders), 1, 0);
  intervals->addWidget(edSnooze_, 1, 1);
  intervals->addWidget(new QLabel("minutes.", reminders), 1, 2);
  intervals->setColumnStretch(3, 1);
  remLayout->addLayout(intervals);
  remLayout->addWidget(new QLabel("Reminder Notification Position", reminders));
  cmBxPosition_->setObjectName("CmBxPosition");
  for (const char* item : kPositionItems) cmBxPosition_->addItem(item);
  remLayout->addWidget(cmBxPosition_);
  remLayout->addStretch(1);
  pageControl1_->addTab(reminders, "Reminders");

  // ---- Templates
  auto* templates = new QWidget;
  templates->setObjectName("TabSheet2");
  auto* tplLayout = new QVBoxLayout(templates);
  tplLayout->addWidget(
      WrappedLabel("Templates enable you to easily define different styles of "
                   "notes, each with their own specific formatting, color and "
                   "text contents.",
                   templates));
  lbTemplates_->setObjectName("LbTemplates");
  tplLayout->addWidget(lbTemplates_, 1);
  auto* tplButtons = new QHBoxLayout;
  btnEditProps_->setObjectName("BtnEditProps");
  btnRemove_->setObjectName("BtnRemove");
  tplButtons->addWidget(btnEditProps_);
  tplButtons->addWidget(btnRemove_);
  tplButtons->addStretch(1);
  tplLayout->addLayout(tplButtons);
  pageControl1_->addTab(templates, "Templates");
  pageControl1_->setObjectName("PageControl1");
  pageControl1_->setCurrentIndex(0);

  btnOk_->setObjectName("BtnOk");
  btnOk_->setDefault(true);
  btnCancel_->setObjectName("BtnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pageControl1_, 1);
  layout->addLayout(buttons);
  resize(360, 400);

  connect(btnOk_, &QPushButton::clicked, this, &TFrmConfig::BtnOkClick);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnSelectSound_, &QPushButton::clicked, this, &TFrmConfig::BtnSelectSoundClick);
  connect(btnTest_, &QPushButton::clicked, this, &TFrmConfig::TestSound);
  // Test follows the sound file edit: it is enabled only while the field holds text.
  connect(edSoundFile_, &QLineEdit::textChanged, this,
          [this](const QString& text) { btnTest_->setEnabled(!text.isEmpty()); });
  connect(btnEditProps_, &QPushButton::clicked, this, &TFrmConfig::EditProperties);
  connect(btnRemove_, &QPushButton::clicked, this, &TFrmConfig::RemoveTemplate);
  connect(lbTemplates_, &QListWidget::itemDoubleClicked, this, [this] { EditProperties(); });
  // The help key shortcut exists only when a help service is given.
  if (services_.showHelp) {
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { services_.showHelp(kHelpConfiguration); });
  }

  // The list starts with no current row, so the refresh keeps none, and the first template is then
  // selected.
  RefreshTemplateList();
  if (lbTemplates_->count() > 0) lbTemplates_->setCurrentRow(0);
  // Settings are loaded after the textChanged connection above is made, so the Test button's state
  // is set from the loaded file name.
  SetSettings(core::ReadConfigurationSettings(programDir_));

  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

// Every field is taken from the controls as they stand; a position box with no selection gives -1.
core::ConfigurationSettings TFrmConfig::Settings() const {
  core::ConfigurationSettings s;
  s.LoadAtStartup = ckBxLoadPinnix_->isChecked();
  s.BackupFiles = ckBxBackup_->isChecked();
  s.EmptyTrash = ckBxEmptyTrash_->isChecked();
  s.EnableSounds = ckBxSounds_->isChecked();
  s.EnableURL = ckBxURL_->isChecked();
  s.Reminder.PlaySound = ckBxPlaySound_->isChecked();
  s.Reminder.SoundFile = edSoundFile_->text().toStdString();
  s.Reminder.RepeatInterval = core::EditTextWholeNumber(edRepeat_->text().toStdString());
  s.Reminder.SnoozeInterval = core::EditTextWholeNumber(edSnooze_->text().toStdString());
  s.Reminder.ReminderPosition = cmBxPosition_->currentIndex();
  return s;
}

void TFrmConfig::SetSettings(const core::ConfigurationSettings& s) {
  ckBxLoadPinnix_->setChecked(s.LoadAtStartup);
  ckBxBackup_->setChecked(s.BackupFiles);
  ckBxEmptyTrash_->setChecked(s.EmptyTrash);
  ckBxSounds_->setChecked(s.EnableSounds);
  ckBxURL_->setChecked(s.EnableURL);
  ckBxPlaySound_->setChecked(s.Reminder.PlaySound);
  edSoundFile_->setText(QString::fromStdString(s.Reminder.SoundFile));
  // This is set here as well because setting the same text emits no textChanged: an empty file
  // name put into the empty edit would otherwise leave Test enabled.
  btnTest_->setEnabled(!edSoundFile_->text().isEmpty());
  edRepeat_->setText(QString::number(s.Reminder.RepeatInterval));
  edSnooze_->setText(QString::number(s.Reminder.SnoozeInterval));
  const int position = s.Reminder.ReminderPosition;
  // A stored code outside 0 to 3, such as 7, leaves the box with no selection, and OK then saves
  // -1 in its place.
  cmBxPosition_->setCurrentIndex(position >= 0 && position < cmBxPosition_->count() ? position
                                                                                    : -1);
}

void TFrmConfig::BtnOkClick() {
  // A repeat of 0 means none; a snooze lasts at least a minute.
  if (core::EditTextWholeNumber(edRepeat_->text().toStdString()) <= 0) edRepeat_->setText("0");
  if (core::EditTextWholeNumber(edSnooze_->text().toStdString()) <= 0) edSnooze_->setText("1");
  // Settings() is read after the edits are corrected, so a snooze typed as 0 or -5 is saved as 1.
  const core::ConfigurationSettings s = Settings();
  if (const std::error_code ec = core::WriteConfigurationSettings(programDir_, s)) {
    // Nothing was saved: the dialog stays open so that the choices are not lost.
    QMessageBox::warning(this, "Pinnix",
                         QString("Unable to save the settings to %1:\n%2")
                             .arg(QString::fromStdString(core::SettingsFilePath(programDir_)),
                                  QString::fromStdString(ec.message())));
    return;
  }
  // This runs only after the file has been written, so the file keeps the new choice even when the
  // autostart change fails.
  if (const std::error_code ec = platform::SetAutostart(s.LoadAtStartup, services_.programPath)) {
    QMessageBox::warning(this, "Pinnix",
                         QString("Unable to change the autostart entry %1:\n%2")
                             .arg(QString::fromStdString(platform::AutostartEntryPath()),
                                  QString::fromStdString(ec.message())));
    // A failed autostart change still closes the dialog as accepted, but with saved_ false.
    saved_ = false;
  } else {
    saved_ = true;
  }
  accept();
}

void TFrmConfig::BtnSelectSoundClick() {
  const QString file = QFileDialog::getOpenFileName(
      this, "Select Alarm Sound", edSoundFile_->text(), "Wave Files (*.wav);;All Files (*)");
  // A cancelled file dialog returns an empty name, and the current file is kept.
  if (!file.isEmpty()) edSoundFile_->setText(file);
}

void TFrmConfig::TestSound() {
  const QString file = edSoundFile_->text();
  if (file.isEmpty()) return;
  // A name that is not an existing regular file, a folder included, is reported instead of played.
  if (!QFileInfo(file).isFile()) {
    QMessageBox::information(this, "Pinnix", "Unable to locate " + file);
    return;
  }
  if (services_.playSound) services_.playSound(file);
}

void TFrmConfig::RefreshTemplateList() {
  // The selection is restored by row position, not by name, so after a removal the next template
  // takes its place; when the old row is past the new end, no row is set here.
  const int row = lbTemplates_->currentRow();
  lbTemplates_->clear();
  for (const std::string& name : TemplateNames(defaults_))
    lbTemplates_->addItem(AnsiToQString(name));
  if (row >= 0 && row < lbTemplates_->count()) lbTemplates_->setCurrentRow(row);
}

int TFrmConfig::SelectedTemplate() {
  // Template numbers are 1-based, so row 0 is template 1, and 0 means there are no templates; when
  // rows exist but none is current, the first is selected and used.
  if (lbTemplates_->count() == 0) return 0;
  if (lbTemplates_->currentRow() < 0) lbTemplates_->setCurrentRow(0);
  return lbTemplates_->currentRow() + 1;
}

void TFrmConfig::EditProperties() {
  const int n = SelectedTemplate();
  // A template that cannot be read makes the call do nothing.
  const std::optional<TTemplateData> data = ReadTemplate(defaults_, n);
  if (!data) return;
  // The dialog lives only for this call: the unique_ptr deletes it after exec returns.
  auto dialog = std::make_unique<TFrmTemplate>(programDir_, this);
  dialog->SetData(*data);
  if (dialog->exec() == QDialog::Accepted) {
    // A refused lock writes nothing; the list shows what the table holds either way.
    WriteTemplate(defaults_, n, dialog->Data());
    RefreshTemplateList();
  }
}

void TFrmConfig::RemoveTemplate() {
  const int n = SelectedTemplate();
  // With an empty list nothing is removed.
  if (n == 0) return;
  // The qualified name calls the namespace's free function rather than this member of the same
  // name.
  ui::RemoveTemplate(defaults_, n);
  RefreshTemplateList();
}

}  // namespace pinnix::ui
