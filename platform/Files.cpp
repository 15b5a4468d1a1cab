/*
 * Gives the engine its POSIX file-system helpers: wildcard name matching, listing files by mask,
 * existence tests, a temporary folder, unique temporary files, free disk space and absolute paths.
 * MatchingFiles splits a mask into folder and pattern, reads the folder with readdir, filters
 * names through MaskMatches and keeps only what stat reports as regular files, then sorts the
 * result. FileOrMaskExists builds on MatchingFiles, and CreateUniqueFile builds on TempFolder.
 * FreeDiskKB and AbsolutePath both start from std::filesystem::absolute and treat an empty path as
 * the current folder.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/File.h"

namespace pinnix::platform {

namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Iterative wildcard match with one backtracking point per '*' (linear in practice, never
// exponential).
bool Match(std::string_view mask, std::string_view name) {
  // m and n walk the mask and the name; starMask is the last '*' seen and starName the name
  // position it currently swallows up to. For mask "a*c" and name "abbc": 'a' matches, '*' sets
  // starMask=1 and starName=1, 'c' fails on 'b' twice and each time the star takes one more
  // character, then 'c' matches and the mask is used up, so the result is true.
  size_t m = 0, n = 0;
  size_t starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool HasWildcards(std::string_view path) {
  return path.find_first_of("*?") != std::string_view::npos;
}

bool MaskMatches(std::string_view mask, std::string_view name) {
  // Match alone needs a literal '.', so without this shortcut "*.*" would skip a name like
  // "README".
  if (mask == "*.*") return true;
  return Match(mask, name);
}

std::vector<std::string> MatchingFiles(const std::string& mask, bool includeHidden) {
  std::vector<std::string> out;
  const size_t slash = mask.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : mask.substr(0, slash + 1);
  const std::string pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
  // A mask ending in '/' names no files.
  if (pattern.empty()) return out;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!includeHidden && name.front() == '.') continue;
    if (!MaskMatches(pattern, name)) continue;
    std::string path = folder + std::string(name);
    // stat follows symbolic links, so links to regular files are kept while folders and devices
    // are dropped.
    if (IsRegularFile(path)) out.push_back(std::move(path));
  }
  ::closedir(dir);
  // readdir order is unspecified, so the list is sorted by byte order.
  std::sort(out.begin(), out.end());
  return out;
}

bool FileOrMaskExists(const std::string& pathOrMask) {
  // Hidden files count here as well.
  if (HasWildcards(pathOrMask)) return !MatchingFiles(pathOrMask, true).empty();
  return IsRegularFile(pathOrMask);
}

std::string TempFolder() {
  const char* env = std::getenv("TMPDIR");
  // TMPDIR is used only when it is set, not empty and an existing folder.
  std::string folder = (env != nullptr && *env != '\0' && IsFolder(env)) ? env : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

int CreateUniqueFile(const std::string& prefix, std::string* path) {
  std::string name = TempFolder() + prefix + "XXXXXX";
  // mkstemp replaces the six trailing X's in place, which is why a writable buffer is passed.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return DosErrorFromErrno(errno);
  ::close(fd);
  *path = std::move(name);
  return 0;
}

int64_t FreeDiskKB(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path.empty() ? "." : path, ec);
  if (ec) return -1;
  for (;;) {
    struct statvfs vfs {};
    if (::statvfs(p.c_str(), &vfs) == 0) {
      // f_bavail counts the blocks open to unprivileged users, in units of f_frsize, and the
      // product is taken in 64 bits before dividing. 1,000,000 blocks of 4096 bytes give 4,000,000
      // KB.
      return static_cast<int64_t>(static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize / 1024u);
    }
    // A path that does not exist yet is walked up towards the root: "/home/u/new/a.txt" is tried,
    // then "/home/u/new", then "/home/u". The walk stops at the root, which has no relative part.
    if (errno != ENOENT || !p.has_relative_path()) return -1;
    p = p.parent_path();
  }
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path.empty() ? "." : path, ec);
  if (ec) return path;
  // lexically_normal removes "." and ".." without touching the disk, so symbolic links stay
  // unresolved.
  std::string out = p.lexically_normal().string();
  if ((path.empty() || path.back() == '/') && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

}  // namespace pinnix::platform
