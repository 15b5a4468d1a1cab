// Autostart: the per-user XDG autostart entry that starts Pinnix when the user logs in
// ($XDG_CONFIG_HOME/autostart/pinnix.desktop, by default ~/.config/autostart/pinnix.desktop).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace pinnix::platform {

// The entry's path. XDG_CONFIG_HOME counts only when it is an absolute path; otherwise the
// folder is $HOME/.config (the account's home folder when HOME is unset). Empty when no home
// folder can be found.
std::filesystem::path AutostartEntryPath();

// The entry's text for a program: a desktop entry whose Exec line starts programPath.
std::string AutostartEntryText(const std::filesystem::path& programPath);

// Writes the entry for programPath (an absolute path) when enabled, removes it otherwise; a
// missing entry is no error to remove. Nothing else in the autostart folder changes. The error
// says why the entry could not be written or removed, for the caller to show.
[[nodiscard]] std::error_code SetAutostart(bool enabled, const std::filesystem::path& programPath);

// True when the entry exists.
bool AutostartEnabled();

}  // namespace pinnix::platform
