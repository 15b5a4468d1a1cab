// MdxFile: one open multi-tag index file (layout: engine/index/MdxLayout.h). Holds the 2048-byte
// header unit (file header and tag table) in memory, keeps the tag table and its tag-name tree,
// and reads and writes tag headers and nodes block by block. Every node read is checked before
// it is used (key count, child blocks inside the file), so a damaged file gives an error instead
// of a read outside a node or an endless descent.
//
// Results are DOS error numbers (0 on success); a damaged file gives 222. The callers turn them
// into engine errors with their own messages.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/index/MdxLayout.h"
#include "platform/File.h"

namespace pinnix::engine::mdx {

inline constexpr int kCorrupt = 222;

using NodeBytes = std::array<uint8_t, kNodeSize>;

// Geometry of a tag's nodes, as its header gives it.
struct NodeShape {
  int keyLength = 0;
  int itemLength = 0;
  int maxKeys = 0;
};

class MdxFile {
 public:
  // Opens an existing file and reads its header unit (222 when the file is shorter than 3072
  // bytes or the unit cannot be read in full).
  int Open(const std::string& path, platform::FileAccess access, platform::FileShare share);
  // Creates a new file with an empty header unit for the table named `tableName` (without
  // folder and extension), dated year/month/day, and writes the 2048 bytes.
  int Create(const std::string& path, const std::string& tableName, int year, int month, int day,
             platform::FileShare share);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return path_; }
  platform::File& File() { return file_; }

  // ---- Header unit
  uint8_t* Header() { return header_.data(); }
  const uint8_t* Header() const { return header_.data(); }
  bool HeaderChanged() const { return headerChanged_; }
  void MarkHeaderChanged() { headerChanged_ = true; }
  int ReadHeader();
  // Writes the header unit at offset 0 and clears the changed mark.
  int WriteHeader();
  void SetBlockCounter(uint32_t value);

  // ---- Tag table (tags are numbered 1 to TagCount())
  int TagCount() const;
  std::string TagName(int tag) const;
  uint32_t TagHeaderBlock(int tag) const;
  char TagKeyType(int tag) const;
  // The tag whose name equals `name` exactly (upper case, at most ten characters); 0 for none.
  int FindTag(const std::string& name) const;
  // Adds an entry for a new tag. An entry of exactly the same name is replaced (the last entry
  // moves into its place). Fails with false when the table already holds 47 other tags.
  bool AddTagEntry(const std::string& name, uint32_t headerBlock, char keyType);
  // Rebuilds the threads of the tag-name tree (bytes 16-18 of entries 0 to n).
  void RebuildNameTree();

  // ---- Blocks
  // Reads up to `size` bytes at block `block`; `got` receives the bytes read.
  int ReadAt(uint32_t block, uint8_t* buffer, size_t size, size_t* got);
  int WriteAt(uint32_t block, const uint8_t* buffer, size_t size);
  // The block a new 1024-byte node or tag header is to be written at: the end of the file, or
  // beyond any block handed out and not yet written.
  int AllocateBlock(uint32_t* block);
  // Reads and checks the node at `block` for a tag of the given shape; 222 when it is damaged
  // (short, key count out of range, a child outside the file or inside the header unit).
  int ReadNode(uint32_t block, const NodeShape& shape, NodeBytes& node);
  // Writes a node (clearing its in-memory changed mark first).
  int WriteNode(uint32_t block, NodeBytes& node);
  // True when a node of `blocks` x 512 bytes at `block` lies inside the file (asking the system
  // again when the size known here is too small).
  bool BlockInFile(uint32_t block);

  // The file size as last seen (the end of the last block written or read).
  uint64_t KnownSize() const { return knownSize_; }

  // Counts of node reads and writes (for tests and benchmarks).
  uint64_t NodeReads() const { return nodeReads_; }
  uint64_t NodeWrites() const { return nodeWrites_; }

 private:
  platform::File file_;
  std::string path_;
  std::array<uint8_t, kHeaderUnitSize> header_{};
  bool headerChanged_ = false;
  uint64_t knownSize_ = 0;
  uint32_t nextFree_ = 0;  // first block not handed out yet (0: take the file size)
  uint64_t nodeReads_ = 0;
  uint64_t nodeWrites_ = 0;
};

// Node accessors for a given shape. Entry i (0-based) is at 8 + i x item length; the pointer
// at i = Count(node) is the trailing pointer.
inline int NodeCount(const uint8_t* node) {
  return static_cast<int16_t>(node[0] | (node[1] << 8));
}
inline void SetNodeCount(uint8_t* node, int n) {
  node[0] = static_cast<uint8_t>(n);
  node[1] = static_cast<uint8_t>(static_cast<unsigned>(n) >> 8);
}
inline uint8_t* NodeEntry(uint8_t* node, const NodeShape& s, int i) {
  return node + kNodeEntriesOffset + static_cast<size_t>(i) * s.itemLength;
}
inline const uint8_t* NodeEntry(const uint8_t* node, const NodeShape& s, int i) {
  return node + kNodeEntriesOffset + static_cast<size_t>(i) * s.itemLength;
}
uint32_t NodePointer(const uint8_t* node, const NodeShape& s, int i);
void SetNodePointer(uint8_t* node, const NodeShape& s, int i, uint32_t value);
inline const uint8_t* NodeKey(const uint8_t* node, const NodeShape& s, int i) {
  return NodeEntry(node, s, i) + 4;
}
inline bool NodeIsLeaf(const uint8_t* node, const NodeShape& s) {
  return NodePointer(node, s, NodeCount(node)) == 0;
}

}  // namespace pinnix::engine::mdx
