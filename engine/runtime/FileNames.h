// FileNames: the engine's file names and file helpers: paths and their parts, extensions,
// the memo file that goes with a table, erasing by mask, unique temporary files, free disk space.
//
// Paths are POSIX paths: the folder separator, and the trailing separator of a folder, is '/'
// (a backslash is an ordinary file name character here).
#pragma once

#include <cstdint>
#include <string>

namespace pinnix::engine {

struct PathParts {
  std::string folder;  // with its trailing '/', or empty
  std::string name;    // without the extension
  std::string ext;     // with its dot, or empty
};
// Splits at the last '/' and at the last dot of the file name. Parts are never shortened:
// a cut name would name a different file.
PathParts SplitPath(const std::string& path);

// The file's name with its extension, without the folder.
std::string FileNameOf(const std::string& path);
// True when the file's name has an extension (a dot in the name).
bool HasExtension(const std::string& path);

// The path unchanged when it has an extension, otherwise folder + name (right-trimmed) + "." +
// ext.
std::string DefaultExtension(const std::string& path, const std::string& ext);
// The path with its extension (if any) replaced by "." + ext.
std::string ForceExtension(const std::string& path, const std::string& ext);
std::string StripExtension(const std::string& path);
// File names are case-sensitive here, while files written elsewhere may carry their extension in
// either case: the preferred path when it exists or when no file has its extension in the other
// letter case ("notes.DBT" for "notes.dbt"), else that other file.
std::string PreferExistingExtensionCase(const std::string& preferred);
// The absolute, normalised path.
std::string ExpandPath(const std::string& path);
// True when a regular file matches the path (or the mask).
bool FileExists(const std::string& path);
// Deletes one file, or every non-hidden file matching a mask with '*' or '?'. A single file
// that cannot be deleted fails with its error number and "Error erasing " + name; failures
// among the files of a mask fail with code 5 and "Could not erase " + count + " files like " +
// mask. A mask that matches nothing succeeds.
bool EraseFiles(const std::string& mask);
// The full name of a new empty file in the temporary folder ($TMPDIR or /tmp), name prefix
// "TZP". Failure: the error number and "Error requesting unique file name [UniqueFilename]",
// and an empty result.
std::string UniqueFilename();
// Free space in KB of the file system holding the path (the current folder when empty); the
// largest 32-bit signed value when it cannot be read.
int64_t DiskFreeKB(const std::string& path);

// The memo file path of a table: its extension replaced by DBT, or FPT for 0xF5 and 0x30, in
// the letter case of the table's extension ("notes.dbf" goes with "notes.dbt"; file names are
// case-sensitive here).
std::string MemoPathFor(const std::string& tablePath, uint8_t version);

}  // namespace pinnix::engine
