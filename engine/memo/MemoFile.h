// MemoFile: the memo file beside a table, which keeps the variable-length text of its memo fields.
// One MemoFile is the memo state of one open table: the file in one of its three forms (dBASE IV,
// the form the system creates; dBASE III and FoxPro, read and written when a table uses them),
// the memo lock, the free chain of a dBASE IV file, the one blob descriptor through which a memo
// is streamed, the line table of the line interface, and the copy of one memo used by packing.
//
// The class knows nothing of work areas: engine/memo/AreaMemo.h binds it to the current work area
// and to the table's records. Failures go through SetDbfError with this layer's codes and messages
// and the operation returns a neutral value; the memo lock is released before any failure is
// reported. Every byte read from the file is untrusted: lengths and block numbers are checked
// against the file size, and every walk of the free chain is bounded.
//
// The three forms. A record's memo field holds a block number (blanks: no memo); block n starts
// at byte n * block size. Block 0 is the header.
//
// dBASE IV (created by this system; little-endian; block size from the header, 512 when created):
//
//   header   0  u32  first run of the free chain; a block number not below the file's block
//                    count ends the chain (a new file holds 1)
//            4  u32  0
//            8  [8]  file name without extension, NUL-padded
//           16  u16  0
//           18  u8   0x02, u8 0x01
//           20  u16  block size
//           22  ...  zeros to the end of block 0; u32 at 32: released blocks, counted by this
//                    system (old files hold 0 there)
//   memo     0  u8[4] FF FF 08 00 (signature)
//            4  u32  length of the memo including these 8 bytes
//            8  ...  the text, then unused bytes to the end of the last block
//   free run 0  u32  block of the next free run (the chain's end as above)
//            4  u32  blocks in this run
//
// dBASE III (512-byte blocks, no free chain; a replaced memo is never reused):
//
//   header   0  u32  next free block (little-endian), then zeros to byte 512; a new file is 513
//                    bytes, its last byte 0x1A, which the first memo overwrites
//   memo     0  ...  the text, ended by 0x1A 0x1A (readers stop at the first 0x1A)
//
// FoxPro (big-endian; block size from the header):
//
//   header   0  u32  next free block
//            4  u16  0
//            6  u16  block size
//            8  ...  zeros to byte 512
//   memo     0  u32  type (1: text)
//            4  u32  length of the text
//            8  ...  the text
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/File.h"

namespace pinnix::engine {

// The memo form is chosen by the table file's version byte.
enum class MemoForm : uint8_t { DBase3 = 0x83, DBase4 = 0x8B, FoxPro = 0xF5 };

// 0x83 and 0xF5 give their own forms; any other byte gives dBASE IV (the memo version byte of a
// created table).
MemoForm MemoFormOf(uint8_t tableVersionByte);
// "DBT", or "FPT" for the FoxPro form.
const char* MemoExtension(MemoForm form);
// The table path with its extension replaced by the form's extension, in the case style of the
// table's extension ("notes.dbf" goes with "notes.dbt").
std::string MemoFilePath(const std::string& tablePath, MemoForm form);
// "dbase4", "dbase3" or "foxpro".
const char* MemoFormName(MemoForm form);

// Constants of the memo layer.
inline constexpr uint32_t kMemoBlockSize = 512;           // block size of a created memo file
inline constexpr uint32_t kMemoNoFreeBlock = 0x7FFFFFFF;  // header: no released block known
inline constexpr size_t kMemoMaxLines = 1024;             // line table capacity
inline constexpr size_t kMemoMaxLineLength = 254;         // longest line
inline constexpr uint8_t kMemoSoftBreak = 0x8D;           // soft line break
inline constexpr uint8_t kMemoTerminator = 0x1A;          // end of a dBASE III text memo
inline constexpr size_t kMemoStreamPiece = 32767;         // largest single read or write
inline constexpr int kMemoChainLimit = 100;               // runs visited by one free-chain walk
inline constexpr uint64_t kMemoLockOffset = 10;           // the memo lock byte
// The bytes of a dBASE IV header that hold fields (through the released block count at 32): no
// run of the free chain may start inside them.
inline constexpr uint64_t kDbase4HeaderBytes = 36;

// One line of the line table. kind: 0 no terminator (a cut line), 1 CR LF, 2 soft break.
struct MemoLine {
  std::string text;
  uint8_t kind = 0;
};

// The stream state over one memo (one per table: at most one memo stream is open at a time).
struct BlobDescriptor {
  bool valid = false;
  int mode = 0;             // 1 read, 2 write
  int64_t dataLength = -1;  // -1: not known yet (dBASE III text, and every write)
  uint64_t dataStart = 0;   // file offset of the first data byte
  int headerLength = 0;     // 0 or 8
  int64_t position = 0;     // next data byte, relative to dataStart
  int32_t block = 0;        // the memo's block number as the record will hold it
  // OEM conversion, decided once for the whole memo (a memo holding a NUL is binary and is
  // never converted): 0 off, -1 undecided, 1 on.
  int oem = 0;
  bool oemAsked = false;  // the stream was created with the oem flag
  // Write streams only.
  int64_t written = 0;            // highest data offset written (the memo's length at the end)
  int32_t oldBlock = 0;           // the memo the record referred to before this stream
  bool headerMarked = false;      // the header's next free block has been set for this write
  bool inOrder = true;            // every write went on where the data ended (no gap, no overwrite)
  bool sawNul = false;            // a written byte was NUL
  bool storedTerminator = false;  // a stored byte is 0x1A (no dBASE III text can hold it)
};

// What the header of a memo file says (for tools and tests).
struct MemoInfo {
  MemoForm form = MemoForm::DBase4;
  uint32_t blockSize = 0;
  uint32_t nextFree = 0;        // offset 0 of the header, in the form's byte order
  uint32_t releasedBlocks = 0;  // dBASE IV only: offset 32 of the header
  uint64_t fileSize = 0;
};

class MemoFile {
 public:
  MemoFile() = default;
  ~MemoFile();
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  // Creates (or truncates) an empty memo file of the form at the path with the form's extension.
  // caller names the operation in messages ("CreateDbf()", "CreateMemofile()", "PackMemofile").
  // The created path is stored in *createdPath when given.
  static bool CreateMemofile(const std::string& path, MemoForm form, uint32_t blockSize,
                             const std::string& caller, std::string* createdPath = nullptr);
  // The same at exactly this path (packing builds its new file under another extension).
  static bool CreateMemofileAt(const std::string& memoPath, MemoForm form, uint32_t blockSize,
                               const std::string& caller);

  // Opens the memo file at memoPath with the table's access and sharing. lockWrites: every write
  // takes the memo lock first (a shared table). A header whose block size is 0 is refused with
  // code 1300. op names the operation in messages ("USE", "PackMemofile").
  bool Open(const std::string& memoPath, MemoForm form, platform::FileAccess access,
            platform::FileShare share, bool lockWrites, const std::string& op = "USE");
  // Closes the file and drops the descriptor and the line table.
  bool Close();
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return path_; }
  MemoForm Form() const { return form_; }
  uint32_t BlockSize() const { return blockSize_; }
  bool LockHeld() const { return lockHeld_; }
  bool LockWrites() const { return lockWrites_; }
  platform::FileAccess Access() const { return access_; }
  platform::FileShare Share() const { return share_; }

  // The record number named in messages ("Record # n"); the binding to a work area sets it.
  void SetRecordNumberSource(std::function<int64_t()> source) { recNo_ = std::move(source); }

  // ---- Header, lock and free chain ----
  // Takes the memo lock, pads the file with zeros to whole blocks and returns the offset of its
  // end (a new 513-byte dBASE III file gives 513: its first memo overwrites the 0x1A at 512).
  // -1 on failure.
  int64_t LockMemoPadAndSeekEOF(const std::string& op);
  // False when the system refused to unlock.
  bool ReleaseMemoLock();
  bool MainHeaderWrite(uint32_t n);
  // Sets the next free block to the file's block count (rounded up) and releases the memo lock.
  bool UpdateMemoHeader();
  // Blocks used by the memo at block (its 8-byte header); 0 on failure.
  uint32_t ReadGroupHeader(uint32_t block);
  bool WriteGroupHeader(uint32_t block, uint32_t dataLength);
  bool AddReleasedBlocks(uint32_t n);
  // Puts the run of blocks holding byteLength bytes from first on the free chain (dBASE IV).
  bool ReleaseMemoBlocks(uint32_t first, uint64_t byteLength);
  // Finds room for count blocks (dBASE IV): the old memo when it is large enough, a run taken
  // off the free chain, or the end of the file. 0 on failure.
  uint32_t AllocateMemoBlocks(uint32_t count, uint32_t old, const std::string& op);
  bool ReadInfo(MemoInfo* info);

  // ---- Streams ----
  // Mode 1 prepares reading the memo at block; mode 2 prepares writing a new memo that will
  // replace the one at block. The result is the block number of the memo the stream works on
  // (0 for an empty read stream; for a write the new memo's block). A failed write preparation
  // gives back block (the record keeps its memo).
  //
  // With oem set, a memo is converted between the OEM and ANSI code pages unless it holds a NUL
  // byte; the decision is taken once for the whole memo, on both ways, so that what was written
  // reads back the same whatever the sizes of the calls.
  int32_t CreateBlobDescriptor(bool oem, int32_t block, int mode);
  int64_t ReadBlobStream(void* buffer, int64_t count);
  int64_t WriteBlobStream(const void* buffer, int64_t count);
  int64_t SeekBlob(int64_t offset, int origin);
  // Finishes the stream and returns the block number the record's memo field must hold now.
  // The new memo is not flushed here: it reaches the disk with the record that refers to it
  // (Sync, run by the record's save), so that a save costs one flush of each file. The result
  // is the memo read; for a write the new memo, or 0 when nothing was written (no memo), or the
  // old block when the write failed (the old memo is untouched). A dBASE III file gets a text
  // memo closed by 0x1A 0x1A, as other programs write and read it; only data that hold a 0x1A
  // (which would end such a text) become a binary memo with the 8-byte header and a negative
  // block number. The old memo of a write is
  // never overwritten here: its blocks are counted as released and packing reclaims them.
  int32_t DestroyBlobDescriptor();
  const BlobDescriptor& Descriptor() const { return blob_; }

  // ---- Line interface ----
  // Loads the memo at block into the line table (block 0 loads nothing).
  bool GetMemo(int32_t block);
  std::vector<MemoLine>& Lines() { return lines_; }
  std::string& PendingLine() { return pending_; }
  void ClearLines();
  // Writes the line table and the pending line as one memo in place of the memo at oldBlock
  // and returns its block (0 for an empty text, or on failure).
  int32_t EditMemo(int32_t oldBlock);

  // ---- Packing ----
  // *inside: whether the memo at block (as a record holds it) starts inside the file; a memo
  // that does not cannot be read (code 1003). False when the file's size cannot be learnt.
  bool BlockInFile(int32_t block, bool* inside);
  // Copies the memo at block (as a record of this file holds it) to the end of target, which
  // has the same form and block size: the bytes a read stream of it gives, in target's layout.
  // *newBlock gets the copy's block number. recNo is named in messages.
  bool CopyMemoTo(MemoFile& target, int32_t block, int64_t recNo, int32_t* newBlock);
  // Writes the next free block (the block count) into a file being built by packing.
  bool FinishPackedFile();

  // ---- Whole memos in one piece (a note's text loaded or saved at once) ----
  // What a read stream over the memo at `block` gives, or what a write stream given the whole
  // text in one call writes (the same bytes, blocks, header words and OEM rule), in one system
  // call for a note-sized text where the streams take several. 1: done (a write puts the new
  // memo's block in *newBlock); 0: a form, layout or size the streams handle, nothing done;
  // -1: failed with DbfError set (a failed write leaves the record's old memo in force).
  int ReadWholeMemo(int32_t block, bool oem, std::string* text);
  int WriteWholeMemo(int32_t oldBlock, bool oem, std::string_view text, int32_t* newBlock);

  // Flushes the file when it holds writes not flushed yet. False with DbfError set on failure.
  bool Sync();

  // Low-level access for the layers that build on this one.
  platform::File& Handle() { return file_; }
  [[nodiscard]] int FileSize(uint64_t* size) const { return file_.Size(size); }

 private:
  platform::File file_;
  std::string path_;
  MemoForm form_ = MemoForm::DBase4;
  uint32_t blockSize_ = kMemoBlockSize;
  bool lockWrites_ = false;
  bool lockHeld_ = false;
  platform::FileAccess access_ = platform::FileAccess::ReadWrite;
  platform::FileShare share_ = platform::FileShare::Shared;
  BlobDescriptor blob_;
  // A write stream that failed (or could not start) leaves the record's old memo in force.
  bool writeAbandoned_ = false;
  int32_t abandonedBlock_ = 0;
  std::string convert_;  // one piece converted to the OEM character set before writing
  std::string scratch_;  // one piece of a memo looked through or recoded in place
  std::string whole_;    // a whole memo on its way to the file (padding, header, text)
  // While this object alone writes the file (exclusive use), what it learnt stays true until a
  // write it did not make: the file's size, and that the header's first word already says no
  // released block is known. Both hold while the handle's write count is the one noted.
  static constexpr uint64_t kUnknown = ~uint64_t{0};
  uint64_t knownSize_ = 0;
  uint64_t sizeKnownAt_ = kUnknown;
  uint64_t markerKnownAt_ = kUnknown;
  bool Alone() const { return !lockWrites_ && share_ == platform::FileShare::Exclusive; }
  int KnownSize(uint64_t* size);
  std::vector<MemoLine> lines_;
  std::string pending_;
  std::function<int64_t()> recNo_;

  int64_t RecNo() const { return recNo_ ? recNo_() : 0; }
  bool LockMemo(const std::string& op);
  void Fail(uint16_t code, const std::string& message);
  bool ReadExact(uint64_t offset, void* buf, size_t size, size_t* got);
  bool WriteRaw(uint64_t offset, const void* buf, size_t size, int* err);
  bool ReadU32(uint64_t offset, uint32_t* value, bool bigEndian);
  bool WriteU32(uint64_t offset, uint32_t value, bool bigEndian);
  // The blocks covered by a dBASE IV memo whose header holds length (data length + 8).
  uint64_t BlocksFor(uint64_t bytes) const;
  // Reads a block's first 8 bytes; false on a short read (no error set).
  bool PeekBlockHeader(uint32_t block, uint8_t header[8]);
  bool IsMemoSignature(const uint8_t header[8]) const;
  // Where a memo's data live: start offset and length (-1: up to a 0x1A or the end of file).
  bool LocateData(int32_t block, uint64_t* start, int64_t* length, const std::string& op);
  bool ScanForTerminator(uint64_t start, int64_t* length);
  // The file's size. On failure the code is reported with `where` (the memo lock released) and
  // the result is false.
  bool SizeOrFail(uint64_t* size, const std::string& where);
  // Whether the read stream's memo holds a NUL (looked through in pieces); the length of a text
  // memo is learnt on the way.
  bool ReadMemoHoldsNul();
  // Write streams: whether the data written hold a NUL and a 0x1A, looked through in pieces.
  bool ScanWritten(bool* nul, bool* terminator);
  // Write streams: converts the data written to OEM (toOem) or back to ANSI, in place.
  bool RecodeWritten(bool toOem);
  // Write streams in a dBASE III file: moves the data written 8 bytes on, for a binary header.
  bool MakeRoomForHeader();
  // Write streams: the data written settled in the memo's final form (code page, length
  // header, dBASE III terminator); *result gets the block number the record must hold.
  bool FinishWrittenData(int32_t* result);
  bool LinkAfter(uint32_t prev, uint32_t next);
  void ResetDescriptor();
  void AbandonWrite(uint16_t code, const std::string& message);
  bool MarkHeaderForWrite();
  // Blocks of the memo at block that a rewrite leaves behind (0 when it is not a dBASE IV memo).
  uint32_t OldMemoBlocks(uint32_t block);
};

}  // namespace pinnix::engine
