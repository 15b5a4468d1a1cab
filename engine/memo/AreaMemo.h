// AreaMemo: the memo file of the current work area. Binds a MemoFile (MemoFile.h) to each
// open table that has memo fields, fills the work areas' memo hooks (open, close, pack, the memo
// text reader used by LOCATE and expressions), and offers the memo operations of the engine:
// blob streams, the line interface and its text channel (AssignMemo), and packing.
//
// Every operation acts on the memo file of the current work area. Without a table in the area
// an operation fails with code 215 (" [op]"); a table without a memo file gives code 1019
// (table path + " No Memo Field [op]").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/memo/MemoFile.h"
#include "engine/workarea/Hooks.h"

namespace pinnix::engine {

// A memo that a pack could not keep: its address lay outside the memo file, so no read had
// ever found it. The record (numbered as after the pack) keeps an empty field.
struct MemoPackLoss {
  uint32_t record = 0;
  int field = 0;  // 1-based
  int32_t block = 0;
};

struct MemoState;  // the memo state of a work area (MemoState.h)

// Fills the memo hooks of the work areas. Run at start-up, after every ResetEngine().
void StartMemo();

// The current area's memo state; nullptr (and an error for op when op is given) when the area
// is empty or its table has no memo file.
MemoState* CurrentMemoState(const char* op = nullptr);

// Memo form of the current table: 0x83, 0x8B or 0xF5 (from the table file's version byte).
uint8_t GetMemoType();
// Creates an empty memo file for the table at path: form by table version byte.
bool CreateMemofile(const std::string& path, uint8_t form, uint32_t blockSize);
// The memo hooks: open the memo file of the table being opened in the current area (finishing
// first a pack that an earlier process left half done), close it, pack it.
void OpenMemofile(const std::string& tablePathWithoutExtension);
void CloseMemofile();
void PackMemofile();

// ---- Streams (one per table at a time)
int32_t CreateBlobDescriptor(bool oem, int32_t block, int mode);
int64_t ReadBlobStream(void* buffer, int64_t count);
int64_t WriteBlobStream(const void* buffer, int64_t count);
int64_t SeekBlob(int64_t offset, int origin);
// Finishes the stream; the result is the block number the record's memo field must hold now
// (see MemoFile::DestroyBlobDescriptor): after a write, the new memo, 0 when nothing was
// written, or the old block when the write failed.
int32_t DestroyBlobDescriptor();

// ---- Line interface
bool GetMemo(int32_t block);
// The line table filled by GetMemo (empty when there is no memo state).
std::vector<MemoLine> MemoLinesLoaded();
int32_t EditMemo(int32_t block);
// The memo text reader: the memo's lines as stored (no character conversion); block 0 gives
// none. Failures set DbfError and give what was read.
std::vector<std::string> ReadMemoLines(int32_t block);

// A line-oriented text channel over the memo whose block number is held in a 4-byte memo slot
// of a TypedRecord (AssignMemo). Opened for reading it yields the memo's lines; opened for
// writing or appending it collects lines (a CR ends one; an LF is dropped; 0x8D CR is a soft
// break) and, when closed, writes them as the memo and stores the new block number in the slot.
class MemoTextChannel {
 public:
  MemoTextChannel() = default;
  bool Reset();    // open for reading
  bool Append();   // open for appending
  bool Rewrite();  // open for writing (the text starts empty)
  // The next line; false at the end of the lines.
  bool ReadLine(std::string* line);
  bool Eof() const { return mode_ != Mode::Read || next_ >= lines_.size(); }
  void Write(std::string_view chars);
  void WriteLine(std::string_view line);
  // Writing or appending: writes the memo and stores its block number in the slot.
  bool Close();
  // 0, or the channel error of the last operation (101: more than 1024 lines written).
  int IoResult();
  bool Assigned() const { return slot_ != nullptr; }

 private:
  friend MemoTextChannel AssignMemo(uint8_t* memoSlot);
  enum class Mode { Closed, Read, Write };
  MemoState* State(const char* op);
  void StoreLine(uint8_t kind);

  uint8_t* slot_ = nullptr;
  int area_ = 0;
  uint64_t generation_ = 0;
  Mode mode_ = Mode::Closed;
  std::vector<MemoLine> lines_;
  size_t next_ = 0;
  std::string current_;
  bool pendingSoft_ = false;
  int ioResult_ = 0;
};
// Binds a channel to the memo slot (checks the current area as the stream operations do).
MemoTextChannel AssignMemo(uint8_t* memoSlot);

// ---- For tools and tests

// The header of the current area's memo file.
bool MemoFileInfo(MemoInfo* info);
// The memo of field `field` (1-based, type M) of the current record, read through a stream:
// converted from OEM when oem is set (under the stream's NUL rule).
bool ReadMemoField(int field, std::string* text, bool oem);
// The same in pieces of at most 64 KiB handed to sink as they are read, so that a memo of any
// length costs little memory; sink answers false to stop reading (no failure).
bool ReadMemoFieldTo(int field, bool oem, const std::function<bool(std::string_view)>& sink);
// Writes text through a stream as the new memo of field `field` of the current record and
// stores the resulting block number (0 for an empty text) in the TypedRecord. The record on
// disk changes only with the Replace or Append that follows (under its lock).
bool WriteMemoField(int field, std::string_view text, bool oem);
// The memos the last pack of the current area's memo file could not keep (none without one).
std::vector<MemoPackLoss> MemoPackLosses();
// Installs a probe called at the steps of the current area's memo pack.
void SetMemoPackProbe(std::function<void(const std::string& stage, int64_t n)> probe);

// Files a pack uses beside the memo file: the new memo file and the pack journal.
std::string MemoPackNewPath(const std::string& memoPath);
std::string MemoPackJournalPath(const std::string& memoPath);

}  // namespace pinnix::engine
