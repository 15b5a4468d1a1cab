/*
 * Splits POSIX paths into folder, name and extension, and builds most of the extension helpers on
 * SplitPath: adding, replacing, stripping and re-casing an extension. MemoPathFor splits the table
 * path itself to choose a memo file name in the case style of the table's extension. Existence
 * checks, absolute paths, erasing, unique temporary names and free space are passed to the
 * platform layer. EraseFiles and UniqueFilename clear the engine's error state first and set it
 * when they fail.
 */
#include "engine/runtime/FileNames.h"

#include <algorithm>
#include <limits>

#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "platform/File.h"
#include "platform/Files.h"

namespace pinnix::engine {

// Examples: "/data/notes.dbf" gives folder "/data/", name "notes" and ext ".dbf"; "a.tar.gz" gives
// name "a.tar" and ext ".gz"; ".profile" gives an empty name and ext ".profile"; "notes." gives
// ext "." alone. folder + name + ext always rebuilds the path.
PathParts SplitPath(const std::string& path) {
  PathParts parts;
  const size_t slash = path.rfind('/');
  // The start is one past the slash, so the folder keeps its trailing '/'. Without a slash the
  // folder is empty and the whole path is the file.
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  parts.folder = path.substr(0, start);
  const std::string file = path.substr(start);
  const size_t dot = file.rfind('.');
  // "." and ".." are kept whole as the name, so they are not read as an empty name with an
  // extension.
  if (dot == std::string::npos || file == "." || file == "..") {
    parts.name = file;
  } else {
    parts.name = file.substr(0, dot);
    parts.ext = file.substr(dot);
  }
  return parts;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A trailing dot counts: "notes." has the extension ".".
bool HasExtension(const std::string& path) {
  return !SplitPath(path).ext.empty();
}

namespace {

// Accepts the extension with or without its dot.
std::string WithDot(const std::string& ext) {
  // An empty ext gives "." alone; "dbf" and ".dbf" both give ".dbf".
  return (!ext.empty() && ext[0] == '.') ? ext : "." + ext;
}

}  // namespace

std::string DefaultExtension(const std::string& path, const std::string& ext) {
  const PathParts p = SplitPath(path);
  if (!p.ext.empty()) return path;
  // Only a name that receives the extension is right-trimmed of blanks: "/d/notes  " with "DBF"
  // gives "/d/notes.DBF". A path that already has an extension comes back with any blanks it has.
  return p.folder + TrimRight(p.name) + WithDot(ext);
}

std::string ForceExtension(const std::string& path, const std::string& ext) {
  const PathParts p = SplitPath(path);
  // "a/b.txt" and "a/b" with "dbf" both give "a/b.dbf".
  return p.folder + p.name + WithDot(ext);
}

std::string PreferExistingExtensionCase(const std::string& preferred) {
  if (FileExists(preferred)) return preferred;
  const PathParts p = SplitPath(preferred);
  std::string ext = p.ext;
  bool changed = false;
  // Every ASCII letter of the extension flips case, so ".dbt" is tried as ".DBT" and a mixed
  // ".Dbt" as ".dBT". An extension without letters sets no change and costs no second lookup.
  for (char& c : ext) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      changed = true;
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      changed = true;
    }
  }
  const std::string other = p.folder + p.name + ext;
  // When neither file exists, the preferred path is returned.
  return changed && FileExists(other) ? other : preferred;
}

std::string StripExtension(const std::string& path) {
  const PathParts p = SplitPath(path);
  return p.folder + p.name;
}

std::string ExpandPath(const std::string& path) {
  return platform::AbsolutePath(path);
}

bool FileExists(const std::string& path) {
  return platform::FileOrMaskExists(path);
}

// Errors are cleared first, so a successful erase leaves none behind. A plain path is removed
// once, and the platform's return value becomes the error number.
bool EraseFiles(const std::string& mask) {
  ClearDbfError();
  if (!platform::HasWildcards(mask)) {
    const int err = platform::RemoveFile(mask);
    if (err != 0) {
      SetDbfError(static_cast<uint16_t>(err), "Error erasing " + mask);
      return false;
    }
    return true;
  }
  int failed = 0;
  // The mask is made absolute before matching. Every matching file is tried even after a failure,
  // and only the number of failures is reported.
  for (const std::string& file : platform::MatchingFiles(ExpandPath(mask))) {
    if (platform::RemoveFile(file) != 0) ++failed;
  }
  if (failed > 0) {
    SetDbfError(5, "Could not erase " + std::to_string(failed) + " files like " + mask);
    return false;
  }
  return true;
}

std::string UniqueFilename() {
  ClearDbfError();
  std::string path;
  // The platform creates the file itself under the "TZP" prefix, so on success the returned name
  // is already taken on disk.
  const int err = platform::CreateUniqueFile("TZP", &path);
  if (err != 0) {
    SetDbfError(static_cast<uint16_t>(err), "Error requesting unique file name [UniqueFilename]");
    return {};
  }
  return path;
}

int64_t DiskFreeKB(const std::string& path) {
  const int64_t kb = platform::FreeDiskKB(path);
  // A negative result from the platform means the space could not be read. It becomes the largest
  // 32-bit signed value, so the result is never negative.
  return kb < 0 ? std::numeric_limits<int32_t>::max() : kb;
}

std::string MemoPathFor(const std::string& tablePath, uint8_t version) {
  const bool fox = version == 0xF5 || version == 0x30;
  std::string base = tablePath;
  std::string ext;
  const size_t slash = tablePath.rfind('/');
  const std::string name = slash == std::string::npos ? tablePath : tablePath.substr(slash + 1);
  // The dot is searched for in the file name only, so dots in folder names are ignored. Examples
  // with a version other than 0xF5 and 0x30: "/d/notes.dbf" gives "/d/notes.dbt"; "/d/NOTES.DBF"
  // and "/d/Notes.Dbf" get ".DBT", since any upper-case letter keeps upper case; "/d/notes"
  // without an extension gets ".DBT" appended.
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) {
    ext = name.substr(dot + 1);
    base = tablePath.substr(0, tablePath.size() - ext.size() - 1);
  }
  // Keep the case style of the table's extension ("notes.dbf" goes with "notes.dbt").
  const bool lower = !ext.empty() && std::none_of(ext.begin(), ext.end(),
                                                  [](char c) { return c >= 'A' && c <= 'Z'; });
  std::string memoExt = fox ? "FPT" : "DBT";
  if (lower) {
    // Adding 32 turns these upper-case ASCII letters into lower case.
    for (char& c : memoExt) c = static_cast<char>(c + 32);
  }
  return base + "." + memoExt;
}

}  // namespace pinnix::engine
