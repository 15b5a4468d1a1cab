/*
 * Tests the configuration dialog TFrmConfig on a program folder prepared by ProgramFolderTest. It
 * covers the defaults of a fresh folder, each control's write to Config.cfg and its read-back by a
 * new dialog, the autostart entry, the sound test, and the editing of the ten template records.
 * Open builds a dialog with a fixed program path and a playSound callback that only records the
 * file names. Modal dialogs opened by a click are driven through WhenModal, which is set up before
 * the click because the click blocks until the modal ends.
 */
#include "ui/config/FrmConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/NoteTables.h"
#include "core/Settings.h"
#include "engine/runtime/TextNumbers.h"
#include "platform/Autostart.h"
#include "platform/IniFile.h"
#include "tests/ui/config/ConfigTestFixture.h"
#include "ui/common/Placement.h"
#include "ui/common/StoredValues.h"
#include "ui/config/FrmTemplate.h"
#include "ui/config/TemplateRecord.h"
#include "ui/editor/NoteRichEdit.h"

namespace pinnix::ui {
namespace {

using testing::ProgramFolderTest;

class FrmConfigTest : public ProgramFolderTest {
 protected:
  std::unique_ptr<TFrmConfig> Open() {
    TConfigServices services;
    // This path is the one expected in the autostart entry's Exec line.
    services.programPath = "/opt/pinnix/bin/pinnix";
    services.playSound = [this](const QString& f) { played_.push_back(f.toStdString()); };
    return std::make_unique<TFrmConfig>(mn_->TzDefaults(), folder_, services);
  }
  std::optional<std::string> Cfg(std::string_view section, std::string_view key) {
    // The file is read afresh on each call; an absent key gives nullopt.
    return platform::IniFile(folder_ + "Config.cfg").Read().Get(section, key);
  }
  std::vector<std::string> played_;
};

TEST_F(FrmConfigTest, AFreshFolderShowsTheDefaults) {
  auto d = Open();
  EXPECT_EQ(d->windowTitle(), "Configure Pinnix");
  EXPECT_EQ(d->PageControl1()->currentIndex(), 0);
  EXPECT_EQ(d->PageControl1()->tabText(0), "Preferences");
  EXPECT_TRUE(d->CkBxLoadPinnix()->isChecked());
  EXPECT_FALSE(d->CkBxBackup()->isChecked());
  EXPECT_FALSE(d->CkBxEmptyTrash()->isChecked());
  EXPECT_TRUE(d->CkBxSounds()->isChecked());
  EXPECT_TRUE(d->CkBxURL()->isChecked());
  EXPECT_TRUE(d->CkBxPlaySound()->isChecked());
  EXPECT_EQ(d->EdSoundFile()->text().toStdString(), folder_ + "Reminder.wav");
  EXPECT_EQ(d->EdRepeat()->text(), "10");
  EXPECT_EQ(d->EdSnooze()->text(), "5");
  EXPECT_EQ(d->CmBxPosition()->currentText(), "Bottom Right Corner");
  ASSERT_EQ(d->LbTemplates()->count(), 10);
  // Unset templates are named by number, so row 2 is "Template 3".
  EXPECT_EQ(d->LbTemplates()->item(2)->text(), "Template 3 - Not Set");
  EXPECT_EQ(d->LbTemplates()->currentRow(), 0);
}

// Each control, changed and confirmed, reaches its key; a new dialog reads it back.
TEST_F(FrmConfigTest, EverySettingIsWrittenAndReadBack) {
  struct Case {
    const char* section;
    const char* key;
    std::function<void(TFrmConfig&)> change;
    std::string stored;
    std::function<bool(TFrmConfig&)> shows;
  };
  // Each case holds a control change, the text expected under its key, and a check on a new
  // dialog. RepeatInterval keeps only the number in "  25x", dropping blanks and trailing letters.
  const Case cases[] = {
      {"Configuration", "LoadAtStartup",
       [](TFrmConfig& d) { d.CkBxLoadPinnix()->setChecked(false); }, "0",
       [](TFrmConfig& d) { return !d.CkBxLoadPinnix()->isChecked(); }},
      {"Configuration", "BackupFiles", [](TFrmConfig& d) { d.CkBxBackup()->setChecked(true); }, "1",
       [](TFrmConfig& d) { return d.CkBxBackup()->isChecked(); }},
      {"Configuration", "EmptyTrash", [](TFrmConfig& d) { d.CkBxEmptyTrash()->setChecked(true); },
       "1", [](TFrmConfig& d) { return d.CkBxEmptyTrash()->isChecked(); }},
      {"Configuration", "EnableSounds", [](TFrmConfig& d) { d.CkBxSounds()->setChecked(false); },
       "0", [](TFrmConfig& d) { return !d.CkBxSounds()->isChecked(); }},
      {"Configuration", "EnableURL", [](TFrmConfig& d) { d.CkBxURL()->setChecked(false); }, "0",
       [](TFrmConfig& d) { return !d.CkBxURL()->isChecked(); }},
      {"Reminder", "PlaySound", [](TFrmConfig& d) { d.CkBxPlaySound()->setChecked(false); }, "0",
       [](TFrmConfig& d) { return !d.CkBxPlaySound()->isChecked(); }},
      // kept exactly as entered, blanks and all
      {"Reminder", "SoundFile",
       [](TFrmConfig& d) { d.EdSoundFile()->setText("/home/u/My Sounds/bell 2.wav"); },
       "/home/u/My Sounds/bell 2.wav",
       [](TFrmConfig& d) { return d.EdSoundFile()->text() == "/home/u/My Sounds/bell 2.wav"; }},
      {"Reminder", "RepeatInterval", [](TFrmConfig& d) { d.EdRepeat()->setText("  25x"); }, "25",
       [](TFrmConfig& d) { return d.EdRepeat()->text() == "25"; }},
      {"Reminder", "SnoozeInterval", [](TFrmConfig& d) { d.EdSnooze()->setText("15"); }, "15",
       [](TFrmConfig& d) { return d.EdSnooze()->text() == "15"; }},
      {"Reminder", "ReminderPosition", [](TFrmConfig& d) { d.CmBxPosition()->setCurrentIndex(1); },
       "1", [](TFrmConfig& d) { return d.CmBxPosition()->currentText() == "Top Right Corner"; }},
  };
  for (const Case& c : cases) {
    // Removed before each case so every run starts from the defaults and only one key changes.
    std::filesystem::remove(folder_ + "Config.cfg");
    auto d = Open();
    c.change(*d);
    d->BtnOk()->click();
    EXPECT_EQ(d->result(), QDialog::Accepted) << c.key;
    EXPECT_EQ(Cfg(c.section, c.key), c.stored) << c.key;
    // A second dialog reads the file again, proving the value comes back from storage.
    auto again = Open();
    EXPECT_TRUE(c.shows(*again)) << c.key;
  }
}

TEST_F(FrmConfigTest, ANegativeRepeatAndANoSnoozeStoreZeroAndOne) {
  auto d = Open();
  d->EdRepeat()->setText("-5");
  d->EdSnooze()->setText("0");
  d->BtnOk()->click();
  // A negative repeat is stored as 0, and a snooze of 0 is raised to 1, which the field then shows
  // too.
  EXPECT_EQ(Cfg("Reminder", "RepeatInterval"), "0");
  EXPECT_EQ(Cfg("Reminder", "SnoozeInterval"), "1");
  EXPECT_EQ(d->EdSnooze()->text(), "1");
}

TEST_F(FrmConfigTest, CancelWritesNothing) {
  // Taken before the dialog exists, to compare byte for byte after Cancel.
  const auto before = platform::IniFile(folder_ + "Config.cfg").Read().Bytes();
  auto d = Open();
  d->CkBxBackup()->setChecked(true);
  d->BtnCancel()->click();
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_EQ(platform::IniFile(folder_ + "Config.cfg").Read().Bytes(), before);
  EXPECT_FALSE(Cfg("Configuration", "BackupFiles"));
  EXPECT_FALSE(d->SettingsSaved());
}

TEST_F(FrmConfigTest, TheStartupChoiceWritesAndRemovesTheAutostartEntry) {
  auto d = Open();
  d->CkBxLoadPinnix()->setChecked(true);
  d->BtnOk()->click();
  EXPECT_TRUE(d->SettingsSaved());
  const std::filesystem::path entry = platform::AutostartEntryPath();
  // The fixture points XDG_CONFIG_HOME into the scratch folder, so the entry lands there.
  ASSERT_EQ(entry, std::filesystem::path(scratch_.PathOf("config")) / "autostart/pinnix.desktop");
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  // The program path is written quoted.
  EXPECT_NE(text.str().find("Exec=\"/opt/pinnix/bin/pinnix\""), std::string::npos) << text.str();

  auto off = Open();
  off->CkBxLoadPinnix()->setChecked(false);
  off->BtnOk()->click();
  EXPECT_TRUE(off->SettingsSaved());
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(FrmConfigTest, AnAutostartEntryThatCannotBeWrittenIsReportedAndTheSettingsStay) {
  // A file where the autostart folder should be.
  std::filesystem::create_directories(scratch_.PathOf("config"));
  // A plain file named autostart keeps the autostart folder from being made.
  std::ofstream(scratch_.PathOf("config") + "/autostart") << "x";
  auto d = Open();
  d->CkBxLoadPinnix()->setChecked(true);
  d->CkBxBackup()->setChecked(true);
  QString shown;
  WhenModal([&shown](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      shown = box->text();
      box->accept();
    }
  });
  d->BtnOk()->click();
  EXPECT_TRUE(shown.startsWith("Unable to change the autostart entry")) << shown.toStdString();
  // The failure is reported and SettingsSaved is false, yet the other settings were still written.
  EXPECT_FALSE(d->SettingsSaved());
  EXPECT_EQ(Cfg("Configuration", "BackupFiles"), "1");
}

TEST_F(FrmConfigTest, TestPlaysAnExistingFileAndNamesAMissingOne) {
  auto d = Open();
  d->EdSoundFile()->clear();
  // Test is enabled only while the sound file field has text.
  EXPECT_FALSE(d->BtnTest()->isEnabled());
  const std::string wav = folder_ + "bell.wav";
  // The file only has to exist; playSound records the name and plays nothing.
  std::ofstream(wav) << "RIFF";
  d->EdSoundFile()->setText(QString::fromStdString(wav));
  EXPECT_TRUE(d->BtnTest()->isEnabled());
  d->BtnTest()->click();
  EXPECT_EQ(played_, std::vector<std::string>{wav});

  d->EdSoundFile()->setText(QString::fromStdString(folder_ + "gone.wav"));
  QString shown;
  WhenModal([&shown](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      shown = box->text();
      box->accept();
    }
  });
  d->BtnTest()->click();
  // A missing file is named in a message and is not played, so one play is left.
  EXPECT_EQ(shown.toStdString(), "Unable to locate " + folder_ + "gone.wav");
  EXPECT_EQ(played_.size(), 1u);
}

// ---------------------------------------------------------------- templates

TEST_F(FrmConfigTest, EditingATemplateWritesItsRecordAtOnceAndCancelKeepsIt) {
  auto d = Open();
  d->LbTemplates()->setCurrentRow(2);
  WhenModal([](QWidget* w) {
    auto* t = qobject_cast<TFrmTemplate*>(w);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->EdName()->text(), "Template 3 - Not Set");
    EXPECT_EQ(t->CmbxNotePosition()->currentIndex(), 0);
    // Stored as ANSI, é becomes the byte 0xE9.
    t->EdName()->setText(QString::fromUtf8("Shopping é list"));
    t->CmbxNotePosition()->setCurrentIndex(4);
    t->UpDownHeight()->setValue(200);
    t->UpDownWidth()->setValue(180);
    // Stored blue, green, red: 0x80, 0xC0, 0xFF becomes 0xFFC080.
    t->SetNoteColor(QColor(0x80, 0xC0, 0xFF));
    QFont f("Serif");
    f.setPointSize(20);  // beyond what a caption may take
    // Red is stored as 0x0000FF.
    t->SetCaptionFont(f, QColor(Qt::red));
    t->RichEditProp()->setPlainText("Milk <C>\nBread");
    t->BtnOk()->click();
  });
  // Opens the template dialog for the selected row; after its OK the list row shows the new name
  // and stays selected.
  d->BtnEditProps()->click();
  EXPECT_EQ(d->LbTemplates()->item(2)->text(), QString::fromUtf8("Shopping é list"));
  EXPECT_EQ(d->LbTemplates()->currentRow(), 2);
  // Cancelling the configuration dialog does not undo the template record written by the template
  // dialog's OK.
  d->BtnCancel()->click();

  const std::optional<TTemplateData> t = ReadTemplate(mn_->TzDefaults(), 3);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Shopping \xE9 list");
  EXPECT_EQ(t->position, 4);
  EXPECT_EQ(t->height, 200);
  EXPECT_EQ(t->width, 180);
  EXPECT_EQ(t->color, 0xFFC080);
  // The size of 20 set above is stored as 12.
  EXPECT_EQ(t->capFontSize, 12);
  EXPECT_EQ(t->capFontColor, 0x0000FF);
  EXPECT_EQ(t->capFontName.substr(0, 5), "Serif");
  EXPECT_NE(t->memo.find("Milk <C>"), std::string::npos);
  EXPECT_EQ(engine::Trim(mn_->TzDefaults().GetCField("STAYONTOP")), "N");
  // The menus show it now, third in order.
  const std::vector<core::TTemplateMenuItem> items = mn_->TemplateMenuItems();
  // Template 3 is the only one set, so the menu holds one item.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].number, 3);
}

TEST_F(FrmConfigTest, CancellingTheTemplateDialogWritesNothing) {
  auto d = Open();
  d->LbTemplates()->setCurrentRow(1);
  WhenModal([](QWidget* w) {
    auto* t = qobject_cast<TFrmTemplate*>(w);
    ASSERT_NE(t, nullptr);
    t->EdName()->setText("Changed");
    t->BtnCancel()->click();
  });
  // EditProperties opens the same dialog as the button.
  d->EditProperties();
  EXPECT_EQ(ReadTemplate(mn_->TzDefaults(), 2)->name, "Template 2 - Not Set");
}

TEST_F(FrmConfigTest, RemovingATemplateResetsItsRecord) {
  TTemplateData set;
  set.name = "Work";
  set.color = 0x123456;
  set.width = 300;
  set.position = 2;
  set.memo = "{\\rtf1 hello}";
  // Template 3 is set directly so that the dialog lists it by name.
  ASSERT_TRUE(WriteTemplate(mn_->TzDefaults(), 3, set));
  auto d = Open();
  EXPECT_EQ(d->LbTemplates()->item(2)->text(), "Work");
  d->LbTemplates()->setCurrentRow(2);
  d->BtnRemove()->click();
  EXPECT_EQ(d->LbTemplates()->item(2)->text(), "Template 3 - Not Set");
  const std::optional<TTemplateData> t = ReadTemplate(mn_->TzDefaults(), 3);
  ASSERT_TRUE(t);
  // A reset gives 0x99FFFF, 120 by 120, position 0, "MS Sans Serif" at 8 points and no memo, and
  // the template leaves the menus.
  EXPECT_EQ(t->color, 10092543);
  EXPECT_EQ(t->width, 120);
  EXPECT_EQ(t->height, 120);
  EXPECT_EQ(t->position, 0);
  EXPECT_EQ(t->capFontName, "MS Sans Serif");
  EXPECT_EQ(t->capFontSize, 8);
  EXPECT_EQ(t->memo, "");
  EXPECT_TRUE(mn_->TemplateMenuItems().empty());
}

TEST_F(FrmConfigTest, ATemplateWithoutAValidPositionConfirmedUnchangedStoresMinusOne) {
  core::NoteChanges odd;
  // A LEFT value of 9 on record 5 matches no position entry.
  odd.Long("LEFT", 9);
  mn_->TzDefaults().Go(5);
  ASSERT_TRUE(core::ChangeNoteRecord(mn_->TzDefaults(), odd));
  auto d = Open();
  d->LbTemplates()->setCurrentRow(4);
  WhenModal([](QWidget* w) {
    auto* t = qobject_cast<TFrmTemplate*>(w);
    ASSERT_NE(t, nullptr);
    // No entry matches, so the combo box has no selection.
    EXPECT_EQ(t->CmbxNotePosition()->currentIndex(), -1);
    t->BtnOk()->click();
  });
  d->EditProperties();
  mn_->TzDefaults().Go(5);
  // Confirmed without a choice, the position is stored as -1.
  EXPECT_EQ(mn_->TzDefaults().GetLongField("LEFT"), -1);
}

TEST_F(FrmConfigTest, TheTemplateDialogKeepsItsPlacement) {
  auto d = Open();
  WhenModal([](QWidget* w) {
    // The placement is saved when the dialog closes, Cancel included.
    w->setGeometry(40, 50, 500, 360);
    qobject_cast<TFrmTemplate*>(w)->BtnCancel()->click();
  });
  d->EditProperties();
  const std::optional<std::string> stored =
      core::ReadScreenPlacement(folder_, core::kKeyFrmTemplate);
  ASSERT_TRUE(stored);
  const std::optional<TWindowPlacement> p = ParsePlacement(*stored);
  ASSERT_TRUE(p);
  // The normal bounds match the geometry set while the dialog was up.
  EXPECT_EQ(p->NormalRect(), QRect(40, 50, 500, 360));
}

}  // namespace
}  // namespace pinnix::ui
