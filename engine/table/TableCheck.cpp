/*
 * Checks an open table file without writing to it, and adds every finding to a CheckReport. It
 * compares the field lengths with the header's record length, and the header's record count with
 * the whole records the file size allows. It looks at the bytes after the last whole record for
 * the end marker. It then reads the records in large pieces through ForEachStoredRecord and tests
 * each deleted mark, and each field's text through FieldProblem.
 */
#include "engine/table/TableCheck.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/Dates.h"

namespace pinnix::engine {

namespace {

// Target bytes per read; ForEachStoredRecord divides it by the record length, so records of 1000
// bytes are read 262 at a time.
constexpr size_t kReadPiece = 256 * 1024;

bool AllOf(const uint8_t* bytes, size_t n, uint8_t c) {
  return std::all_of(bytes, bytes + n, [c](uint8_t b) { return b == c; });
}

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// Shown in messages: printable ASCII as it is, anything else as \xHH.
std::string Shown(const uint8_t* bytes, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = bytes[i];
    // Backslash and double quote are escaped too, because messages wrap the shown text in quotes.
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A number as this engine or another program stores it: blanks around an optional sign and a
// decimal number, with or without an exponent ("1.5E+10") -- what a read takes for a number.
bool WellFormedNumber(const uint8_t* p, size_t n) {
  size_t b = 0, e = n;
  while (b < e && p[b] == ' ') ++b;
  while (e > b && p[e - 1] == ' ') --e;
  // One leading '+' is skipped because from_chars does not accept it; a second sign or a blank
  // after it is refused, so "+ 5" and "++5" fail.
  if (b < e && p[b] == '+') ++b;
  if (b >= e || p[b] == '+' || p[b] == ' ') return false;
  const char* first = reinterpret_cast<const char*>(p) + b;
  const char* last = reinterpret_cast<const char*>(p) + e;
  double value = 0;
  const auto r = std::from_chars(first, last, value, std::chars_format::general);
  // The whole trimmed text must be consumed ("1.5x" fails), and isfinite refuses the "inf" and
  // "nan" spellings that from_chars also accepts.
  return r.ec == std::errc() && r.ptr == last && std::isfinite(value);
}

// A memo address: blanks, or a right-aligned whole number (negative for a dBASE III binary
// memo).
bool WellFormedBlock(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  // All blanks means the record has no memo.
  if (i == n) return true;
  if (p[i] == '-') ++i;
  const size_t first = i;
  while (i < n && IsDigit(p[i])) ++i;
  // At least one digit must follow the optional minus, so "-" alone fails, and so does " 12 "
  // because of its trailing blank.
  return i == n && i > first;
}

}  // namespace

uint32_t HeaderRecordCount(const DbfFile& table) {
  const uint8_t* p = table.Prolog();
  // A version 0x02 header holds a 16-bit count at byte 1; other versions hold a 32-bit count at
  // byte 4.
  if (table.Version() == 0x02) return GetLE16(p + 1);
  return GetLE32(p + 4);
}

uint32_t WholeRecordsInFile(DbfFile& table) {
  uint64_t size = 0;
  if (table.FileHandle().Size(&size) != 0 || size < table.HeaderLength() ||
      table.RecordLength() == 0) {
    return 0;
  }
  const uint64_t whole = (size - table.HeaderLength()) / table.RecordLength();
  // Clamped so that a huge file cannot wrap the 32-bit result.
  return static_cast<uint32_t>(std::min<uint64_t>(whole, 0xFFFFFFFFu));
}

bool ForEachStoredRecord(DbfFile& table, uint32_t count,
                         const std::function<void(uint32_t, const uint8_t*)>& visit) {
  const size_t length = table.RecordLength();
  if (length == 0 || count == 0) return true;
  // At least one record per piece, even when one record is longer than kReadPiece.
  const uint32_t perPiece = static_cast<uint32_t>(std::max<size_t>(1, kReadPiece / length));
  std::vector<uint8_t> piece(static_cast<size_t>(perPiece) * length);
  platform::File& file = table.FileHandle();
  for (uint32_t first = 1; first <= count;) {
    const uint32_t n = std::min<uint32_t>(perPiece, count - first + 1);
    size_t got = 0;
    if (file.ReadAt(table.RecordOffset(first), piece.data(), n * length, &got) != 0 ||
        got != n * length) {
      return false;
    }
    // The record pointer points into the reused piece buffer, so it is valid only during the visit
    // call.
    for (uint32_t i = 0; i < n; ++i) visit(first + i, piece.data() + i * length);
    // Leaves before first += n, so a count near 0xFFFFFFFF cannot wrap first and loop forever.
    if (count - first + 1 <= n) break;
    first += n;
  }
  return true;
}

std::string FieldProblem(const DbfField& field, const uint8_t* p) {
  const size_t n = field.length;
  switch (field.type) {
    case 'D': {
      if (AllOf(p, n, ' ')) return {};
      // Only eight digits can be a date; a field of any other length fails here unless it is
      // blank.
      if (n != 8 || !std::all_of(p, p + 8, IsDigit)) return "is not a date (YYYYMMDD)";
      const int year = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
      const int month = (p[4] - '0') * 10 + (p[5] - '0');
      const int day = (p[6] - '0') * 10 + (p[7] - '0');
      // DaysInMonth decides the last day, so 20230229 is refused, while 20240229 depends on its
      // leap-year rule.
      if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return "is no day of the calendar";
      }
      return {};
    }
    case 'N':
    case 'F':
      // Blanks stand for no value; stars for a value too wide for the field.
      if (AllOf(p, n, ' ') || AllOf(p, n, '*')) return {};
      if (!WellFormedNumber(p, n)) return "is not a number";
      return {};
    case 'L':
      // Only a one-byte field holding one of these letters, '?' or a blank passes.
      if (n == 1 &&
          std::string_view("TtFfYyNn? ").find(static_cast<char>(p[0])) != std::string_view::npos) {
        return {};
      }
      return "is not a logical value";
    case 'M':
      return WellFormedBlock(p, n) ? std::string() : "is not a memo block number";
    default:
      return {};
  }
}

void CheckTableFile(DbfFile& table, CheckReport& report) {
  const uint32_t stated = HeaderRecordCount(table);
  uint64_t size = 0;
  if (table.FileHandle().Size(&size) != 0) {
    report.Add("the size of the table file cannot be learnt");
    return;
  }
  // Starts at 1 for the deleted-mark byte that precedes the fields.
  uint32_t fieldBytes = 1;
  for (const DbfField& f : table.Fields()) fieldBytes += f.length;
  if (fieldBytes != table.RecordLength()) {
    report.Add("the header gives a record length of " + std::to_string(table.RecordLength()) +
               " bytes, the fields add up to " + std::to_string(fieldBytes));
  }
  const uint64_t length = table.RecordLength();
  const uint64_t data = size > table.HeaderLength() ? size - table.HeaderLength() : 0;
  const uint64_t whole = length > 0 ? data / length : 0;
  const uint64_t rest = length > 0 ? data % length : 0;
  if (whole < stated) {
    report.Add("the header counts " + std::to_string(stated) + " records, the file holds " +
               std::to_string(whole) + " whole records");
  } else if (whole > stated) {
    report.Add("the file holds " + std::to_string(whole) + " whole records, the header counts " +
               std::to_string(stated));
  }
  // When fewer whole records are present than stated, the leftover bytes belong to the missing
  // records and are not judged. Only a single trailing 0x1A is accepted: rest 1 holding the marker
  // passes, while rest 2 is reported.
  if (whole >= stated && rest != 0) {
    // After the last record only the end marker 0x1A may follow.
    uint8_t marker = 0;
    size_t got = 0;
    const bool isMarker = rest == 1 && table.FileHandle().ReadAt(size - 1, &marker, 1, &got) == 0 &&
                          got == 1 && marker == kDbfEofMarker;
    if (!isMarker) {
      report.Add(std::to_string(rest) +
                 " bytes after the last whole record are not the end marker");
    }
  }
  // Only records that both the header and the file account for are walked.
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(stated, whole));
  const std::vector<DbfField>& fields = table.Fields();
  const bool ok = ForEachStoredRecord(table, count, [&](uint32_t r, const uint8_t* record) {
    if (record[0] != ' ' && record[0] != '*') {
      report.Add("record " + std::to_string(r) + ": the deleted mark \"" + Shown(record, 1) +
                 "\" is neither a blank nor \"*\"");
    }
    for (const DbfField& f : fields) {
      // A field reaching past the record length would read outside the record; the mismatch has
      // already been reported, so the walk stops at that field.
      if (f.offset + f.length > length) break;
      const uint8_t* p = record + f.offset;
      const std::string why = FieldProblem(f, p);
      if (!why.empty()) {
        report.Add("record " + std::to_string(r) + ", field " + f.name + ": \"" +
                   Shown(p, f.length) + "\" " + why);
      }
    }
  });
  // A failed read ends the walk, so records after the failure go unchecked.
  if (!ok) report.Add("the records of the table file cannot be read");
}

}  // namespace pinnix::engine
