// Memo file: forms, creation, opening, the memo lock and the header (the free chain is in
// FreeChain.cpp).
#include "engine/memo/MemoFile.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "engine/runtime/LockWait.h"
#include "engine/table/DbfFile.h"

namespace pinnix::engine {

using platform::FileAccess;
using platform::FileShare;

MemoForm MemoFormOf(uint8_t tableVersionByte) {
  switch (tableVersionByte) {
    case 0x83:
      return MemoForm::DBase3;
    case 0xF5:
      return MemoForm::FoxPro;
    default:
      return MemoForm::DBase4;
  }
}

const char* MemoExtension(MemoForm form) {
  return form == MemoForm::FoxPro ? "FPT" : "DBT";
}

const char* MemoFormName(MemoForm form) {
  switch (form) {
    case MemoForm::DBase3:
      return "dbase3";
    case MemoForm::FoxPro:
      return "foxpro";
    default:
      return "dbase4";
  }
}

std::string MemoFilePath(const std::string& tablePath, MemoForm form) {
  return MemoPathFor(tablePath, static_cast<uint8_t>(form));
}

// ---------------------------------------------------------------------------------------------
// Creation, opening, closing

bool MemoFile::CreateMemofile(const std::string& path, MemoForm form, uint32_t blockSize,
                              const std::string& caller, std::string* createdPath) {
  const std::string memoPath = MemoFilePath(path, form);
  if (createdPath) *createdPath = memoPath;
  return CreateMemofileAt(memoPath, form, blockSize, caller);
}

namespace {

// The writer of a new table's memo file, handed to the table layer when this library is
// loaded (the engine links this layer whole, so the registration is never dropped).
bool WriteMemofileOfNewTable(const std::string& tablePath, uint8_t version) {
  return MemoFile::CreateMemofileAt(MemoPathFor(tablePath, version), MemoFormOf(version),
                                    kMemoBlockSize, "CreateDbf()");
}

[[maybe_unused]] const bool kMemoFileWriterInstalled =
    (SetMemoFileWriter(&WriteMemofileOfNewTable), true);

}  // namespace

bool MemoFile::CreateMemofileAt(const std::string& memoPath, MemoForm form, uint32_t blockSize,
                                const std::string& caller) {
  if (blockSize == 0 || blockSize > 0xFFFF) blockSize = kMemoBlockSize;
  std::string header;
  switch (form) {
    case MemoForm::DBase4: {
      // Only the first 24 bytes are written; the rest of block 0 reads as zeros.
      header.assign(24, '\0');
      auto* h = reinterpret_cast<uint8_t*>(header.data());
      PutLE32(h, 1);
      const std::string name = SplitPath(memoPath).name.substr(0, 8);
      std::memcpy(h + 8, name.data(), name.size());
      h[18] = 0x02;
      h[19] = 0x01;
      PutLE16(h + 20, static_cast<uint16_t>(blockSize));
      break;
    }
    case MemoForm::FoxPro: {
      header.assign(512, '\0');
      auto* h = reinterpret_cast<uint8_t*>(header.data());
      PutBE32(h, 511 / blockSize + 1);
      PutBE16(h + 6, static_cast<uint16_t>(blockSize));
      break;
    }
    case MemoForm::DBase3:
      header.assign(513, '\0');
      header[0] = 0x01;
      header[512] = static_cast<char>(kMemoTerminator);
      break;
  }
  platform::File file;
  // Exclusively, like the table: a memo file another process has open is refused, not emptied.
  int rc = file.Create(memoPath, FileShare::Exclusive);
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc),
                "Cannot create memo file " + memoPath + " [" + caller + "]");
    return false;
  }
  rc = file.WriteAt(0, header.data(), header.size());
  if (rc == 0) rc = file.Flush();
  file.Close();
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), memoPath + " [" + caller + "]");
    return false;
  }
  return true;
}

MemoFile::~MemoFile() {
  file_.Close();
}

bool MemoFile::Open(const std::string& memoPath, MemoForm form, FileAccess access, FileShare share,
                    bool lockWrites, const std::string& op) {
  Close();
  int rc = file_.Open(memoPath, access, share);
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), "Memo file not found: " + memoPath + " [" + op + "]");
    return false;
  }
  path_ = memoPath;
  form_ = form;
  access_ = access;
  share_ = share;
  lockWrites_ = lockWrites;
  lockHeld_ = false;
  uint32_t blockSize = kMemoBlockSize;
  if (form != MemoForm::DBase3) {
    uint8_t h[24] = {};
    const size_t want = form == MemoForm::DBase4 ? 24 : 8;
    size_t got = 0;
    rc = file_.ReadAt(0, h, want, &got);
    if (rc != 0 || got < want) {
      file_.Close();
      SetDbfError(rc != 0 ? static_cast<uint16_t>(rc) : 30,
                  "Memo file header is incomplete: " + memoPath + " [" + op + "]");
      return false;
    }
    blockSize = form == MemoForm::DBase4 ? GetLE16(h + 20) : GetBE16(h + 6);
    if (blockSize == 0) {
      // Every block would start at offset 0: nothing in such a file can be found again.
      file_.Close();
      SetDbfError(1300, "Memo block size is 0 in " + memoPath + " [" + op + "]");
      return false;
    }
  }
  blockSize_ = blockSize;
  sizeKnownAt_ = kUnknown;
  markerKnownAt_ = kUnknown;
  ResetDescriptor();
  ClearLines();
  return true;
}

bool MemoFile::Close() {
  if (file_.IsOpen()) file_.Close();  // closing drops the memo lock with the open file
  lockHeld_ = false;
  sizeKnownAt_ = kUnknown;
  markerKnownAt_ = kUnknown;
  ResetDescriptor();
  ClearLines();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Small I/O helpers

void MemoFile::Fail(uint16_t code, const std::string& message) {
  ReleaseMemoLock();
  SetDbfError(code, message);
}

bool MemoFile::SizeOrFail(uint64_t* size, const std::string& where) {
  const int rc = KnownSize(size);
  if (rc == 0) return true;
  Fail(static_cast<uint16_t>(rc), where);
  return false;
}

bool MemoFile::ReadExact(uint64_t offset, void* buf, size_t size, size_t* got) {
  size_t n = 0;
  const int rc = file_.ReadAt(offset, buf, size, &n);
  if (got) *got = n;
  return rc == 0 && n == size;
}

bool MemoFile::WriteRaw(uint64_t offset, const void* buf, size_t size, int* err) {
  const int rc = file_.WriteAt(offset, buf, size);
  if (err) *err = rc;
  return rc == 0;
}

bool MemoFile::ReadU32(uint64_t offset, uint32_t* value, bool bigEndian) {
  uint8_t b[4];
  if (!ReadExact(offset, b, 4, nullptr)) return false;
  *value = bigEndian ? GetBE32(b) : GetLE32(b);
  return true;
}

bool MemoFile::WriteU32(uint64_t offset, uint32_t value, bool bigEndian) {
  uint8_t b[4];
  if (bigEndian) {
    PutBE32(b, value);
  } else {
    PutLE32(b, value);
  }
  return WriteRaw(offset, b, 4, nullptr);
}

uint64_t MemoFile::BlocksFor(uint64_t bytes) const {
  const uint64_t n = (bytes + blockSize_ - 1) / blockSize_;
  return n == 0 ? 1 : n;
}

bool MemoFile::PeekBlockHeader(uint32_t block, uint8_t header[8]) {
  return ReadExact(static_cast<uint64_t>(block) * blockSize_, header, 8, nullptr);
}

bool MemoFile::IsMemoSignature(const uint8_t header[8]) const {
  return header[0] == 0xFF && header[1] == 0xFF && header[2] == 0x08 && header[3] == 0x00;
}

// ---------------------------------------------------------------------------------------------
// Memo lock

bool MemoFile::LockMemo(const std::string& op) {
  if (!lockWrites_ || lockHeld_) return true;
  // Held only for a few writes at a time, but under many writers for longer than a handful of
  // quick attempts cover: waited for with back-off, up to the engine's lock wait budget.
  LockBackoff backoff;
  do {
    if (file_.TryLock(kMemoLockOffset, 1)) {
      lockHeld_ = true;
      return true;
    }
  } while (backoff.Pause());
  SetDbfError(1017, path_ + " [" + op + "]");
  return false;
}

bool MemoFile::ReleaseMemoLock() {
  if (!lockHeld_) return true;
  lockHeld_ = false;
  return file_.Unlock(kMemoLockOffset, 1);
}

int64_t MemoFile::LockMemoPadAndSeekEOF(const std::string& op) {
  if (!LockMemo(op)) return -1;
  uint64_t size = 0;
  int rc = file_.Size(&size);
  if (rc != 0) {
    Fail(static_cast<uint16_t>(rc), path_ + " [LockMemoPadAndSeekEOF]");
    return -1;
  }
  // A new dBASE III file: its first memo overwrites the 0x1A at 512.
  if (form_ == MemoForm::DBase3 && size == 513) return 513;
  // Block 0 is the header, so the first memo never starts before block 1.
  uint64_t target = (size + blockSize_ - 1) / blockSize_ * blockSize_;
  if (target < blockSize_) target = blockSize_;
  if (target > size) {
    const std::string zeros(static_cast<size_t>(target - size), '\0');
    if (!WriteRaw(size, zeros.data(), zeros.size(), &rc)) {
      Fail(static_cast<uint16_t>(rc), path_ + " [LockMemoPadAndSeekEOF]");
      return -1;
    }
  }
  return static_cast<int64_t>(target);
}

// ---------------------------------------------------------------------------------------------
// Header

bool MemoFile::MainHeaderWrite(uint32_t n) {
  if (!WriteU32(0, n, form_ == MemoForm::FoxPro)) {
    Fail(29, path_ + " [MainHeaderWrite()]");
    return false;
  }
  return true;
}

bool MemoFile::UpdateMemoHeader() {
  uint64_t size = 0;
  if (file_.Size(&size) != 0 ||
      !WriteU32(0, static_cast<uint32_t>(BlocksFor(size)), form_ == MemoForm::FoxPro)) {
    Fail(29, path_ + " [UpdateMemoHeader()]");
    return false;
  }
  if (!ReleaseMemoLock()) {
    SetDbfError(1018, path_ + " [UpdateMemoHeader()]");
    return false;
  }
  return true;
}

uint32_t MemoFile::ReadGroupHeader(uint32_t block) {
  if (block == 0) return 0;
  uint8_t h[8];
  if (!PeekBlockHeader(block, h)) {
    Fail(30, path_ + " [ReadGroupHeader()]");
    return 0;
  }
  // The blocks the memo covers: its 8-byte header and its data, but never more than the file
  // holds from there, whatever the length field claims.
  const uint64_t bytes = form_ == MemoForm::FoxPro ? uint64_t{GetBE32(h + 4)} + 8 : GetLE32(h + 4);
  uint64_t size = 0;
  if (!SizeOrFail(&size, path_ + " [ReadGroupHeader()]")) return 0;
  const uint64_t there = BlocksFor(size - std::min<uint64_t>(size, uint64_t{block} * blockSize_));
  return static_cast<uint32_t>(std::min(BlocksFor(bytes), there));
}

bool MemoFile::WriteGroupHeader(uint32_t block, uint32_t dataLength) {
  if (block == 0) return false;
  uint8_t h[8];
  if (form_ == MemoForm::FoxPro) {
    PutBE32(h, 1);
    PutBE32(h + 4, dataLength);
  } else {
    h[0] = 0xFF;
    h[1] = 0xFF;
    h[2] = 0x08;
    h[3] = 0x00;
    PutLE32(h + 4, dataLength + 8);
  }
  if (!WriteRaw(static_cast<uint64_t>(block) * blockSize_, h, 8, nullptr)) {
    Fail(29, path_ + " [WriteGroupHeader()]");
    return false;
  }
  return true;
}

bool MemoFile::AddReleasedBlocks(uint32_t n) {
  // With blocks smaller than the header's fields the count's bytes may belong to a memo: the
  // count is only a statistic, the memo is a note's text.
  if (form_ != MemoForm::DBase4 || n == 0 || blockSize_ < kDbase4HeaderBytes) return true;
  uint32_t count = 0;
  if (!ReadU32(32, &count, false)) {
    Fail(30, path_);
    return false;
  }
  if (!WriteU32(32, count + n, false)) {
    Fail(29, path_);
    return false;
  }
  return true;
}

bool MemoFile::ReadInfo(MemoInfo* info) {
  *info = MemoInfo{};
  info->form = form_;
  info->blockSize = blockSize_;
  if (!SizeOrFail(&info->fileSize, path_ + " [MemoFileInfo]")) return false;
  uint32_t v = 0;
  if (ReadU32(0, &v, form_ == MemoForm::FoxPro)) info->nextFree = v;
  if (form_ == MemoForm::DBase4 && ReadU32(32, &v, false)) info->releasedBlocks = v;
  return true;
}

}  // namespace pinnix::engine
