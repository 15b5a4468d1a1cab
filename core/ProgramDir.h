// ProgramDir: the one folder that holds the program's tables, settings file, sounds, help page
// and backup folder.
#pragma once

#include <string>

namespace pinnix::core {

// The program folder for an executable in exeFolder: that folder when it is writable (portable
// use, the build tree), else $XDG_DATA_HOME/pinnix, or ~/.local/share/pinnix when XDG_DATA_HOME
// is unset, empty or not absolute. Always ends in '/'. Nothing is created.
std::string ChooseProgramDir(const std::string& exeFolder, const char* xdgDataHome,
                             const char* home);

// The folder of the running executable (from /proc/self/exe), with a trailing '/'.
std::string ExecutableFolder();

// ChooseProgramDir for the running executable and this process's environment, with the folder
// created when missing. Empty when it cannot be made.
std::string ProgramDir();

}  // namespace pinnix::core
