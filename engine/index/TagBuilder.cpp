/*
 * Builds a tag's tree from sorted pairs, keeping one open node per level. Add fills the leaf, and
 * PushUp carries each finished node's block and highest key upward. WriteNode gives out
 * consecutive block numbers and queues the node bytes, which Flush writes in one call. Finish must
 * come last so that the final batch reaches the file.
 */
#include "engine/index/TagBuilder.h"

#include <cstring>

namespace pinnix::engine::mdx {

namespace {
constexpr size_t kBatchNodes = 64;
}

TagBuilder::TagBuilder(MdxFile* file, const NodeShape& shape, const KeyOrder& order, bool unique)
    : file_(file), shape_(shape), order_(order), unique_(unique), levels_(1) {
  levels_[0].fill(0);
  lastKey_.assign(static_cast<size_t>(shape.keyLength), 0);
}

int TagBuilder::Flush() {
  if (batch_.empty()) return 0;
  const int rc = file_->WriteAt(batchFirst_, batch_.data(), batch_.size());
  // The batch is dropped even when the write failed; only the code reports it.
  batch_.clear();
  return rc;
}

int TagBuilder::WriteNode(NodeBytes& node, uint32_t* block) {
  // Only the first node asks the file for a block, and later nodes follow it directly, so each
  // batch covers consecutive blocks from batchFirst_.
  if (nextBlock_ == 0) {
    const int rc = file_->AllocateBlock(&nextBlock_);
    if (rc != 0) return rc;
  }
  if (batch_.empty()) batchFirst_ = nextBlock_;
  *block = nextBlock_;
  nextBlock_ += kBlocksPerNode;
  batch_.insert(batch_.end(), node.begin(), node.end());
  // Zeroing leaves the level's node empty for its next use.
  node.fill(0);
  ++nodesWritten_;
  if (batch_.size() >= kBatchNodes * kNodeSize) return Flush();
  return 0;
}

int TagBuilder::PushUp(size_t level, uint32_t pointer, const uint8_t* highest) {
  for (;;) {
    // Levels are added on demand, so the tree grows one level whenever its top node fills.
    if (levels_.size() <= level) {
      levels_.emplace_back();
      levels_.back().fill(0);
    }
    uint8_t* node = levels_[level].data();
    const int n = NodeCount(node);
    if (n < shape_.maxKeys) {
      SetNodePointer(node, shape_, n, pointer);
      std::memcpy(NodeEntry(node, shape_, n) + 4, highest, static_cast<size_t>(shape_.keyLength));
      SetNodeCount(node, n + 1);
      return 0;
    }
    // Full: the pointer becomes the trailing one, and the finished node goes one level up
    // with the same highest key (the one of its trailing subtree).
    SetNodePointer(node, shape_, n, pointer);
    uint32_t block = 0;
    const int rc = WriteNode(levels_[level], &block);
    if (rc != 0) return rc;
    pointer = block;
    ++level;
  }
}

int TagBuilder::Add(const uint8_t* key, uint32_t recNo) {
  // havePairs_ keeps the zeroed initial lastKey_ from matching the first key; a dropped duplicate
  // still returns 0.
  if (unique_ && havePairs_ && order_.Compare(lastKey_.data(), key) == 0) return 0;
  uint8_t* leaf = levels_[0].data();
  const int n = NodeCount(leaf);
  if (n >= shape_.maxKeys) {
    uint32_t block = 0;
    int rc = WriteNode(levels_[0], &block);
    // lastKey_ still holds the full leaf's last key, which is its highest.
    if (rc == 0) rc = PushUp(1, block, lastKey_.data());
    if (rc != 0) return rc;
    leaf = levels_[0].data();  // the level list may have grown
  }
  const int at = NodeCount(leaf);
  SetNodePointer(leaf, shape_, at, recNo);
  std::memcpy(NodeEntry(leaf, shape_, at) + 4, key, static_cast<size_t>(shape_.keyLength));
  SetNodeCount(leaf, at + 1);
  std::memcpy(lastKey_.data(), key, lastKey_.size());
  havePairs_ = true;
  return 0;
}

int TagBuilder::Finish(uint32_t* root) {
  uint32_t block = 0;
  // The leaf is written even when empty, so no pairs gives a single empty leaf as root.
  int rc = WriteNode(levels_[0], &block);
  for (size_t level = 1; rc == 0 && level < levels_.size(); ++level) {
    uint8_t* node = levels_[level].data();
    const int n = NodeCount(node);
    if (n == 0) continue;
    SetNodePointer(node, shape_, n, block);
    rc = WriteNode(levels_[level], &block);
  }
  if (rc == 0) rc = Flush();
  if (rc == 0) *root = block;
  return rc;
}

}  // namespace pinnix::engine::mdx
