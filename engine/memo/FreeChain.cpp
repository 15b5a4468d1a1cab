// The free chain of a dBASE IV memo file: releasing the blocks of a replaced memo and finding
// room for a new one.
#include <algorithm>
#include <cstring>

#include "engine/memo/MemoFile.h"
#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/EngineState.h"

namespace pinnix::engine {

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
  if (!SizeOrFail(&size, where)) return false;
  const uint64_t total = std::max<uint64_t>(1, size / blockSize_);
  const uint32_t head = GetLE32(header);
  // A run header needs 8 bytes of the run; a run outside the file is nothing to release.
  if (blockSize_ < 8 || uint64_t{first} * blockSize_ < kDbase4HeaderBytes || first >= total ||
      count64 > 0xFFFFFFFFu) {
    return true;
  }
  const auto count = static_cast<uint32_t>(count64);
  if (head == total) return true;
  auto writeRun = [&](uint32_t next) {
    uint8_t run[8];
    PutLE32(run, next);
    PutLE32(run + 4, count);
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
    const uint32_t next = GetLE32(run);
    const uint32_t runCount = GetLE32(run + 4);
    // The whole signature: a chain's end (0x7FFFFFFF) shares its low 16 bits with a live memo.
    if (IsMemoSignature(run)) return true;            // a live memo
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
  if (!SizeOrFail(&size, where)) return 0;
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
      const uint64_t m = std::min<uint64_t>(BlocksFor(GetLE32(h + 4)), total - old);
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
    const uint32_t next = GetLE32(run);
    const uint32_t runCount = GetLE32(run + 4);
    if (IsMemoSignature(run)) break;  // a live memo: the chain is damaged here
    if (uint64_t{d} * blockSize_ < kDbase4HeaderBytes) break;  // inside the header
    ++visited;
    if (runCount >= count && uint64_t{d} + count <= total) {
      // Take the run off the chain so that a live memo is never reachable from it: its
      // predecessor now points past it (to the rest of the run when it is longer).
      uint32_t successor = next;
      if (runCount > count && uint64_t{d} + runCount <= total) {
        uint8_t rest[8];
        PutLE32(rest, next);
        PutLE32(rest + 4, runCount - count);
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
