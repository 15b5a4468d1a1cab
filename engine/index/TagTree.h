// TagTree: the B+ tree of one tag over the nodes of an MdxFile, with its cursor.
//
// Keys are fixed-length byte strings ordered by the tag's KeyOrder. A leaf entry points at a
// record; an interior entry points at a child and carries the highest key of that child's
// subtree; an interior node's trailing pointer leads to the keys above its last entry. The tree
// need not be balanced. Equal keys keep the order they were added in: a build adds them by
// record number, and an insert puts a key after the equal keys already there, so appended
// records keep that order.
//
// The cursor is the path from the root to the current leaf (a copy of each node), the entry it
// stands on and its BOF/EOF flags. Any change of the tree makes the path stale; the next step
// re-establishes it by seeking the key and record it stood on.
//
// Results: true on success; on failure `Error()` holds the DOS code (222 for a damaged tree)
// and a short reason, and the caller reports it with its own message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/IndexKey.h"
#include "engine/index/MdxFile.h"

namespace pinnix::engine::mdx {

// Deepest path a walk follows; deeper means the tree points back into itself.
inline constexpr int kMaxDepth = 64;

struct TreeError {
  int code = 0;
  std::string reason;
};

class TagTree {
 public:
  TagTree() = default;
  TagTree(MdxFile* file, const NodeShape& shape, const KeyOrder& order, uint32_t root);

  const NodeShape& Shape() const { return shape_; }
  const KeyOrder& Order() const { return order_; }
  uint32_t Root() const { return root_; }
  // Takes a root read again from the tag header (another process changed the tree).
  void SetRoot(uint32_t root);
  // Set when a change made a new root; the owner writes the tag header and clears it.
  bool RootChanged() const { return rootChanged_; }
  // Set by a removal that took the last key out of the tree.
  bool BecameEmpty() const { return becameEmpty_; }
  void ClearRootChanged() { rootChanged_ = false; }
  const TreeError& Error() const { return error_; }

  // ---- Cursor
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  void SetBof(bool on) { bof_ = on; }
  void SetEof(bool on) { eof_ = on; }
  // True when the cursor stands on an entry (its path is current).
  bool Positioned() const { return positioned_ && version_ == pathVersion_; }
  // Record number and key of the entry the cursor stands (or last stood) on.
  uint32_t RecNo() const { return recNo_; }
  const std::vector<uint8_t>& Key() const { return key_; }
  // Forgets the position (BOF and EOF stay as they are).
  void Forget() { positioned_ = false; }
  // Another process changed the file: the nodes on the path may be stale. The next step seeks
  // the key and record the cursor stood on again.
  void PathStale() { ++version_; }
  // True when the root holds no keys.
  bool Empty();

  // First / last key: false with `Error()` on failure; an empty tree leaves BOF and EOF set.
  bool First();
  bool Last();
  // The first entry whose key is not below `key` (`after`: above `key`). When every key is
  // lower, the cursor stays on the last entry with EOF set.
  bool Seek(const uint8_t* key, bool after = false);
  // The entry of (key, record): seeks the key and walks over equal keys. `found` tells whether
  // it is there; when not, the cursor stands on the first entry above the key (or EOF).
  bool SeekEntry(const uint8_t* key, uint32_t recNo, bool* found);
  // One entry on or back. At the end the cursor stays on the last (first) entry with EOF (BOF)
  // set. A stale path is re-established first.
  bool Next();
  bool Prev();

  // ---- Changes
  // Adds (key, record). A unique tree that already holds the key is left alone (`added` false).
  bool Insert(const uint8_t* key, uint32_t recNo, bool unique, bool* added);
  // Removes the entry (key, record); `found` false when it is not there (nothing changes).
  bool Remove(const uint8_t* key, uint32_t recNo, bool* found);

  // Every entry in order (for checks and tests); false on a damaged tree.
  bool Walk(std::vector<std::pair<std::vector<uint8_t>, uint32_t>>& out);

 private:
  struct Level {
    uint32_t block = 0;
    int index = 0;  // pointer followed (interior) or entry (leaf)
    NodeBytes node{};
  };

  bool Fail(int code, const std::string& reason);
  bool ReadLevel(uint32_t block, Level& level);
  bool Write(Level& level);
  // Descends from `from` (a level already on the path, or the root when the path is empty)
  // taking first or last pointers.
  bool DescendEdge(bool last);
  bool DescendTo(const uint8_t* key, bool after);
  int Position(const uint8_t* node, const uint8_t* key, bool after) const;
  bool StepForward(bool* moved);
  bool StepBack(bool* moved);
  void Land();
  bool Restore(bool* onEntry);
  uint32_t AllocateNode();
  bool InsertAt(std::vector<Level>& path, const uint8_t* key, uint32_t pointer);
  bool RemoveAt(std::vector<Level>& path);
  bool PropagateHighest(std::vector<Level>& path, size_t level, const uint8_t* highest);
  bool Abandon(uint32_t block);
  uint64_t NodeLimit() const;
  uint64_t EntryLimit() const;

  MdxFile* file_ = nullptr;
  NodeShape shape_;
  KeyOrder order_;
  uint32_t root_ = 0;
  bool rootChanged_ = false;
  bool becameEmpty_ = false;
  TreeError error_;

  std::vector<Level> path_;
  bool positioned_ = false;
  uint64_t version_ = 0;      // changes with every change of the tree
  uint64_t pathVersion_ = 0;  // version the path was read at
  bool bof_ = true;
  bool eof_ = true;
  uint32_t recNo_ = 0;
  std::vector<uint8_t> key_;
};

}  // namespace pinnix::engine::mdx
