// The copy of one memo into a memo file being built by packing (same form and block size).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/memo/MemoFile.h"
#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/EngineState.h"

namespace pinnix::engine {

bool MemoFile::CopyMemoTo(MemoFile& target, int32_t block, int64_t recNo, int32_t* newBlock) {
  *newBlock = 0;
  const std::string readFail = path_ + " [AppendFrom/CopyTo]";
  const std::string writeFail = target.path_ + " [AppendFrom/CopyTo]";
  const int64_t b = std::llabs(static_cast<int64_t>(block));
  uint64_t size = 0;
  if (!SizeOrFail(&size, readFail)) return false;
  const uint64_t offset = static_cast<uint64_t>(b) * blockSize_;
  if (static_cast<int64_t>(offset) >= static_cast<int64_t>(size) - 1) {
    SetDbfError(1003, path_ + " Memo block # " + std::to_string(b) + " Record # " +
                          std::to_string(recNo) + " [PackMemo]");
    return false;
  }

  uint8_t h[8] = {};
  size_t got = 0;
  if (file_.ReadAt(offset, h, 8, &got) != 0) {
    SetDbfError(30, readFail);
    return false;
  }
  const bool signed4 = got == 8 && IsMemoSignature(h);
  // A block that holds no memo is not copied (the record's value becomes 0), and the new file
  // is not padded for it.
  if (!signed4 && (form_ == MemoForm::DBase4 || (form_ == MemoForm::DBase3 && block < 0))) {
    return true;
  }

  // Pad the target to a whole block (a new dBASE III file's 0x1A at 512 is overwritten).
  uint64_t targetSize = 0;
  if (!target.SizeOrFail(&targetSize, writeFail)) return false;
  uint64_t at = targetSize;
  if (target.form_ == MemoForm::DBase3 && targetSize == 513) {
    at = 512;
  } else {
    at = std::max<uint64_t>(target.blockSize_, (targetSize + target.blockSize_ - 1) /
                                                   target.blockSize_ * target.blockSize_);
    if (at > targetSize) {
      const std::string zeros(static_cast<size_t>(at - targetSize), '\0');
      if (target.file_.WriteAt(targetSize, zeros.data(), zeros.size()) != 0) {
        SetDbfError(1005, target.path_);
        return false;
      }
    }
  }
  const uint64_t targetBlock = at / target.blockSize_;
  if (targetBlock >= 0x7FFFFFFF) {
    SetDbfError(1005, target.path_);
    return false;
  }

  // Copies count bytes from the source at from to the target at to, through a buffer of whole
  // blocks.
  std::vector<char> buffer(std::max<size_t>(blockSize_, 8192 / blockSize_ * blockSize_));
  auto copy = [&](uint64_t from, uint64_t to, uint64_t count) {
    while (count > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), count));
      size_t n = 0;
      if (file_.ReadAt(from, buffer.data(), want, &n) != 0 || n < want) {
        SetDbfError(30, readFail);
        return false;
      }
      if (target.file_.WriteAt(to, buffer.data(), n) != 0) {
        SetDbfError(1005, writeFail);
        return false;
      }
      from += n;
      to += n;
      count -= n;
    }
    return true;
  };
  auto available = [&](uint64_t from, uint64_t length) {
    return std::min<uint64_t>(length, size > from ? size - from : 0);
  };
  // Binary data stay binary when they hold a NUL, or a 0x1A that would end them as text.
  auto needsHeader = [&](uint64_t from, uint64_t count, bool* nul) {
    *nul = false;
    while (count > 0 && !*nul) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), count));
      size_t n = 0;
      if (file_.ReadAt(from, buffer.data(), want, &n) != 0 || n < want) {
        SetDbfError(30, readFail);
        return false;
      }
      *nul = std::memchr(buffer.data(), 0, n) != nullptr ||
             std::memchr(buffer.data(), kMemoTerminator, n) != nullptr;
      from += n;
      count -= n;
    }
    return true;
  };
  // The data with an 8-byte header in front (dBASE IV, FoxPro, dBASE III binary).
  auto copyWithHeader = [&](uint64_t length) {
    const char reserved[8] = {};
    if (target.file_.WriteAt(at, reserved, 8) != 0) {
      SetDbfError(1005, writeFail);
      return false;
    }
    if (!copy(offset + 8, at + 8, length)) return false;
    if (!target.WriteGroupHeader(static_cast<uint32_t>(targetBlock),
                                 static_cast<uint32_t>(length))) {
      return false;
    }
    return true;
  };
  // Text up to its terminator (0x1A, or a NUL), closed by two 0x1A as dBASE III closes a memo.
  auto copyText = [&](uint64_t from, uint64_t limit) {
    uint64_t to = at;
    while (from < limit) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), limit - from));
      size_t n = 0;
      if (file_.ReadAt(from, buffer.data(), want, &n) != 0 || n < want) {
        SetDbfError(30, readFail);
        return false;
      }
      size_t use = n;
      bool ended = false;
      for (size_t i = 0; i < n; ++i) {
        if (buffer[i] == static_cast<char>(kMemoTerminator) || buffer[i] == '\0') {
          use = i;
          ended = true;
          break;
        }
      }
      if (use > 0 && target.file_.WriteAt(to, buffer.data(), use) != 0) {
        SetDbfError(1005, writeFail);
        return false;
      }
      to += use;
      from += n;
      if (ended) break;
    }
    const char eof[2] = {static_cast<char>(kMemoTerminator), static_cast<char>(kMemoTerminator)};
    if (target.file_.WriteAt(to, eof, 2) != 0) {
      SetDbfError(1005, writeFail);
      return false;
    }
    return true;
  };

  switch (form_) {
    case MemoForm::DBase4: {
      if (!signed4) return true;  // not a memo: the record's memo value becomes 0
      const uint64_t length = available(
          offset + 8, static_cast<uint64_t>(std::max<int64_t>(0, int64_t{GetLE32(h + 4)} - 8)));
      if (!copyWithHeader(length)) return false;
      *newBlock = static_cast<int32_t>(targetBlock);
      return true;
    }
    case MemoForm::FoxPro: {
      if (got < 8) {
        SetDbfError(30, readFail);
        return false;
      }
      const uint64_t length = available(offset + 8, GetBE32(h + 4));
      if (!copyWithHeader(length)) return false;
      *newBlock = static_cast<int32_t>(targetBlock);
      return true;
    }
    case MemoForm::DBase3: {
      if (block > 0) {
        if (!copyText(offset, size)) return false;
        *newBlock = static_cast<int32_t>(targetBlock);
        return true;
      }
      if (!signed4) return true;
      const uint64_t length = available(
          offset + 8, static_cast<uint64_t>(std::max<int64_t>(0, int64_t{GetLE32(h + 4)} - 8)));
      bool nul = false;
      if (!needsHeader(offset + 8, length, &nul)) return false;
      if (nul) {
        if (!copyWithHeader(length)) return false;
        *newBlock = -static_cast<int32_t>(targetBlock);
      } else {
        if (!copyText(offset + 8, offset + 8 + length)) return false;
        *newBlock = static_cast<int32_t>(targetBlock);
      }
      return true;
    }
  }
  return true;
}

bool MemoFile::FinishPackedFile() {
  uint64_t size = 0;
  if (!SizeOrFail(&size, path_ + " [PackMemo]")) return false;
  if (!WriteU32(0, static_cast<uint32_t>(BlocksFor(size)), form_ == MemoForm::FoxPro)) {
    SetDbfError(29, path_ + " [PackMemo]");
    return false;
  }
  const int rc = file_.Flush();
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), path_ + " [PackMemo]");
    return false;
  }
  return true;
}

}  // namespace pinnix::engine
