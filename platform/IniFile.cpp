/*
 * Parses and edits profile text in place. ParseLine classifies one line by byte offsets, Locate
 * walks the lines to find the first matching section and key, and IniDocument's Get and Set read
 * or splice the bytes at those offsets. Values pass through EncodeValue when written and
 * DecodeValue when read, so edge blanks and quotes survive the round trip. IniFile wraps a fresh
 * document around each access. Update reads the file, runs the change and stores the result with
 * WriteFileAtomically unless an existing file came out unchanged; Write and WriteString are Update
 * around a loop of Set calls.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"

namespace pinnix::platform {

namespace {

bool IsBlank(char c) {
  // '\n' is not a blank because lines are split on it before anything is trimmed.
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) {
  // 32 is the ASCII distance between an upper-case letter and its lower-case form.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

bool EnclosedInQuotes(std::string_view s) {
  // Both ends must carry the same quote character, and there must be at least two characters:
  // "\"a\"" counts, a lone "\"" does not.
  return s.size() >= 2 && IsQuote(s.front()) && s.front() == s.back();
}

enum class LineKind { Other, Section, Key };

// One line of the text. Offsets index the document's bytes.
struct Line {
  // begin, contentEnd, end and valueBegin are absolute offsets into the whole text, so a line can
  // be spliced in bytes_ directly.
  size_t begin = 0;
  size_t contentEnd = 0;  // before the line break ("\n" or "\r\n")
  size_t end = 0;         // after the line break
  LineKind kind = LineKind::Other;
  std::string_view name;  // section or key name, trimmed
  size_t valueBegin = 0;  // key lines: first byte of the value after the blanks that follow "="
};

Line ParseLine(std::string_view text, size_t begin) {
  Line line;
  line.begin = begin;
  const size_t nl = text.find('\n', begin);
  // For "a=1\r\nb=2" the first line has end 5 and contentEnd 3 once the '\r' is dropped. The last
  // line, which has no break, gets end and contentEnd both equal to the text size.
  line.end = nl == std::string_view::npos ? text.size() : nl + 1;
  line.contentEnd = nl == std::string_view::npos ? text.size() : nl;
  // A '\r' is stripped only when a '\n' follows, so a trailing lone '\r' on the last line stays in
  // the content.
  if (nl != std::string_view::npos && line.contentEnd > begin &&
      text[line.contentEnd - 1] == '\r') {
    --line.contentEnd;
  }
  const std::string_view content = text.substr(begin, line.contentEnd - begin);
  size_t first = 0;
  while (first < content.size() && IsBlank(content[first])) ++first;
  // Blank lines stay Other.
  if (first == content.size()) return line;
  const char lead = content[first];
  if (lead == '[') {
    // A header needs its closing bracket; without one the line is no section at all.
    const std::string_view inner = content.substr(first + 1);
    // rfind makes the last ']' the closing one, so "[a]b]" names section "a]b"; anything after
    // that bracket is ignored.
    const size_t close = inner.rfind(']');
    if (close != std::string_view::npos) {
      line.kind = LineKind::Section;
      line.name = Trim(inner.substr(0, close));
      return line;
    }
  }
  // A '[' line without a ']' falls through to here and reads as a key if it has a '=': "[ab=c" is
  // key "[ab".
  if (lead == ';' || lead == '#') return line;
  const size_t eq = content.find('=', first);
  if (eq == std::string_view::npos) return line;
  line.kind = LineKind::Key;
  // The name may come out empty for a line such as "=x".
  line.name = Trim(content.substr(first, eq - first));
  size_t v = eq + 1;
  while (v < content.size() && (content[v] == ' ' || content[v] == '\t')) ++v;
  line.valueBegin = begin + v;
  return line;
}

// Where a key lives, or where it would be added.
struct Location {
  // When the key is not found, lastLineOfKeys is the section's last key line, or its header if it
  // has no keys, which is where Set inserts.
  bool sectionFound = false;
  bool keyFound = false;
  Line keyLine;         // keyFound: the key's line
  Line lastLineOfKeys;  // sectionFound: the header or the section's last key line
};

Location Locate(std::string_view text, std::string_view section, std::string_view key) {
  Location loc;
  bool inSection = false;
  for (size_t pos = 0; pos < text.size();) {
    const Line line = ParseLine(text, pos);
    pos = line.end;
    if (line.kind == LineKind::Section) {
      // The scan stops at the header after the matching section, so later sections with the same
      // name are never searched.
      if (loc.sectionFound) break;  // only the first section of the name counts
      inSection = SameName(line.name, section);
      if (inSection) {
        loc.sectionFound = true;
        loc.lastLineOfKeys = line;
      }
    } else if (inSection && line.kind == LineKind::Key) {
      loc.lastLineOfKeys = line;
      if (SameName(line.name, key)) {
        loc.keyFound = true;
        loc.keyLine = line;
        break;
      }
    }
  }
  return loc;
}

bool HasLineBreakOrNul(std::string_view s) {
  // The explicit length 3 puts the NUL in the set; a plain literal would end before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool ValidName(std::string_view s) {
  // Names are trimmed when parsed, so a name with surrounding blanks could never be found again.
  return !s.empty() && !HasLineBreakOrNul(s) && Trim(s).size() == s.size();
}

std::string EncodeValue(std::string_view value) {
  // " a" is written as "\" a\"" and "\"x\"" as "\"\"x\"\"". DecodeValue strips one pair from each,
  // giving back " a" and "\"x\"".
  const bool needsQuotes = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                              EnclosedInQuotes(value));
  if (!needsQuotes) return std::string(value);
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  out += value;
  out += '"';
  return out;
}

std::string DecodeValue(std::string_view raw) {
  std::string_view v = Trim(raw);
  // Only one pair is removed, which is what EncodeValue counts on.
  if (EnclosedInQuotes(v)) v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// The line break the file already uses; a new file gets "\n".
std::string_view LineBreakOf(std::string_view text) {
  const size_t nl = text.find('\n');
  // Only the first line break decides.
  if (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') return "\r\n";
  return "\n";
}

}  // namespace

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  if (section.empty() || key.empty()) return std::nullopt;
  const Location loc = Locate(bytes_, section, key);
  if (!loc.keyFound) return std::nullopt;
  const std::string_view text(bytes_);
  // The value runs from valueBegin to contentEnd, so the line break is never part of it.
  return DecodeValue(
      text.substr(loc.keyLine.valueBegin, loc.keyLine.contentEnd - loc.keyLine.valueBegin));
}

std::string IniDocument::GetString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
  std::optional<std::string> v = Get(section, key);
  return v ? std::move(*v) : std::string(defaultValue);
}

std::error_code IniDocument::Set(std::string_view section, std::string_view key,
                                 std::string_view value) {
  // Each rule keeps the new line parsing back to the same section and key: an earlier '=' would
  // split the key, and a leading '[', ';' or '#' would read as a header or a comment.
  if (!ValidName(section) || section.find(']') != std::string_view::npos || !ValidName(key) ||
      key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';' ||
      key.front() == '#' || HasLineBreakOrNul(value)) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  const std::string encoded = EncodeValue(value);
  const Location loc = Locate(bytes_, section, key);
  if (loc.keyFound) {
    // Only the value bytes are replaced; the key's spelling, the '=', the blanks after it and the
    // line break stay as they were.
    bytes_.replace(loc.keyLine.valueBegin, loc.keyLine.contentEnd - loc.keyLine.valueBegin,
                   encoded);
    return {};
  }
  std::string eol(LineBreakOf(bytes_));
  std::string added;
  size_t at = bytes_.size();
  if (loc.sectionFound) {
    const Line& prev = loc.lastLineOfKeys;
    // Inserting at the end of the last key line puts the key before any comments or blank lines
    // that follow it. In "[a]\nx=1\n[b]\n", setting a/y=2 inserts "y=2\n" at offset 8.
    at = prev.end;
    if (at == prev.contentEnd) {
      // The section's last key line is the file's last line, without a line break.
      added += eol;
    } else {
      // A new line takes the break of the line it follows, so mixed files stay locally uniform.
      eol.assign(bytes_, prev.contentEnd, prev.end - prev.contentEnd);
    }
  } else {
    // Text that does not end in a line break needs one before the new header.
    if (!bytes_.empty() && bytes_.back() != '\n') added += eol;
    added += '[';
    added += section;
    added += ']';
    added += eol;
  }
  added += key;
  added += '=';
  added += encoded;
  added += eol;
  bytes_.insert(at, added);
  return {};
}

IniDocument IniFile::Read() const {
  std::string bytes;
  // Any read error, a missing file included, gives an empty document.
  if (ReadWholeFile(path_, &bytes, kMaxFileSize)) return IniDocument();
  return IniDocument(std::move(bytes));
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  return Read().GetString(section, key, defaultValue);
}

std::error_code IniFile::Update(const std::function<std::error_code(IniDocument&)>& change) const {
  std::string bytes;
  bool existed = true;
  if (std::error_code ec = ReadWholeFile(path_, &bytes, kMaxFileSize)) {
    // Only a missing file counts as empty; any other error ends the group without writing.
    if (ec != std::errc::no_such_file_or_directory) return ec;
    existed = false;
    bytes.clear();
  }
  IniDocument doc(bytes);
  if (std::error_code ec = change(doc)) return ec;
  // The original bytes are kept for this comparison. A missing file is written even when the
  // change added nothing.
  if (existed && doc.Bytes() == bytes) return {};
  return WriteFileAtomically(path_, doc.Bytes());
}

std::error_code IniFile::Write(std::span<const IniEntry> entries) const {
  // The first failing Set abandons the whole group, so entries already set are not written either.
  return Update([entries](IniDocument& doc) -> std::error_code {
    for (const IniEntry& e : entries) {
      if (std::error_code ec = doc.Set(e.section, e.key, e.value)) return ec;
    }
    return {};
  });
}

std::error_code IniFile::WriteString(std::string_view section, std::string_view key,
                                     std::string_view value) const {
  const IniEntry entry{section, key, value};
  return Write(std::span<const IniEntry>(&entry, 1));
}

}  // namespace pinnix::platform
