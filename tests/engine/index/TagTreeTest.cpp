/*
 * Exercises the B-tree of a single tag, built in bulk by TagBuilder from sorted pairs or changed
 * one key at a time through TagTree's Insert and Remove. SetUp creates a fresh index file, and
 * each test builds or grows a tree in it. Results are checked three ways: CheckTree walks the
 * stored nodes and returns the key and record pairs in order, Seek looks up single keys, and the
 * walks by First/Next and by Last/Prev must give the same sequence. Keys are fixed-length byte
 * strings padded with spaces, ordered as type 'C' keys in ascending or descending order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/index/TagBuilder.h"
#include "engine/index/TagTree.h"
#include "tests/engine/index/IndexTestSupport.h"

namespace pinnix::engine::testing {
namespace {

using mdx::KeyOrder;
using mdx::NodeShape;
using mdx::TagTree;
using Entries = std::vector<std::pair<std::vector<uint8_t>, uint32_t>>;

// Node capacity follows from key length: 50-byte keys give 18 keys per node, 100-byte keys give 9.
NodeShape ShapeFor(int keyLength) {
  const int item = mdx::ItemLength('C', keyLength);
  return NodeShape{keyLength, item, mdx::KeysPerNode(item)};
}

// Pads the text with spaces to the full key length, because stored keys are fixed-width; the text
// is assumed to fit.
std::vector<uint8_t> Key(const std::string& text, int length) {
  std::vector<uint8_t> key(static_cast<size_t>(length), ' ');
  std::copy(text.begin(), text.end(), key.begin());
  return key;
}

// Four zero-padded digits keep byte order equal to numeric order for 0 to 9999, so K0009 sorts
// before K0010.
std::string Numbered(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "K%04d", i);
  return text;
}

class TagTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(file_.Create(dir_.PathOf("t.mdx"), "t", 2026, 6, 15, platform::FileShare::Shared), 0);
  }

  // Builds a tree from pairs already in order.
  uint32_t Build(const NodeShape& shape, const KeyOrder& order, const Entries& pairs,
                 bool unique = false) {
    // With unique set, the builder keeps only the first record of a repeated key; Finish reports
    // the root block through its pointer.
    mdx::TagBuilder builder(&file_, shape, order, unique);
    for (const auto& [key, rec] : pairs) EXPECT_EQ(builder.Add(key.data(), rec), 0);
    uint32_t root = 0;
    EXPECT_EQ(builder.Finish(&root), 0);
    return root;
  }

  static Entries WalkForward(TagTree& tree) {
    Entries out;
    EXPECT_TRUE(tree.First());
    while (!tree.Eof()) {
      out.emplace_back(tree.Key(), tree.RecNo());
      EXPECT_TRUE(tree.Next());
      // Stopping after 100000 entries means links that loop make the comparison fail instead of
      // hanging the test.
      if (out.size() > 100000) break;
    }
    return out;
  }

  static Entries WalkBackward(TagTree& tree) {
    Entries out;
    EXPECT_TRUE(tree.Last());
    while (!tree.Bof()) {
      out.emplace_back(tree.Key(), tree.RecNo());
      EXPECT_TRUE(tree.Prev());
      if (out.size() > 100000) break;
    }
    // The entries were collected from last to first, so they are reversed to compare directly with
    // the forward order.
    std::reverse(out.begin(), out.end());
    return out;
  }

  // Declared before file_, so the folder exists when SetUp creates the file, and file_ is
  // destroyed before it.
  ScratchFolder dir_{"index"};
  mdx::MdxFile file_;
};

// Keys under an interior node's trailing child must stay reachable: every key of a built tag
// is found, and every interior entry carries its subtree's highest key.
TEST_F(TagTreeTest, BuiltTreeFindsEveryKey) {
  // The same 400 keys at three key lengths give different node capacities and so different tree
  // shapes.
  for (int keyLength : {5, 50, 100}) {
    const NodeShape shape = ShapeFor(keyLength);
    const KeyOrder order{'C', keyLength, false};
    Entries pairs;
    for (int i = 1; i <= 400; ++i) pairs.emplace_back(Key(Numbered(i), keyLength), i);
    TagTree tree(&file_, shape, order, Build(shape, order, pairs));
    // CheckTree must return exactly the input pairs, in the same order.
    EXPECT_EQ(CheckTree(file_, shape, order, tree.Root()), pairs) << keyLength;
    for (const auto& [key, rec] : pairs) {
      ASSERT_TRUE(tree.Seek(key.data()));
      ASSERT_FALSE(tree.Eof());
      EXPECT_EQ(tree.RecNo(), rec) << "key length " << keyLength;
    }
    EXPECT_EQ(WalkForward(tree), pairs);
    EXPECT_EQ(WalkBackward(tree), pairs);
  }
}

TEST_F(TagTreeTest, BuildFillsNodesCompletely) {
  // 18 keys per node: 40 keys make leaves of 18, 18 and 4; the last leaf hangs under the root.
  const NodeShape shape = ShapeFor(50);
  ASSERT_EQ(shape.maxKeys, 18);
  const KeyOrder order{'C', 50, false};
  Entries pairs;
  for (int i = 1; i <= 40; ++i) pairs.emplace_back(Key(Numbered(i), 50), i);
  const uint32_t root = Build(shape, order, pairs);
  EXPECT_EQ(root, 10u);  // leaves at 4, 6, 8; root last
  mdx::NodeBytes node;
  ASSERT_EQ(file_.ReadNode(root, shape, node), 0);
  // Two keys and three pointers: the third is the trailing child, the leaf holding the 4 leftover
  // keys.
  EXPECT_EQ(mdx::NodeCount(node.data()), 2);
  EXPECT_EQ(mdx::NodePointer(node.data(), shape, 0), 4u);
  EXPECT_EQ(mdx::NodePointer(node.data(), shape, 1), 6u);
  EXPECT_EQ(mdx::NodePointer(node.data(), shape, 2), 8u);
  ASSERT_EQ(file_.ReadNode(8, shape, node), 0);
  EXPECT_EQ(mdx::NodeCount(node.data()), 4);
  // The file holds the 2048-byte header plus four 1024-byte nodes, three leaves and the root, and
  // nothing more.
  EXPECT_EQ(ReadFileBytes(dir_.PathOf("t.mdx")).size(), 2048u + 4 * 1024u);

  // No pairs: one empty leaf.
  const uint32_t empty = Build(shape, order, {});
  ASSERT_EQ(file_.ReadNode(empty, shape, node), 0);
  EXPECT_EQ(node, mdx::NodeBytes{});
}

TEST_F(TagTreeTest, UniqueBuildKeepsTheFirstRecordOfAKey) {
  const NodeShape shape = ShapeFor(1);
  const KeyOrder order{'C', 1, false};
  // Records within a key are not ascending, so keeping 2 and 1 shows that the first pair added
  // survives, not the lowest record.
  const Entries pairs = {{Key("A", 1), 2}, {Key("A", 1), 5}, {Key("B", 1), 1}, {Key("B", 1), 3}};
  TagTree tree(&file_, shape, order, Build(shape, order, pairs, true));
  EXPECT_EQ(WalkForward(tree), (Entries{{Key("A", 1), 2}, {Key("B", 1), 1}}));
}

TEST_F(TagTreeTest, NineteenthKeySplitsTheRootLeaf) {
  const NodeShape shape = ShapeFor(50);
  const KeyOrder order{'C', 50, false};
  TagTree tree(&file_, shape, order, Build(shape, order, {}));
  const uint32_t firstRoot = tree.Root();
  for (int i = 1; i <= 18; ++i) {
    bool added = false;
    ASSERT_TRUE(tree.Insert(Key(Numbered(i), 50).data(), i, false, &added));
    EXPECT_TRUE(added);
  }
  // Eighteen keys fill the root leaf exactly without splitting it.
  EXPECT_EQ(tree.Root(), firstRoot);
  EXPECT_FALSE(tree.RootChanged());
  bool added = false;
  ASSERT_TRUE(tree.Insert(Key(Numbered(19), 50).data(), 19, false, &added));
  EXPECT_TRUE(tree.RootChanged());
  EXPECT_EQ(tree.Root(), firstRoot + 4);  // the new leaf, then the new root
  // Header bytes 32 and 33 hold a 16-bit little-endian counter that must equal the new root block
  // plus 1, e.g. 9 with the root at 8; the change marks the header as changed.
  const uint8_t* counter = file_.Header() + 32;
  EXPECT_EQ(counter[0] | (counter[1] << 8), static_cast<int>(tree.Root() + 1));
  EXPECT_TRUE(file_.HeaderChanged());
  Entries expected;
  for (int i = 1; i <= 19; ++i) expected.emplace_back(Key(Numbered(i), 50), i);
  EXPECT_EQ(CheckTree(file_, shape, order, tree.Root()), expected);
  mdx::NodeBytes root;
  ASSERT_EQ(file_.ReadNode(tree.Root(), shape, root), 0);
  EXPECT_EQ(mdx::NodeCount(root.data()), 1);
  // The old leaf keeps the lower keys under the root's single key, and the new leaf becomes the
  // trailing child.
  EXPECT_EQ(mdx::NodePointer(root.data(), shape, 0), firstRoot);
  EXPECT_EQ(mdx::NodePointer(root.data(), shape, 1), firstRoot + 2);
}

// Random inserts and removals against a model, with small nodes so that splits, new roots,
// emptied leaves and bypassed interior nodes all happen; the tree is checked after each step.
TEST_F(TagTreeTest, InsertsAndRemovalsKeepTheTreeSound) {
  for (bool descending : {false, true}) {
    const NodeShape shape = ShapeFor(100);  // 9 keys per node
    const KeyOrder order{'C', 100, descending};
    TagTree tree(&file_, shape, order, Build(shape, order, {}));
    std::multimap<std::string, uint32_t> model;  // insertion order kept among equal keys
    // A fixed seed for each order makes every run follow the same steps.
    std::mt19937 rng(descending ? 11 : 5);
    uint32_t nextRec = 1;
    for (int step = 0; step < 1500; ++step) {
      // For the first 700 steps three in four steps insert, then about one in three, so the tree
      // grows through splits and then shrinks through removals; an empty model always inserts.
      const bool insert = model.empty() || rng() % 100 < (step < 700 ? 75 : 35);
      if (insert) {
        // Only 300 distinct keys across hundreds of inserts give many duplicates, each with its
        // own record number.
        const std::string text = Numbered(static_cast<int>(rng() % 300));
        bool added = false;
        ASSERT_TRUE(tree.Insert(Key(text, 100).data(), nextRec, false, &added));
        ASSERT_TRUE(added);
        model.emplace(text, nextRec++);
      } else {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        bool found = false;
        // Removal names both key and record, so among duplicates only the chosen entry may go.
        ASSERT_TRUE(tree.Remove(Key(it->first, 100).data(), it->second, &found));
        ASSERT_TRUE(found) << it->first << " " << it->second;
        model.erase(it);
      }
      // The tree is checked every 50 steps and then at every step of the last hundred.
      if (step % 50 == 0 || step > 1400) {
        Entries expected;
        for (const auto& [text, rec] : model) expected.emplace_back(Key(text, 100), rec);
        // The multimap sorts ascending, so for descending order the list is re-sorted; stable_sort
        // keeps insertion order among equal keys, which the tree must keep too.
        if (descending) {
          std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            return order.Compare(a.first.data(), b.first.data()) < 0;
          });
        }
        ASSERT_EQ(CheckTree(file_, shape, order, tree.Root()), expected) << "step " << step;
        ASSERT_EQ(WalkForward(tree), expected);
        ASSERT_EQ(WalkBackward(tree), expected);
      }
    }
    // Removing what is not there changes nothing.
    bool found = true;
    // Remove still succeeds when the key is absent, and found reports the miss.
    ASSERT_TRUE(tree.Remove(Key("NOPE", 100).data(), 1, &found));
    EXPECT_FALSE(found);
  }
}

TEST_F(TagTreeTest, UniqueInsertKeepsTheFirstEntry) {
  const NodeShape shape = ShapeFor(1);
  const KeyOrder order{'C', 1, false};
  TagTree tree(&file_, shape, order, Build(shape, order, {}));
  bool added = false;
  ASSERT_TRUE(tree.Insert(Key("A", 1).data(), 3, true, &added));
  EXPECT_TRUE(added);
  // A second record under a unique key is no error: Insert succeeds but adds nothing, and record 3
  // stays.
  ASSERT_TRUE(tree.Insert(Key("A", 1).data(), 1, true, &added));
  EXPECT_FALSE(added);
  EXPECT_EQ(WalkForward(tree), (Entries{{Key("A", 1), 3}}));
}

TEST_F(TagTreeTest, SeekPastTheLastKeyStaysOnItWithEof) {
  const NodeShape shape = ShapeFor(5);
  const KeyOrder order{'C', 5, false};
  Entries pairs;
  // Only even numbers are stored, K0002 as record 1 up to K0400 as record 200, so odd keys fall
  // between entries.
  for (int i = 1; i <= 200; ++i) pairs.emplace_back(Key(Numbered(i * 2), 5), i);
  TagTree tree(&file_, shape, order, Build(shape, order, pairs));
  ASSERT_TRUE(tree.Seek(Key("K0003", 5).data()));
  EXPECT_EQ(tree.RecNo(), 2u);  // K0004
  // The extra argument seeks strictly above the key, skipping the equal K0004.
  ASSERT_TRUE(tree.Seek(Key("K0004", 5).data(), true));
  EXPECT_EQ(tree.RecNo(), 3u);  // above K0004: K0006
  // Z sorts after every K key, so the cursor stops on the last entry with Eof set; Prev then steps
  // to record 199, not 200.
  ASSERT_TRUE(tree.Seek(Key("Z", 5).data()));
  EXPECT_TRUE(tree.Eof());
  EXPECT_EQ(tree.RecNo(), 200u);
  ASSERT_TRUE(tree.Prev());
  EXPECT_FALSE(tree.Eof());
  EXPECT_EQ(tree.RecNo(), 199u);
}

TEST_F(TagTreeTest, ACycleInTheTreeIsReportedNotFollowed) {
  const NodeShape shape = ShapeFor(5);
  const KeyOrder order{'C', 5, false};
  Entries pairs;
  for (int i = 1; i <= 200; ++i) pairs.emplace_back(Key(Numbered(i), 5), i);
  const uint32_t root = Build(shape, order, pairs);
  // The root's trailing pointer leads back to the root itself.
  mdx::NodeBytes node;
  ASSERT_EQ(file_.ReadNode(root, shape, node), 0);
  // The pointer at index count is the trailing child, so pointing it at the root makes any descent
  // along the right edge come back to the root.
  mdx::SetNodePointer(node.data(), shape, mdx::NodeCount(node.data()), root);
  ASSERT_EQ(file_.WriteNode(root, node), 0);
  TagTree tree(&file_, shape, order, root);
  // Last follows trailing children and must stop with kCorrupt instead of going round the loop.
  EXPECT_FALSE(tree.Last());
  EXPECT_EQ(tree.Error().code, mdx::kCorrupt);
  // K0199 is near the top of the key range, so its search also runs down the looping right edge.
  EXPECT_FALSE(tree.Seek(Key("K0199", 5).data()));
  EXPECT_EQ(tree.Error().code, mdx::kCorrupt);
  // added starts true, so the test can see that Insert resets it when it fails.
  bool added = true;
  EXPECT_FALSE(tree.Insert(Key("K0300", 5).data(), 300, false, &added));
  EXPECT_FALSE(added);
}

}  // namespace
}  // namespace pinnix::engine::testing
