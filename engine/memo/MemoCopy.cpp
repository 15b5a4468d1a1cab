// The copy of one memo into a memo file being built by packing (same form and block size).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/memo/MemoFile.h"
#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/EngineState.h"

namespace pinnix::engine {

namespace {

// Memos up to this size are copied in one piece; larger ones in runs of blocks.
constexpr uint64_t kLargestPieceCopy = uint64_t{1} << 20;

}  // namespace

bool MemoFile::BlockInFile(int32_t block, bool* inside) {
  uint64_t size = 0;
  if (!SizeOrFail(&size, path_ + " [PackMemo]")) return false;
  const uint64_t offset =
      static_cast<uint64_t>(std::llabs(static_cast<int64_t>(block))) * blockSize_;
  *inside = static_cast<int64_t>(offset) < static_cast<int64_t>(size) - 1;
  return true;
}

bool MemoFile::CopyMemoTo(MemoFile& target, int32_t block, int64_t recNo, int32_t* newBlock) {
  *newBlock = 0;
  const std::string readFail = path_ + " [AppendFrom/CopyTo]";
  const std::string writeFail = target.path_ + " [AppendFrom/CopyTo]";
  const int64_t b = std::llabs(static_cast<int64_t>(block));
  bool inside = false;
  if (!BlockInFile(block, &inside)) return false;
  if (!inside) {
    SetDbfError(1003, path_ + " Memo block # " + std::to_string(b) + " Record # " +
                          std::to_string(recNo) + " [PackMemo]");
    return false;
  }
  // The data exactly as a read stream finds them (a block without a memo header is text up to
  // its 0x1A or the end of the file), so that packing keeps every byte reading shows.
  uint64_t from = 0;
  int64_t length = -1;
  if (!LocateData(block, &from, &length, "PackMemo")) return false;
  if (length < 0 && !ScanForTerminator(from, &length)) return false;

  // Pad the target to a whole block (a new dBASE III file's 0x1A at 512 is overwritten).
  uint64_t targetSize = 0;
  if (!target.SizeOrFail(&targetSize, writeFail)) return false;
  uint64_t at = targetSize;
  if (target.form_ == MemoForm::DBase3 && targetSize == 513) {
    at = 512;
  } else {
    at = std::max<uint64_t>(target.blockSize_, (targetSize + target.blockSize_ - 1) /
                                                   target.blockSize_ * target.blockSize_);
  }
  const uint64_t targetBlock = at / target.blockSize_;
  if (targetBlock >= 0x7FFFFFFF) {
    SetDbfError(1005, target.path_);
    return false;
  }

  std::vector<char> buffer(std::max<size_t>(blockSize_, 8192 / blockSize_ * blockSize_));
  // Copies count bytes from the source at src to the target at to.
  auto copy = [&](uint64_t src, uint64_t to, uint64_t count) {
    while (count > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), count));
      size_t n = 0;
      if (file_.ReadAt(src, buffer.data(), want, &n) != 0 || n < want) {
        SetDbfError(30, readFail);
        return false;
      }
      if (target.file_.WriteAt(to, buffer.data(), n) != 0) {
        SetDbfError(1005, writeFail);
        return false;
      }
      src += n;
      to += n;
      count -= n;
    }
    return true;
  };
  const auto count = static_cast<uint64_t>(length);
  if (target.form_ == MemoForm::DBase4 && count <= kLargestPieceCopy &&
      target.blockSize_ >= 8) {
    // A note-sized memo goes over in one read and one write: padding, block header and data.
    target.whole_.assign(static_cast<size_t>(at - targetSize), '\0');
    const uint8_t header[8] = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
    target.whole_.append(reinterpret_cast<const char*>(header), 8);
    PutLE32(reinterpret_cast<uint8_t*>(target.whole_.data() + target.whole_.size() - 4),
            static_cast<uint32_t>(count + 8));
    const size_t dataAt = target.whole_.size();
    target.whole_.resize(dataAt + static_cast<size_t>(count));
    size_t n = 0;
    if (file_.ReadAt(from, target.whole_.data() + dataAt, static_cast<size_t>(count), &n) != 0 ||
        n < count) {
      SetDbfError(30, readFail);
      return false;
    }
    if (target.file_.WriteAt(targetSize, target.whole_.data(), target.whole_.size()) != 0) {
      SetDbfError(1005, writeFail);
      return false;
    }
    *newBlock = static_cast<int32_t>(targetBlock);
    return true;
  }
  if (at > targetSize) {
    const std::string zeros(static_cast<size_t>(at - targetSize), '\0');
    if (target.file_.WriteAt(targetSize, zeros.data(), zeros.size()) != 0) {
      SetDbfError(1005, target.path_);
      return false;
    }
  }
  auto withHeader = [&] {
    const char reserved[8] = {};
    if (target.file_.WriteAt(at, reserved, 8) != 0) {
      SetDbfError(1005, writeFail);
      return false;
    }
    return copy(from, at + 8, count) && target.WriteGroupHeader(static_cast<uint32_t>(targetBlock),
                                                                static_cast<uint32_t>(count));
  };
  if (target.form_ != MemoForm::DBase3) {
    if (!withHeader()) return false;
    *newBlock = static_cast<int32_t>(targetBlock);
    return true;
  }
  // dBASE III: text closed by two 0x1A, as dBASE III closes a memo; only data holding a 0x1A,
  // which would end such a text early, keep the binary layout (negative block number).
  bool terminator = false;
  for (uint64_t src = from, left = count; left > 0 && !terminator;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
    size_t n = 0;
    if (file_.ReadAt(src, buffer.data(), want, &n) != 0 || n < want) {
      SetDbfError(30, readFail);
      return false;
    }
    terminator = std::memchr(buffer.data(), kMemoTerminator, n) != nullptr;
    src += n;
    left -= n;
  }
  if (terminator) {
    if (!withHeader()) return false;
    *newBlock = -static_cast<int32_t>(targetBlock);
    return true;
  }
  if (!copy(from, at, count)) return false;
  const char eof[2] = {static_cast<char>(kMemoTerminator), static_cast<char>(kMemoTerminator)};
  if (target.file_.WriteAt(at + count, eof, 2) != 0) {
    SetDbfError(1005, writeFail);
    return false;
  }
  *newBlock = static_cast<int32_t>(targetBlock);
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
