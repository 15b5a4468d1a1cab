/*
 * Checks the on-disk layout of the index file and how MdxFile validates it. Each test creates a
 * fresh file in a scratch folder and changes it through Create, AddTagEntry, WriteHeader or
 * WriteNode. It then compares either the raw bytes read back from disk or the answers of FindTag,
 * TagCount, TagName and ReadNode. Tag numbers from FindTag start at 1, with 0 meaning no match,
 * and ReadNode reports damaged or out-of-range nodes as kCorrupt.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/index/MdxFile.h"
#include "tests/engine/index/IndexTestSupport.h"

namespace pinnix::engine::testing {
namespace {

using mdx::MdxFile;

TEST(MdxFileTest, NewFileHeaderBytes) {
  ScratchFolder dir("index");
  MdxFile file;
  ASSERT_EQ(file.Create(dir.PathOf("notes.mdx"), "notes", 2026, 6, 15, platform::FileShare::Shared),
            0);
  file.Close();
  const std::vector<uint8_t> bytes = ReadFileBytes(dir.PathOf("notes.mdx"));
  // A new file is exactly 2048 bytes: the header takes the whole unit even before any tag exists.
  ASSERT_EQ(bytes.size(), 2048u);
  std::vector<uint8_t> expected = Hex(
      "02 1a 06 0f 6e 6f 74 65 73 00 00 00 00 00 00 00"  // version, 26-06-15, "notes"
      "00 00 00 00 02 00 00 04 01 30 20 00 00 00 00 00"  // 2 blocks, 1024 bytes, 1, 48, 32, 0 tags
      "00 00 00 00 00 00 00 00 00 00 00 00 1a 06 0f 00");  // counter 0, updated 26-06-15
  // Every byte past the first 48, the tag table included, must still be zero in a new file.
  expected.resize(2048, 0);
  EXPECT_EQ(bytes, expected);
}

// A tag-table entry as it lies in the file: header block, name, the three tree threads, the
// mark 2 and the key type.
std::vector<uint8_t> EntryBytes(const std::vector<uint8_t>& file, int i) {
  // Entry i starts 512 bytes into the file and is 32 bytes long; slot 0 comes before the first
  // tag, which matches FindTag numbering tags from 1.
  const size_t at = 512 + 32 * static_cast<size_t>(i);
  return std::vector<uint8_t>(file.begin() + at, file.begin() + at + 32);
}

TEST(MdxFileTest, TagTableEntriesAndNameTree) {
  ScratchFolder dir("index");
  MdxFile file;
  ASSERT_EQ(file.Create(dir.PathOf("t.mdx"), "t", 2026, 6, 15, platform::FileShare::Shared), 0);
  // Names in this order make the tree: MID (root), ALPHA lower, ZULU higher, BETA under ALPHA.
  ASSERT_TRUE(file.AddTagEntry("mid", 4, 'C'));
  ASSERT_TRUE(file.AddTagEntry("ZULU", 6, 'N'));
  ASSERT_TRUE(file.AddTagEntry("ALPHA", 8, 'D'));
  ASSERT_TRUE(file.AddTagEntry("BETA", 10, 'C'));
  // WriteHeader alone must put header and tag table on disk, since the file is read back without
  // Close.
  ASSERT_EQ(file.WriteHeader(), 0);
  const std::vector<uint8_t> bytes = ReadFileBytes(dir.PathOf("t.mdx"));
  // Byte 28 holds the tag count: zero in a new file, 4 after the four additions.
  EXPECT_EQ(bytes[28], 4);
  EXPECT_EQ(EntryBytes(bytes, 0), Hex("00000000 0000000000000000000000 00 00 01 00 00 00"
                                      "0000000000000000000000"));
  EXPECT_EQ(EntryBytes(bytes, 1), Hex("04000000 4d4944000000000000000000 03 02 00 02 43"
                                      "0000000000000000000000"));
  EXPECT_EQ(EntryBytes(bytes, 2), Hex("06000000 5a554c5500000000000000 00 00 00 01 02 4e"
                                      "0000000000000000000000"));
  EXPECT_EQ(EntryBytes(bytes, 3), Hex("08000000 414c504841000000000000 00 00 04 01 02 44"
                                      "0000000000000000000000"));
  EXPECT_EQ(EntryBytes(bytes, 4), Hex("0a000000 424554410000000000000000 00 00 03 02 43"
                                      "0000000000000000000000"));
}

// Adding a tag replaces only a tag of exactly the same name: ALARM must not remove ALARMACT.
TEST(MdxFileTest, TagNamesMatchExactly) {
  ScratchFolder dir("index");
  MdxFile file;
  ASSERT_EQ(file.Create(dir.PathOf("t.mdx"), "t", 2026, 6, 15, platform::FileShare::Shared), 0);
  ASSERT_TRUE(file.AddTagEntry("ALARMACT", 4, 'C'));
  ASSERT_TRUE(file.AddTagEntry("ALARM", 6, 'C'));
  // ALARM is a prefix of ALARMACT, yet it gets its own slot, so the count is 2.
  EXPECT_EQ(file.TagCount(), 2);
  EXPECT_EQ(file.FindTag("ALARMACT"), 1);
  EXPECT_EQ(file.FindTag("ALARM"), 2);
  // A prefix of a stored name is no match either, and no match reads as 0.
  EXPECT_EQ(file.FindTag("ALAR"), 0);
  // The same name again replaces the entry.
  ASSERT_TRUE(file.AddTagEntry("alarmact", 8, 'N'));
  EXPECT_EQ(file.TagCount(), 2);
  // Only the replaced entry takes the new header block 8; ALARM keeps 6.
  EXPECT_EQ(file.TagHeaderBlock(file.FindTag("ALARMACT")), 8u);
  EXPECT_EQ(file.TagHeaderBlock(file.FindTag("ALARM")), 6u);
}

TEST(MdxFileTest, AFortyEighthTagIsRefused) {
  ScratchFolder dir("index");
  MdxFile file;
  ASSERT_EQ(file.Create(dir.PathOf("t.mdx"), "t", 2026, 6, 15, platform::FileShare::Shared), 0);
  for (int i = 1; i <= 47; ++i) ASSERT_TRUE(file.AddTagEntry("T" + std::to_string(i), 4, 'C'));
  // A new name beyond 47 is refused, and count and table stay unchanged.
  EXPECT_FALSE(file.AddTagEntry("T48", 4, 'C'));
  EXPECT_EQ(file.TagCount(), 47);
  EXPECT_EQ(file.FindTag("T48"), 0);
  EXPECT_EQ(file.TagName(47), "T47");
  EXPECT_TRUE(file.AddTagEntry("T47", 6, 'C'));  // replacing stays possible
}

TEST(MdxFileTest, DamagedNodesAreRefused) {
  ScratchFolder dir("index");
  MdxFile file;
  ASSERT_EQ(file.Create(dir.PathOf("t.mdx"), "t", 2026, 6, 15, platform::FileShare::Shared), 0);
  // Keys of 5 bytes in 12-byte items, at most 84 keys per node, so 85 below is the first count out
  // of range.
  const mdx::NodeShape shape{5, 12, 84};
  // Blocks 4 (a leaf) and 6 (an interior node) follow the header unit.
  mdx::NodeBytes leaf{}, interior{};
  // The leaf holds one key with pointer 1 and reads back cleanly; the interior node points to
  // block 4 both for its key and as its trailing child.
  mdx::SetNodeCount(leaf.data(), 1);
  mdx::SetNodePointer(leaf.data(), shape, 0, 1);
  mdx::SetNodeCount(interior.data(), 1);
  mdx::SetNodePointer(interior.data(), shape, 0, 4);
  mdx::SetNodePointer(interior.data(), shape, 1, 4);
  ASSERT_EQ(file.WriteNode(4, leaf), 0);
  ASSERT_EQ(file.WriteNode(6, interior), 0);
  mdx::NodeBytes node;
  EXPECT_EQ(file.ReadNode(4, shape, node), 0);
  EXPECT_EQ(file.ReadNode(6, shape, node), 0);

  struct Case {
    const char* what;
    uint32_t block;
    std::function<void(mdx::NodeBytes&)> damage;
  };
  // Nodes at 4 and 6 each span two 512-byte blocks, so the file ends at block 8: a child at 8 is
  // past the end, and one at 2 lies inside the header's blocks 0 to 3.
  const Case cases[] = {
      {"key count above the node's room", 4, [&](auto& n) { mdx::SetNodeCount(n.data(), 85); }},
      {"negative key count", 4, [&](auto& n) { mdx::SetNodeCount(n.data(), -3); }},
      {"child past the end", 6, [&](auto& n) { mdx::SetNodePointer(n.data(), shape, 1, 8); }},
      {"child in the header", 6, [&](auto& n) { mdx::SetNodePointer(n.data(), shape, 0, 2); }},
      {"huge child block", 6,
       [&](auto& n) { mdx::SetNodePointer(n.data(), shape, 0, 0xFFFFFFF0u); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the valid node, so only one fault is present when it
    // is read.
    mdx::NodeBytes bad = c.block == 4 ? leaf : interior;
    c.damage(bad);
    ASSERT_EQ(file.WriteNode(c.block, bad), 0);
    // WriteNode stores damaged bytes without complaint; only ReadNode rejects them, and the case
    // text labels any failure.
    EXPECT_EQ(file.ReadNode(c.block, shape, node), mdx::kCorrupt) << c.what;
  }
  // Block 100 lies far past the file's end and is refused without any damage.
  EXPECT_EQ(file.ReadNode(100, shape, node), mdx::kCorrupt) << "block outside the file";
}

}  // namespace
}  // namespace pinnix::engine::testing
