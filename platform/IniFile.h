// IniFile: profile (INI) files read and written the way the classic profile functions do it.
// Section and key names match without regard to ASCII letter case; the first section of a name
// is the one that counts, and within it the first line of a key. Values are trimmed of blanks
// on reading and lose one pair of enclosing quotes; a value that would not survive that is
// written quoted, so every written value reads back exactly. A write changes only the line of
// its key (or adds the key, and its section when missing); every other byte of the file stays.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace pinnix::platform {

// The text of one profile file held in memory, with lookups and line-preserving edits.
class IniDocument {
 public:
  IniDocument() = default;
  explicit IniDocument(std::string bytes) : bytes_(std::move(bytes)) {}

  // The value of key in section; nullopt when the section or the key is missing.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view defaultValue) const;

  // Sets key in section, adding the key (at the end of the section's keys) and the section (at
  // the end of the text) as needed. Fails with invalid_argument for names or values that cannot
  // be stored on one line: a line break or NUL anywhere, a "]" in a section name, a "=" in a key,
  // empty names, names with surrounding blanks, keys that would read as a comment or a section.
  [[nodiscard]] std::error_code Set(std::string_view section, std::string_view key,
                                    std::string_view value);

  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// One key to write.
struct IniEntry {
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

// A profile file on disk. Nothing stays open: every read or write group opens the file anew and
// releases it at once. Writes replace the file atomically (see AtomicFile.h).
class IniFile {
 public:
  // Larger files read as empty and refuse writes; settings files are a few hundred bytes.
  static constexpr size_t kMaxFileSize = 16u << 20;

  explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& Path() const { return path_; }

  // A read group: one fresh look at the file. A missing, unreadable or oversized file reads as
  // an empty one, so every key gives its default.
  IniDocument Read() const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;

  // A write group: reads the file (a missing one counts as empty), lets change edit it, and
  // stores the result unless nothing changed. An existing file that cannot be read is left alone
  // and its error returned. change may read values and returns an error to abandon the group.
  [[nodiscard]] std::error_code Update(
      const std::function<std::error_code(IniDocument&)>& change) const;
  [[nodiscard]] std::error_code Write(std::span<const IniEntry> entries) const;
  [[nodiscard]] std::error_code WriteString(std::string_view section, std::string_view key,
                                            std::string_view value) const;

 private:
  std::filesystem::path path_;
};

}  // namespace pinnix::platform
