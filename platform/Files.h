// Files: the host file-system pieces the engine's file helpers stand on: existence tests, file
// name masks, deleting, unique temporary files and free disk space. Paths are POSIX paths with
// '/' as the only separator. Errors are DOS error numbers (see DosErrorFromErrno in File.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pinnix::platform {

bool HasWildcards(std::string_view path);

// Matches one file name against a mask the way the classic file search does: '*' matches any
// run of characters, '?' any one character, ASCII letters match without regard to case, and
// "*.*" matches every name (with or without a dot).
bool MaskMatches(std::string_view mask, std::string_view name);

// The regular files (symbolic links to regular files included) in the mask's folder whose
// names match the mask's last component, as full paths in name order. Wildcards count only in
// the last component. Hidden files (names starting with '.') are left out unless asked for;
// folders and special files always are. A folder that cannot be read gives no names.
std::vector<std::string> MatchingFiles(const std::string& mask, bool includeHidden = false);

// True when the path names a regular file, or, for a mask, when any file (hidden ones
// included) matches. (File.h has FileExists and RemoveFile for plain paths.)
bool FileOrMaskExists(const std::string& pathOrMask);

// The folder for temporary files, with a trailing '/': $TMPDIR when it names a folder,
// otherwise /tmp.
std::string TempFolder();

// Creates a new empty file with a unique name made of the prefix and random characters in the
// temporary folder. Returns 0 and its full path, or a DOS error number.
[[nodiscard]] int CreateUniqueFile(const std::string& prefix, std::string* path);

// Free space in KB available to this user on the file system holding the path (or, when the
// path does not exist yet, its nearest existing parent folder); -1 when it cannot be read.
int64_t FreeDiskKB(const std::string& path);

// The absolute, lexically normalised form of a path (relative paths are taken from the
// current folder). A path ending in '/' keeps its trailing '/'.
std::string AbsolutePath(const std::string& path);

}  // namespace pinnix::platform
