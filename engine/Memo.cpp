// Memo file: forms, creation, opening, the memo lock, the header and the free chain.
#include "engine/Memo.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/MemoBytes.h"
#include "engine/TzCommon.h"
#include "engine/TzDbfLow.h"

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

namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// The pause between two attempts at the memo lock: brief, and without spinning a core.
void BriefPause() {
  std::this_thread::sleep_for(std::chrono::microseconds(500));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation, opening, closing

bool MemoFile::CreateMemofile(const std::string& path, MemoForm form, uint32_t blockSize,
                              const std::string& caller, std::string* createdPath) {
  const std::string memoPath = MemoFilePath(path, form);
  if (createdPath) *createdPath = memoPath;
  return CreateMemofileAt(memoPath, form, blockSize, caller);
}

bool MemoFile::CreateMemofileAt(const std::string& memoPath, MemoForm form, uint32_t blockSize,
                                const std::string& caller) {
  if (blockSize == 0 || blockSize > 0xFFFF) blockSize = kMemoBlockSize;
  std::string header;
  switch (form) {
    case MemoForm::DBase4: {
      // Only the first 24 bytes are written; the rest of block 0 reads as zeros.
      header.assign(24, '\0');
      auto* h = reinterpret_cast<uint8_t*>(header.data());
      memo_bytes::PutLE32(h, 1);
      const std::string name = BaseName(memoPath).substr(0, 8);
      std::memcpy(h + 8, name.data(), name.size());
      h[18] = 0x02;
      h[19] = 0x01;
      memo_bytes::PutLE16(h + 20, static_cast<uint16_t>(blockSize));
      break;
    }
    case MemoForm::FoxPro: {
      header.assign(512, '\0');
      auto* h = reinterpret_cast<uint8_t*>(header.data());
      memo_bytes::PutBE32(h, 511 / blockSize + 1);
      memo_bytes::PutBE16(h + 6, static_cast<uint16_t>(blockSize));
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
    blockSize = form == MemoForm::DBase4 ? memo_bytes::GetLE16(h + 20) : memo_bytes::GetBE16(h + 6);
    if (blockSize == 0) {
      // Every block would start at offset 0: nothing in such a file can be found again.
      file_.Close();
      SetDbfError(1300, "Memo block size is 0 in " + memoPath + " [" + op + "]");
      return false;
    }
  }
  blockSize_ = blockSize;
  ResetDescriptor();
  ClearLines();
  return true;
}

bool MemoFile::Close() {
  if (file_.IsOpen()) file_.Close();  // closing drops the memo lock with the open file
  lockHeld_ = false;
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
  *value = bigEndian ? memo_bytes::GetBE32(b) : memo_bytes::GetLE32(b);
  return true;
}

bool MemoFile::WriteU32(uint64_t offset, uint32_t value, bool bigEndian) {
  uint8_t b[4];
  if (bigEndian) {
    memo_bytes::PutBE32(b, value);
  } else {
    memo_bytes::PutLE32(b, value);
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
  for (int attempt = 0; attempt < kMemoLockAttempts; ++attempt) {
    if (attempt > 0) BriefPause();
    if (file_.TryLock(kMemoLockOffset, 1)) {
      lockHeld_ = true;
      return true;
    }
  }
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
  // The blocks the memo covers: its 8-byte header and its data.
  const uint64_t bytes = form_ == MemoForm::FoxPro ? uint64_t{memo_bytes::GetBE32(h + 4)} + 8
                                                   : memo_bytes::GetLE32(h + 4);
  return static_cast<uint32_t>(std::min<uint64_t>(BlocksFor(bytes), 0xFFFFFFFFu));
}

bool MemoFile::WriteGroupHeader(uint32_t block, uint32_t dataLength) {
  if (block == 0) return false;
  uint8_t h[8];
  if (form_ == MemoForm::FoxPro) {
    memo_bytes::PutBE32(h, 1);
    memo_bytes::PutBE32(h + 4, dataLength);
  } else {
    h[0] = 0xFF;
    h[1] = 0xFF;
    h[2] = 0x08;
    h[3] = 0x00;
    memo_bytes::PutLE32(h + 4, dataLength + 8);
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
  file_.Size(&info->fileSize);
  uint32_t v = 0;
  if (ReadU32(0, &v, form_ == MemoForm::FoxPro)) info->nextFree = v;
  if (form_ == MemoForm::DBase4 && ReadU32(32, &v, false)) info->releasedBlocks = v;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Free chain (dBASE IV). Block 0's first u32 is the first free run; each run starts with its
// next run's block number and its block count. The chain ends at a block number not below the
// file's block count. Every walk is bounded and stops at anything that is not a plausible run
// (a live memo's signature, a pointer that does not move forward), so a damaged chain can at
// worst leave space unused, never loop or hand out a live memo.

bool MemoFile::LinkAfter(uint32_t prev, uint32_t next) {
  if (prev == 0) return WriteU32(0, next, false);
  return WriteU32(static_cast<uint64_t>(prev) * blockSize_, next, false);
}

bool MemoFile::ReleaseMemoBlocks(uint32_t first, uint64_t byteLength) {
  if (form_ != MemoForm::DBase4) return true;
  const std::string where = path_ + " [EditMemo/CloseMemo]";
  const uint64_t count64 = BlocksFor(byteLength);
  uint8_t header[24];
  if (!ReadExact(0, header, sizeof header, nullptr)) {
    Fail(30, where);
    return false;
  }
  uint64_t size = 0;
  file_.Size(&size);
  const uint64_t total = std::max<uint64_t>(1, size / blockSize_);
  const uint32_t head = memo_bytes::GetLE32(header);
  // A run header needs 8 bytes of the run; a run outside the file is nothing to release.
  if (blockSize_ < 8 || uint64_t{first} * blockSize_ < kDbase4HeaderBytes || first >= total ||
      count64 > 0xFFFFFFFFu) {
    return true;
  }
  const auto count = static_cast<uint32_t>(count64);
  if (head == total) return true;
  auto writeRun = [&](uint32_t next) {
    uint8_t run[8];
    memo_bytes::PutLE32(run, next);
    memo_bytes::PutLE32(run + 4, count);
    if (!WriteRaw(static_cast<uint64_t>(first) * blockSize_, run, 8, nullptr)) {
      Fail(29, where);
      return false;
    }
    return true;
  };
  if (head >= first) {
    if (head == first) return true;  // already the first free run
    if (!WriteU32(0, first, false)) {
      Fail(29, where);
      return false;
    }
    return writeRun(head);
  }
  uint32_t d = head;
  for (int visited = 0; visited < kMemoChainLimit; ++visited) {
    if (d == 0 || d >= total) return true;  // the chain ended before reaching first
    uint8_t run[8];
    if (!PeekBlockHeader(d, run)) {
      Fail(30, where);
      return false;
    }
    const uint32_t next = memo_bytes::GetLE32(run);
    const uint32_t runCount = memo_bytes::GetLE32(run + 4);
    if ((next & 0xFFFF) == 0xFFFF) return true;       // a live memo
    if (uint64_t{d} + runCount > first) return true;  // first is free already
    if (first < next) {
      if (!LinkAfter(d, first)) {
        Fail(29, where);
        return false;
      }
      return writeRun(next);
    }
    if (next <= d) return true;  // not moving forward: a damaged chain
    d = next;
  }
  return true;  // too long a chain: the run stays unlinked, packing reclaims it
}

uint32_t MemoFile::AllocateMemoBlocks(uint32_t count, uint32_t old, const std::string& op) {
  if (form_ != MemoForm::DBase4 || count == 0) return 0;
  const std::string where = path_ + op;
  uint64_t size = 0;
  file_.Size(&size);
  const uint64_t total64 = std::max<uint64_t>(1, size / blockSize_);
  if (total64 >= 0x7FFFFFFFu) {
    Fail(1004, where);
    return 0;
  }
  const auto total = static_cast<uint32_t>(total64);

  // 1. The old memo is rewritten in place when it is large enough.
  if (old > 0 && old < total && count != kMemoNoFreeBlock) {
    uint8_t h[8];
    if (PeekBlockHeader(old, h) && IsMemoSignature(h)) {
      // Only blocks that really exist count, whatever the length field claims.
      const uint64_t m = std::min<uint64_t>(BlocksFor(memo_bytes::GetLE32(h + 4)), total - old);
      if (m >= count) {
        if (m > count &&
            !ReleaseMemoBlocks(old + count, (m - count) * static_cast<uint64_t>(blockSize_))) {
          return 0;
        }
        return old;
      }
    }
  }

  // 2. A memo of unknown size (a stream) goes to the end; no released block is known then.
  if (count == kMemoNoFreeBlock) {
    if (!WriteU32(0, kMemoNoFreeBlock, false)) {
      Fail(29, where);
      return 0;
    }
    return total;
  }

  // 3. A run of the free chain with room for count blocks, or the end of the file.
  uint32_t head = 0;
  if (!ReadU32(0, &head, false)) {
    Fail(30, where);
    return 0;
  }
  uint32_t prev = 0;  // 0 stands for the header
  uint32_t d = head;
  int visited = 0;
  while (blockSize_ >= 8 && visited < kMemoChainLimit && d != 0 && d < total) {
    uint8_t run[8];
    if (!PeekBlockHeader(d, run)) {
      Fail(30, where);
      return 0;
    }
    const uint32_t next = memo_bytes::GetLE32(run);
    const uint32_t runCount = memo_bytes::GetLE32(run + 4);
    if ((next & 0xFFFF) == 0xFFFF) break;  // a live memo: the chain is damaged here
    if (uint64_t{d} * blockSize_ < kDbase4HeaderBytes) break;  // inside the header
    ++visited;
    if (runCount >= count && uint64_t{d} + count <= total) {
      // Take the run off the chain so that a live memo is never reachable from it: its
      // predecessor now points past it (to the rest of the run when it is longer).
      uint32_t successor = next;
      if (runCount > count && uint64_t{d} + runCount <= total) {
        uint8_t rest[8];
        memo_bytes::PutLE32(rest, next);
        memo_bytes::PutLE32(rest + 4, runCount - count);
        if (!WriteRaw(static_cast<uint64_t>(d + count) * blockSize_, rest, 8, nullptr)) {
          Fail(29, where);
          return 0;
        }
        successor = d + count;
      }
      if (!LinkAfter(prev, successor)) {
        Fail(29, where);
        return 0;
      }
      return d;
    }
    if (next <= d) break;  // not moving forward: a damaged chain
    prev = d;
    d = next;
  }
  // At the end of the file; the last run visited now leads past the new memo.
  if (uint64_t{total} + count >= kMemoNoFreeBlock) {
    Fail(1004, where);
    return 0;
  }
  const uint32_t after = total + count;
  if (!LinkAfter(prev, after) || (visited >= kMemoChainLimit && !WriteU32(0, after, false))) {
    Fail(29, where);
    return 0;
  }
  return total;
}

}  // namespace pinnix::engine
