// Helpers for the memo file tests: a per-test scratch folder with a fresh engine and byte
// builders for hand-made memo files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/memo/MemoFile.h"
#include "engine/runtime/EngineState.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::engine::testing {

using test_support::Bytes;
using test_support::Hex;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

inline Bytes Slice(const Bytes& bytes, size_t at, size_t n) {
  if (at >= bytes.size()) return {};
  return Bytes(bytes.begin() + static_cast<long>(at),
               bytes.begin() + static_cast<long>(std::min(bytes.size(), at + n)));
}

inline std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline uint32_t LE32At(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}

// Puts a dBASE IV memo (signature, length + 8, data) at block `block` of `file`, growing it.
inline void PutDbase4Memo(Bytes& file, uint32_t block, const std::string& data,
                          uint32_t blockSize = 512) {
  const size_t at = size_t{block} * blockSize;
  const size_t end = at + 8 + data.size();
  if (file.size() < end) file.resize(end, 0);
  const uint32_t len = static_cast<uint32_t>(data.size() + 8);
  const uint8_t h[8] = {0xFF,
                        0xFF,
                        0x08,
                        0x00,
                        static_cast<uint8_t>(len),
                        static_cast<uint8_t>(len >> 8),
                        static_cast<uint8_t>(len >> 16),
                        static_cast<uint8_t>(len >> 24)};
  std::copy(h, h + 8, file.begin() + static_cast<long>(at));
  std::copy(data.begin(), data.end(), file.begin() + static_cast<long>(at + 8));
}

// A fresh engine and a temporary folder for each test.
class MemoFixture : public EngineFixture {
 protected:
  std::string Path(const std::string& name) const { return scratch_.PathOf(name); }

  // A new dBASE IV memo file named name.dbt, opened read-write shared (with the memo lock).
  void NewDbase4(MemoFile& memo, const std::string& name = "notes") {
    ASSERT_TRUE(MemoFile::CreateMemofile(Path(name + ".dbf"), MemoForm::DBase4, 512, "test"));
    ASSERT_TRUE(memo.Open(Path(name + ".dbt"), MemoForm::DBase4, platform::FileAccess::ReadWrite,
                          platform::FileShare::Shared, true));
  }

  // Writes text through a stream in place of the memo at old; returns the block to store.
  static int32_t StreamWrite(MemoFile& memo, int32_t old, const std::string& text,
                             bool oem = false) {
    memo.CreateBlobDescriptor(oem, old, 2);
    if (!text.empty()) memo.WriteBlobStream(text.data(), static_cast<int64_t>(text.size()));
    return memo.DestroyBlobDescriptor();
  }

  // Reads the whole memo at block through a stream.
  static std::string StreamRead(MemoFile& memo, int32_t block, bool oem = false,
                                size_t chunk = 4096) {
    std::string out;
    memo.CreateBlobDescriptor(oem, block, 1);
    std::string buf(chunk, '\0');
    for (;;) {
      const int64_t n = memo.ReadBlobStream(buf.data(), static_cast<int64_t>(buf.size()));
      if (n <= 0) break;
      out.append(buf.data(), static_cast<size_t>(n));
    }
    memo.DestroyBlobDescriptor();
    return out;
  }

  test_support::ScratchFolder scratch_{"memo"};
};

}  // namespace pinnix::engine::testing
