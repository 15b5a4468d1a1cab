/*
 * Holds one index file's 2048-byte header unit in memory and moves tag headers and nodes between
 * disk and caller buffers, addressed in 512-byte blocks. Open or Create must come first; both call
 * Close to reset the cached state, then fill header_ from disk or from defaults. Tag-table edits
 * change only header_ and set headerChanged_, and nothing reaches the file until WriteHeader.
 * knownSize_ caches the file length so BlockInFile can check node pointers without asking the
 * system each time. nextFree_ stops AllocateBlock from handing out the same block twice before it
 * is written.
 */
#include "engine/index/MdxFile.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/ByteCoding.h"

namespace pinnix::engine::mdx {


namespace {

// Entry i of the tag table starts at 512 + i x 32, so tag 3 is at byte 608; entry 0 is the tree
// anchor.
uint8_t* Entry(std::array<uint8_t, kHeaderUnitSize>& header, int i) {
  return header.data() + kTagTableOffset + static_cast<size_t>(i) * kTagEntrySize;
}
const uint8_t* Entry(const std::array<uint8_t, kHeaderUnitSize>& header, int i) {
  return header.data() + kTagTableOffset + static_cast<size_t>(i) * kTagEntrySize;
}

}  // namespace

// At i = NodeCount(node) this reads the trailing pointer instead of an entry's pointer.
uint32_t NodePointer(const uint8_t* node, const NodeShape& s, int i) {
  return GetLE32(NodeEntry(node, s, i));
}

void SetNodePointer(uint8_t* node, const NodeShape& s, int i, uint32_t value) {
  PutLE32(NodeEntry(node, s, i), value);
}

int MdxFile::Open(const std::string& path, platform::FileAccess access, platform::FileShare share) {
  Close();
  path_ = path;
  const int rc = file_.Open(path, access, share);
  if (rc != 0) return rc;
  return ReadHeader();
}

int MdxFile::Create(const std::string& path, const std::string& tableName, int year, int month,
                    int day, platform::FileShare share) {
  Close();
  path_ = path;
  // Zeroing first leaves the tag count, the block counter and all 48 entries empty.
  header_.fill(0);
  uint8_t* h = header_.data();
  h[kVersionOffset] = kVersion;
  // Only the last two digits of the year are stored.
  h[kCreatedOffset] = static_cast<uint8_t>(year % 100);
  h[kCreatedOffset + 1] = static_cast<uint8_t>(month);
  h[kCreatedOffset + 2] = static_cast<uint8_t>(day);
  // The name is cut to 16 bytes; the zero fill supplies the terminator for shorter names.
  std::memcpy(h + kTableNameOffset, tableName.data(), std::min(tableName.size(), kTableNameSize));
  PutLE16(h + kBlocksPerNodeOffset, kBlocksPerNode);
  PutLE16(h + kBytesPerNodeOffset, kNodeSize);
  h[kProductionOffset] = 1;
  h[kEntryCountOffset] = kTagEntries;
  h[kEntryLengthOffset] = kTagEntrySize;
  std::memcpy(h + kUpdatedOffset, h + kCreatedOffset, 3);
  int rc = file_.Create(path, share);
  if (rc != 0) return rc;
  rc = WriteHeader();
  knownSize_ = kHeaderUnitSize;
  return rc;
}

// Resetting nextFree_ to 0 makes AllocateBlock start again from the file size of whatever is
// opened next.
void MdxFile::Close() {
  file_.Close();
  headerChanged_ = false;
  knownSize_ = 0;
  nextFree_ = 0;
}

int MdxFile::ReadHeader() {
  uint64_t size = 0;
  int rc = file_.Size(&size);
  if (rc != 0) return rc;
  knownSize_ = size;
  // A file below 3072 bytes cannot hold even one tag header after the header unit.
  if (size < kMinFileSize) return kCorrupt;
  size_t got = 0;
  rc = file_.ReadAt(0, header_.data(), header_.size(), &got);
  if (rc != 0) return rc;
  if (got != header_.size()) return kCorrupt;
  headerChanged_ = false;
  return 0;
}

int MdxFile::WriteHeader() {
  const int rc = file_.WriteAt(0, header_.data(), header_.size());
  if (rc == 0) {
    headerChanged_ = false;
    knownSize_ = std::max<uint64_t>(knownSize_, kHeaderUnitSize);
  }
  return rc;
}

void MdxFile::SetBlockCounter(uint32_t value) {
  PutLE32(header_.data() + kBlockCounterOffset, value);
  headerChanged_ = true;
}

int MdxFile::TagCount() const {
  // Clamping to 47 keeps a damaged count byte from indexing past the 48 entries.
  return std::min<int>(header_[kTagsInUseOffset], kMaxTags);
}

std::string MdxFile::TagName(int tag) const {
  // strnlen stops a name that lacks its NUL after ten characters.
  const char* name = reinterpret_cast<const char*>(Entry(header_, tag) + kEntryName);
  return std::string(name, strnlen(name, kMaxTagName));
}

uint32_t MdxFile::TagHeaderBlock(int tag) const {
  return GetLE32(Entry(header_, tag) + kEntryHeaderBlock);
}

char MdxFile::TagKeyType(int tag) const {
  return static_cast<char>(Entry(header_, tag)[kEntryKeyType]);
}

int MdxFile::FindTag(const std::string& name) const {
  // The search starts at 1 because entry 0 is the tree anchor, not a tag.
  for (int tag = 1; tag <= TagCount(); ++tag) {
    if (TagName(tag) == name) return tag;
  }
  return 0;
}

bool MdxFile::AddTagEntry(const std::string& name, uint32_t headerBlock, char keyType) {
  std::string upper = name.substr(0, kMaxTagName);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  int count = TagCount();
  // The duplicate's slot takes the last entry, and the last slot is cleared, so tags stay packed
  // from 1 to count. With count 5 and a duplicate at 2, entry 5 moves to 2, count drops to 4, and
  // the new tag becomes 5. The moved tag's number changes.
  if (const int same = FindTag(upper)) {
    if (same != count) std::memcpy(Entry(header_, same), Entry(header_, count), kTagEntrySize);
    std::memset(Entry(header_, count), 0, kTagEntrySize);
    --count;
  }
  if (count >= kMaxTags) return false;
  ++count;
  uint8_t* e = Entry(header_, count);
  std::memset(e, 0, kTagEntrySize);
  PutLE32(e + kEntryHeaderBlock, headerBlock);
  std::memcpy(e + kEntryName, upper.data(), upper.size());
  e[kEntryMark] = kEntryMarkValue;
  e[kEntryKeyType] = static_cast<uint8_t>(keyType);
  header_[kTagsInUseOffset] = static_cast<uint8_t>(count);
  // The tree is rebuilt on every change because a move renumbers tags.
  RebuildNameTree();
  headerChanged_ = true;
  return true;
}

void MdxFile::RebuildNameTree() {
  const int count = TagCount();
  if (count == 0) return;
  for (int i = 0; i <= count; ++i) {
    uint8_t* e = Entry(header_, i);
    e[kEntryLower] = e[kEntryHigher] = e[kEntryParent] = 0;
  }
  // Tag 1 is always the root; each later tag is inserted in turn by walking down from it.
  Entry(header_, 0)[kEntryHigher] = 1;
  for (int tag = 2; tag <= count; ++tag) {
    const uint8_t* name = Entry(header_, tag) + kEntryName;
    int node = 1;
    for (;;) {
      uint8_t* at = Entry(header_, node);
      // The comparison covers all 11 name bytes. Equal or greater names go to the higher branch,
      // and the shape follows tag-number order.
      const bool lower = std::memcmp(name, at + kEntryName, kEntryNameSize) < 0;
      uint8_t& branch = at[lower ? kEntryLower : kEntryHigher];
      if (branch == 0) {
        branch = static_cast<uint8_t>(tag);
        Entry(header_, tag)[kEntryParent] = static_cast<uint8_t>(node);
        break;
      }
      node = branch;
    }
  }
}

int MdxFile::ReadAt(uint32_t block, uint8_t* buffer, size_t size, size_t* got) {
  // The 64-bit product keeps large block numbers from wrapping before they become offsets.
  return file_.ReadAt(uint64_t{block} * kBlockSize, buffer, size, got);
}

int MdxFile::WriteAt(uint32_t block, const uint8_t* buffer, size_t size) {
  const int rc = file_.WriteAt(uint64_t{block} * kBlockSize, buffer, size);
  if (rc == 0) knownSize_ = std::max<uint64_t>(knownSize_, uint64_t{block} * kBlockSize + size);
  return rc;
}

int MdxFile::AllocateBlock(uint32_t* block) {
  uint64_t size = 0;
  const int rc = file_.Size(&size);
  if (rc != 0) return rc;
  knownSize_ = std::max(knownSize_, size);
  // The file end rounded down to a block: size 3072 gives block 6. A larger nextFree_ wins while
  // an earlier block is still unwritten, and blocks below 4 lie in the header unit.
  uint64_t b = size / kBlockSize;
  if (b < nextFree_) b = nextFree_;
  if (b < kFirstDataBlock) b = kFirstDataBlock;
  // The node's two blocks must still be numberable in 32 bits.
  if (b + kBlocksPerNode > 0xFFFFFFFFull) return 101;  // the file cannot grow any further
  *block = static_cast<uint32_t>(b);
  nextFree_ = static_cast<uint32_t>(b + kBlocksPerNode);
  return 0;
}

bool MdxFile::BlockInFile(uint32_t block) {
  if (block < kFirstDataBlock) return false;
  // The whole 1024-byte node must fit. The system is asked again only when the cached size is too
  // small, since the file may have grown.
  const uint64_t end = uint64_t{block} * kBlockSize + kNodeSize;
  if (end <= knownSize_) return true;
  uint64_t size = 0;
  if (file_.Size(&size) != 0) return false;
  knownSize_ = size;
  return end <= knownSize_;
}

int MdxFile::ReadNode(uint32_t block, const NodeShape& shape, NodeBytes& node) {
  if (!BlockInFile(block)) return kCorrupt;
  size_t got = 0;
  ++nodeReads_;
  const int rc = ReadAt(block, node.data(), node.size(), &got);
  if (rc != 0) return rc;
  if (got != node.size()) return kCorrupt;
  const int n = NodeCount(node.data());
  // The signed 16-bit count lets negative counts be rejected. An item length of zero or less would
  // make every entry overlap.
  if (n < 0 || n > shape.maxKeys || shape.itemLength <= 0) return kCorrupt;
  // Only interior nodes have a nonzero trailing pointer, so only their n + 1 children are checked.
  if (NodePointer(node.data(), shape, n) != 0) {
    for (int i = 0; i <= n; ++i) {
      if (!BlockInFile(NodePointer(node.data(), shape, i))) return kCorrupt;
    }
  }
  return 0;
}

int MdxFile::WriteNode(uint32_t block, NodeBytes& node) {
  // The in-memory changed mark is cleared in the caller's buffer too, so it is zero on disk.
  node[kNodeChangedOffset] = 0;
  node[kNodeChangedOffset + 1] = 0;
  ++nodeWrites_;
  return WriteAt(block, node.data(), node.size());
}

}  // namespace pinnix::engine::mdx
