#include "platform/Autostart.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/AtomicFile.h"

namespace pinnix::platform {

namespace {

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  return {};
}

// Creates the missing folders of path; new ones are private to the user, as the base
// directory conventions ask.
std::error_code MakeFolders(const std::filesystem::path& path) {
  std::filesystem::path partial;
  for (const auto& part : path) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::error_code(errno, std::generic_category());
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

// The program path as one Exec argument: always quoted, with the characters that are special
// inside quotes escaped, then the string-level escaping of desktop files (backslashes doubled)
// and field-code escaping ("%" doubled).
std::string ExecArgument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::filesystem::path AutostartEntryPath() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    const std::filesystem::path home = HomeFolder();
    if (home.empty()) return {};
    config = home / ".config";
  }
  return config / "autostart" / "pinnix.desktop";
}

std::string AutostartEntryText(const std::filesystem::path& programPath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Pinnix\n"
         "Comment=Sticky notes and reminders\n"
         "Exec=" +
         ExecArgument(programPath.string()) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::error_code SetAutostart(bool enabled, const std::filesystem::path& programPath) {
  const std::filesystem::path entry = AutostartEntryPath();
  if (entry.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (!enabled) {
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
      return std::error_code(errno, std::generic_category());
    }
    return {};
  }
  // A path that is relative or spans lines cannot be started safely from the entry.
  const std::string path = programPath.string();
  if (!programPath.is_absolute() ||
      path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  if (std::error_code ec = MakeFolders(entry.parent_path())) return ec;
  return WriteFileAtomically(entry, AutostartEntryText(programPath));
}

bool AutostartEnabled() {
  const std::filesystem::path entry = AutostartEntryPath();
  std::error_code ec;
  return !entry.empty() && std::filesystem::exists(entry, ec);
}

}  // namespace pinnix::platform
