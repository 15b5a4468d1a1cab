// Settings: the settings file "Config.cfg" in the program folder: the user's configuration, the
// reminder window's settings, the start-up Status and the saved dialog placements. Every value is
// read from the file when it is needed, except the four cached ones (CachedSettings).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pinnix::core {

inline constexpr std::string_view kSettingsFileName = "Config.cfg";

// Sections and keys.
inline constexpr std::string_view kSectionConfiguration = "Configuration";
inline constexpr std::string_view kKeyLoadAtStartup = "LoadAtStartup";
inline constexpr std::string_view kKeyBackupFiles = "BackupFiles";
inline constexpr std::string_view kKeyEmptyTrash = "EmptyTrash";
inline constexpr std::string_view kKeyEnableSounds = "EnableSounds";
inline constexpr std::string_view kKeyEnableURL = "EnableURL";
inline constexpr std::string_view kSectionReminder = "Reminder";
inline constexpr std::string_view kKeyPlaySound = "PlaySound";
inline constexpr std::string_view kKeySoundFile = "SoundFile";
inline constexpr std::string_view kKeyRepeatInterval = "RepeatInterval";
inline constexpr std::string_view kKeySnoozeInterval = "SnoozeInterval";
inline constexpr std::string_view kKeyReminderPosition = "ReminderPosition";
inline constexpr std::string_view kSectionStatus = "Status";
inline constexpr std::string_view kKeyTerminatedOK = "TerminatedOK";
inline constexpr std::string_view kKeyLastPacked = "LastPacked";
inline constexpr std::string_view kSectionScreens = "Screens";
inline constexpr std::string_view kKeyFrmMaintainNotes = "FrmMaintainNotes";
inline constexpr std::string_view kKeyFrmTemplate = "FrmTemplate";

inline constexpr std::string_view kDefaultSoundFileName = "Reminder.wav";
inline constexpr int kDefaultRepeatInterval = 10;
inline constexpr int kDefaultSnoozeInterval = 5;
// The largest interval the configuration dialog's edits hold; values read are kept within
// 0 (repeat) or 1 (snooze) and this.
inline constexpr int kMaxReminderInterval = 9999;
// The two readers of ReminderPosition disagree on its default: the configuration dialog shows
// the bottom right corner, while the reminder window, until the dialog has been confirmed once,
// takes a value that names no corner and stays at its designed place.
inline constexpr int kDialogReminderPositionDefault = 3;
inline constexpr int kAlarmReminderPositionDefault = 4;
// A start that reads more shutdowns than this since the last compaction compacts the tables.
inline constexpr int kShutdownsBetweenPacks = 25;

// Screen corners of the reminder window (ReminderPosition); any other value names none.
enum ReminderCorner : int {
  kTopLeft = 0,
  kTopRight = 1,
  kBottomLeft = 2,
  kBottomRight = 3,
};

// The settings file of a program folder.
std::filesystem::path SettingsFilePath(const std::filesystem::path& programDir);

// Value forms. A boolean or integer value is a whole decimal number (an optional sign, digits,
// within the 32-bit range); anything else, or a missing value, gives the default. A boolean is
// true for any whole number but 0, and is written "1" or "0".
std::optional<int> ParseWholeNumber(std::string_view text);
bool ProfileBool(const std::optional<std::string>& text, bool defaultValue);
int ProfileInt(const std::optional<std::string>& text, int defaultValue);
std::string_view BoolText(bool value);

// The way the configuration dialog reads its interval edits: leading blanks skipped, then the
// digits up to the first other character; no digits give 0. Saturates at the 32-bit maximum.
int EditTextWholeNumber(std::string_view text);

// The four settings kept in memory for the whole run.
struct CachedSettings {
  bool BackupFiles = false;
  bool EmptyTrash = false;
  bool EnableSounds = true;
  bool EnableURL = true;
};

// Reads the cached settings; a missing or unreadable file gives the defaults.
CachedSettings ReadSettings(const std::filesystem::path& programDir);

// The reminder window's settings.
struct ReminderSettings {
  bool PlaySound = true;
  std::string SoundFile;                        // default: the program folder's "Reminder.wav"
  int RepeatInterval = kDefaultRepeatInterval;  // minutes; 0 = play once
  int SnoozeInterval = kDefaultSnoozeInterval;  // minutes
  int ReminderPosition = kAlarmReminderPositionDefault;
};

// Everything the configuration dialog edits.
struct ConfigurationSettings {
  bool LoadAtStartup = true;
  bool BackupFiles = false;
  bool EmptyTrash = false;
  bool EnableSounds = true;
  bool EnableURL = true;
  ReminderSettings Reminder;
};

// The Reminder section as the reminder window reads it (ReminderPosition default 4).
ReminderSettings ReadReminderSettings(const std::filesystem::path& programDir);

// The Configuration and Reminder sections as the configuration dialog reads them
// (ReminderPosition default 3).
ConfigurationSettings ReadConfigurationSettings(const std::filesystem::path& programDir);

// Writes the dialog's values in one go, Configuration keys first, then Reminder keys. The
// autostart entry that LoadAtStartup stands for is the caller's next step.
std::error_code WriteConfigurationSettings(const std::filesystem::path& programDir,
                                           const ConfigurationSettings& settings);

// Saved window placement texts of the Screens section (kKeyFrmMaintainNotes, kKeyFrmTemplate).
std::optional<std::string> ReadScreenPlacement(const std::filesystem::path& programDir,
                                               std::string_view key);
std::error_code WriteScreenPlacement(const std::filesystem::path& programDir, std::string_view key,
                                     std::string_view placement);

// What the start-up learns from the Status section.
struct StatusDecision {
  bool packOnOpen = false;       // compact the three tables when they open
  bool resetPackCount = false;   // LastPacked goes back to 0 once that compaction succeeded
  bool previousRunClean = true;  // TerminatedOK was true; false means the indexes were dropped
  std::error_code writeError;    // the Status section could not be updated
};

// The start-up's recovery and compaction decision. Compaction is due after more than 25 clean
// shutdowns since the last one (LastPacked is reset by WritePackDone once the compaction has
// succeeded, so a failed one is tried again at the next start) and after a run that did not shut
// down cleanly; TerminatedOK is set false at once so that a crash leaves it so. After an unclean
// end the index files "notes.mdx", "Trash.mdx" and "defaults.mdx" of the program folder are
// deleted (failures ignored) so that they are rebuilt when the tables open.
StatusDecision ReadStatus(const std::filesystem::path& programDir);

// LastPacked := 0, after the compaction that resetPackCount asked for has succeeded.
std::error_code WritePackDone(const std::filesystem::path& programDir);

// The Status update at the end of a clean shutdown: TerminatedOK true and LastPacked one more.
// The caller ignores a failure; it is returned for logging.
std::error_code WriteShutdownStatus(const std::filesystem::path& programDir);

}  // namespace pinnix::core
