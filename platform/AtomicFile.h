// AtomicFile: whole-file reads and crash-safe whole-file replacement for small text files
// (settings, autostart entries).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace pinnix::platform {

// Reads the whole file into *bytes. Fails with file_too_large beyond maxBytes, so that a huge or
// endless file (a device, a runaway log) cannot exhaust memory.
[[nodiscard]] std::error_code ReadWholeFile(const std::filesystem::path& path, std::string* bytes,
                                            size_t maxBytes);

// Replaces the file's content with bytes so that a crash leaves either the old or the new file,
// never a mix: the bytes go to a fresh temporary file in the same folder, are flushed to disk and
// the temporary then replaces the file by rename. An existing file keeps its permission bits; a
// symbolic link is followed, so the link stays and its target is replaced.
[[nodiscard]] std::error_code WriteFileAtomically(const std::filesystem::path& path,
                                                  std::string_view bytes);

}  // namespace pinnix::platform
