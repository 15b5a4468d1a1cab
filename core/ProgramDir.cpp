#include "core/ProgramDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/AtomicFile.h"

namespace pinnix::core {

namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

std::string ChooseProgramDir(const std::string& exeFolder, const char* xdgDataHome,
                             const char* home) {
  // An installed program (share/pinnix beside its bin folder) never keeps its notes among the
  // programs, even in a bin folder the user may write to (an install into ~/.local).
  std::error_code ec;
  if (!exeFolder.empty() && ::access(exeFolder.c_str(), W_OK | X_OK) == 0 &&
      !std::filesystem::is_directory(InstalledDataFolder(exeFolder), ec)) {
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

std::string InstalledDataFolder(const std::string& exeFolder) {
  if (exeFolder.empty()) return {};
  return WithSlash(exeFolder) + "../share/pinnix/";
}

namespace {

namespace fs = std::filesystem;

// Sounds and help pages are small; anything larger is not one of ours.
constexpr size_t kLargestDataFile = 64u << 20;

std::optional<std::string> ReadWhole(const fs::path& file) {
  std::string bytes;
  if (platform::ReadWholeFile(file, &bytes, kLargestDataFile)) return std::nullopt;
  return bytes;
}

// Copies source to target unless target exists (keepExisting) or already holds the same bytes.
bool CopyIfNeeded(const fs::path& source, const fs::path& target, bool keepExisting) {
  std::error_code ec;
  if (keepExisting && fs::exists(target, ec)) return false;
  const std::optional<std::string> bytes = ReadWhole(source);
  if (!bytes) return false;
  if (!keepExisting && ReadWhole(target) == bytes) return false;
  return !platform::WriteFileAtomically(target, *bytes);
}

}  // namespace

int FillProgramDir(const fs::path& programDir, const fs::path& dataFolder) {
  std::error_code ec;
  if (!fs::is_directory(dataFolder, ec) || fs::equivalent(programDir, dataFolder, ec)) return 0;
  int copied = 0;
  for (const char* sound : kDefaultSoundFiles) {
    if (fs::is_regular_file(dataFolder / sound, ec) &&
        CopyIfNeeded(dataFolder / sound, programDir / sound, true))
      ++copied;
  }
  const fs::path help = dataFolder / kHelpFolderName;
  if (fs::is_directory(help, ec)) {
    const fs::path target = programDir / kHelpFolderName;
    fs::create_directories(target, ec);
    if (ec) return copied;
    for (auto it = fs::directory_iterator(help, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file(ec) &&
          CopyIfNeeded(it->path(), target / it->path().filename(), false))
        ++copied;
    }
  }
  return copied;
}

std::string ProgramDir() {
  const std::string exeFolder = ExecutableFolder();
  const std::string dir =
      ChooseProgramDir(exeFolder, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || ::access(dir.c_str(), W_OK) != 0) return {};
  // An installed program brings its sounds and help along; a build tree has them beside it.
  FillProgramDir(dir, InstalledDataFolder(exeFolder));
  return dir;
}

}  // namespace pinnix::core
