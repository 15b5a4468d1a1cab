// Memo streams: the blob descriptor through which one memo's bytes are read or written in
// pieces, with the OEM rule (a memo is converted only when it holds no NUL byte, decided for the
// whole memo).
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
  if (KnownSize(&size) != 0) return 0;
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
  blob_.oemAsked = oem;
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
  // A dBASE III memo is written as text from the block's first byte (a new file's first memo
  // over the 0x1A at 512); the other forms have the 8-byte header first.
  blob_.headerLength = form_ == MemoForm::DBase3 ? 0 : 8;
  blob_.dataStart = static_cast<uint64_t>(newBlock) * blockSize_ + blob_.headerLength;
  blob_.block = static_cast<int32_t>(newBlock);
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

bool MemoFile::ReadMemoHoldsNul() {
  uint64_t size = 0;
  if (file_.Size(&size) != 0) return true;  // unknown: the bytes are left as they are
  uint64_t end = size;
  if (blob_.dataLength >= 0) end = std::min(end, blob_.dataStart + blob_.dataLength);
  scratch_.resize(kMemoStreamPiece);
  for (uint64_t at = blob_.dataStart; at < end;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(scratch_.size(), end - at));
    size_t got = 0;
    if (file_.ReadAt(at, scratch_.data(), want, &got) != 0 || got == 0) break;
    size_t use = got;
    bool ended = false;
    if (blob_.dataLength < 0) {
      if (const void* hit = std::memchr(scratch_.data(), kMemoTerminator, got)) {
        use = static_cast<size_t>(static_cast<const char*>(hit) - scratch_.data());
        blob_.dataLength = static_cast<int64_t>(at - blob_.dataStart + use);
        ended = true;
      }
    }
    if (std::memchr(scratch_.data(), 0, use) != nullptr) return true;
    if (ended) break;
    at += got;
  }
  return false;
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
  const int64_t from = blob_.position;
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
    bool ended = false;
    if (blob_.dataLength < 0) {
      // dBASE III text ends at its first 0x1A.
      if (const void* hit = std::memchr(out + done, kMemoTerminator, got)) {
        got = static_cast<size_t>(static_cast<const char*>(hit) - (out + done));
        blob_.dataLength = blob_.position + done + static_cast<int64_t>(got);
        ended = true;
      }
    }
    done += static_cast<int64_t>(got);
    if (ended || got < piece) break;
  }
  blob_.position += done;
  if (blob_.oem == -1) {
    // Decided once for the whole memo: from the bytes at hand when this read took all of it,
    // otherwise by looking through the memo first.
    const bool whole =
        from == 0 && (blob_.dataLength >= 0 ? blob_.position >= blob_.dataLength
                                            : at + done >= static_cast<int64_t>(size));
    const bool nul =
        whole ? std::memchr(out, 0, static_cast<size_t>(done)) != nullptr : ReadMemoHoldsNul();
    blob_.oem = nul ? 0 : 1;
  }
  if (blob_.oem == 1) platform::OemToAnsiInPlace(out, static_cast<size_t>(done));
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
  // Data that do not go on where the memo ended (a gap of zeros, or bytes written over) are
  // looked through again when the stream ends.
  if (blob_.position != blob_.written) blob_.inOrder = false;
  const auto* in = static_cast<const char*>(buffer);
  if (blob_.oemAsked) {
    const bool nul = std::memchr(in, 0, static_cast<size_t>(count)) != nullptr;
    blob_.sawNul = blob_.sawNul || nul;
    // The first bytes decide for now; a NUL that comes later recodes the memo at its end.
    if (blob_.oem == -1) blob_.oem = nul ? 0 : 1;
  }
  int64_t done = 0;
  while (done < count) {
    const size_t piece = static_cast<size_t>(std::min<int64_t>(kMemoStreamPiece, count - done));
    const char* src = in + done;
    if (blob_.oem == 1) {
      convert_.resize(piece);
      platform::AnsiToOemCopy(src, convert_.data(), piece);
      src = convert_.data();
    }
    if (form_ == MemoForm::DBase3 && std::memchr(src, kMemoTerminator, piece) != nullptr) {
      blob_.storedTerminator = true;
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

bool MemoFile::ScanWritten(bool* nul, bool* terminator) {
  *nul = false;
  *terminator = false;
  scratch_.resize(kMemoStreamPiece);
  for (int64_t at = 0; at < blob_.written;) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(scratch_.size()), blob_.written - at));
    size_t got = 0;
    if (file_.ReadAt(blob_.dataStart + static_cast<uint64_t>(at), scratch_.data(), want, &got) !=
            0 ||
        got != want) {
      return false;
    }
    *nul = *nul || std::memchr(scratch_.data(), 0, got) != nullptr;
    *terminator = *terminator || std::memchr(scratch_.data(), kMemoTerminator, got) != nullptr;
    at += static_cast<int64_t>(got);
  }
  return true;
}

bool MemoFile::RecodeWritten(bool toOem) {
  blob_.storedTerminator = false;
  scratch_.resize(kMemoStreamPiece);
  for (int64_t at = 0; at < blob_.written;) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(scratch_.size()), blob_.written - at));
    const uint64_t offset = blob_.dataStart + static_cast<uint64_t>(at);
    size_t got = 0;
    if (file_.ReadAt(offset, scratch_.data(), want, &got) != 0 || got != want) return false;
    if (toOem) {
      platform::AnsiToOemInPlace(scratch_.data(), got);
    } else {
      platform::OemToAnsiInPlace(scratch_.data(), got);
    }
    if (std::memchr(scratch_.data(), kMemoTerminator, got) != nullptr) {
      blob_.storedTerminator = true;
    }
    if (file_.WriteAt(offset, scratch_.data(), got) != 0) return false;
    at += static_cast<int64_t>(got);
  }
  blob_.oem = toOem ? 1 : 0;
  return true;
}

bool MemoFile::MakeRoomForHeader() {
  scratch_.resize(kMemoStreamPiece);
  // From the end backwards, so that no byte is overwritten before it has moved.
  for (int64_t end = blob_.written; end > 0;) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(scratch_.size()), end);
    const uint64_t from = blob_.dataStart + static_cast<uint64_t>(end - n);
    size_t got = 0;
    if (file_.ReadAt(from, scratch_.data(), static_cast<size_t>(n), &got) != 0 ||
        got != static_cast<size_t>(n) ||
        file_.WriteAt(from + 8, scratch_.data(), static_cast<size_t>(n)) != 0) {
      return false;
    }
    end -= n;
  }
  blob_.dataStart += 8;
  blob_.headerLength = 8;
  return true;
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

bool MemoFile::FinishWrittenData(int32_t* result) {
  const std::string where = path_ + " [DestroyBlobDescriptor]";
  const auto newBlock = static_cast<uint32_t>(Magnitude(blob_.block));
  // The data as they stand decide the code page and the dBASE III layout when they were not
  // written in one run from the start.
  bool nul = blob_.sawNul;
  if (!blob_.inOrder && (blob_.oemAsked || form_ == MemoForm::DBase3)) {
    if (!ScanWritten(&nul, &blob_.storedTerminator)) {
      Fail(30, where);
      return false;
    }
  }
  // One decision for the whole memo: readers convert it exactly when it holds no NUL.
  if (blob_.oemAsked && nul == (blob_.oem == 1) && !RecodeWritten(!nul)) {
    Fail(29, where);
    return false;
  }
  if (form_ != MemoForm::DBase3) {
    if (!WriteGroupHeader(newBlock, static_cast<uint32_t>(blob_.written))) return false;
    *result = blob_.block;
    return true;
  }
  if (!blob_.storedTerminator) {
    const char end[2] = {static_cast<char>(kMemoTerminator), static_cast<char>(kMemoTerminator)};
    if (file_.WriteAt(blob_.dataStart + static_cast<uint64_t>(blob_.written), end, 2) != 0) {
      Fail(29, where);
      return false;
    }
    *result = static_cast<int32_t>(newBlock);
    return true;
  }
  // A 0x1A would end the text early: the data move on by 8 bytes for a binary header.
  if (!MakeRoomForHeader()) {
    Fail(29, where);
    return false;
  }
  if (!WriteGroupHeader(newBlock, static_cast<uint32_t>(blob_.written))) return false;
  *result = -static_cast<int32_t>(newBlock);
  return true;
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
  int32_t result = 0;
  if (blob_.written > 0) {
    if (!FinishWrittenData(&result)) {
      const std::string message = Engine().lastErrorMessage;
      AbandonWrite(DbfError(), message);
      return DestroyBlobDescriptor();
    }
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
  ResetDescriptor();
  return result;
}

bool MemoFile::Sync() {
  if (!file_.IsOpen() || !file_.Unflushed()) return true;
  const int rc = file_.Flush();
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), path_ + " [FlushFile]");
    return false;
  }
  return true;
}

}  // namespace pinnix::engine
