// Whole memos read and written in one piece: the paths a note's text takes when the caller has
// all of it at hand (a note window saving or loading its text). They give what the streams
// give, in one system call where a stream takes several.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/memo/MemoFile.h"
#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/EngineState.h"
#include "platform/CodePage.h"

namespace pinnix::engine {

namespace {

// The first read takes this much: the 8-byte block header and, for most notes, all the text.
constexpr size_t kFirstRead = 4096;
// Larger memos go through the stream, which never holds a whole memo in memory twice.
constexpr size_t kLargestWholeWrite = size_t{1} << 20;

}  // namespace

int MemoFile::KnownSize(uint64_t* size) {
  if (Alone() && sizeKnownAt_ == file_.WriteCalls()) {
    *size = knownSize_;
    return 0;
  }
  const int rc = file_.Size(size);
  if (rc != 0) return rc;
  knownSize_ = *size;
  sizeKnownAt_ = Alone() ? file_.WriteCalls() : kUnknown;
  return 0;
}

int MemoFile::ReadWholeMemo(int32_t block, bool oem, std::string* text) {
  text->clear();
  if (form_ != MemoForm::DBase4) return 0;
  const uint64_t b = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(block)));
  if (b == 0) {
    // No memo: what an empty read stream gives.
    if (blob_.valid && blob_.mode == 2) ReleaseMemoLock();
    ResetDescriptor();
    return 1;
  }
  // Built only on failure: this is the path of every note's text.
  const auto failText = [&] {
    return std::to_string(block) + " " + path_ + " Record # " + std::to_string(RecNo()) +
           " [CreateBlobDescriptor]";
  };
  const uint64_t offset = b * blockSize_;
  whole_.resize(kFirstRead);
  size_t got = 0;
  int rc = file_.ReadAtMost(offset, whole_.data(), kFirstRead, &got);
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), failText());
    return -1;
  }
  // A stream refuses a memo that starts at or past the file's last byte.
  if (got <= 1) {
    SetDbfError(1003, failText());
    return -1;
  }
  const auto* h = reinterpret_cast<const uint8_t*>(whole_.data());
  if (got < 8 || !IsMemoSignature(h)) return 0;  // text without a block header: the stream's
  if (blob_.valid && blob_.mode == 2) ReleaseMemoLock();  // as a new stream would
  ResetDescriptor();
  const uint64_t length = static_cast<uint64_t>(std::max<int64_t>(0, int64_t{GetLE32(h + 4)} - 8));
  const uint64_t inFirst = std::min<uint64_t>(length, got - 8);
  // A long memo, or a damaged length word, goes through the stream, which bounds the length by
  // the file and never holds more than the file gives.
  if (got == kFirstRead && length - inFirst > kLargestWholeWrite) return 0;
  text->assign(whole_.data() + 8, static_cast<size_t>(inFirst));
  if (inFirst < length && got == kFirstRead) {
    // The rest in one more read; a file that ends first gives what it holds, as a stream does.
    text->resize(static_cast<size_t>(length));
    size_t more = 0;
    rc = file_.ReadAt(offset + kFirstRead, text->data() + inFirst,
                      static_cast<size_t>(length - inFirst), &more);
    if (rc != 0) {
      text->clear();
      SetDbfError(static_cast<uint16_t>(rc), path_ + " [ReadBlobStream]");
      return -1;
    }
    text->resize(static_cast<size_t>(inFirst + more));
  }
  // One decision for the whole memo: converted exactly when it holds no NUL.
  if (oem && std::memchr(text->data(), 0, text->size()) == nullptr) {
    platform::OemToAnsiInPlace(text->data(), text->size());
  }
  return 1;
}

int MemoFile::WriteWholeMemo(int32_t oldBlock, bool oem, std::string_view text, int32_t* newBlock) {
  if (form_ != MemoForm::DBase4 || text.empty() || text.size() > kLargestWholeWrite ||
      blockSize_ < 8) {
    return 0;
  }
  // As a new write stream: an unfinished one is dropped with its memo lock.
  if (blob_.valid && blob_.mode == 2) ReleaseMemoLock();
  ResetDescriptor();
  writeAbandoned_ = false;
  abandonedBlock_ = 0;
  const auto failText = [&] {
    return std::to_string(oldBlock) + " " + path_ + " Record # " + std::to_string(RecNo()) +
           " [CreateBlobDescriptor]";
  };
  if (!LockMemo("CreateBlobDescriptor")) return -1;
  uint64_t size = 0;
  if (const int rc = KnownSize(&size); rc != 0) {
    Fail(static_cast<uint16_t>(rc), path_ + " [LockMemoPadAndSeekEOF]");
    return -1;
  }
  // A new run at the end of the file, on a whole block (block 0 is the header).
  const uint64_t start =
      std::max<uint64_t>(blockSize_, (size + blockSize_ - 1) / blockSize_ * blockSize_);
  const uint64_t block = start / blockSize_;
  if (block >= 0x7FFFFFFF) {
    Fail(1004, failText());
    return -1;
  }
  // The free chain no longer describes a file whose memos grow at its end; the header says so
  // unless this object wrote that itself and nothing has been written since.
  if (!(Alone() && markerKnownAt_ == file_.WriteCalls()) && !WriteU32(0, kMemoNoFreeBlock, false)) {
    Fail(29, path_ + " [MainHeaderWrite()]");
    return -1;
  }
  const uint64_t writeAt = std::min(size, start);
  whole_.assign(static_cast<size_t>(start - writeAt), '\0');
  const uint8_t header[8] = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
  whole_.append(reinterpret_cast<const char*>(header), 8);
  PutLE32(reinterpret_cast<uint8_t*>(whole_.data() + whole_.size() - 4),
          static_cast<uint32_t>(text.size() + 8));
  const size_t dataAt = whole_.size();
  whole_.append(text);
  // One decision for the whole memo: converted exactly when it holds no NUL.
  if (oem && std::memchr(text.data(), 0, text.size()) == nullptr) {
    platform::AnsiToOemInPlace(whole_.data() + dataAt, text.size());
  }
  if (const int rc = file_.WriteAt(writeAt, whole_.data(), whole_.size()); rc != 0) {
    Fail(static_cast<uint16_t>(rc), path_ + " [WriteBlobStream]");
    return -1;
  }
  if (Alone()) {
    knownSize_ = std::max(size, writeAt + whole_.size());
    sizeKnownAt_ = file_.WriteCalls();
    markerKnownAt_ = file_.WriteCalls();
  }
  // The old memo stays as it is (the record may yet be saved with it); its blocks are counted
  // as released and packing reclaims them.
  const uint32_t released =
      OldMemoBlocks(static_cast<uint32_t>(std::llabs(static_cast<int64_t>(oldBlock))));
  if (!AddReleasedBlocks(released)) return -1;
  if (Alone()) {
    // The released count lies inside the header: neither the size nor the marker changed.
    sizeKnownAt_ = file_.WriteCalls();
    markerKnownAt_ = file_.WriteCalls();
  }
  ReleaseMemoLock();
  *newBlock = static_cast<int32_t>(block);
  return 1;
}

}  // namespace pinnix::engine
