// FrmConfig: TFrmConfig, the "Configure Pinnix" dialog: the preferences and reminder settings of
// the settings file (written when it closes with OK) and the ten templates of the defaults table
// (written at once, each through the template dialog, and kept even when the dialog is then
// cancelled).
#pragma once

#include <QDialog>

#include <filesystem>
#include <functional>

#include "core/Settings.h"
#include "engine/dataset/DataSet.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace pinnix::ui {

// Help context of the configuration and template dialogs.
inline constexpr int kHelpConfiguration = 1001;

// What the dialog needs from the program around it.
struct TConfigServices {
  // The program the autostart entry starts.
  std::filesystem::path programPath;
  // Plays a wave file and returns when it has played ("Test").
  std::function<void(const QString& file)> playSound;
  // Shows help at a context (F1).
  std::function<void(int context)> showHelp;
};

class TFrmConfig : public QDialog {
  Q_OBJECT

 public:
  TFrmConfig(engine::TTzDbf& defaults, std::filesystem::path programDir, TConfigServices services,
             QWidget* parent = nullptr);

  // The settings the controls hold, and putting settings into them.
  core::ConfigurationSettings Settings() const;
  void SetSettings(const core::ConfigurationSettings& settings);

  // True after OK when the settings file and the autostart entry were both written; the cached
  // settings are then to be read again.
  bool SettingsSaved() const { return saved_; }

  // The template commands on the selected line (the first when none is).
  void EditProperties();
  void RemoveTemplate();
  void RefreshTemplateList();
  // "Test": plays EdSoundFile, or says it cannot be found.
  void TestSound();

  QTabWidget* PageControl1() const { return pageControl1_; }
  QCheckBox* CkBxLoadPinnix() const { return ckBxLoadPinnix_; }
  QCheckBox* CkBxBackup() const { return ckBxBackup_; }
  QCheckBox* CkBxEmptyTrash() const { return ckBxEmptyTrash_; }
  QCheckBox* CkBxSounds() const { return ckBxSounds_; }
  QCheckBox* CkBxURL() const { return ckBxURL_; }
  QCheckBox* CkBxPlaySound() const { return ckBxPlaySound_; }
  QLineEdit* EdSoundFile() const { return edSoundFile_; }
  QPushButton* BtnSelectSound() const { return btnSelectSound_; }
  QPushButton* BtnTest() const { return btnTest_; }
  QLineEdit* EdRepeat() const { return edRepeat_; }
  QLineEdit* EdSnooze() const { return edSnooze_; }
  QComboBox* CmBxPosition() const { return cmBxPosition_; }
  QListWidget* LbTemplates() const { return lbTemplates_; }
  QPushButton* BtnEditProps() const { return btnEditProps_; }
  QPushButton* BtnRemove() const { return btnRemove_; }
  QPushButton* BtnOk() const { return btnOk_; }
  QPushButton* BtnCancel() const { return btnCancel_; }

 private:
  void BtnOkClick();
  void BtnSelectSoundClick();
  // The template number of the selected line, selecting the first when none is.
  int SelectedTemplate();

  engine::TTzDbf& defaults_;
  std::filesystem::path programDir_;
  TConfigServices services_;
  bool saved_ = false;

  QTabWidget* pageControl1_;
  QCheckBox* ckBxLoadPinnix_;
  QCheckBox* ckBxBackup_;
  QCheckBox* ckBxEmptyTrash_;
  QCheckBox* ckBxSounds_;
  QCheckBox* ckBxURL_;
  QCheckBox* ckBxPlaySound_;
  QLineEdit* edSoundFile_;
  QPushButton* btnSelectSound_;
  QPushButton* btnTest_;
  QLineEdit* edRepeat_;
  QLineEdit* edSnooze_;
  QComboBox* cmBxPosition_;
  QListWidget* lbTemplates_;
  QPushButton* btnEditProps_;
  QPushButton* btnRemove_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
};

}  // namespace pinnix::ui
