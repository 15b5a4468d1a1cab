// TagBuilder: writes a tag's tree bottom-up from its (key, record) pairs in key order, every
// node filled completely. A full leaf is written and its entry (block, highest key) goes to the
// level above; a full interior node takes the new pointer as its trailing pointer, is written,
// and passes its own entry up in the same way. The key passed up is always the highest key of
// the subtree just finished, so every key stays reachable by a search. At the end the partly
// filled nodes are written from the bottom up, each level's trailing pointer leading to the
// node written before it; levels left empty are skipped, so the last leaf may hang higher than
// the others. The root is the last node written (one empty leaf for no pairs).
//
// Nodes are numbered from the end of the file on and written in batches.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/index/IndexKey.h"
#include "engine/index/MdxFile.h"

namespace pinnix::engine::mdx {

class TagBuilder {
 public:
  // `unique`: a pair whose key equals the previous pair's key is dropped.
  TagBuilder(MdxFile* file, const NodeShape& shape, const KeyOrder& order, bool unique);

  // Adds the next pair (pairs come in key order, then record order). Returns a DOS code.
  int Add(const uint8_t* key, uint32_t recNo);
  // Writes what is left; `root` receives the root's block. Returns a DOS code.
  int Finish(uint32_t* root);

  uint64_t NodesWritten() const { return nodesWritten_; }

 private:
  int WriteNode(NodeBytes& node, uint32_t* block);
  int Flush();
  int PushUp(size_t level, uint32_t pointer, const uint8_t* highest);

  MdxFile* file_;
  NodeShape shape_;
  KeyOrder order_;
  bool unique_;
  std::vector<NodeBytes> levels_;  // [0] is the leaf being filled
  std::vector<uint8_t> lastKey_;
  bool havePairs_ = false;
  uint32_t nextBlock_ = 0;
  uint32_t batchFirst_ = 0;
  std::vector<uint8_t> batch_;
  uint64_t nodesWritten_ = 0;
};

}  // namespace pinnix::engine::mdx
