// ProgramDir: the one folder that holds the program's tables, settings file, sounds, help page
// and backup folder.
#pragma once

#include <filesystem>
#include <string>

namespace pinnix::core {

// The program folder for an executable in exeFolder: that folder when it is writable and not an
// installed program's bin folder (portable use, the build tree), else $XDG_DATA_HOME/pinnix, or
// ~/.local/share/pinnix when XDG_DATA_HOME is unset, empty or not absolute. An installed program
// is one with its data folder beside it (InstalledDataFolder). Always ends in '/'. Nothing is
// created.
std::string ChooseProgramDir(const std::string& exeFolder, const char* xdgDataHome,
                             const char* home);

// The folder of the running executable (from /proc/self/exe), with a trailing '/'.
std::string ExecutableFolder();

// The folder where an installed program's own data lies (its default sounds and help pages):
// share/pinnix beside the bin folder of the executable, "<exeFolder>../share/pinnix/".
std::string InstalledDataFolder(const std::string& exeFolder);

// The files the program brings along into its folder: the default sounds, and the help pages in
// the "help" subfolder.
inline constexpr const char* kDefaultSoundFiles[] = {"Reminder.wav", "Collapse.wav", "Expand.wav"};
inline constexpr const char* kHelpFolderName = "help";

// Fills programDir from an installed program's data folder: a default sound is copied only when
// programDir has none of that name (a sound the user put there is kept); a help page when it is
// missing or differs from the installed one (help follows the installed version). Each file is
// written whole or not at all; a file that cannot be copied is left out. Returns how many files
// were written. Nothing happens when dataFolder is programDir itself or does not exist.
int FillProgramDir(const std::filesystem::path& programDir,
                   const std::filesystem::path& dataFolder);

// ChooseProgramDir for the running executable and this process's environment, with the folder
// created when missing and filled from the installed data folder (FillProgramDir), so that the
// first start in a per-user folder finds the default sounds and the help pages there. Empty when
// the folder cannot be made.
std::string ProgramDir();

}  // namespace pinnix::core
