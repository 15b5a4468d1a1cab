#include "core/ProgramDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pinnix::core {

namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

std::string ChooseProgramDir(const std::string& exeFolder, const char* xdgDataHome,
                             const char* home) {
  if (!exeFolder.empty() && ::access(exeFolder.c_str(), W_OK | X_OK) == 0) {
    return WithSlash(exeFolder);
  }
  // The base directory rules: a relative XDG_DATA_HOME is invalid and ignored.
  if (xdgDataHome != nullptr && xdgDataHome[0] == '/') {
    return WithSlash(xdgDataHome) + "pinnix/";
  }
  const std::string base = home != nullptr && home[0] != '\0' ? home : "";
  return WithSlash(base) + ".local/share/pinnix/";
}

std::string ExecutableFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return WithSlash(exe.parent_path().string());
}

std::string ProgramDir() {
  const std::string dir =
      ChooseProgramDir(ExecutableFolder(), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || ::access(dir.c_str(), W_OK) != 0) return {};
  return dir;
}

}  // namespace pinnix::core
