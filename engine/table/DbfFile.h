// DbfFile: the table file. One DbfFile per open dBASE table (.dbf): header and field
// descriptors, fixed-length records by 1-based record number, the deleted mark, the header's
// record count and last-update date; and the TypedRecord image through which the layers above
// read and write field values.
//
// Errors follow the engine convention: an operation that fails records a code and a message
// through SetDbfError (the message ends with the operation's name in brackets) and returns
// false. These operations never clear DbfError themselves: the commands above clear it on
// entry, so a sequence of low-level calls keeps the first failure.
//
// Layout (little-endian): a 32-byte prolog (version, date of last update as year-1900, month,
// day, u32 record count, u16 header length, u16 record length, 16 reserved bytes, production
// index flag at 28, 3 reserved bytes), 32-byte field descriptors (name[11], type, 4 reserved,
// length at 16, decimals at 17), the terminator 0x0D, then the records (byte 0 is ' ' or '*'),
// then 0x1A. Versions 0x02 (fixed 521-byte header, 16-byte descriptors) and 0x04 (48-byte
// descriptors after 36 extra header bytes) are read but never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/File.h"

namespace pinnix::engine {

// Version byte of a created table with memo fields; also picks the memo file's form.
inline constexpr uint8_t MemoVersionByte = 0x8B;

inline constexpr uint8_t kDbfTerminator = 0x0D;
inline constexpr uint8_t kDbfEofMarker = 0x1A;
inline constexpr size_t kDbfPrologSize = 32;
inline constexpr uint16_t kDbfHeaderLength02 = 521;  // fixed header of version 0x02

// True for the version bytes a table may carry: 0x02, 0x03, 0x04, 0x83, 0x8B and 0xF5.
bool IsDbfVersion(uint8_t version);
// Bit 7 of the version byte: the table has a memo file.
inline bool VersionHasMemo(uint8_t version) {
  return (version & 0x80) != 0;
}

// Writes the empty memo file of a table that CreateDbf has just written with memo fields; gets
// the table's path and version byte and reports its own failures. The memo layer installs it
// when it is loaded, so that this layer needs to know nothing of memo files; without it a table
// with memo fields cannot be created.
using MemoFileWriter = bool (*)(const std::string& tablePath, uint8_t version);
void SetMemoFileWriter(MemoFileWriter writer);

// One field definition for CreateDbf.
struct DbfFieldDef {
  std::string name;  // up to 10 characters; leading blanks are dropped, the rest upper-cased
  char type = 'C';   // C, D, F, L, M or N (either case)
  int length = 0;    // C, N, F: 1-255; D, L and M get 8, 1 and 10 whatever is given
  int decimals = 0;  // N and F only
};

// One field of an open table.
struct DbfField {
  std::string name;      // up to 10 upper-case characters
  char type = 'C';       // C, D, F, L, M or N (B, G and P are read as M)
  uint8_t length = 0;    // bytes in the record
  uint8_t decimals = 0;  // N and F
  uint16_t offset = 0;   // within the record; the first field is at 1
};

// Where a field's value lives in the TypedRecord, and in which form.
enum class SlotKind : uint8_t {
  Text,     // C: length byte + exactly field-length characters
  Date,     // D: length byte + up to 10 characters of date text (current date format)
  Double,   // N, F with decimals: 64-bit floating point
  Integer,  // N, F without decimals: 32-bit signed
  Logical,  // L: one byte, 1 = true
  Memo,     // M: 32-bit signed memo block number
};

class DbfFile;

// The packed image of one record: byte 0 is the deleted flag (1 = deleted), then one slot per
// field in field order (see SlotKind). Numbers are stored in host byte order, unaligned.
//
// An image may be filled lazily (Defer): it keeps a copy of the record's bytes and decodes each
// slot the first time it is used (read, written or its address taken), so a walk that looks at
// two fields of a record does not convert the other sixteen. Data() decodes every slot. An image
// bound to a caller's buffer is always filled at once, since the caller reads its buffer directly.
class TypedRecord {
 public:
  TypedRecord() = default;
  explicit TypedRecord(const std::vector<DbfField>& fields) { Layout(fields); }

  // Lays the slots out for the fields and allocates (and zeroes) its own storage.
  void Layout(const std::vector<DbfField>& fields);
  // Uses a caller's buffer of exactly Size() bytes instead of its own storage (false when the
  // size differs; the record is then unchanged).
  bool Bind(uint8_t* buffer, size_t size);

  // 1 + the sum of the slot sizes.
  size_t Size() const { return size_; }
  int FieldCount() const { return static_cast<int>(slots_.size()) - 1; }
  uint8_t* Data() {
    Materialize();
    return data_;
  }
  const uint8_t* Data() const {
    Materialize();
    return data_;
  }
  bool HasStorage() const { return data_ != nullptr; }
  // True when the image lives in a caller's buffer (Bind).
  bool IsBound() const { return data_ != nullptr && own_.empty(); }

  // Takes the current record of `source` (whose fields this image is laid out for) to be
  // decoded slot by slot when used. The source must stay open while the image is in use.
  void Defer(const DbfFile& source);
  // Decodes every slot still pending.
  void Materialize() const;
  // Forgets what is pending (the slots are about to be filled all at once).
  void CancelDefer() { source_ = nullptr; }
  // Field 0 is the deleted flag. Field numbers are 1-based; out of range gives nullptr / 0.
  uint8_t* Slot(int field);
  const uint8_t* Slot(int field) const;
  size_t SlotOffset(int field) const;
  size_t SlotSize(int field) const;
  SlotKind Kind(int field) const { return slots_[field].kind; }

  bool Deleted() const {
    Need(0);
    return data_ && data_[0] != 0;
  }
  void SetDeleted(bool deleted) {
    Need(0);
    if (data_) data_[0] = deleted ? 1 : 0;
  }

  // Typed access to the slots. Reading a slot of another kind converts where it makes sense
  // (Number of an Integer slot, Integer of a Double slot truncates) and gives 0 / "" / false
  // otherwise; writes to a slot of another kind are ignored. Field numbers are 1-based.
  std::string_view Text(int field) const;  // C and D slots
  void SetText(int field, std::string_view text);
  double Number(int field) const;  // Double, Integer and Memo slots
  void SetNumber(int field, double value);
  int32_t Integer(int field) const;  // Integer, Memo and Double slots
  void SetInteger(int field, int32_t value);
  bool Logical(int field) const;
  void SetLogical(int field, bool value);
  int32_t MemoBlock(int field) const { return Integer(field); }
  void SetMemoBlock(int field, int32_t block) { SetInteger(field, block); }

 private:
  struct SlotInfo {
    SlotKind kind = SlotKind::Text;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint16_t capacity = 0;  // characters a Text or Date slot holds
  };
  bool Valid(int field) const {
    if (!data_ || field < 1 || field >= static_cast<int>(slots_.size())) return false;
    Need(field);
    return true;
  }
  void Need(int field) const {
    if (source_ != nullptr && field >= 0 && static_cast<size_t>(field) < decodedIn_.size() &&
        decodedIn_[static_cast<size_t>(field)] != generation_) {
      Decode(field);
    }
  }
  void Decode(int field) const;

  std::vector<SlotInfo> slots_;  // [0] is the deleted flag
  std::vector<uint8_t> own_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;

  // Lazy filling: the record's bytes, and per slot the generation it was last decoded in.
  mutable const DbfFile* source_ = nullptr;
  std::vector<uint8_t> raw_;
  mutable std::vector<uint32_t> decodedIn_;
  uint32_t generation_ = 0;
};

// How to open a table file, and the settings an open takes from the layer above.
struct DbfOpenOptions {
  platform::FileAccess access = platform::FileAccess::ReadWrite;
  platform::FileShare share = platform::FileShare::Shared;
  bool oemTranslation = false;   // character data stored in OEM (code page 437)
  bool autoFixRecCount = false;  // take the record count from the file size, not the header
};

// State of an open table.
enum class DbfState : uint8_t {
  Closed = 0,
  Unchanged = 1,
  Rewritten = 2,  // records were rewritten since the header was last written
  Appended = 3,   // records were appended; kept until the header has been rewritten
};

// Optional functions over a record's bytes after byte 0 (the deleted mark): the read hook runs
// after a record is read, the write hook before it is written.
using DbfRecordHook = std::function<void(uint8_t* bytes, size_t size)>;

class DbfFile {
 public:
  DbfFile() = default;
  // Closes the file if still open (rewriting the header when records changed) without
  // touching the engine's error state.
  ~DbfFile();
  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;

  // Opens an existing table (closing this object's table first when it holds one); the path
  // gets the extension DBF when it has none (an existing ".dbf" is taken too). On success the
  // table is in state Unchanged with current record 1 (or 0 with EOF and BOF set when empty);
  // the record is not read yet. On failure the table stays closed.
  bool OpenDBF(const std::string& path, const DbfOpenOptions& options = {});

  // Creates (or overwrites) a table from field definitions and closes it again; creates the
  // empty memo file beside it when a field is a memo. The object is left closed.
  bool CreateDbf(const std::string& path, const std::vector<DbfFieldDef>& fields);

  // Reads record n (1 <= n <= count) into the record buffer and applies the read-side
  // conversion (read hook, then OEM to ANSI when OemTranslation is on). One read call, always
  // from the file (a record read ahead earlier is refreshed with what the file holds now).
  bool GetDbfRecord(uint32_t n);
  // The same through the read-ahead window: a record in the window costs no read call, and a
  // read that continues the previous one in either direction fills the window with the records
  // that follow it in that direction (4 KiB, doubling up to 128 KiB), so a walk in record order
  // costs one read call per window instead of one per record. The window holds what the file
  // held when it was read; the caller decides how long that may be trusted (an exclusive table
  // until it writes, a shared one within one walk) and drops it with DropReadAhead. Writes
  // through this object patch the window of an exclusive file and drop that of a shared one;
  // taking the file handle for anything (locks, Peek, Poke, PACK) drops it too.
  bool GetDbfRecordAhead(uint32_t n);
  void DropReadAhead();
  // System read calls made by the record reads of this object (for cost tests).
  uint64_t RecordReadCalls() const { return file_.ReadCalls(); }
  // Writes the record buffer as record n; n beyond the count appends as count + 1. The buffer
  // is unchanged for the caller afterwards. One write call.
  bool PutDbfRecord(uint32_t n);
  // Writes byte 0 of the record buffer (' ' or '*') to record n; n beyond the count appends.
  // Operation name "DeleteRec/RecallRec".
  bool PutDeleteMark(uint32_t n);

  // Header rewrite: today's date and the record count into the prolog, written at offset 0
  // (8 bytes for version 0x02).
  bool RewriteHeader();
  // In state Rewritten or Appended: rewrite the header (and the end marker after appends),
  // back to Unchanged, then FlushFile.
  bool FlushDbf();
  // Rewrites the header as FlushDbf does (without the flush) and closes; the table is closed
  // even when that fails.
  bool CloseDbf();
  // Asks the system to write the file's buffers.
  bool FlushFile();

  // Record buffer <-> TypedRecord conversions of the current record. The TypedRecord must be
  // laid out for this table's fields.
  void RecordToTyped(TypedRecord& typed) const;
  // Decodes one field (0: the deleted flag) of a record's bytes into its slot.
  void DecodeField(TypedRecord& typed, int field, const uint8_t* record) const;
  void TypedToRecord(const TypedRecord& typed);
  // Fills the record buffer with blanks.
  void BlankRecord();

  // The record count a shared table has now: (file size - header length) / record length,
  // rounded down (the count in memory when the size cannot be read).
  uint32_t CountFromFileSize() const;

  // Switches the open file to another mode. A change of sharing alone happens in place
  // (record locks survive); a change of access reopens the file and falls back to the old mode
  // when that fails. Returns 0 or the system's DOS error number; records no engine error.
  int ReopenFile(platform::FileAccess access, platform::FileShare share);

  // Header byte 28. Setting it changes the prolog and, when the file is writable, byte 28 of
  // the file at once. Ignored for version 0x02 tables.
  bool ProductionIndexFlag() const;
  bool SetProductionIndexFlag(bool on);

  // Accessors.
  bool IsOpen() const { return state_ != DbfState::Closed; }
  const std::string& Path() const { return path_; }
  uint8_t Version() const { return prolog_[0]; }
  bool HasMemo() const { return hasMemo_; }
  bool IsOldForm() const { return Version() == 0x02 || Version() == 0x04; }
  uint16_t HeaderLength() const { return headerLength_; }
  uint16_t RecordLength() const { return recordLength_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const std::vector<DbfField>& Fields() const { return fields_; }
  // 1-based field number; nullptr when out of range.
  const DbfField* Field(int n) const;
  const uint8_t* Prolog() const { return prolog_; }
  DbfState State() const { return state_; }
  void SetState(DbfState state) { state_ = state; }
  uint32_t RecCount() const { return recCount_; }
  void SetRecCount(uint32_t count) { recCount_ = count; }
  uint32_t RecNo() const { return recNo_; }
  void SetRecNo(uint32_t n) { recNo_ = n; }
  bool Eof() const { return eof_; }
  void SetEof(bool on) { eof_ = on; }
  bool Bof() const { return bof_; }
  void SetBof(bool on) { bof_ = on; }
  bool OemTranslation() const { return oemTranslation_; }
  void SetOemTranslation(bool on) { oemTranslation_ = on; }
  const DbfOpenOptions& OpenOptions() const { return options_; }
  // The raw record of RecordLength() bytes.
  uint8_t* Record() { return record_.data(); }
  const uint8_t* Record() const { return record_.data(); }
  // File offset of record n.
  uint64_t RecordOffset(uint32_t n) const {
    return headerLength_ + static_cast<uint64_t>(n - 1) * recordLength_;
  }
  // The open file, for the locks, PACK, Peek and Poke of the work-area layer. Whatever the
  // caller does with it may change the file, so the read-ahead window is dropped.
  platform::File& FileHandle() {
    DropReadAhead();
    return file_;
  }
  const platform::File& FileHandle() const { return file_; }

  void SetRecordHooks(DbfRecordHook readHook, DbfRecordHook writeHook) {
    readHook_ = std::move(readHook);
    writeHook_ = std::move(writeHook);
  }

 private:
  void Reset();
  void CloseQuietly();
  void CloseWithoutReporting();
  bool FailOpen(uint16_t code, const std::string& message);
  bool ParseDescriptors(const uint8_t* area, size_t size, size_t stride);
  bool WriteRecordBytes(uint32_t n, size_t offsetInRecord, size_t size, const char* op);
  void ReadSideConversion(uint8_t* record) const;
  bool WriteEofMarker();
  bool ReadFromWindow(uint32_t n);
  bool FillWindow(uint32_t n, bool backward);
  void PatchWindow(uint32_t n, size_t offsetInRecord, const uint8_t* bytes, size_t size);

  platform::File file_;
  std::string path_;
  uint8_t prolog_[kDbfPrologSize] = {};
  bool hasMemo_ = false;
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
  std::vector<DbfField> fields_;
  DbfState state_ = DbfState::Closed;
  std::vector<uint8_t> record_;        // the record, then the end marker (written with an append)
  uint32_t markedCount_ = UINT32_MAX;  // the record count after which an append put the marker
  uint32_t recCount_ = 0;
  uint32_t recNo_ = 0;
  bool eof_ = false;
  bool bof_ = false;
  bool oemTranslation_ = false;
  DbfOpenOptions options_;
  DbfRecordHook readHook_;
  DbfRecordHook writeHook_;

  // Read-ahead window: raw records windowFirst_ .. windowFirst_ + windowCount_ - 1.
  std::vector<uint8_t> window_;
  uint32_t windowFirst_ = 0;
  uint32_t windowCount_ = 0;
  size_t windowBytes_ = 0;  // size of the next fill
  uint32_t lastRead_ = 0;   // record of the previous read through the window (0: none)
};

// Writes `value` right-aligned into exactly `width` characters at `out`, with `decimals`
// decimals (none when 0) and '.' as the decimal point; when the text does not fit (or the value
// is not finite) the field is filled with '*' and the result is false.
bool FormatDbfNumber(double value, int width, int decimals, char* out);
// Reads a stored number: the text trimmed on both sides, with or without an exponent ("1.5E+10");
// 0 when it is not a number.
double ParseDbfNumber(std::string_view text);

}  // namespace pinnix::engine
