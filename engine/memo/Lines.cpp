// The line interface of the memo file: a memo loaded as a table of lines (GetMemo) and a line
// table written back as one memo (EditMemo).
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/memo/MemoFile.h"
#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/EngineState.h"

namespace pinnix::engine {

namespace {

// Splits memo data into lines: 254 characters at most, cut after the last blank when there is
// one; CR ends a line (kind 1) and 0x8D LF a soft-broken one (kind 2); the LF after either is
// consumed. A 0x8D that is not followed by LF is an ordinary character (it is a letter of the
// OEM code page), and a CR swallows only an LF, so no character of the text is lost.
class LineSplitter {
 public:
  explicit LineSplitter(std::vector<MemoLine>& lines) : lines_(lines) {}

  // False once the line table is full (the rest of the data would only be dropped).
  bool Feed(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n && !full_; ++i) Byte(p[i]);
    return !full_;
  }

  void Finish() {
    if (pendingSoft_) {
      pendingSoft_ = false;
      Append(kMemoSoftBreak);
    }
    if (!current_.empty()) Store(0);
  }

 private:
  void Byte(uint8_t c) {
    if (skipLf_) {
      skipLf_ = false;
      if (c == '\n') return;
    }
    if (pendingSoft_) {
      pendingSoft_ = false;
      if (c == '\n') {
        Store(2);
        return;
      }
      Append(kMemoSoftBreak);
      if (full_) return;
    }
    if (c == '\r') {
      Store(1);
      skipLf_ = true;
    } else if (c == kMemoSoftBreak) {
      pendingSoft_ = true;
    } else {
      Append(c);
    }
  }

  void Append(uint8_t c) {
    current_.push_back(static_cast<char>(c));
    if (current_.size() < kMemoMaxLineLength) return;
    const size_t blank = current_.find_last_of(' ');
    if (blank == std::string::npos || blank + 1 == current_.size()) {
      Store(0);
      return;
    }
    // Cut after the last blank; the word after it starts the next line.
    std::string rest = current_.substr(blank + 1);
    current_.resize(blank + 1);
    Store(0);
    current_ = std::move(rest);
  }

  void Store(uint8_t kind) {
    if (lines_.size() >= kMemoMaxLines) {
      full_ = true;
      current_.clear();
      return;
    }
    lines_.push_back(MemoLine{std::move(current_), kind});
    current_.clear();
  }

  std::vector<MemoLine>& lines_;
  std::string current_;
  bool skipLf_ = false;
  bool pendingSoft_ = false;
  bool full_ = false;
};

}  // namespace

void MemoFile::ClearLines() {
  lines_.clear();
  pending_.clear();
}

bool MemoFile::LocateData(int32_t block, uint64_t* start, int64_t* length, const std::string& op) {
  const uint64_t offset =
      static_cast<uint64_t>(std::llabs(static_cast<int64_t>(block))) * blockSize_;
  uint64_t size = 0;
  if (!SizeOrFail(&size, path_ + " [" + op + "]")) return false;
  if (static_cast<int64_t>(offset) >= static_cast<int64_t>(size) - 1) {
    SetDbfError(1003, path_ + " Record # " + std::to_string(RecNo()) + " [" + op + "]");
    return false;
  }
  uint8_t h[8] = {};
  size_t got = 0;
  if (file_.ReadAt(offset, h, 8, &got) != 0 || (form_ == MemoForm::FoxPro && got < 8)) {
    SetDbfError(30, path_);
    return false;
  }
  int64_t len = -1;
  *start = offset;
  if (form_ == MemoForm::FoxPro) {
    len = GetBE32(h + 4);
    *start = offset + 8;
  } else if (got == 8 && IsMemoSignature(h)) {
    len = std::max<int64_t>(0, int64_t{GetLE32(h + 4)} - 8);
    *start = offset + 8;
  }
  if (len >= 0) len = std::min<int64_t>(len, static_cast<int64_t>(size - std::min(size, *start)));
  *length = len;
  return true;
}

bool MemoFile::GetMemo(int32_t block) {
  ClearLines();
  if (block == 0) return true;
  uint64_t start = 0;
  int64_t length = -1;
  if (!LocateData(block, &start, &length, "GetMemo")) return false;
  uint64_t size = 0;
  if (!SizeOrFail(&size, path_ + " [GetMemo]")) return false;
  const uint64_t end = length >= 0 ? start + static_cast<uint64_t>(length) : size;
  LineSplitter splitter(lines_);
  std::vector<uint8_t> window(2 * static_cast<size_t>(std::min<uint32_t>(blockSize_, 16384)));
  for (uint64_t at = start; at < end;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(window.size(), end - at));
    size_t got = 0;
    if (file_.ReadAt(at, window.data(), want, &got) != 0 || got < want) {
      SetDbfError(30, path_);
      splitter.Finish();
      return false;
    }
    size_t use = got;
    bool ended = false;
    if (length < 0) {
      const auto hit =
          std::find(window.begin(), window.begin() + static_cast<long>(got), kMemoTerminator);
      if (hit != window.begin() + static_cast<long>(got)) {
        use = static_cast<size_t>(hit - window.begin());
        ended = true;
      }
    }
    if (!splitter.Feed(window.data(), use) || ended) break;
    at += got;
  }
  splitter.Finish();
  return true;
}

int32_t MemoFile::EditMemo(int32_t oldBlock) {
  const std::string where = path_ + " [EditMemo/CloseMemo]";
  // The exact number of bytes the text takes: every line's characters, the line ends that
  // are written, and the pending line.
  uint64_t size = 0;
  for (const MemoLine& line : lines_) size += line.text.size() + (line.kind == 0 ? 0 : 2);
  size += pending_.size();
  // A dBASE III text ends with two 0x1A, as dBASE III itself and other readers expect (this
  // engine stops at the first).
  if (size > 0 && form_ == MemoForm::DBase3) size += 2;
  if (size == 0) {
    // An empty text: the field holds no memo; the old memo stays in the file, unreferenced.
    ClearLines();
    if (!LockMemo("EditMemo/CloseMemo")) return 0;
    UpdateMemoHeader();
    return 0;
  }
  if (size > 0x7FFFFFF0u) {
    SetDbfError(1004, path_);
    ClearLines();
    return 0;
  }
  std::error_code ec;
  const auto space = std::filesystem::space(std::filesystem::path(path_).parent_path().empty()
                                                ? std::filesystem::path(".")
                                                : std::filesystem::path(path_).parent_path(),
                                            ec);
  if (!ec && space.available / 1024 <= size / 1024) {
    SetDbfError(1004, path_);
    ClearLines();
    return 0;
  }
  const int64_t end = LockMemoPadAndSeekEOF("EditMemo/CloseMemo");
  if (end < 0) {
    ClearLines();
    return 0;
  }
  uint32_t block = 0;
  uint64_t dataAt = 0;
  const auto old =
      static_cast<uint32_t>(std::min<int64_t>(std::llabs(int64_t{oldBlock}), 0xFFFFFFFF));
  if (form_ == MemoForm::DBase4) {
    const uint64_t need = (size + 8 + blockSize_ - 1) / blockSize_;
    const uint32_t oldBlocks = OldMemoBlocks(old);
    block = AllocateMemoBlocks(static_cast<uint32_t>(need), oldBlocks > 0 ? old : 0,
                               "[EditMemo/CloseMemo]");
    if (block == 0) {
      ClearLines();
      return 0;
    }
    // A memo that moved leaves the old one untouched until the record no longer refers to it.
    if (block != old && !AddReleasedBlocks(oldBlocks)) {
      ClearLines();
      return 0;
    }
    if (!WriteGroupHeader(block, static_cast<uint32_t>(size))) {
      ClearLines();
      return 0;
    }
    dataAt = static_cast<uint64_t>(block) * blockSize_ + 8;
  } else {
    const int64_t b = end / blockSize_;
    if (b >= 0x7FFFFFFF) {
      Fail(1004, path_);
      ClearLines();
      return 0;
    }
    block = static_cast<uint32_t>(b);
    dataAt = static_cast<uint64_t>(block) * blockSize_;
    if (form_ == MemoForm::FoxPro) {
      if (!WriteGroupHeader(block, static_cast<uint32_t>(size))) {
        ClearLines();
        return 0;
      }
      dataAt += 8;
    }
  }
  // The data go out through a buffer of one block.
  std::string buffer;
  buffer.reserve(blockSize_);
  uint64_t at = dataAt;
  bool ok = true;
  auto flush = [&]() {
    if (buffer.empty() || !ok) return;
    if (!WriteRaw(at, buffer.data(), buffer.size(), nullptr)) ok = false;
    at += buffer.size();
    buffer.clear();
  };
  auto put = [&](const std::string& bytes) {
    for (char c : bytes) {
      buffer.push_back(c);
      if (buffer.size() >= blockSize_) flush();
    }
  };
  for (const MemoLine& line : lines_) {
    put(line.text);
    if (line.kind == 1) put("\r\n");
    if (line.kind == 2) put(std::string{static_cast<char>(kMemoSoftBreak), '\n'});
  }
  put(pending_);
  if (form_ == MemoForm::DBase3) put(std::string(2, static_cast<char>(kMemoTerminator)));
  flush();
  ClearLines();
  if (!ok) {
    Fail(29, path_ + "[EditMemo/CloseMemo]");
    return 0;
  }
  const int rc = file_.Flush();
  if (rc != 0) {
    Fail(static_cast<uint16_t>(rc), where);
    return 0;
  }
  if (!UpdateMemoHeader()) return 0;
  return static_cast<int32_t>(block);
}

}  // namespace pinnix::engine
