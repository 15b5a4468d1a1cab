// MdxLayout: the byte layout of a dBASE IV multi-tag index file (.mdx). Everything that reads or
// writes the file's bytes goes through the offsets below. All integers are little-endian. Blocks
// are 512 bytes (block b starts at byte b x 512); nodes and tag headers are 1024 bytes each and
// are only ever appended at the end of the file (block = file size / 512); nothing is given back.
//
//   byte 0     +--------------------------------------------------------------+
//              | file header (512)                                            |
//              |   0 version (2)        1 created yy mm dd   4 table name[16] |
//              |  20 blocks/node (2)   22 bytes/node (1024)  24 production (1)|
//              |  25 entries (48)      26 entry length (32)  28 tags in use   |
//              |  32 block counter (u32)                     44 updated yy mm dd|
//   byte 512   +--------------------------------------------------------------+
//              | tag table: 48 entries of 32 bytes                            |
//              |   entry 0 anchors the tag-name tree (byte 17: root = tag 1)  |
//              |   entry i (1..47): 0 header block (u32)  4 name[11] NUL      |
//              |     16 lower  17 equal-or-higher  18 parent (tag numbers)    |
//              |     19 (2)  20 key type 'C' 'N' 'D'                          |
//   byte 2048  +--------------------------------------------------------------+
//              | tag headers and nodes, 1024 bytes each, in the order written |
//              +--------------------------------------------------------------+
//
//   tag header (1024):  0 root block (u32)   8 flags (0x10 | 0x08 desc | 0x40 unique)
//                       9 key type          12 key length (u16)   14 keys per node (u16)
//                      16 0 for C, 1 for N/D (u16)    18 item length (u16)   23 unique (1)
//                      24 key expression[221]  245 has FOR  246 FOR met  762 FOR text[221]
//                      (the first 983 bytes are the part kept in memory and rewritten)
//
//   node (1024):        0 n keys (i16)   2..7 zero   8 n entries of item length:
//                         [pointer u32][key, key length bytes][zero padding]
//                       8 + n x item: trailing pointer (u32): rightmost child; 0 in a leaf
//     leaf entry pointer: 1-based record number; interior entry pointer: child block, and its
//     key is the highest key of that child's subtree. The trailing child holds the keys above
//     the last entry's key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pinnix::engine::mdx {

inline constexpr size_t kBlockSize = 512;
inline constexpr size_t kNodeSize = 1024;
inline constexpr uint32_t kBlocksPerNode = 2;
inline constexpr size_t kHeaderUnitSize = 2048;  // file header + tag table
inline constexpr uint64_t kMinFileSize = 3072;   // header unit + at least one tag header
inline constexpr uint32_t kFirstDataBlock = kHeaderUnitSize / kBlockSize;

// File header.
inline constexpr size_t kVersionOffset = 0;
inline constexpr size_t kCreatedOffset = 1;
inline constexpr size_t kTableNameOffset = 4;
inline constexpr size_t kTableNameSize = 16;
inline constexpr size_t kBlocksPerNodeOffset = 20;
inline constexpr size_t kBytesPerNodeOffset = 22;
inline constexpr size_t kProductionOffset = 24;
inline constexpr size_t kEntryCountOffset = 25;
inline constexpr size_t kEntryLengthOffset = 26;
inline constexpr size_t kTagsInUseOffset = 28;
inline constexpr size_t kBlockCounterOffset = 32;
inline constexpr size_t kUpdatedOffset = 44;
inline constexpr uint8_t kVersion = 2;

// Tag table.
inline constexpr size_t kTagTableOffset = 512;
inline constexpr size_t kTagEntrySize = 32;
inline constexpr int kTagEntries = 48;
inline constexpr int kMaxTags = 47;
inline constexpr size_t kEntryHeaderBlock = 0;
inline constexpr size_t kEntryName = 4;
inline constexpr size_t kEntryNameSize = 11;  // ten characters and the NUL
inline constexpr size_t kMaxTagName = 10;
inline constexpr size_t kEntryLower = 16;
inline constexpr size_t kEntryHigher = 17;
inline constexpr size_t kEntryParent = 18;
inline constexpr size_t kEntryMark = 19;
inline constexpr uint8_t kEntryMarkValue = 2;
inline constexpr size_t kEntryKeyType = 20;

// Tag header.
inline constexpr size_t kAnchorSize = 983;  // the part kept in memory and rewritten
inline constexpr size_t kRootOffset = 0;
inline constexpr size_t kFlagsOffset = 8;
inline constexpr size_t kKeyTypeOffset = 9;
inline constexpr size_t kKeyLengthOffset = 12;
inline constexpr size_t kKeysPerNodeOffset = 14;
inline constexpr size_t kNumericMarkOffset = 16;
inline constexpr size_t kItemLengthOffset = 18;
inline constexpr size_t kUniqueOffset = 23;
inline constexpr size_t kKeyTextOffset = 24;
inline constexpr size_t kHasForOffset = 245;
inline constexpr size_t kForMetOffset = 246;
inline constexpr size_t kForTextOffset = 762;
inline constexpr size_t kExprTextSize = 221;  // 220 characters and the NUL
inline constexpr size_t kMaxExprText = 220;
inline constexpr uint8_t kFlagAlways = 0x10;
inline constexpr uint8_t kFlagDescending = 0x08;
inline constexpr uint8_t kFlagUnique = 0x40;

// Node.
inline constexpr size_t kNodeCountOffset = 0;
inline constexpr size_t kNodeChangedOffset = 2;  // in-memory changed mark, zero on disk
inline constexpr size_t kNodeEntriesOffset = 8;
inline constexpr size_t kNodeEntrySpace = kNodeSize - kNodeEntriesOffset - 4;  // 1012

// Key lengths.
inline constexpr int kMaxKeyLength = 100;
inline constexpr int kNumericKeyLength = 12;
inline constexpr int kDateKeyLength = 8;

// Item length and keys per node of a key type and length.
inline int ItemLength(char keyType, int keyLength) {
  if (keyType == 'N' || keyType == 'F') return 8 + keyLength;
  return 4 + (keyLength + 3) / 4 * 4;
}
inline int KeysPerNode(int itemLength) {
  return static_cast<int>(kNodeEntrySpace) / itemLength;
}

}  // namespace pinnix::engine::mdx
