// Memo streams: the blob descriptor through which one memo's bytes are read or written in
// pieces, with the OEM rule (a memo is converted only while it holds no NUL byte).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/memo/MemoFile.h"
#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/EngineState.h"
#include "platform/CodePage.h"

namespace pinnix::engine {

namespace {

// A memo's length is a 32-bit number in its header; a write never goes beyond what it holds.
constexpr int64_t kMaxMemoData = 0x7FFFFFFF - 8;

int64_t Magnitude(int32_t block) {
  return std::llabs(static_cast<int64_t>(block));
}

}  // namespace

void MemoFile::ResetDescriptor() {
  blob_ = BlobDescriptor{};
}

void MemoFile::AbandonWrite(uint16_t code, const std::string& message) {
  writeAbandoned_ = true;
  abandonedBlock_ = blob_.mode == 2 ? blob_.oldBlock : abandonedBlock_;
  ResetDescriptor();
  Fail(code, message);
}

uint32_t MemoFile::OldMemoBlocks(uint32_t block) {
  if (form_ != MemoForm::DBase4 || block == 0) return 0;
  uint64_t size = 0;
  // A file whose size cannot be read gives no blocks to reuse.
  if (file_.Size(&size) != 0) return 0;
  const uint64_t total = size / blockSize_;
  uint8_t h[8];
  if (block >= total || !PeekBlockHeader(block, h) || !IsMemoSignature(h)) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(BlocksFor(GetLE32(h + 4)), total - block));
}

int32_t MemoFile::CreateBlobDescriptor(bool oem, int32_t block, int mode) {
  // A write stream left unfinished is dropped (no record refers to its memo); the memo lock it
  // held must not outlive it, or every other process's memo writes fail until this one writes.
  if (blob_.valid && blob_.mode == 2) ReleaseMemoLock();
  ResetDescriptor();
  writeAbandoned_ = false;
  abandonedBlock_ = 0;
  blob_.oem = oem ? -1 : 0;
  const int64_t b = Magnitude(block);
  const std::string failText = std::to_string(block) + " " + path_ + " Record # " +
                               std::to_string(RecNo()) + " [CreateBlobDescriptor]";
  if (mode == 1) {
    blob_.mode = 1;
    if (b == 0) {
      blob_.dataLength = 0;
      blob_.valid = true;
      return 0;
    }
    uint64_t size = 0;
    if (const int rc = file_.Size(&size); rc != 0) {
      ResetDescriptor();
      SetDbfError(static_cast<uint16_t>(rc), failText);
      return 0;
    }
    const uint64_t offset = static_cast<uint64_t>(b) * blockSize_;
    if (static_cast<int64_t>(offset) >= static_cast<int64_t>(size) - 1) {
      ResetDescriptor();
      SetDbfError(1003, failText);
      return 0;
    }
    uint8_t h[8] = {};
    size_t got = 0;
    const int rc = file_.ReadAt(offset, h, 8, &got);
    if (rc != 0) {
      ResetDescriptor();
      SetDbfError(static_cast<uint16_t>(rc), failText);
      return 0;
    }
    int64_t length = -1;
    if (form_ == MemoForm::FoxPro) {
      if (got < 8) {
        ResetDescriptor();
        SetDbfError(30, failText);
        return 0;
      }
      length = GetBE32(h + 4);
      blob_.headerLength = 8;
    } else if (got == 8 && IsMemoSignature(h)) {
      length = std::max<int64_t>(0, int64_t{GetLE32(h + 4)} - 8);
      blob_.headerLength = 8;
    }
    blob_.dataStart = offset + blob_.headerLength;
    // A length beyond the file is cut to the bytes really there, so that a caller sizing a
    // buffer from it never asks for more than the file holds.
    if (length >= 0) {
      const int64_t available =
          std::max<int64_t>(0, static_cast<int64_t>(size) - static_cast<int64_t>(blob_.dataStart));
      length = std::min(length, available);
    }
    blob_.dataLength = length;
    blob_.block = block;
    blob_.valid = true;
    return block;
  }
  if (mode != 2) {
    ResetDescriptor();
    SetDbfError(220, failText);
    return 0;
  }
  blob_.mode = 2;
  blob_.oldBlock = block;
  const int64_t end = LockMemoPadAndSeekEOF("CreateBlobDescriptor");
  if (end < 0) {
    writeAbandoned_ = true;
    abandonedBlock_ = block;
    ResetDescriptor();
    return block;
  }
  // Always a new run at the end of the file; the old memo is left as it is until the record
  // no longer refers to it.
  const int64_t newBlock = end / blockSize_;
  if (newBlock >= 0x7FFFFFFF) {
    AbandonWrite(1004, failText);
    return block;
  }
  blob_.headerLength = 8;
  blob_.dataStart = static_cast<uint64_t>(newBlock) * blockSize_ + 8;
  blob_.block =
      form_ == MemoForm::DBase3 ? -static_cast<int32_t>(newBlock) : static_cast<int32_t>(newBlock);
  blob_.valid = true;
  return blob_.block;
}

bool MemoFile::ScanForTerminator(uint64_t start, int64_t* length) {
  uint64_t size = 0;
  if (const int rc = file_.Size(&size); rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), path_ + " [SeekBlob]");
    return false;
  }
  char buf[4096];
  uint64_t at = start;
  while (at < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, size - at));
    size_t got = 0;
    if (file_.ReadAt(at, buf, want, &got) != 0 || got == 0) break;
    const void* hit = std::memchr(buf, kMemoTerminator, got);
    if (hit) {
      *length = static_cast<int64_t>(at - start) + (static_cast<const char*>(hit) - buf);
      return true;
    }
    at += got;
  }
  *length = size > start ? static_cast<int64_t>(size - start) : 0;
  return true;
}

int64_t MemoFile::ReadBlobStream(void* buffer, int64_t count) {
  if (!blob_.valid || blob_.mode != 1 || count <= 0) return 0;
  uint64_t size = 0;
  if (const int rc = file_.Size(&size); rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), path_ + " [ReadBlobStream]");
    return 0;
  }
  const int64_t at = static_cast<int64_t>(blob_.dataStart) + blob_.position;
  count = std::min<int64_t>(count, static_cast<int64_t>(size) - at);
  if (blob_.dataLength >= 0) count = std::min(count, blob_.dataLength - blob_.position);
  if (count <= 0) return 0;
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const size_t piece = static_cast<size_t>(std::min<int64_t>(kMemoStreamPiece, count - done));
    size_t got = 0;
    const int rc = file_.ReadAt(static_cast<uint64_t>(at + done), out + done, piece, &got);
    if (rc != 0) {
      SetDbfError(static_cast<uint16_t>(rc), path_ + " [ReadBlobStream]");
      break;
    }
    if (got == 0) break;
    char* p = out + done;
    bool ended = false;
    if (blob_.dataLength < 0) {
      // dBASE III text ends at its first 0x1A.
      if (const void* hit = std::memchr(p, kMemoTerminator, got)) {
        got = static_cast<size_t>(static_cast<const char*>(hit) - p);
        blob_.dataLength = blob_.position + done + static_cast<int64_t>(got);
        ended = true;
      }
    }
    if (blob_.oem == -1 && std::memchr(p, 0, got) == nullptr) blob_.oem = 1;
    if (blob_.oem == 1) platform::OemToAnsiInPlace(p, got);
    done += static_cast<int64_t>(got);
    if (ended || got < piece) break;
  }
  blob_.position += done;
  return done;
}

bool MemoFile::MarkHeaderForWrite() {
  if (blob_.headerMarked) return true;
  // The free chain no longer describes the file once a memo grows at its end.
  if (form_ == MemoForm::DBase4 && !WriteU32(0, kMemoNoFreeBlock, false)) return false;
  blob_.headerMarked = true;
  return true;
}

int64_t MemoFile::WriteBlobStream(const void* buffer, int64_t count) {
  if (!blob_.valid || blob_.mode != 2 || count <= 0) return 0;
  if (blob_.dataLength > 0) count = std::min(count, blob_.dataLength - blob_.position);
  if (count <= 0) return 0;
  if (blob_.position + count > kMaxMemoData) {
    AbandonWrite(1004, path_ + " [WriteBlobStream]");
    return 0;
  }
  if (!MarkHeaderForWrite()) {
    AbandonWrite(29, path_ + " [MainHeaderWrite()]");
    return 0;
  }
  const auto* in = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const size_t piece = static_cast<size_t>(std::min<int64_t>(kMemoStreamPiece, count - done));
    if (blob_.oem == -1 &&
        std::memchr(in + done, 0, static_cast<size_t>(count - done)) == nullptr) {
      blob_.oem = 1;
    }
    const char* src = in + done;
    if (blob_.oem == 1) {
      convert_.resize(piece);
      platform::AnsiToOemCopy(src, convert_.data(), piece);
      src = convert_.data();
    }
    const int rc =
        file_.WriteAt(blob_.dataStart + static_cast<uint64_t>(blob_.position + done), src, piece);
    if (rc != 0) {
      AbandonWrite(static_cast<uint16_t>(rc), path_ + " [WriteBlobStream]");
      return done;
    }
    done += static_cast<int64_t>(piece);
  }
  blob_.position += done;
  blob_.written = std::max(blob_.written, blob_.position);
  return done;
}

int64_t MemoFile::SeekBlob(int64_t offset, int origin) {
  if (!blob_.valid || blob_.mode == 0 || blob_.block == 0) return 0;
  int64_t base = blob_.position;
  if (origin == 0) {
    base = 0;
  } else if (origin == 2) {
    if (blob_.dataLength >= 0) {
      base = blob_.dataLength;
    } else if (blob_.mode == 1) {
      int64_t length = 0;
      if (!ScanForTerminator(blob_.dataStart, &length)) return 0;
      blob_.dataLength = length;
      base = length;
    } else {
      base = blob_.written;  // a write's end is what it has written so far
    }
  }
  int64_t target = base + offset;
  if (target < 0) target = 0;
  blob_.position = target;
  return target;
}

int32_t MemoFile::DestroyBlobDescriptor() {
  if (!blob_.valid) {
    const int32_t result = writeAbandoned_ ? abandonedBlock_ : 0;
    writeAbandoned_ = false;
    abandonedBlock_ = 0;
    ReleaseMemoLock();
    ResetDescriptor();
    return result;
  }
  if (blob_.mode == 1) {
    const int32_t result = blob_.block;
    ResetDescriptor();
    return result;
  }
  // A write. Nothing written: the record has no memo now, and the file is as it was, so the
  // next memo goes where it would have gone anyway.
  const int32_t oldBlock = blob_.oldBlock;
  const auto newBlock = static_cast<uint32_t>(Magnitude(blob_.block));
  int32_t result = 0;
  if (blob_.written > 0) {
    if (!WriteGroupHeader(newBlock, static_cast<uint32_t>(blob_.written))) {
      const std::string message = Engine().lastErrorMessage;
      AbandonWrite(DbfError(), message);
      return DestroyBlobDescriptor();
    }
    result = blob_.block;
  }
  // The old memo stays intact (the record may still be saved with it, or not be saved at all);
  // its blocks are counted as released and packing reclaims them.
  const uint32_t released = OldMemoBlocks(static_cast<uint32_t>(Magnitude(oldBlock)));
  bool ok = AddReleasedBlocks(released);
  // Other programs place their next memo by the header of a dBASE III or FoxPro file.
  if (ok && result != 0 && form_ != MemoForm::DBase4) ok = UpdateMemoHeader();
  if (!ok) {
    const std::string message = Engine().lastErrorMessage;
    AbandonWrite(DbfError(), message);
    return DestroyBlobDescriptor();
  }
  ReleaseMemoLock();
  if (result != 0) {
    const int rc = file_.Flush();
    if (rc != 0) {
      AbandonWrite(static_cast<uint16_t>(rc), path_ + " [DestroyBlobDescriptor]");
      return DestroyBlobDescriptor();
    }
  }
  ResetDescriptor();
  return result;
}

}  // namespace pinnix::engine
