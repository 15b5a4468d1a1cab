// The memo file of the current work area: hooks, streams, the line interface and its channel.
#include "engine/memo/AreaMemo.h"
#include "engine/memo/MemoState.h"

#include <algorithm>
#include <cstring>

#include "engine/memo/PackJournal.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/File.h"

namespace pinnix::engine {

namespace {

// Finds the memo state of the current area, or reports why there is none.
MemoState* StateOrError(const char* op) {
  WorkArea& area = CurrentWorkArea();
  if (!area.IsOpen()) {
    // A null op asks quietly: the caller gets nullptr and no error is set, as MemoLinesLoaded,
    // MemoPackLosses and SetMemoPackProbe rely on.
    if (op) SetDbfError(215, std::string(" [") + op + "]");
    return nullptr;
  }
  // The area holds its memo state through a base pointer; a state of another type counts the same
  // as no memo file (1019).
  auto* state = dynamic_cast<MemoState*>(area.memoState.get());
  if (!state || !state->memo.IsOpen()) {
    if (op) SetDbfError(1019, area.table.Path() + " No Memo Field [" + op + "]");
    return nullptr;
  }
  return state;
}

// The memo file of the table: the form's extension in the table's case style, or the other
// case when only that exists.
std::string FindMemoPath(const std::string& tablePath, MemoForm form) {
  return PreferExistingExtensionCase(MemoFilePath(tablePath, form));
}

void SetSlotBlock(uint8_t* slot, int32_t block) {
  // memcpy because the slot lies at any offset in the record bytes and need not be aligned for
  // int32_t; the value is in host byte order.
  std::memcpy(slot, &block, sizeof block);
}
int32_t SlotBlock(const uint8_t* slot) {
  int32_t block = 0;
  std::memcpy(&block, slot, sizeof block);
  return block;
}

}  // namespace

MemoState* CurrentMemoState(const char* op) {
  return StateOrError(op);
}

void StartMemo() {
  MemoHooks& hooks = MemoHookTable();
  hooks.OpenMemofile = [](const std::string& path) { OpenMemofile(path); };
  hooks.CloseMemofile = [] { CloseMemofile(); };
  hooks.PackMemofile = [] { PackMemofile(); };
  hooks.ReadMemoLines = [](int32_t block) { return ReadMemoLines(block); };
  // An area without a memo file has nothing to flush, so the sync counts as done.
  hooks.SyncMemofile = [] {
    MemoState* state = CurrentMemoState();
    return state == nullptr || state->memo.Sync();
  };
}

uint8_t GetMemoType() {
  WorkArea& area = CurrentWorkArea();
  // With no open table the form comes from MemoVersionByte.
  const uint8_t version = area.IsOpen() ? area.table.Version() : MemoVersionByte;
  return static_cast<uint8_t>(MemoFormOf(version));
}

bool CreateMemofile(const std::string& path, uint8_t form, uint32_t blockSize) {
  return MemoFile::CreateMemofile(path, MemoFormOf(form), blockSize, "CreateMemofile()");
}

void OpenMemofile(const std::string& tablePathWithoutExtension) {
  WorkArea& area = CurrentWorkArea();
  const MemoForm form = MemoFormOf(GetMemoType());
  // The memo path is worked out before the checks below so that the 1007 message can name it.
  const std::string tablePath =
      area.IsOpen() ? area.table.Path() : tablePathWithoutExtension + ".dbf";
  const std::string memoPath = FindMemoPath(tablePath, form);
  // A memo state already present means the memo file is open: error 1007, and nothing changes.
  // This check comes before the open-table check, so it wins when both apply.
  if (area.memoState) {
    SetDbfError(1007, memoPath + " [USE]");
    return;
  }
  if (!area.IsOpen()) {
    SetDbfError(215, " [USE]");
    return;
  }
  // A pack that ended half way is finished (or undone) before the memo file is used.
  bool reread = false;
  // reread is set when finishing the pack makes the current record need reading again (done at the
  // end, once the memo file is open).
  if (!FinishInterruptedPack(area, memoPath, form, &reread)) return;
  auto state = std::make_unique<MemoState>();
  const DbfOpenOptions& options = area.table.OpenOptions();
  const platform::FileShare share =
      area.table.FileHandle().IsOpen() ? area.table.FileHandle().Share() : options.share;
  // The share of the open table handle wins over the open options; memo writes take the memo lock
  // only when other processes may share the file.
  const bool lockWrites = !area.exclusive && share == platform::FileShare::Shared;
  // On failure the area keeps no memo state, and the error Open set stands.
  if (!state->memo.Open(memoPath, form, options.access, share, lockWrites, "USE")) return;
  WorkArea* owner = &area;
  // The memo file names the current record in its failure messages (see CreateBlobDescriptor). The
  // state lives in area.memoState, so the captured area outlives it.
  state->memo.SetRecordNumberSource([owner] { return static_cast<int64_t>(owner->table.RecNo()); });
  area.memoState = std::move(state);
  if (reread) {
    const uint32_t n = area.table.RecNo();
    // Only a record inside 1..RecCount is loaded again; record 0 or a position past the end is
    // left as it is.
    if (n >= 1 && n <= area.table.RecCount()) Dbf4RawGo(n);
  }
}

void CloseMemofile() {
  WorkArea& area = CurrentWorkArea();
  auto* state = dynamic_cast<MemoState*>(area.memoState.get());
  if (!state) return;
  state->memo.Close();
  area.memoState.reset();
}

// ---------------------------------------------------------------------------------------------
// Streams

int32_t CreateBlobDescriptor(bool oem, int32_t block, int mode) {
  MemoState* state = StateOrError("CreateBlobDescriptor");
  // For a write (mode 2) the old block comes back, so a caller storing the result keeps the memo
  // the record already had; a read gives 0.
  if (!state) return mode == 2 ? block : 0;
  return state->memo.CreateBlobDescriptor(oem, block, mode);
}

int64_t ReadBlobStream(void* buffer, int64_t count) {
  MemoState* state = StateOrError("ReadBlobStream");
  return state ? state->memo.ReadBlobStream(buffer, count) : 0;
}

int64_t WriteBlobStream(const void* buffer, int64_t count) {
  MemoState* state = StateOrError("WriteBlobStream");
  return state ? state->memo.WriteBlobStream(buffer, count) : 0;
}

int64_t SeekBlob(int64_t offset, int origin) {
  MemoState* state = StateOrError("SeekBlob");
  return state ? state->memo.SeekBlob(offset, origin) : 0;
}

int32_t DestroyBlobDescriptor() {
  MemoState* state = StateOrError("DestroyBlobDescriptor");
  return state ? state->memo.DestroyBlobDescriptor() : 0;
}

// ---------------------------------------------------------------------------------------------
// Line interface

bool GetMemo(int32_t block) {
  MemoState* state = StateOrError("GetMemo");
  return state && state->memo.GetMemo(block);
}

std::vector<MemoLine> MemoLinesLoaded() {
  MemoState* state = StateOrError(nullptr);
  return state ? state->memo.Lines() : std::vector<MemoLine>{};
}

int32_t EditMemo(int32_t block) {
  MemoState* state = StateOrError("EditMemo");
  return state ? state->memo.EditMemo(block) : 0;
}

std::vector<std::string> ReadMemoLines(int32_t block) {
  std::vector<std::string> out;
  // Failures are reported under the GetMemo name, and GetMemo's result is not checked: the lines
  // read before a failure are still returned, with DbfError set.
  MemoState* state = StateOrError("GetMemo");
  if (!state) return out;
  state->memo.GetMemo(block);
  for (MemoLine& line : state->memo.Lines()) out.push_back(std::move(line.text));
  // The lines are moved out, so the MemoFile's table is cleared for the next reader.
  state->memo.ClearLines();
  return out;
}

// ---------------------------------------------------------------------------------------------
// The text channel

MemoTextChannel AssignMemo(uint8_t* memoSlot) {
  MemoTextChannel channel;
  // A failed bind gives a channel with no slot, so Assigned() is false and every State() call
  // fails.
  if (!StateOrError("AssignMemo") || !memoSlot) return channel;
  channel.slot_ = memoSlot;
  channel.area_ = CurrentArea();
  // The generation ties the channel to this opening of the area: once the table is closed and
  // another opened there, State() refuses with 1019.
  channel.generation_ = CurrentWorkArea().generation;
  return channel;
}

MemoState* MemoTextChannel::State(const char* op) {
  WorkArea* area = Area(area_);
  if (!slot_ || !area || !area->IsOpen() || area->generation != generation_) {
    SetDbfError(1019, std::string(" No Memo Field [") + op + "]");
    return nullptr;
  }
  auto* state = dynamic_cast<MemoState*>(area->memoState.get());
  if (!state || !state->memo.IsOpen()) {
    SetDbfError(1019, area->table.Path() + " No Memo Field [" + op + "]");
    return nullptr;
  }
  return state;
}

bool MemoTextChannel::Reset() {
  MemoState* state = State("AssignMemo");
  if (!state) return false;
  lines_.clear();
  next_ = 0;
  ioResult_ = 0;
  const bool ok = state->memo.GetMemo(SlotBlock(slot_));
  // The lines are taken even when GetMemo failed, so a partly read memo can still be read; ok
  // reports the failure.
  lines_ = std::move(state->memo.Lines());
  state->memo.ClearLines();
  mode_ = Mode::Read;
  return ok;
}

bool MemoTextChannel::Append() {
  // Append reads the existing lines first, then switches to writing, so new lines follow them.
  if (!Reset()) return false;
  mode_ = Mode::Write;
  current_.clear();
  pendingSoft_ = false;
  return true;
}

bool MemoTextChannel::Rewrite() {
  // Rewrite does not read the memo: the text starts empty and only the binding is checked.
  if (!State("AssignMemo")) return false;
  lines_.clear();
  next_ = 0;
  current_.clear();
  pendingSoft_ = false;
  ioResult_ = 0;
  mode_ = Mode::Write;
  return true;
}

bool MemoTextChannel::ReadLine(std::string* line) {
  if (mode_ != Mode::Read || next_ >= lines_.size()) return false;
  *line = lines_[next_++].text;
  return true;
}

void MemoTextChannel::StoreLine(uint8_t kind) {
  // Past kMemoMaxLines every further line is dropped, including the one being stored, and IoResult
  // gives 101.
  if (lines_.size() >= kMemoMaxLines) {
    ioResult_ = 101;
    current_.clear();
    return;
  }
  lines_.push_back(MemoLine{std::move(current_), kind});
  current_.clear();
}

void MemoTextChannel::Write(std::string_view chars) {
  if (mode_ != Mode::Write) {
    ioResult_ = 105;  // not open for output
    return;
  }
  auto add = [this](char c) {
    // A line reaching kMemoMaxLineLength is stored as kind 0 (no break) and the text goes on in a
    // new line; CR gives kind 1, and 0x8D CR gives kind 2.
    if (current_.size() >= kMemoMaxLineLength) StoreLine(0);
    current_.push_back(c);
  };
  for (char c : chars) {
    const auto u = static_cast<uint8_t>(c);
    if (u == '\r') {
      // For example "ab", 0x8D, CR: a and b are added, 0x8D only sets pendingSoft_, and CR stores
      // "ab" as kind 2. For "a", 0x8D, "b" the held 0x8D is added before b, giving three letters.
      StoreLine(pendingSoft_ ? 2 : 1);
      pendingSoft_ = false;
      continue;
    }
    // 0x8D is a soft break only right before a CR; anywhere else it is a letter of the text.
    if (pendingSoft_) {
      pendingSoft_ = false;
      add(static_cast<char>(kMemoSoftBreak));
    }
    if (u == kMemoSoftBreak) {
      pendingSoft_ = true;
    } else if (u != '\n') {
      add(c);
    }
  }
}

void MemoTextChannel::WriteLine(std::string_view line) {
  Write(line);
  Write("\r\n");
}

bool MemoTextChannel::Close() {
  // Closing a channel that was reading, or was never opened, writes nothing and always succeeds.
  if (mode_ != Mode::Write) {
    mode_ = Mode::Closed;
    lines_.clear();
    return true;
  }
  // The mode is closed before the binding check, so a failed close still leaves the channel
  // closed.
  mode_ = Mode::Closed;
  MemoState* state = State("AssignMemo");
  if (!state) return false;
  // A 0x8D at the very end has no CR after it, so it is kept as a letter.
  if (pendingSoft_) current_.push_back(static_cast<char>(kMemoSoftBreak));
  pendingSoft_ = false;
  state->memo.Lines() = std::move(lines_);
  // The unfinished last line goes over separately from the finished ones; EditMemo writes both as
  // the memo.
  state->memo.PendingLine() = std::move(current_);
  lines_.clear();
  current_.clear();
  // Cleared so that the check after EditMemo sees only this write's error; on an error the slot
  // keeps its old block.
  ClearDbfError();
  const int32_t block = state->memo.EditMemo(SlotBlock(slot_));
  if (DbfError() != 0) return false;
  SetSlotBlock(slot_, block);
  return true;
}

int MemoTextChannel::IoResult() {
  const int result = ioResult_;
  // Reading the result clears it, so a later call gives 0 unless a new error occurs.
  ioResult_ = 0;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Tools

bool MemoFileInfo(MemoInfo* info) {
  ClearDbfError();
  MemoState* state = StateOrError("MemoFileInfo");
  return state && state->memo.ReadInfo(info);
}

namespace {

// The memo slot of field `field` in the current record, or an error.
uint8_t* MemoSlot(int field, const char* op) {
  if (FieldType(field) != 'M') {
    // An error that is already pending is kept in place of the 220.
    if (DbfError() == 0) {
      SetDbfError(220, "Field " + std::to_string(field) + " is not a memo field [" + op + "]");
    }
    return nullptr;
  }
  return FieldAddress(field);
}

}  // namespace

bool ReadMemoFieldTo(int field, bool oem, const std::function<bool(std::string_view)>& sink) {
  ClearDbfError();
  MemoState* state = StateOrError("ReadMemoField");
  if (!state) return false;
  uint8_t* slot = MemoSlot(field, "ReadMemoField");
  if (!slot) return false;
  MemoFile& memo = state->memo;
  // Mode 1 opens a read stream; block 0 gives an empty memo, and the loop then ends at once.
  memo.CreateBlobDescriptor(oem, SlotBlock(slot), 1);
  if (DbfError() != 0) return false;
  std::vector<char> buffer(size_t{1} << 16);
  for (;;) {
    const int64_t n = memo.ReadBlobStream(buffer.data(), static_cast<int64_t>(buffer.size()));
    // The loop ends at the memo's end, on a read error (0 or a short count with DbfError set), or
    // when sink answers false, which is not a failure.
    if (n <= 0 || !sink(std::string_view(buffer.data(), static_cast<size_t>(n)))) break;
  }
  // The result is taken before DestroyBlobDescriptor.
  const bool ok = DbfError() == 0;
  memo.DestroyBlobDescriptor();
  return ok;
}

bool ReadMemoField(int field, std::string* text, bool oem) {
  text->clear();
  {
    ClearDbfError();
    MemoState* state = StateOrError("ReadMemoField");
    if (!state) return false;
    uint8_t* slot = MemoSlot(field, "ReadMemoField");
    if (!slot) return false;
    const int whole = state->memo.ReadWholeMemo(SlotBlock(slot), oem, text);
    // ReadWholeMemo answers in three ways: positive is done, negative is a failure, and 0 falls
    // back to reading through a stream.
    if (whole != 0) return whole > 0;
  }
  return ReadMemoFieldTo(field, oem, [text](std::string_view piece) {
    text->append(piece);
    return true;
  });
}

bool WriteMemoField(int field, std::string_view text, bool oem) {
  ClearDbfError();
  MemoState* state = StateOrError("WriteMemoField");
  if (!state) return false;
  uint8_t* slot = MemoSlot(field, "WriteMemoField");
  if (!slot) return false;
  MemoFile& memo = state->memo;
  int32_t written = 0;
  const int whole = memo.WriteWholeMemo(SlotBlock(slot), oem, text, &written);
  // The same three-way answer as ReadWholeMemo; a positive one has already written the memo at the
  // block returned in written.
  if (whole < 0) return false;
  if (whole > 0) {
    SetSlotBlock(slot, written);
    return true;
  }
  memo.CreateBlobDescriptor(oem, SlotBlock(slot), 2);
  // Empty text writes nothing, so DestroyBlobDescriptor gives 0 and the slot is cleared. A stream
  // that failed to open leaves DbfError set, and the slot keeps its block.
  if (DbfError() == 0 && !text.empty())
    memo.WriteBlobStream(text.data(), static_cast<int64_t>(text.size()));
  const int32_t block = memo.DestroyBlobDescriptor();
  if (DbfError() != 0) return false;
  SetSlotBlock(slot, block);
  return true;
}

std::vector<MemoPackLoss> MemoPackLosses() {
  MemoState* state = StateOrError(nullptr);
  return state ? state->packLosses : std::vector<MemoPackLoss>{};
}

void SetMemoPackProbe(std::function<void(const std::string& stage, int64_t n)> probe) {
  // Without a memo state the probe is dropped and no error is set.
  if (MemoState* state = StateOrError(nullptr)) state->packProbe = std::move(probe);
}

}  // namespace pinnix::engine
