/*
 * Reads and writes dBASE-style table files. OpenDBF checks the header and field descriptors for
 * the accepted version bytes. GetDbfRecord and GetDbfRecordAhead load one raw record into record_,
 * the latter through a read-ahead window that grows over runs of neighbouring reads. PutDbfRecord
 * and PutDeleteMark write through WriteRecordBytes, which also appends. TypedRecord holds a record
 * decoded into fixed slots that RecordToTyped, DecodeField and TypedToRecord fill and read back.
 * state_ tells FlushDbf, CloseDbf and the destructor whether the header's count and date must be
 * rewritten and the end marker written.
 */
#include "engine/table/DbfFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "engine/runtime/TextNumbers.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

namespace pinnix::engine {

namespace {

using platform::FileAccess;
using platform::FileShare;

// Trims blanks and control characters from both ends.
std::string TrimControls(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Default extension for opening: an existing file with the upper- or lower-case extension
// is taken (file names are case-sensitive here); otherwise the upper-case one.
std::string WithTableExtension(const std::string& path, bool preferExisting) {
  // A path with any extension is used as given. Otherwise ".DBF" is appended; but when
  // preferExisting is set and only "notes.dbf" exists, "notes" opens that file instead.
  if (HasExtension(path)) return path;
  const std::string upper = path + ".DBF";
  return preferExisting ? PreferExistingExtensionCase(upper) : upper;
}

void ToAnsi(uint8_t* p, size_t n) {
  platform::OemToAnsiInPlace(reinterpret_cast<char*>(p), n);
}
void ToOem(uint8_t* p, size_t n) {
  platform::AnsiToOemInPlace(reinterpret_cast<char*>(p), n);
}

// This is the longest date text: a four-digit year, two two-digit parts and two separators.
constexpr uint32_t kDateSlotChars = 10;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Stored YYYYMMDD -> date text of the current format. Returns the text length.
size_t StoredToDateText(const uint8_t* stored, char* out) {
  // The layout gives each part's offset in the text. The text length is yearDigits + 6: 10 with a
  // century, 8 without.
  const DateTextLayout l = DateLayoutOf(DateFormat(), Century());
  const size_t len = static_cast<size_t>(l.yearDigits + 6);
  std::memset(out, ' ', len);
  // The separators sit between the three parts, wherever they are.
  const int first = std::min({l.year, l.month, l.day});
  const int last = std::max({l.year, l.month, l.day});
  // The first separator follows the first part, and the second sits just before the last part.
  // With offsets day 0, month 3, year 6 and a four-digit year, first = 0 puts one at 2 and last =
  // 6 puts the other at 5, giving "dd/mm/yyyy".
  const int firstWidth = first == l.year ? l.yearDigits : 2;
  out[first + firstWidth] = l.separator;
  out[last - 1] = l.separator;
  // A stored date of only blanks or zero bytes leaves a text of separators and blanks, such as "
  // /  /    ".
  bool blank = true;
  for (int i = 0; i < 8; ++i) {
    if (stored[i] != ' ' && stored[i] != 0) blank = false;
  }
  if (blank) return len;
  // With a two-digit year, stored + 2 copies the last two digits of the stored YYYY.
  std::memcpy(out + l.year, stored + (4 - l.yearDigits), static_cast<size_t>(l.yearDigits));
  std::memcpy(out + l.month, stored + 4, 2);
  std::memcpy(out + l.day, stored + 6, 2);
  return len;
}

bool BlankDateText(std::string_view t) {
  for (char c : t) {
    if (c != ' ' && c != '/' && c != '.' && c != '-' && c != '\0') return false;
  }
  return true;
}

// Date text of the current format -> stored YYYYMMDD (eight blanks for an empty date).
void DateTextToStored(std::string_view text, uint8_t* out) {
  // A text of the expected length (10 with a century, 8 without) is read as it is. Any other text
  // is kept only if ValidDate accepts it and it then has the expected length. Everything else,
  // including a text of only separators and blanks, is stored as eight blanks.
  std::memset(out, ' ', 8);
  if (text.empty() || BlankDateText(text)) return;
  const bool century = Century();
  const size_t expected = century ? 10 : 8;
  std::string normalised;
  if (text.size() != expected) {
    normalised.assign(text);
    if (!ValidDate(normalised) || normalised.size() != expected || BlankDateText(normalised)) {
      return;
    }
    text = normalised;
  }
  const DateTextLayout l = DateLayoutOf(DateFormat(), century);
  if (l.yearDigits == 4) {
    std::memcpy(out, text.data() + l.year, 4);
  } else {
    const char y0 = text[static_cast<size_t>(l.year)], y1 = text[static_cast<size_t>(l.year) + 1];
    // Non-digit year characters count as year 0 for CenturyOf but are still copied as they stand.
    // CenturyOf(yy) / 100 gives the two leading digits: a result of 2045 writes "20" ahead of y0
    // y1.
    const int yy = (IsDigit(y0) && IsDigit(y1)) ? (y0 - '0') * 10 + (y1 - '0') : 0;
    const int c = CenturyOf(yy) / 100;
    out[0] = static_cast<uint8_t>('0' + (c / 10) % 10);
    out[1] = static_cast<uint8_t>('0' + c % 10);
    out[2] = static_cast<uint8_t>(y0);
    out[3] = static_cast<uint8_t>(y1);
  }
  std::memcpy(out + 4, text.data() + l.month, 2);
  std::memcpy(out + 6, text.data() + l.day, 2);
}

int32_t SaturateInt32(double v) {
  // NaN fails v == v and gives 0. Values at or beyond the int32 bounds are clamped. Others
  // truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::string IntText(uint64_t n) {
  return std::to_string(n);
}

}  // namespace

// OpenDBF refuses any other first byte with code 210.
bool IsDbfVersion(uint8_t v) {
  return v == 0x02 || v == 0x03 || v == 0x04 || v == 0x83 || v == 0x8B || v == 0xF5;
}

// ---------------------------------------------------------------------------------------------
// Numbers

bool FormatDbfNumber(double value, int width, int decimals, char* out) {
  // Writes exactly width bytes, right-aligned. It returns false when the text does not fit,
  // leaving width stars. Example: 3.14159 in width 6 with 2 decimals gives "  3.14"; 12345.6 needs
  // "12345.60" and gives "******".
  if (width <= 0) return false;
  if (decimals < 0) decimals = 0;
  char buf[768];
  // -0.0 equals 0, so this stores +0 and no "-0" is formatted.
  if (value == 0) value = 0;  // no "-0"
  std::to_chars_result r{};
  if (std::isfinite(value)) {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  } else {
    r.ec = std::errc::value_too_large;
  }
  // A failed or non-finite conversion gets a length beyond the buffer, which sends it to the stars
  // below. A very large decimals count fails to_chars in the same way.
  size_t len = r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf) : sizeof buf + 1;
  if (len <= sizeof buf && buf[0] == '-') {
    // -0.001 with 2 decimals formats as "-0.00" and is written as "0.00".
    bool allZero = true;  // "-0.00" after rounding reads as 0
    for (size_t i = 1; i < len; ++i) {
      if (buf[i] != '0' && buf[i] != '.') allZero = false;
    }
    if (allZero) {
      std::memmove(buf, buf + 1, len - 1);
      --len;
    }
  }
  if (len > static_cast<size_t>(width)) {
    std::memset(out, '*', static_cast<size_t>(width));
    return false;
  }
  const size_t pad = static_cast<size_t>(width) - len;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, buf, len);
  return true;
}

double ParseDbfNumber(std::string_view text) {
  // Blanks and control bytes, NULs included, are trimmed from both ends. The whole rest must be a
  // finite number, or the result is 0: "12x", "-", "inf" and a blank field all read as 0.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  // from_chars accepts no leading '+', so it is skipped here.
  if (b < e && text[b] == '+') ++b;
  if (b >= e) return 0;
  double v = 0;
  // Other programs write large and small numbers with an exponent ("1.5E+10").
  auto r = std::from_chars(text.data() + b, text.data() + e, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != text.data() + e || !std::isfinite(v)) return 0;
  return v;
}

// ---------------------------------------------------------------------------------------------
// TypedRecord

void TypedRecord::Layout(const std::vector<DbfField>& fields) {
  // A new layout drops any deferred source. Slot 0 is the deleted flag, one logical byte at offset
  // 0, and the field slots follow with no padding. Example: C(10), N(5,0) and D get offsets 1 (11
  // bytes), 12 (4 bytes) and 16 (11 bytes), and size_ is 27.
  source_ = nullptr;
  slots_.clear();
  slots_.reserve(fields.size() + 1);
  slots_.push_back({SlotKind::Logical, 0, 1, 0});
  uint32_t offset = 1;
  for (const DbfField& f : fields) {
    SlotInfo s;
    s.offset = offset;
    switch (f.type) {
      case 'C':
        s.kind = SlotKind::Text;
        s.capacity = f.length;
        s.size = 1u + f.length;
        break;
      case 'D':
        s.kind = SlotKind::Date;
        s.capacity = kDateSlotChars;
        s.size = 1 + kDateSlotChars;
        break;
      case 'N':
      case 'F':
        // A numeric field with decimals becomes an 8-byte double, and one without becomes an
        // int32. Every other type, memo fields among them, gets a 4-byte int32 slot.
        s.kind = f.decimals > 0 ? SlotKind::Double : SlotKind::Integer;
        s.size = f.decimals > 0 ? 8 : 4;
        break;
      case 'L':
        s.kind = SlotKind::Logical;
        s.size = 1;
        break;
      default:
        s.kind = SlotKind::Memo;
        s.size = 4;
        break;
    }
    offset += s.size;
    slots_.push_back(s);
  }
  size_ = offset;
  // The storage is zero-filled and owned by the record until Bind moves it into a caller's buffer.
  own_.assign(size_, 0);
  data_ = own_.data();
}

void TypedRecord::Defer(const DbfFile& source) {
  // A bound record, or one without storage, is decoded at once instead of deferred.
  if (IsBound() || data_ == nullptr) {
    source_ = nullptr;
    source.RecordToTyped(*this);
    return;
  }
  // This copies the source's current record. The pending fields are decoded from these bytes
  // later, whatever the source reads in between.
  raw_.assign(source.Record(), source.Record() + source.RecordLength());
  decodedIn_.resize(slots_.size());
  // Each Defer bumps generation_, so the stamps Decode left in decodedIn_ for the previous record
  // no longer match.
  if (++generation_ == 0) {
    // After four billion records: start the count again so that no slot looks decoded.
    std::fill(decodedIn_.begin(), decodedIn_.end(), 0);
    generation_ = 1;
  }
  source_ = &source;
}

void TypedRecord::Decode(int field) const {
  // The slot is stamped as decoded for the current generation, then the source writes it from the
  // raw copy. The const_cast lets a const reader fill the slot.
  decodedIn_[static_cast<size_t>(field)] = generation_;
  const DbfFile* source = source_;
  source->DecodeField(const_cast<TypedRecord&>(*this), field, raw_.data());
}

void TypedRecord::Materialize() const {
  // Nothing is pending without a source. Otherwise each slot, the deleted flag included, goes
  // through Need. Dropping source_ afterwards leaves the record independent of the DbfFile.
  if (source_ == nullptr) return;
  for (size_t i = 0; i < slots_.size(); ++i) Need(static_cast<int>(i));
  source_ = nullptr;
}

bool TypedRecord::Bind(uint8_t* buffer, size_t size) {
  // The buffer must have exactly size_ bytes. Pending fields are decoded first so the copy is
  // complete. Afterwards the record reads and writes the caller's buffer, which has to stay valid
  // for as long as the record uses it.
  if (buffer == nullptr || size != size_) return false;
  Materialize();
  std::memcpy(buffer, data_, size_);
  own_.clear();
  own_.shrink_to_fit();
  data_ = buffer;
  return true;
}

uint8_t* TypedRecord::Slot(int field) {
  // Field 0 is the deleted flag. No storage, or a field out of range, gives nullptr; otherwise the
  // slot goes through Need before its address is returned.
  if (!data_ || field < 0 || field >= static_cast<int>(slots_.size())) return nullptr;
  Need(field);
  return data_ + slots_[field].offset;
}
const uint8_t* TypedRecord::Slot(int field) const {
  return const_cast<TypedRecord*>(this)->Slot(field);
}
size_t TypedRecord::SlotOffset(int field) const {
  return field >= 0 && field < static_cast<int>(slots_.size()) ? slots_[field].offset : 0;
}
size_t TypedRecord::SlotSize(int field) const {
  return field >= 0 && field < static_cast<int>(slots_.size()) ? slots_[field].size : 0;
}

std::string_view TypedRecord::Text(int field) const {
  if (!Valid(field)) return {};
  const SlotInfo& s = slots_[field];
  if (s.kind != SlotKind::Text && s.kind != SlotKind::Date) return {};
  const uint8_t* p = data_ + s.offset;
  // The length byte is clamped to the slot's capacity, so a bad length byte cannot reach past the
  // slot.
  const size_t n = std::min<size_t>(p[0], s.capacity);
  return {reinterpret_cast<const char*>(p + 1), n};
}

void TypedRecord::SetText(int field, std::string_view text) {
  if (!Valid(field)) return;
  const SlotInfo& s = slots_[field];
  if (s.kind != SlotKind::Text && s.kind != SlotKind::Date) return;
  uint8_t* p = data_ + s.offset;
  // Longer text is cut to the capacity and the rest is blank-filled. memmove is used because the
  // text may come from this slot's own Text().
  const size_t n = std::min<size_t>(text.size(), s.capacity);
  p[0] = static_cast<uint8_t>(n);
  if (n) std::memmove(p + 1, text.data(), n);
  std::memset(p + 1 + n, ' ', s.capacity - n);
}

double TypedRecord::Number(int field) const {
  if (!Valid(field)) return 0;
  const SlotInfo& s = slots_[field];
  const uint8_t* p = data_ + s.offset;
  if (s.kind == SlotKind::Double) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
  }
  // Integer and memo slots read as their int32; a logical or text slot gives 0.
  if (s.kind == SlotKind::Integer || s.kind == SlotKind::Memo) return Integer(field);
  return 0;
}

void TypedRecord::SetNumber(int field, double value) {
  if (!Valid(field)) return;
  const SlotInfo& s = slots_[field];
  if (s.kind == SlotKind::Double) {
    std::memcpy(data_ + s.offset, &value, 8);
  } else if (s.kind == SlotKind::Integer || s.kind == SlotKind::Memo) {
    // Integer and memo slots saturate: 3e10 stores INT32_MAX. Logical and text slots are left
    // alone.
    SetInteger(field, SaturateInt32(value));
  }
}

int32_t TypedRecord::Integer(int field) const {
  if (!Valid(field)) return 0;
  const SlotInfo& s = slots_[field];
  if (s.kind == SlotKind::Integer || s.kind == SlotKind::Memo) {
    int32_t v;
    std::memcpy(&v, data_ + s.offset, 4);
    return v;
  }
  // A double slot truncates toward zero, so 2.9 reads as 2.
  if (s.kind == SlotKind::Double) return SaturateInt32(Number(field));
  return 0;
}

void TypedRecord::SetInteger(int field, int32_t value) {
  if (!Valid(field)) return;
  const SlotInfo& s = slots_[field];
  if (s.kind == SlotKind::Integer || s.kind == SlotKind::Memo) {
    std::memcpy(data_ + s.offset, &value, 4);
  } else if (s.kind == SlotKind::Double) {
    // A double slot stores the int32 value exactly.
    SetNumber(field, value);
  }
}

bool TypedRecord::Logical(int field) const {
  if (!Valid(field) || slots_[field].kind != SlotKind::Logical) return false;
  return data_[slots_[field].offset] != 0;
}

void TypedRecord::SetLogical(int field, bool value) {
  if (!Valid(field) || slots_[field].kind != SlotKind::Logical) return;
  data_[slots_[field].offset] = value ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// DbfFile: open

DbfFile::~DbfFile() {
  CloseWithoutReporting();
}

// Brings the header up to date and closes, leaving the engine's error state as it was: for the
// destructor, and for an open or create over a table that is still open.
void DbfFile::CloseWithoutReporting() {
  // Only a table with rewritten or appended records needs its header rewritten.
  if (!IsOpen()) return;
  if (state_ == DbfState::Rewritten || state_ == DbfState::Appended) {
    // Best effort, without reporting: a destructor must not end up in the error handler.
    EngineState& e = Engine();
    // The error state is saved and restored around the header write, so a failure there does not
    // replace an error the caller may still read.
    const uint16_t code = e.DbfError, lastCode = e.lastErrorCode;
    std::string message = e.lastErrorMessage;
    const bool halt = SetHaltOnError(false);
    // The end marker is written only after a successful header write.
    if (RewriteHeader() && state_ == DbfState::Appended) WriteEofMarker();
    SetHaltOnError(halt);
    e.DbfError = code;
    e.lastErrorCode = lastCode;
    e.lastErrorMessage = std::move(message);
  }
  CloseQuietly();
}

void DbfFile::Reset() {
  file_.Close();
  path_.clear();
  std::memset(prolog_, 0, sizeof prolog_);
  hasMemo_ = false;
  headerLength_ = 0;
  recordLength_ = 0;
  fields_.clear();
  state_ = DbfState::Closed;
  record_.clear();
  // UINT32_MAX stands for no end marker known to be written, so the next WriteEofMarker writes one
  // unless recCount_ also reaches that value.
  markedCount_ = UINT32_MAX;
  recCount_ = 0;
  recNo_ = 0;
  eof_ = bof_ = false;
  DropReadAhead();
}

void DbfFile::CloseQuietly() {
  // Unlike Reset, this keeps path_, prolog_, the lengths and the counts. It frees the read-ahead
  // window and record buffers.
  DropReadAhead();
  window_.clear();
  window_.shrink_to_fit();
  file_.Close();
  fields_.clear();
  record_.clear();
  record_.shrink_to_fit();
  state_ = DbfState::Closed;
}

bool DbfFile::FailOpen(uint16_t code, const std::string& message) {
  // Reset clears the path; it is put back so the failed table's path stays known after the error.
  std::string path = path_;
  Reset();
  path_ = path;
  SetDbfError(code, message);
  return false;
}

const DbfField* DbfFile::Field(int n) const {
  // Fields are numbered from 1.
  if (n < 1 || n > FieldCount()) return nullptr;
  return &fields_[static_cast<size_t>(n) - 1];
}

bool DbfFile::ParseDescriptors(const uint8_t* area, size_t size, size_t stride) {
  // The 0x02 form holds up to 32 descriptors and the others up to 255. Parsing also stops at the
  // terminator, or when the next descriptor would pass the end of the area.
  const uint8_t v = Version();
  const size_t maxCount = v == 0x02 ? 32 : 255;
  uint32_t offset = 1;
  for (size_t i = 0; i < maxCount && (i + 1) * stride <= size; ++i) {
    const uint8_t* d = area + i * stride;
    if (d[0] == kDbfTerminator) break;
    DbfField f;
    // A name is up to 10 bytes, ends at the first NUL and is upper-cased.
    for (int k = 0; k < 10 && d[k] != 0; ++k) f.name.push_back(UpperAscii(static_cast<char>(d[k])));
    char type;
    if (v == 0x02) {
      type = static_cast<char>(d[11]);
      f.length = d[12];
      f.decimals = d[15];
    } else if (v == 0x04) {
      type = static_cast<char>(d[32]);
      f.length = d[33];
      f.decimals = d[34];
    } else {
      type = static_cast<char>(d[11]);
      f.length = d[16];
      f.decimals = d[17];
    }
    if (type == 'B' || type == 'G' || type == 'P' || type == 'b' || type == 'g' || type == 'p') {
      // These types are treated as memo fields.
      type = 'M';
    }
    // strchr finds the string's own terminating NUL, so a zero type byte needs its own test.
    if (std::strchr("CDFLMN", type) == nullptr || type == 0) {
      return FailOpen(211, "Field: " + f.name + " [" + std::string(1, type) + "] in " + path_ +
                               " is not a valid field type");
    }
    f.type = type;
    // Offsets count from 1, after the deleted flag; a value past 0xFFFF is held at 0xFFFF.
    f.offset = static_cast<uint16_t>(std::min<uint32_t>(offset, 0xFFFF));
    offset += f.length;
    fields_.push_back(std::move(f));
  }
  return true;
}

bool DbfFile::OpenDBF(const std::string& pathIn, const DbfOpenOptions& options) {
  // Any table still open is closed first, with its header brought up to date and the error state
  // left as it was.
  CloseWithoutReporting();
  Reset();
  // Checks run in this order: open, file size, 32-byte prolog, version byte, version-specific
  // header fields, descriptor area, descriptors, then header and record lengths. The first failure
  // resets the object, keeping only the path, and sets the error.
  path_ = WithTableExtension(pathIn, true);
  options_ = options;
  oemTranslation_ = options.oemTranslation;
  const std::string& path = path_;
  const std::string notDbf = path + " is not a dBASE database.";

  int rc = file_.Open(path, options.access, options.share);
  if (rc != 0)
    return FailOpen(static_cast<uint16_t>(rc), "Failure to open " + path + " [USE/OpenDbf]");

  uint64_t fileSize = 0;
  if ((rc = file_.Size(&fileSize)) != 0) {
    return FailOpen(static_cast<uint16_t>(rc), "Error reading " + path + " [Use/OpenDbf]");
  }
  size_t got = 0;
  rc = file_.ReadAt(0, prolog_, kDbfPrologSize, &got);
  if (rc != 0)
    return FailOpen(static_cast<uint16_t>(rc), "Error reading " + path + " [Use/OpenDbf]");
  if (got < kDbfPrologSize) {
    return FailOpen(210, notDbf + " (" + "Prolog is less than 32 bytes" + ") [USE/OpenDBF]");
  }
  const uint8_t v = prolog_[0];
  if (!IsDbfVersion(v)) {
    return FailOpen(210, notDbf + "(" + "Invalid version byte" + ")+ [USE/OpenDBF]");
  }
  const std::string rangeMessage = FileNameOf(path) + " is not a dBASE database." +
                                   (v == 0x02 ? "(" : " (") + "Number of fields is out of range" +
                                   ") [Use/OpenDbf]";

  uint64_t descriptorBase;
  size_t stride;
  if (v == 0x02) {
    // The 0x02 form keeps a 16-bit count and its record length in the prolog, and has a fixed
    // header length.
    recCount_ = GetLE16(prolog_ + 1);
    recordLength_ = GetLE16(prolog_ + 6);
    headerLength_ = kDbfHeaderLength02;
    if (fileSize <= 520) {
      return FailOpen(210, notDbf + "(" + "Header is less than 521 bytes" + ") [Use/OpenDBF]");
    }
    descriptorBase = 8;
    stride = 16;
  } else {
    recCount_ = GetLE32(prolog_ + 4);
    headerLength_ = GetLE16(prolog_ + 8);
    recordLength_ = GetLE16(prolog_ + 10);
    stride = v == 0x04 ? 48 : 32;
    // The descriptor count comes from the header length: 97 bytes with 32-byte descriptors give
    // (97 - 32) / 32 = 2. A header under 32 bytes gives 0 and fails.
    const size_t count = headerLength_ < 32 ? 0 : (headerLength_ - 32u) / stride;
    if (count == 0 || count > 255) return FailOpen(210, rangeMessage);
    if (headerLength_ > fileSize) {
      return FailOpen(210, notDbf + " (" + "Header is longer than the file" + ") [USE/OpenDBF]");
    }
    descriptorBase = v == 0x04 ? 68 : 32;  // 0x04 has 36 more header bytes before them
  }

  // The descriptor area: up to the header's end (0x02: 32 descriptors and the terminator).
  const size_t areaSize = v == 0x02 ? 513
                          : headerLength_ > descriptorBase
                              ? static_cast<size_t>(headerLength_ - descriptorBase)
                              : 0;
  std::vector<uint8_t> area(areaSize);
  if (areaSize > 0) {
    rc = file_.ReadAt(descriptorBase, area.data(), areaSize, &got);
    if (rc != 0 || got < areaSize) {
      return FailOpen(rc != 0 ? static_cast<uint16_t>(rc) : 100,
                      "Error reading " + path + " [Use/OpenDbf]");
    }
  }
  if (!ParseDescriptors(area.data(), areaSize, stride)) return false;
  const size_t n = fields_.size();
  // This tells whether the byte just after the last parsed descriptor is the terminator.
  const bool terminatorNext = n * stride < areaSize && area[n * stride] == kDbfTerminator;
  if (n == 0) {
    if (v == 0x02) return FailOpen(210, rangeMessage);
    // No fields, with the terminator right at the start, fails with 222. No fields and no
    // terminator means the area ended first.
    if (terminatorNext) return FailOpen(222, "Error reading " + path + " [Use/OpenDbf]");
    return FailOpen(
        210, notDbf + " (" + "Header is shorter than its field descriptors" + ") [USE/OpenDBF]");
  }
  if (v == 0x02 && !terminatorNext) return FailOpen(210, rangeMessage);
  // The header must hold its descriptors and the terminator; records start after it.
  if (descriptorBase + n * stride + 1 > headerLength_) {
    // Example: two 32-byte descriptors from offset 32, plus the terminator, need 32 + 64 + 1 = 97
    // header bytes; a shorter header fails here.
    return FailOpen(
        210, notDbf + " (" + "Header is shorter than its field descriptors" + ") [USE/OpenDBF]");
  }
  // The sum starts at 1 for the deleted flag, so fields C(10) and N(5) need a record length of 16.
  uint32_t sum = 1;
  for (const DbfField& f : fields_) sum += f.length;
  if (recordLength_ == 0 || sum != recordLength_) {
    return FailOpen(210,
                    notDbf + " (" + "Record length does not match the fields" + ") [USE/OpenDBF]");
  }

  hasMemo_ = VersionHasMemo(v);
  // With autoFixRecCount, the count comes from the file size instead of the header.
  if (options.autoFixRecCount) recCount_ = CountFromFileSize();
  // record_ holds one record with the end marker behind it, which an append writes together with
  // the record.
  record_.assign(recordLength_ + 1u, ' ');
  record_.back() = kDbfEofMarker;
  markedCount_ = UINT32_MAX;
  state_ = DbfState::Unchanged;
  // Record 1 becomes current without being read.
  if (recCount_ >= 1) {
    recNo_ = 1;
    eof_ = bof_ = false;
  } else {
    recNo_ = 0;
    eof_ = bof_ = true;
  }
  return true;
}

uint32_t DbfFile::CountFromFileSize() const {
  uint64_t size = 0;
  // Without a record length or a readable size, the header's count stands.
  if (recordLength_ == 0 || file_.Size(&size) != 0) return recCount_;
  if (size <= headerLength_) return 0;
  // Example: header 97, record length 16 and a file of 146 bytes give (146 - 97) / 16 = 3. A
  // trailing marker byte falls away in the division.
  const uint64_t n = (size - headerLength_) / recordLength_;
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

// ---------------------------------------------------------------------------------------------
// Records

void DbfFile::ReadSideConversion(uint8_t* record) const {
  // Byte 0, the deleted flag, is never converted. The read hook runs before OEM-to-ANSI;
  // WriteRecordBytes applies the reverse steps in reverse order.
  if (recordLength_ < 2) return;
  if (readHook_) readHook_(record + 1, recordLength_ - 1u);
  if (oemTranslation_) ToAnsi(record + 1, recordLength_ - 1u);
}

bool DbfFile::GetDbfRecord(uint32_t n) {
  if (!IsOpen()) {
    SetDbfError(103, "File:  " + path_ + "  [GetDbfRecord]");
    return false;
  }
  if (n < 1 || n > recCount_) {
    SetDbfError(212, "Invalid record number = " + IntText(n) + " (" + path_ + ")  [GetDbfRecord]");
    return false;
  }
  eof_ = bof_ = false;
  size_t got = 0;
  int rc = file_.ReadAt(RecordOffset(n), record_.data(), recordLength_, &got);
  // A short read counts as error 213.
  if (rc == 0 && got < recordLength_) rc = 213;
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), "File:  " + path_ + "  [GetDbfRecord]");
    return false;
  }
  recNo_ = n;
  // The window is patched with the bytes as read, before conversion, because ReadFromWindow
  // converts whatever it copies out.
  PatchWindow(n, 0, record_.data(), recordLength_);
  ReadSideConversion(record_.data());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Read-ahead

namespace {
constexpr size_t kFirstWindowBytes = 4096;
constexpr size_t kLargestWindowBytes = 128 * 1024;
}  // namespace

void DbfFile::DropReadAhead() {
  windowCount_ = 0;
  windowFirst_ = 0;
  windowBytes_ = 0;
  lastRead_ = 0;
}

bool DbfFile::ReadFromWindow(uint32_t n) {
  if (windowCount_ == 0 || n < windowFirst_ || n - windowFirst_ >= windowCount_) return false;
  eof_ = bof_ = false;
  // The window holds file bytes, so the copy is converted like a direct read.
  std::memcpy(record_.data(), window_.data() + size_t{n - windowFirst_} * recordLength_,
              recordLength_);
  recNo_ = n;
  ReadSideConversion(record_.data());
  return true;
}

bool DbfFile::FillWindow(uint32_t n, bool backward) {
  windowCount_ = 0;
  // The window grows 4 KB, 8 KB and so on up to 128 KB over consecutive fills. fit is the number
  // of whole records it holds, at least one: with 100-byte records that is 40, then 81, then 163
  // records.
  windowBytes_ =
      windowBytes_ == 0 ? kFirstWindowBytes : std::min(windowBytes_ * 2, kLargestWindowBytes);
  const uint32_t fit = static_cast<uint32_t>(std::max<size_t>(1, windowBytes_ / recordLength_));
  uint32_t first = n;
  uint32_t count = 0;
  if (backward) {
    // Going backward, the window ends at n: n = 25 with fit = 40 gives records 1 to 25.
    first = n > fit ? n - fit + 1 : 1;
    count = n - first + 1;
  } else {
    // Going forward, the window starts at n and stops at the last record; callers have already
    // checked that n ≤ recCount_.
    count = std::min(fit, recCount_ - n + 1);
  }
  window_.resize(size_t{count} * recordLength_);
  size_t got = 0;
  if (file_.ReadAt(RecordOffset(first), window_.data(), window_.size(), &got) != 0) return false;
  windowFirst_ = first;
  // The count comes from the bytes actually read, so a file shorter than its count gives a smaller
  // window. A failed read leaves the window empty.
  windowCount_ = static_cast<uint32_t>(got / recordLength_);
  return true;
}

void DbfFile::PatchWindow(uint32_t n, size_t offsetInRecord, const uint8_t* bytes, size_t size) {
  // Only a record inside the window is patched.
  if (windowCount_ == 0 || n < windowFirst_ || n - windowFirst_ >= windowCount_) return;
  std::memcpy(window_.data() + size_t{n - windowFirst_} * recordLength_ + offsetInRecord, bytes,
              size);
}

bool DbfFile::GetDbfRecordAhead(uint32_t n) {
  // Invalid calls go to GetDbfRecord, so they fail and report the same way.
  if (!IsOpen() || n < 1 || n > recCount_ || recordLength_ == 0) return GetDbfRecord(n);
  // Only a read next to the previous one fills the window; any other read goes straight to the
  // file.
  const bool forward = lastRead_ != 0 && n == lastRead_ + 1;
  const bool backward = lastRead_ != 0 && n + 1 == lastRead_;
  lastRead_ = n;
  if (ReadFromWindow(n)) return true;
  if (!forward && !backward) {
    windowBytes_ = 0;  // a jump: the next run starts small again
    return GetDbfRecord(n);
  }
  if (FillWindow(n, backward) && ReadFromWindow(n)) return true;
  return GetDbfRecord(n);  // reports the failure as a plain read does
}

bool DbfFile::WriteRecordBytes(uint32_t n, size_t offsetInRecord, size_t size, const char* op) {
  // The message is built only on failure: this is the hot path of every write.
  const auto fail = [&](int code) {
    SetDbfError(static_cast<uint16_t>(code), "File:  " + path_ + " [" + op + "]");
    return false;
  };
  if (!IsOpen()) return fail(103);
  if (IsOldForm()) return fail(1300);  // the old header forms are read, never written
  // Any n beyond the count appends as record recCount_ + 1: with 10 records, n = 50 writes record
  // 11.
  const bool append = n > recCount_;
  if (append) {
    // The count cannot grow past 32 bits.
    if (recCount_ == 0xFFFFFFFFu) return fail(212);
    n = recCount_ + 1;
  }
  // A whole-record write converts record_ to file form before the write and back after it. The
  // one-byte deleted-flag write needs no conversion, since byte 0 is never converted.
  const bool convert = size > 1;
  if (convert && recordLength_ > 1) {
    if (oemTranslation_) ToOem(record_.data() + 1, recordLength_ - 1u);
    if (writeHook_) writeHook_(record_.data() + 1, recordLength_ - 1u);
  }
  // An appended record takes the end marker along in the same write: written apart, the marker
  // could reach the disk without the record and leave a record of zeros after a power cut.
  const bool withMarker = append && offsetInRecord == 0 && size == recordLength_;
  // The extra byte is the end marker kept behind the record in record_.
  const int rc = file_.WriteAt(RecordOffset(n) + offsetInRecord, record_.data() + offsetInRecord,
                               withMarker ? size + 1 : size);
  // Others may change a shared file at any time: what was read ahead goes with any write.
  if (rc != 0 || file_.Share() == FileShare::Shared) {
    DropReadAhead();
  } else {
    PatchWindow(n, offsetInRecord, record_.data() + offsetInRecord, size);
  }
  if (convert) ReadSideConversion(record_.data());
  if (rc != 0) return fail(rc);
  // Appended takes precedence over Rewritten, because it also makes the header rewrite write the
  // end marker. markedCount_ notes that the marker already follows record n.
  if (append) {
    recCount_ = n;
    recNo_ = n;
    state_ = DbfState::Appended;
    if (withMarker) markedCount_ = n;
  } else if (state_ != DbfState::Appended) {
    state_ = DbfState::Rewritten;
  }
  return true;
}

bool DbfFile::PutDbfRecord(uint32_t n) {
  if (n == 0) {
    // Record 0 would land on the header.
    SetDbfError(212, "Invalid record number = 0 (" + path_ + ")  [Replace/Append/PutDbfRecord]");
    return false;
  }
  // An n beyond the count appends.
  return WriteRecordBytes(n, 0, recordLength_, "Replace/Append/PutDbfRecord");
}

bool DbfFile::PutDeleteMark(uint32_t n) {
  // Only an existing record gets a mark: a one-byte "append" would leave a partial record.
  if (n < 1 || n > recCount_) {
    SetDbfError(
        212, "Invalid record number = " + IntText(n) + " (" + path_ + ")  [DeleteRec/RecallRec]");
    return false;
  }
  return WriteRecordBytes(n, 0, 1, "DeleteRec/RecallRec");
}

void DbfFile::BlankRecord() {
  // The end marker behind the record is kept.
  std::fill(record_.begin(), record_.begin() + recordLength_, ' ');
}

// ---------------------------------------------------------------------------------------------
// Header, flush, close

bool DbfFile::RewriteHeader() {
  const platform::LocalDateTime today = platform::CurrentClock().Now();
  // The update date is stored as the year minus 1900 in one byte, followed by the month and day.
  const uint8_t year = static_cast<uint8_t>((today.year - 1900) & 0xFF);
  int rc;
  if (Version() == 0x02) {
    // The 0x02 form's count is 16 bits and saturates at 65535; only its first 8 bytes are written.
    PutLE16(prolog_ + 1, static_cast<uint16_t>(std::min<uint32_t>(recCount_, 0xFFFF)));
    prolog_[3] = static_cast<uint8_t>(today.month);
    prolog_[4] = static_cast<uint8_t>(today.day);
    prolog_[5] = year;
    rc = file_.WriteAt(0, prolog_, 8);
  } else {
    prolog_[1] = year;
    prolog_[2] = static_cast<uint8_t>(today.month);
    prolog_[3] = static_cast<uint8_t>(today.day);
    PutLE32(prolog_ + 4, recCount_);
    rc = file_.WriteAt(0, prolog_, kDbfPrologSize);
  }
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), "File:  " + path_ + " [RewriteHeader]");
    return false;
  }
  return true;
}

bool DbfFile::WriteEofMarker() {
  // Written again apart from its record, the marker could reach the disk alone and leave a hole
  // where the record should be.
  if (markedCount_ == recCount_) return true;
  const uint8_t eof = kDbfEofMarker;
  // markedCount_ equal to the count means the last append already carried the marker. Otherwise
  // the marker is written right after the last record.
  const int rc =
      file_.WriteAt(headerLength_ + static_cast<uint64_t>(recCount_) * recordLength_, &eof, 1);
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), "File:  " + path_ + " [FlushDbf]");
    return false;
  }
  return true;
}

bool DbfFile::FlushDbf() {
  // The header and marker come first. FlushFile pushes the data to disk only when they succeeded.
  if (!IsOpen()) return false;
  bool ok = true;
  if (state_ == DbfState::Rewritten || state_ == DbfState::Appended) {
    ok = RewriteHeader();
    if (ok && state_ == DbfState::Appended) ok = WriteEofMarker();
    state_ = DbfState::Unchanged;
  }
  if (ok) ok = FlushFile();
  return ok;
}

bool DbfFile::FlushFile() {
  const int rc = file_.Flush();
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), "Unable to flush file [FlushFile]");
    return false;
  }
  return true;
}

bool DbfFile::CloseDbf() {
  // Closing a table that is already closed succeeds.
  if (!IsOpen()) return true;
  bool ok = true;
  if (state_ == DbfState::Rewritten || state_ == DbfState::Appended) {
    // Halting is off during the header write, so the table is closed in any case. A failure is
    // then reported once, after closing, with the path and the header error's code.
    const bool halt = SetHaltOnError(false);
    ok = RewriteHeader() && (state_ != DbfState::Appended || WriteEofMarker());
    SetHaltOnError(halt);
    if (!ok) {
      const uint16_t code = Engine().DbfError;
      const std::string path = path_;
      CloseQuietly();
      SetDbfError(code, "File:  " + path + " [CloseDbf(" + path + ")]");
      return false;
    }
  }
  CloseQuietly();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reopen and the production index flag

int DbfFile::ReopenFile(FileAccess access, FileShare share) {
  // A table or file that is not open gives 6. Read-ahead is dropped in every other case.
  if (!IsOpen() || !file_.IsOpen()) return 6;
  DropReadAhead();
  // With the same access, only the sharing mode changes, in place.
  if (access == file_.Access()) {
    const int rc = file_.ChangeShare(share);
    if (rc == 0) options_.share = share;
    return rc;
  }
  const FileAccess oldAccess = file_.Access();
  const FileShare oldShare = file_.Share();
  file_.Close();
  int rc = file_.Open(path_, access, share);
  if (rc == 0) {
    options_.access = access;
    options_.share = share;
    return 0;
  }
  // Back to where we were, as far as possible; when even that fails the file stays closed and
  // every later operation on it reports so.
  static_cast<void>(file_.Open(path_, oldAccess, oldShare));
  return rc;
}

bool DbfFile::ProductionIndexFlag() const {
  // The flag is byte 28 of the prolog; the 0x02 form has none.
  return Version() != 0x02 && prolog_[28] != 0;
}

bool DbfFile::SetProductionIndexFlag(bool on) {
  // Closed tables and the 0x02 form succeed without change. Otherwise the flag changes in memory
  // in any case, but reaches the file only with read-write access.
  if (!IsOpen() || Version() == 0x02) return true;
  const uint8_t value = on ? 1 : 0;
  if (prolog_[28] == value) return true;
  prolog_[28] = value;
  if (file_.Access() != FileAccess::ReadWrite) return true;
  const int rc = file_.WriteAt(28, &value, 1);
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), "File:  " + path_ + " [ProductionIndexFlag]");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Typed conversions

void DbfFile::RecordToTyped(TypedRecord& typed) const {
  // Fields 0 (the deleted flag) up to the smaller of the two field counts are decoded from
  // record_, after any deferred decode is cancelled.
  if (!typed.HasStorage() || record_.empty()) return;
  typed.CancelDefer();
  const int count = std::min(FieldCount(), typed.FieldCount());
  for (int i = 0; i <= count; ++i) DecodeField(typed, i, record_.data());
}

void DbfFile::DecodeField(TypedRecord& typed, int i, const uint8_t* record) const {
  // Decodes from the given raw bytes: record_, or the copy a deferred record keeps. For field 0, a
  // '*' marks the record as deleted.
  if (i == 0) {
    typed.SetDeleted(record[0] == '*');
    return;
  }
  // A field beyond either count is left untouched.
  if (i > std::min(FieldCount(), typed.FieldCount())) return;
  {
    const DbfField& f = fields_[static_cast<size_t>(i) - 1];
    const char* text = reinterpret_cast<const char*>(record + f.offset);
    uint8_t* slot = typed.Slot(i);
    switch (typed.Kind(i)) {
      case SlotKind::Text: {
        // The text is copied as stored, trailing blanks included, and cut to the slot's capacity.
        const size_t n = std::min<size_t>(f.length, typed.SlotSize(i) - 1);
        slot[0] = static_cast<uint8_t>(n);
        std::memcpy(slot + 1, text, n);
        break;
      }
      case SlotKind::Date: {
        char out[kDateSlotChars];
        // A date field shorter than 8 bytes is blank-padded to 8 before conversion.
        if (f.length >= 8) {
          slot[0] = static_cast<uint8_t>(StoredToDateText(record + f.offset, out));
        } else {
          uint8_t stored[8];
          std::memset(stored, ' ', 8);
          std::memcpy(stored, text, f.length);
          slot[0] = static_cast<uint8_t>(StoredToDateText(stored, out));
        }
        std::memcpy(slot + 1, out, slot[0]);
        std::memset(slot + 1 + slot[0], ' ', kDateSlotChars - slot[0]);
        break;
      }
      case SlotKind::Double:
        typed.SetNumber(i, ParseDbfNumber({text, f.length}));
        break;
      case SlotKind::Integer:
      case SlotKind::Memo:
        // A memo field's stored number is parsed like a numeric field's.
        typed.SetInteger(i, SaturateInt32(ParseDbfNumber({text, f.length})));
        break;
      case SlotKind::Logical: {
        // T, t, Y and y are true; anything else, and a zero-length field, is false.
        const char c = f.length > 0 ? text[0] : 'F';
        typed.SetLogical(i, c == 'T' || c == 't' || c == 'Y' || c == 'y');
        break;
      }
    }
  }
}

void DbfFile::TypedToRecord(const TypedRecord& typed) {
  if (typed.Data() == nullptr || record_.empty()) return;  // Data() decodes what is pending
  const int count = std::min(FieldCount(), typed.FieldCount());
  // The deleted flag comes from the typed record.
  record_[0] = typed.Deleted() ? '*' : ' ';
  for (int i = 1; i <= count; ++i) {
    const DbfField& f = fields_[static_cast<size_t>(i) - 1];
    uint8_t* dest = record_.data() + f.offset;
    char* out = reinterpret_cast<char*>(dest);
    switch (typed.Kind(i)) {
      case SlotKind::Text: {
        const std::string_view t = typed.Text(i);
        // Longer text is cut to the field length, and shorter text is blank-padded.
        const size_t n = std::min<size_t>(t.size(), f.length);
        std::memcpy(dest, t.data(), n);
        std::memset(dest + n, ' ', f.length - n);
        break;
      }
      case SlotKind::Date: {
        uint8_t stored[8];
        // A date that DateTextToStored cannot take is written as blanks.
        DateTextToStored(typed.Text(i), stored);
        const size_t n = std::min<size_t>(8, f.length);
        std::memcpy(dest, stored, n);
        std::memset(dest + n, ' ', f.length - n);
        break;
      }
      case SlotKind::Double:
        // FormatDbfNumber writes a number too wide for its field as stars.
        FormatDbfNumber(typed.Number(i), f.length, f.decimals, out);
        break;
      case SlotKind::Integer:
      case SlotKind::Memo:
        FormatDbfNumber(typed.Integer(i), f.length, 0, out);
        break;
      case SlotKind::Logical:
        if (f.length > 0) {
          // Written as 'T' or 'F', followed by blanks.
          dest[0] = typed.Logical(i) ? 'T' : 'F';
          std::memset(dest + 1, ' ', f.length - 1u);
        }
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Create

namespace {
// Process-wide, and empty until SetMemoFileWriter installs one. CreateDbf fails for tables with
// memo fields while it is empty.
MemoFileWriter memoFileWriter = nullptr;
}  // namespace

void SetMemoFileWriter(MemoFileWriter writer) {
  memoFileWriter = writer;
}

bool DbfFile::CreateDbf(const std::string& pathIn, const std::vector<DbfFieldDef>& defs) {
  // Any open table is closed first.
  CloseWithoutReporting();
  Reset();
  // Blanks and control bytes are cut from both ends of the path, and ".DBF" is appended when there
  // is no extension; no lower-case existing file is looked for.
  const std::string path = WithTableExtension(TrimControls(pathIn), false);
  const auto invalid = [&] {
    Reset();
    SetDbfError(211, "Invalid dBASE field definition [CreateDBF]");
    return false;
  };
  // The field count is one byte in memory and 1-255 on open.
  if (defs.empty() || defs.size() > 255) return invalid();
  const size_t n = defs.size();
  // 32 prolog bytes, 32 bytes per descriptor and the terminator: 255 fields give 8193 bytes,
  // within the 16-bit header length.
  std::vector<uint8_t> header(32 * n + 33, 0);
  uint32_t recordLength = 1;
  bool memo = false;
  for (size_t i = 0; i < n; ++i) {
    const DbfFieldDef& d = defs[i];
    size_t b = 0;
    while (b < d.name.size() && d.name[b] == ' ') ++b;
    // Leading blanks are skipped and at most 10 characters are kept, upper-cased: "  amount"
    // becomes "AMOUNT".
    std::string name = d.name.substr(b, 10);
    for (char& c : name) c = UpperAscii(c);
    if (name.empty()) {
      // Named as the caller gave it: the extension and trimming come later.
      SetDbfError(220, "Empty field name [CreateDbf(" + pathIn + ")]");
      return invalid();
    }
    const char type = UpperAscii(d.type);
    int length = d.length;
    int decimals = 0;
    // C, N and F take lengths 1 to 255, and only N and F take their decimals. D, L and M get fixed
    // lengths of 8, 1 and 10, and a memo field also sets the memo version byte.
    switch (type) {
      case 'C':
      case 'N':
      case 'F':
        if (length < 1 || length > 255) return invalid();
        if (type != 'C') {
          if (d.decimals < 0 || d.decimals > 255) return invalid();
          decimals = d.decimals;
        }
        break;
      case 'D':
        length = 8;
        break;
      case 'L':
        length = 1;
        break;
      case 'M':
        length = 10;
        memo = true;
        break;
      default:
        return invalid();
    }
    uint8_t* desc = header.data() + 32 + 32 * i;
    std::memcpy(desc, name.data(), name.size());
    desc[11] = static_cast<uint8_t>(type);
    desc[16] = static_cast<uint8_t>(length);
    desc[17] = static_cast<uint8_t>(decimals);
    // The record length is at most 1 + 255 × 255 = 65026, which fits the 16-bit record length.
    recordLength += static_cast<uint32_t>(length);
  }
  const uint16_t headerLength = static_cast<uint16_t>(32 * n + 33);
  header[32 * n + 32] = kDbfTerminator;
  PutLE16(header.data() + 8, headerLength);
  PutLE16(header.data() + 10, static_cast<uint16_t>(recordLength));
  header[0] = memo ? MemoVersionByte : 0x03;

  // Exclusive, so that a table in use elsewhere is refused rather than truncated.
  int rc = file_.Create(path, FileShare::Exclusive);
  if (rc == 0) rc = file_.WriteAt(0, header.data(), header.size());
  if (rc != 0) {
    Reset();
    SetDbfError(static_cast<uint16_t>(rc), "Error writing " + path + ". [CreateDbf]");
    return false;
  }
  path_ = path;
  // The prolog is copied so that the header rewrite below writes the real header back.
  std::memcpy(prolog_, header.data(), kDbfPrologSize);
  headerLength_ = headerLength;
  recordLength_ = static_cast<uint16_t>(recordLength);
  hasMemo_ = memo;
  recCount_ = 0;
  // The table is marked as appended, so FlushDbf writes the header's date and count and an end
  // marker right after the header: markedCount_ is still UINT32_MAX from Reset.
  state_ = DbfState::Appended;
  // On disk before it is reported made: header and end marker, and (below) its folder entry.
  const bool flushed = FlushDbf();
  // CloseDbf closes the file in any case; both the flush and the close must succeed.
  if (!CloseDbf() || !flushed) return false;

  if (memo) {
    // The memo layer writes the empty memo file of the form and reports its own failures.
    if (memoFileWriter == nullptr) {
      Reset();
      SetDbfError(220, "MEMO unit not linked in [CreateDbf]");
      return false;
    }
    // The memo writer is given the table's path and the memo version byte.
    if (!memoFileWriter(path, MemoVersionByte)) {
      Reset();
      return false;
    }
  }
  // The object ends reset, without a path, on success too; the table must be opened before it can
  // be used.
  Reset();
  // The folder is synced so that the new file's entry reaches the disk.
  rc = platform::SyncFolderOf(path);
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), "Error writing " + path + ". [CreateDbf]");
    return false;
  }
  return true;
}

}  // namespace pinnix::engine
