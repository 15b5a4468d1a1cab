/*
 * Reads and writes Config.cfg through IniFile, opening it anew from the program folder on every
 * call, so nothing is held in memory between calls. Values are parsed by ParseWholeNumber, with a
 * default for anything missing or malformed, and written as "1"/"0" or decimal text so they read
 * back the same. The Status functions follow a run: ReadStatus at start-up, WritePackDone after a
 * successful compaction, and WriteShutdownStatus at a clean end.
 */
#include "core/Settings.h"

#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/IniFile.h"

namespace pinnix::core {

namespace {

using platform::IniDocument;
using platform::IniEntry;
using platform::IniFile;

IniFile SettingsFile(const std::filesystem::path& programDir) {
  return IniFile(SettingsFilePath(programDir));
}

bool GetBool(const IniDocument& doc, std::string_view section, std::string_view key, bool def) {
  return ProfileBool(doc.Get(section, key), def);
}

int GetInt(const IniDocument& doc, std::string_view section, std::string_view key, int def) {
  return ProfileInt(doc.Get(section, key), def);
}

// Shared by both Reminder readers so they parse the same keys. Only the ReminderPosition default
// differs (4 for the reminder window, 3 for the dialog), and that value is kept as read, without
// clamping.
ReminderSettings ReminderFrom(const IniDocument& doc, const std::filesystem::path& programDir,
                              int positionDefault) {
  ReminderSettings r;
  r.PlaySound = GetBool(doc, kSectionReminder, kKeyPlaySound, true);
  r.SoundFile =
      doc.GetString(kSectionReminder, kKeySoundFile, (programDir / kDefaultSoundFileName).string());
  // Clamped to what the dialog's four-digit edits can hold: a snooze of 0 minutes or less
  // would never bring a snoozed reminder back, and a negative repeat means none.
  r.RepeatInterval =
      std::clamp(GetInt(doc, kSectionReminder, kKeyRepeatInterval, kDefaultRepeatInterval), 0,
                 kMaxReminderInterval);
  r.SnoozeInterval =
      std::clamp(GetInt(doc, kSectionReminder, kKeySnoozeInterval, kDefaultSnoozeInterval), 1,
                 kMaxReminderInterval);
  r.ReminderPosition = GetInt(doc, kSectionReminder, kKeyReminderPosition, positionDefault);
  return r;
}

}  // namespace

std::filesystem::path SettingsFilePath(const std::filesystem::path& programDir) {
  return programDir / kSettingsFileName;
}

// Accepts a sign, then one or more digits and nothing else: spaces, an empty text or a lone sign
// give nullopt. The in-loop bound stops long digit strings from overflowing int64 yet lets
// 2147483648 through, so "-2147483648" yields INT_MIN while "2147483648" is rejected by the final
// range check.
std::optional<int> ParseWholeNumber(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > int64_t{INT_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

// Any parsable non-zero value counts as true: "2" and "-1" give true, "0" gives false, and "yes"
// gives the default.
bool ProfileBool(const std::optional<std::string>& text, bool defaultValue) {
  if (!text) return defaultValue;
  const std::optional<int> n = ParseWholeNumber(*text);
  return n ? *n != 0 : defaultValue;
}

int ProfileInt(const std::optional<std::string>& text, int defaultValue) {
  if (!text) return defaultValue;
  return ParseWholeNumber(*text).value_or(defaultValue);
}

std::string_view BoolText(bool value) {
  return value ? "1" : "0";
}

// Unlike ParseWholeNumber this never fails. "  12ab" gives 12, and "-5" gives 0 because the sign
// stops the digits. A long digit string stays at INT_MAX because the clamp runs after every digit.
int EditTextWholeNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) value = INT_MAX;
  }
  return static_cast<int>(value);
}

CachedSettings ReadSettings(const std::filesystem::path& programDir) {
  const IniDocument doc = SettingsFile(programDir).Read();
  CachedSettings s;
  s.BackupFiles = GetBool(doc, kSectionConfiguration, kKeyBackupFiles, false);
  s.EmptyTrash = GetBool(doc, kSectionConfiguration, kKeyEmptyTrash, false);
  s.EnableSounds = GetBool(doc, kSectionConfiguration, kKeyEnableSounds, true);
  s.EnableURL = GetBool(doc, kSectionConfiguration, kKeyEnableURL, true);
  return s;
}

ReminderSettings ReadReminderSettings(const std::filesystem::path& programDir) {
  return ReminderFrom(SettingsFile(programDir).Read(), programDir, kAlarmReminderPositionDefault);
}

// Reads the file once and takes both sections from that one document, so the dialog's values all
// come from the same read.
ConfigurationSettings ReadConfigurationSettings(const std::filesystem::path& programDir) {
  const IniDocument doc = SettingsFile(programDir).Read();
  ConfigurationSettings s;
  s.LoadAtStartup = GetBool(doc, kSectionConfiguration, kKeyLoadAtStartup, true);
  s.BackupFiles = GetBool(doc, kSectionConfiguration, kKeyBackupFiles, false);
  s.EmptyTrash = GetBool(doc, kSectionConfiguration, kKeyEmptyTrash, false);
  s.EnableSounds = GetBool(doc, kSectionConfiguration, kKeyEnableSounds, true);
  s.EnableURL = GetBool(doc, kSectionConfiguration, kKeyEnableURL, true);
  s.Reminder = ReminderFrom(doc, programDir, kDialogReminderPositionDefault);
  return s;
}

std::error_code WriteConfigurationSettings(const std::filesystem::path& programDir,
                                           const ConfigurationSettings& s) {
  // Numbers are written as plain decimal text and booleans as "1" or "0", the forms
  // ParseWholeNumber accepts on the next read.
  const std::string repeat = std::to_string(s.Reminder.RepeatInterval);
  const std::string snooze = std::to_string(s.Reminder.SnoozeInterval);
  const std::string position = std::to_string(s.Reminder.ReminderPosition);
  const IniEntry entries[] = {
      {kSectionConfiguration, kKeyLoadAtStartup, BoolText(s.LoadAtStartup)},
      {kSectionConfiguration, kKeyBackupFiles, BoolText(s.BackupFiles)},
      {kSectionConfiguration, kKeyEmptyTrash, BoolText(s.EmptyTrash)},
      {kSectionConfiguration, kKeyEnableSounds, BoolText(s.EnableSounds)},
      {kSectionConfiguration, kKeyEnableURL, BoolText(s.EnableURL)},
      {kSectionReminder, kKeyPlaySound, BoolText(s.Reminder.PlaySound)},
      {kSectionReminder, kKeySoundFile, s.Reminder.SoundFile},
      {kSectionReminder, kKeyRepeatInterval, repeat},
      {kSectionReminder, kKeySnoozeInterval, snooze},
      {kSectionReminder, kKeyReminderPosition, position},
  };
  return SettingsFile(programDir).Write(entries);
}

std::optional<std::string> ReadScreenPlacement(const std::filesystem::path& programDir,
                                               std::string_view key) {
  return SettingsFile(programDir).Read().Get(kSectionScreens, key);
}

std::error_code WriteScreenPlacement(const std::filesystem::path& programDir, std::string_view key,
                                     std::string_view placement) {
  return SettingsFile(programDir).WriteString(kSectionScreens, key, placement);
}

StatusDecision ReadStatus(const std::filesystem::path& programDir) {
  StatusDecision d;
  // Reading TerminatedOK and clearing it happen in one Update, so the value read is the one left
  // by the previous run. A LastPacked of 26 sets packOnOpen; 25 does not.
  d.writeError = SettingsFile(programDir).Update([&d](IniDocument& doc) -> std::error_code {
    d.previousRunClean = GetBool(doc, kSectionStatus, kKeyTerminatedOK, true);
    const int lastPacked = GetInt(doc, kSectionStatus, kKeyLastPacked, 0);
    d.packOnOpen = lastPacked > kShutdownsBetweenPacks;
    d.resetPackCount = d.packOnOpen;
    // Cleared now and set again only by a clean shutdown, so a crash leaves it false.
    return doc.Set(kSectionStatus, kKeyTerminatedOK, BoolText(false));
  });
  // resetPackCount was fixed above from LastPacked alone, so a compaction forced only by a crash
  // leaves the count as it was.
  if (!d.previousRunClean) {
    // A crash may have left the indexes out of step with their tables: rebuild them and compact.
    d.packOnOpen = true;
    for (const char* name : {"notes.mdx", "Trash.mdx", "defaults.mdx"}) {
      ::unlink((programDir / name).c_str());
    }
  }
  return d;
}

std::error_code WritePackDone(const std::filesystem::path& programDir) {
  return SettingsFile(programDir).WriteString(kSectionStatus, kKeyLastPacked, "0");
}

std::error_code WriteShutdownStatus(const std::filesystem::path& programDir) {
  return SettingsFile(programDir).Update([](IniDocument& doc) -> std::error_code {
    // TerminatedOK is set first, and a failure returns before the count changes. A count of 25
    // becomes 26, which is over kShutdownsBetweenPacks, so the next ReadStatus asks for
    // compaction.
    if (std::error_code ec = doc.Set(kSectionStatus, kKeyTerminatedOK, BoolText(true))) return ec;
    const int lastPacked = GetInt(doc, kSectionStatus, kKeyLastPacked, 0);
    // Saturate: a wrapped negative count would postpone compaction for ever.
    const int next = lastPacked == INT_MAX ? INT_MAX : lastPacked + 1;
    return doc.Set(kSectionStatus, kKeyLastPacked, std::to_string(next));
  });
}

}  // namespace pinnix::core
