// Helpers for the index tests: the shared scratch folder and file bytes, and a structural check of
// a tag's tree (key counts, key order, every interior key equal to the highest key of its subtree).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/MdxFile.h"
#include "engine/index/TagTree.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::engine::testing {

using test_support::Hex;
using test_support::ReadFileBytes;
using test_support::ScratchFolder;
using test_support::WriteFileBytes;

// Checks the subtree at `block`: returns its highest key through `highest` and adds its
// entries to `entries`; records every broken rule as a test failure.
inline void CheckSubtree(mdx::MdxFile& file, const mdx::NodeShape& shape,
                         const mdx::KeyOrder& order, uint32_t block, int depth,
                         std::vector<uint8_t>& highest,
                         std::vector<std::pair<std::vector<uint8_t>, uint32_t>>& entries) {
  ASSERT_LT(depth, mdx::kMaxDepth);
  mdx::NodeBytes node;
  ASSERT_EQ(file.ReadNode(block, shape, node), 0) << "block " << block;
  const uint8_t* b = node.data();
  const int n = mdx::NodeCount(b);
  const size_t len = static_cast<size_t>(shape.keyLength);
  if (mdx::NodeIsLeaf(b, shape)) {
    for (int i = 0; i < n; ++i) {
      const uint8_t* k = mdx::NodeKey(b, shape, i);
      if (i > 0) {
        EXPECT_LE(order.Compare(mdx::NodeKey(b, shape, i - 1), k), 0) << block;
      }
      entries.emplace_back(std::vector<uint8_t>(k, k + len), mdx::NodePointer(b, shape, i));
    }
    if (n > 0) highest.assign(mdx::NodeKey(b, shape, n - 1), mdx::NodeKey(b, shape, n - 1) + len);
    return;
  }
  EXPECT_GT(n, 0) << "interior node without keys at block " << block;
  std::vector<uint8_t> childHigh;
  for (int i = 0; i <= n; ++i) {
    const size_t before = entries.size();
    childHigh.clear();
    CheckSubtree(file, shape, order, mdx::NodePointer(b, shape, i), depth + 1, childHigh, entries);
    EXPECT_GT(entries.size(), before) << "empty subtree under block " << block;
    if (i < n) {
      const std::vector<uint8_t> key(mdx::NodeKey(b, shape, i), mdx::NodeKey(b, shape, i) + len);
      EXPECT_EQ(key, childHigh) << "entry " << i << " of block " << block
                                << " does not carry its subtree's highest key";
    }
  }
  highest = childHigh;
}

inline std::vector<std::pair<std::vector<uint8_t>, uint32_t>> CheckTree(mdx::MdxFile& file,
                                                                        const mdx::NodeShape& shape,
                                                                        const mdx::KeyOrder& order,
                                                                        uint32_t root) {
  std::vector<std::pair<std::vector<uint8_t>, uint32_t>> entries;
  std::vector<uint8_t> highest;
  CheckSubtree(file, shape, order, root, 0, highest, entries);
  for (size_t i = 1; i < entries.size(); ++i) {
    EXPECT_LE(order.Compare(entries[i - 1].first.data(), entries[i].first.data()), 0)
        << "keys out of order at entry " << i;
  }
  return entries;
}

}  // namespace pinnix::engine::testing
