// Whole memos in one piece (ReadMemoField, WriteMemoField): the same bytes, blocks and character
// conversion as the streams they stand in for, in one system call for a note-sized text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/memo/AreaMemo.h"
#include "engine/memo/MemoState.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/FileHooks.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"

namespace pinnix::engine::testing {
namespace {

class MemoWholeTest : public WorkAreaFixture {
 protected:
  void SetUp() override {
    WorkAreaFixture::SetUp();
    StartMemo();
    path_ = PathOf("notes.dbf");
    DbfFile file;
    ASSERT_TRUE(file.CreateDbf(path_, {{"NAME", 'C', 10, 0}, {"BODY", 'M', 10, 0}}));
  }
  std::string path_;

  static std::string StreamRead(int32_t block) {
    std::string text;
    CreateBlobDescriptor(true, block, 1);
    char buf[1000];
    for (int64_t n; (n = ReadBlobStream(buf, sizeof buf)) > 0;) {
      text.append(buf, static_cast<size_t>(n));
    }
    DestroyBlobDescriptor();
    return text;
  }
  static int32_t StreamWrite(int32_t old, const std::string& text) {
    CreateBlobDescriptor(true, old, 2);
    WriteBlobStream(text.data(), static_cast<int64_t>(text.size()));
    return DestroyBlobDescriptor();
  }
};

std::string Text(size_t size, bool nul, bool accents) {
  std::string t;
  for (size_t i = 0; t.size() < size; ++i) {
    t += static_cast<char>('a' + i % 26);
    if (accents && i % 7 == 0) t += "\xE9\xFC";  // e acute, u umlaut (ANSI)
  }
  t.resize(size);
  if (nul) t[size / 2] = '\0';
  return t;
}

TEST_F(MemoWholeTest, SameBytesAsTheStreams) {
  for (const bool exclusive : {false, true}) {
    USE(path_ + (exclusive ? " EXCLUSIVE" : ""));
    for (const size_t size :
         {size_t{1}, size_t{200}, size_t{4088}, size_t{4089}, size_t{9000}, size_t{40000}}) {
      for (const bool nul : {false, true}) {
        SCOPED_TRACE(std::to_string(size) + (nul ? " with NUL" : "") +
                     (exclusive ? ", exclusive" : ", shared"));
        const std::string text = Text(size, nul, true);
        // Written whole, read by the stream.
        ASSERT_TRUE(WriteMemoField(2, text, true));
        const int32_t whole = CurrentRecord()->MemoBlock(2);
        EXPECT_EQ(StreamRead(whole), text);
        // Written by the stream, read whole; the stream's memo lands where the next whole one
        // would, one run after the other.
        const int32_t streamed = StreamWrite(whole, text);
        EXPECT_GT(streamed, whole);
        CurrentRecord()->SetMemoBlock(2, streamed);
        std::string back;
        ASSERT_TRUE(ReadMemoField(2, &back, true));
        EXPECT_EQ(back, text);
        MemoInfo info;
        ASSERT_TRUE(MemoFileInfo(&info));
        EXPECT_EQ(info.nextFree, kMemoNoFreeBlock);
      }
    }
    USE("");
  }
}

// The memo file a run of saves leaves is byte for byte the one the streams leave: new memos,
// replaced ones (their blocks counted as released), texts with a NUL (kept as they are) and
// without (converted), small and large.
TEST_F(MemoWholeTest, SameFileAsTheStreams) {
  const std::string streamed = PathOf("streamed.dbf");
  {
    DbfFile file;
    ASSERT_TRUE(file.CreateDbf(streamed, {{"NAME", 'C', 10, 0}, {"BODY", 'M', 10, 0}}));
  }
  const std::vector<std::pair<size_t, bool>> saves = {{100, false}, {1999, false},  {5000, true},
                                                      {1, false},   {70000, false}, {4088, true}};
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    const std::string mode = exclusive ? " EXCLUSIVE" : "";
    USE(path_ + mode);
    Select(2);
    USE(streamed + mode);
    int32_t wholeBlock = 0, streamBlock = 0;
    for (const auto& [size, nul] : saves) {
      const std::string text = Text(size, nul, true);
      Select(1);
      CurrentRecord()->SetMemoBlock(2, wholeBlock);
      ASSERT_TRUE(WriteMemoField(2, text, true)) << FullErrorText();
      wholeBlock = CurrentRecord()->MemoBlock(2);
      Select(2);
      streamBlock = StreamWrite(streamBlock, text);
      EXPECT_EQ(wholeBlock, streamBlock);
    }
    CloseAll();
    // The header names its table (bytes 8 to 15): the rest must match.
    std::vector<uint8_t> whole = ReadFileBytes(PathOf("notes.dbt"));
    std::vector<uint8_t> stream = ReadFileBytes(PathOf("streamed.dbt"));
    ASSERT_GT(whole.size(), 16u);
    ASSERT_GT(stream.size(), 16u);
    std::fill(whole.begin() + 8, whole.begin() + 16, uint8_t{0});
    std::fill(stream.begin() + 8, stream.begin() + 16, uint8_t{0});
    EXPECT_EQ(whole, stream);
  }
}

// A note-sized text costs one read to load and, in a shared table, the header marker and one
// write of padding, block header and text to save; no size query to load it.
TEST_F(MemoWholeTest, NoteTextTakesOneCall) {
  USE(path_);
  ASSERT_TRUE(WriteMemoField(2, Text(100, false, false), true));  // the first: file padded
  const platform::File& file = CurrentMemoState()->memo.Handle();
  const uint64_t writes = file.WriteCalls(), sizes = file.SizeCalls();
  CurrentRecord()->SetMemoBlock(2, 0);  // a new note's text
  ASSERT_TRUE(WriteMemoField(2, Text(1999, false, true), true));
  EXPECT_EQ(file.WriteCalls() - writes, 2u);
  EXPECT_EQ(file.SizeCalls() - sizes, 1u);  // under the memo lock: others may have written

  const uint64_t reads = file.ReadCalls(), sizes2 = file.SizeCalls();
  std::string text;
  ASSERT_TRUE(ReadMemoField(2, &text, true));
  EXPECT_EQ(text, Text(1999, false, true));
  EXPECT_EQ(file.ReadCalls() - reads, 1u);
  EXPECT_EQ(file.SizeCalls() - sizes2, 0u);
  USE("");

  // Exclusive: the size is known and the marker already written, so one write per note.
  USE(path_ + " EXCLUSIVE");
  const platform::File& alone = CurrentMemoState()->memo.Handle();
  ASSERT_TRUE(WriteMemoField(2, Text(300, false, false), true));
  const uint64_t w = alone.WriteCalls(), s = alone.SizeCalls();
  for (int i = 0; i < 10; ++i) {
    CurrentRecord()->SetMemoBlock(2, 0);
    ASSERT_TRUE(WriteMemoField(2, Text(300 + i, false, false), true));
  }
  EXPECT_EQ(alone.WriteCalls() - w, 10u);
  EXPECT_EQ(alone.SizeCalls() - s, 0u);
  USE("");
}

// Packing copies each note-sized memo with one write into the new memo file.
TEST_F(MemoWholeTest, PackCopiesEachMemoWithOneWrite) {
  class CountWrites final : public platform::FileHooks {
   public:
    explicit CountWrites(std::string table) : table_(std::move(table)) {
      platform::SetFileHooks(this);
    }
    ~CountWrites() override { platform::SetFileHooks(nullptr); }
    int Before(const platform::FileChange&) override { return 0; }
    void After(const platform::FileChange& change) override {
      if (change.kind == platform::FileChange::Kind::Write && change.path != table_) ++writes;
    }
    uint64_t writes = 0;

   private:
    std::string table_;
  };
  constexpr int kNotes = 60;
  USE(path_ + " EXCLUSIVE");
  for (int i = 0; i < kNotes; ++i) {
    CurrentRecord()->SetText(1, "n" + std::to_string(i));
    CurrentRecord()->SetMemoBlock(2, 0);
    ASSERT_TRUE(WriteMemoField(2, Text(100 + 97 * i, false, true), true));
    Append();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
  }
  GO(1);
  DeleteRec();
  uint64_t writes = 0;
  {
    CountWrites count(path_);
    ASSERT_TRUE(Pack()) << FullErrorText();
    writes = count.writes;
  }
  // One per memo kept, and a few for the new file's header and the move-over journal.
  EXPECT_LE(writes, static_cast<uint64_t>(kNotes - 1 + 8));
  for (int i = 1; i < kNotes; ++i) {
    GO(static_cast<uint32_t>(i));
    std::string text;
    ASSERT_TRUE(ReadMemoField(2, &text, true));
    EXPECT_EQ(text, Text(100 + 97 * i, false, true));
  }
  USE("");
}

// A length word that claims far more than the file holds gives what the file holds, without
// making room for what it claims.
TEST_F(MemoWholeTest, AHugeLengthWordIsBoundByTheFile) {
  USE(path_);
  ASSERT_TRUE(WriteMemoField(2, Text(100, false, false), true));
  const int32_t block = CurrentRecord()->MemoBlock(2);
  USE("");
  const std::string memo = PathOf("notes.dbt");
  std::vector<uint8_t> bytes = ReadFileBytes(memo);
  const size_t at = static_cast<size_t>(block) * 512 + 4;
  ASSERT_GT(bytes.size(), at + 4);
  for (int i = 0; i < 4; ++i) bytes[at + i] = i == 3 ? 0x7F : 0xFF;
  bytes.resize(size_t{64} << 10);  // zeros up to 64 KiB
  WriteFileBytes(memo, bytes);
  USE(path_);
  CurrentRecord()->SetMemoBlock(2, block);
  std::string text;
  ASSERT_TRUE(ReadMemoField(2, &text, true)) << FullErrorText();
  EXPECT_EQ(text.size(), bytes.size() - static_cast<size_t>(block) * 512 - 8);
  EXPECT_EQ(text.substr(0, 100), Text(100, false, false));
  EXPECT_LT(text.capacity(), size_t{16} << 20);
  USE("");
}

// A block past the end of the file fails as the stream fails (code 1003), and block 0 is empty.
TEST_F(MemoWholeTest, BlockOutsideTheFileAndNoMemo) {
  USE(path_);
  std::string text = "left over";
  CurrentRecord()->SetMemoBlock(2, 0);
  EXPECT_TRUE(ReadMemoField(2, &text, true));
  EXPECT_EQ(text, "");
  CurrentRecord()->SetMemoBlock(2, 500);
  EXPECT_FALSE(ReadMemoField(2, &text, true));
  EXPECT_EQ(DbfError(), 1003);
  USE("");
}

}  // namespace
}  // namespace pinnix::engine::testing
