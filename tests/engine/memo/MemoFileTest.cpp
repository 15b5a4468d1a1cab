// The memo file's byte layouts, its opening rules, the memo lock and the free chain.
#include <gtest/gtest.h>

#include "engine/memo/MemoFile.h"
#include "engine/runtime/EngineState.h"
#include "tests/engine/memo/MemoTestSupport.h"

namespace pinnix::engine::testing {
namespace {

using platform::FileAccess;
using platform::FileShare;

class MemoFileTest : public MemoFixture {};

struct HeaderCase {
  MemoForm form;
  uint32_t blockSize;
  std::string table;
  std::string memoName;
  Bytes expected;  // the whole file
};

Bytes Padded(Bytes head, size_t size, std::initializer_list<std::pair<size_t, uint8_t>> at) {
  head.resize(size, 0);
  for (auto [i, v] : at) head[i] = v;
  return head;
}

TEST_F(MemoFileTest, CreatedHeadersOfEachForm) {
  const std::vector<HeaderCase> cases = {
      {MemoForm::DBase4, 512, "notes.dbf", "notes.dbt",
       Hex("01000000 00000000 6e6f7465 73000000 00000201 00020000")},
      // The table base name keeps its first 8 characters.
      {MemoForm::DBase4, 1024, "Verylongname.DBF", "Verylongname.DBT",
       Hex("01000000 00000000 56657279 6c6f6e67 00000201 00040000")},
      // FoxPro: next free block 511 / block size + 1, big-endian; block size big-endian at 6.
      {MemoForm::FoxPro, 64, "fox.dbf", "fox.fpt", Padded(Hex("00000008 00000040"), 512, {})},
      {MemoForm::FoxPro, 512, "fox2.dbf", "fox2.fpt", Padded(Hex("00000001 00000200"), 512, {})},
      // dBASE III: 513 bytes, 0x01 first and 0x1A last.
      {MemoForm::DBase3, 512, "old.dbf", "old.dbt", Padded(Hex("01"), 513, {{512, 0x1A}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    std::string created;
    ASSERT_TRUE(MemoFile::CreateMemofile(Path(c.table), c.form, c.blockSize, "test", &created));
    EXPECT_EQ(created, Path(c.memoName));
    EXPECT_EQ(ReadFileBytes(created), c.expected);
  }
}

TEST_F(MemoFileTest, CreateFailureNamesTheFileAndTheCaller) {
  EXPECT_FALSE(
      MemoFile::CreateMemofile(Path("missing/x.dbf"), MemoForm::DBase4, 512, "CreateMemofile()"));
  EXPECT_EQ(DbfError(), 3);
  EXPECT_EQ(Engine().lastErrorMessage,
            "Cannot create memo file " + Path("missing/x.dbt") + " [CreateMemofile()]");
}

TEST_F(MemoFileTest, CreateLeavesAMemoFileInUseAlone) {
  ASSERT_TRUE(MemoFile::CreateMemofile(Path("t.dbf"), MemoForm::DBase4, 512, "test"));
  WriteFileBytes(Path("t.dbt"), Hex("01000000 2a2a2a2a"));
  platform::File other;
  ASSERT_EQ(other.Open(Path("t.dbt"), platform::FileAccess::ReadWrite, platform::FileShare::Shared),
            0);
  EXPECT_FALSE(MemoFile::CreateMemofile(Path("t.dbf"), MemoForm::DBase4, 512, "test"));
  EXPECT_EQ(DbfError(), 32);
  EXPECT_EQ(ReadFileBytes(Path("t.dbt")), Hex("01000000 2a2a2a2a"));
}

TEST_F(MemoFileTest, OpenTakesTheBlockSizeOfEachForm) {
  Bytes d4 = Hex("01000000 00000000 6e000000 00000000 00000201 00040000");
  WriteFileBytes(Path("a.dbt"), d4);
  Bytes fox = Padded(Hex("00000008 00000040"), 512, {});
  WriteFileBytes(Path("b.fpt"), fox);
  // A dBASE III header says nothing about the block size: it is always 512.
  WriteFileBytes(Path("c.dbt"), Padded(Hex("01"), 513, {{20, 0x00}, {21, 0x04}}));
  struct {
    std::string name;
    MemoForm form;
    uint32_t blockSize;
  } cases[] = {{"a.dbt", MemoForm::DBase4, 1024},
               {"b.fpt", MemoForm::FoxPro, 64},
               {"c.dbt", MemoForm::DBase3, 512}};
  for (const auto& c : cases) {
    MemoFile memo;
    ASSERT_TRUE(memo.Open(Path(c.name), c.form, FileAccess::ReadOnly, FileShare::Shared, false))
        << c.name;
    EXPECT_EQ(memo.BlockSize(), c.blockSize) << c.name;
  }
}

TEST_F(MemoFileTest, OpenRefusesBrokenHeaders) {
  struct {
    std::string name;
    MemoForm form;
    Bytes bytes;
    uint16_t code;
  } cases[] = {
      {"zero4.dbt", MemoForm::DBase4, Hex("01000000 00000000 6e000000 00000000 00000201 00000000"),
       1300},
      {"zerofox.fpt", MemoForm::FoxPro, Padded(Hex("00000001 00000000"), 512, {}), 1300},
      {"short.dbt", MemoForm::DBase4, Hex("01000000 0000"), 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(Path(c.name), c.bytes);
    MemoFile memo;
    ClearDbfError();
    EXPECT_FALSE(memo.Open(Path(c.name), c.form, FileAccess::ReadWrite, FileShare::Shared, true));
    EXPECT_EQ(DbfError(), c.code);
    EXPECT_NE(Engine().lastErrorMessage.find(Path(c.name)), std::string::npos);
    EXPECT_FALSE(memo.IsOpen());
  }
  MemoFile memo;
  EXPECT_FALSE(memo.Open(Path("none.dbt"), MemoForm::DBase4, FileAccess::ReadWrite,
                         FileShare::Shared, true));
  EXPECT_EQ(DbfError(), 2);
  EXPECT_EQ(Engine().lastErrorMessage, "Memo file not found: " + Path("none.dbt") + " [USE]");
}

TEST_F(MemoFileTest, FirstStreamWriteGoesToBlockOneAfterPadding) {
  MemoFile memo;
  NewDbase4(memo);
  const std::string text = "Hello, note";
  EXPECT_EQ(StreamWrite(memo, 0, text), 1);
  const Bytes file = ReadFileBytes(memo.Path());
  ASSERT_EQ(file.size(), 512 + 8 + text.size());
  EXPECT_EQ(Slice(file, 0, 4), Hex("ffffff7f"));  // no released block known after a stream write
  EXPECT_EQ(Slice(file, 24, 512 - 24), Bytes(512 - 24, 0));
  EXPECT_EQ(Slice(file, 512, 8), Hex("ffff0800 13000000"));
  EXPECT_EQ(Text(Slice(file, 520, text.size())), text);
  EXPECT_EQ(LE32At(file, 32), 0u);
}

TEST_F(MemoFileTest, RewriteGoesToTheNextBoundaryAndLeavesTheOldMemoIntact) {
  MemoFile memo;
  NewDbase4(memo);
  const std::string first(700, 'a');  // 708 bytes: two blocks
  const int32_t b1 = StreamWrite(memo, 0, first);
  ASSERT_EQ(b1, 1);
  const Bytes before = ReadFileBytes(memo.Path());
  const int32_t b2 = StreamWrite(memo, b1, "second text");
  EXPECT_EQ(b2, 3);
  const Bytes after = ReadFileBytes(memo.Path());
  // The old memo's bytes are untouched: a record that still refers to it reads it whole.
  EXPECT_EQ(Slice(after, 0, before.size()).size(), before.size());
  EXPECT_EQ(Slice(after, 512, 8 + first.size()), Slice(before, 512, 8 + first.size()));
  EXPECT_EQ(StreamRead(memo, b1), first);
  EXPECT_EQ(StreamRead(memo, b2), "second text");
  EXPECT_EQ(LE32At(after, 32), 2u);  // the released count grew by the old memo's blocks
}

TEST_F(MemoFileTest, EmptyStreamWriteLeavesNoMemoAndDisturbsNothing) {
  MemoFile memo;
  NewDbase4(memo);
  const int32_t b1 = StreamWrite(memo, 0, "first note");
  // Put a known value into the next free block to see that an empty write leaves it alone.
  ASSERT_TRUE(memo.MainHeaderWrite(7));
  const Bytes before = ReadFileBytes(memo.Path());
  // A blank new note: its stream writes nothing.
  EXPECT_EQ(memo.CreateBlobDescriptor(false, 0, 2), 2);
  EXPECT_EQ(memo.DestroyBlobDescriptor(), 0);
  EXPECT_EQ(DbfError(), 0);
  const Bytes afterEmpty = ReadFileBytes(memo.Path());
  // Only the padding to a whole block may have been added.
  EXPECT_EQ(Slice(afterEmpty, 0, before.size()), before);
  EXPECT_EQ(afterEmpty.size(), 1024u);
  // The next memo lands where it would have landed, and nobody else refers to it.
  EXPECT_EQ(StreamWrite(memo, 0, "other note"), 2);
  EXPECT_EQ(StreamRead(memo, b1), "first note");
  // Clearing an existing memo the same way leaves it unreferenced but intact.
  EXPECT_EQ(StreamWrite(memo, b1, ""), 0);
  EXPECT_EQ(StreamRead(memo, b1), "first note");
}

TEST_F(MemoFileTest, MemoLockHeldElsewhereFailsTheWriteAndKeepsTheOldBlock) {
  MemoFile memo;
  NewDbase4(memo);
  const int32_t b1 = StreamWrite(memo, 0, "kept");
  MemoFile other;  // another open of the same file conflicts like another process
  ASSERT_TRUE(
      other.Open(memo.Path(), MemoForm::DBase4, FileAccess::ReadWrite, FileShare::Shared, true));
  ASSERT_GE(other.LockMemoPadAndSeekEOF("test"), 0);
  ASSERT_TRUE(other.LockHeld());
  EXPECT_EQ(memo.CreateBlobDescriptor(false, b1, 2), b1);
  EXPECT_EQ(DbfError(), 1017);
  EXPECT_EQ(Engine().lastErrorMessage, memo.Path() + " [CreateBlobDescriptor]");
  EXPECT_EQ(memo.WriteBlobStream("x", 1), 0);
  EXPECT_EQ(memo.DestroyBlobDescriptor(), b1);
  other.ReleaseMemoLock();
  ClearDbfError();
  EXPECT_EQ(StreamWrite(memo, b1, "new"), 2);
  EXPECT_EQ(DbfError(), 0);
}

TEST_F(MemoFileTest, AnUnfinishedWriteStreamDoesNotKeepTheMemoLock) {
  MemoFile memo;
  NewDbase4(memo);
  const int32_t b1 = StreamWrite(memo, 0, "kept");
  // A write stream that is never finished, followed by another stream.
  memo.CreateBlobDescriptor(false, b1, 2);
  ASSERT_EQ(memo.WriteBlobStream("lost", 4), 4);
  ASSERT_TRUE(memo.LockHeld());
  EXPECT_EQ(StreamRead(memo, b1), "kept");
  EXPECT_FALSE(memo.LockHeld());
  // Another process can write memos again.
  MemoFile other;
  ASSERT_TRUE(
      other.Open(memo.Path(), MemoForm::DBase4, FileAccess::ReadWrite, FileShare::Shared, true));
  EXPECT_NE(StreamWrite(other, 0, "from elsewhere"), 0);
  EXPECT_EQ(DbfError(), 0);
}

TEST_F(MemoFileTest, ExclusiveOpenNeedsNoMemoLock) {
  ASSERT_TRUE(MemoFile::CreateMemofile(Path("x.dbf"), MemoForm::DBase4, 512, "test"));
  MemoFile memo;
  ASSERT_TRUE(memo.Open(Path("x.dbt"), MemoForm::DBase4, FileAccess::ReadWrite,
                        FileShare::Exclusive, false));
  EXPECT_EQ(StreamWrite(memo, 0, "abc"), 1);
  EXPECT_FALSE(memo.LockHeld());
}

TEST_F(MemoFileTest, FailedWriteLeavesTheRecordsOldMemo) {
  MemoFile memo;
  NewDbase4(memo);
  const int32_t b1 = StreamWrite(memo, 0, "the old text");
  memo.Close();
  // A read-only open cannot write: the stream fails and the record keeps its memo.
  MemoFile ro;
  ASSERT_TRUE(
      ro.Open(Path("notes.dbt"), MemoForm::DBase4, FileAccess::ReadOnly, FileShare::Shared, true));
  ro.CreateBlobDescriptor(false, b1, 2);
  EXPECT_EQ(ro.WriteBlobStream("new", 3), 0);
  EXPECT_NE(DbfError(), 0);
  EXPECT_EQ(ro.DestroyBlobDescriptor(), b1);
  EXPECT_FALSE(ro.LockHeld());
  EXPECT_EQ(StreamRead(ro, b1), "the old text");
}

TEST_F(MemoFileTest, FoxProAndDbase3StreamWrites) {
  // FoxPro: the data after a big-endian header; the header's next free block follows the file
  // so that other programs place their next memo after ours.
  ASSERT_TRUE(MemoFile::CreateMemofile(Path("f.dbf"), MemoForm::FoxPro, 64, "test"));
  MemoFile fox;
  ASSERT_TRUE(
      fox.Open(Path("f.fpt"), MemoForm::FoxPro, FileAccess::ReadWrite, FileShare::Shared, true));
  EXPECT_EQ(StreamWrite(fox, 0, "fox text"), 8);
  Bytes file = ReadFileBytes(fox.Path());
  EXPECT_EQ(Slice(file, 512, 8), Hex("00000001 00000008"));
  EXPECT_EQ(Text(Slice(file, 520, 8)), "fox text");
  EXPECT_EQ(Slice(file, 0, 4), Hex("00000009"));
  EXPECT_EQ(StreamRead(fox, 8), "fox text");

  // dBASE III: a stream writes a text memo as dBASE III does, closed by 0x1A 0x1A; the first one
  // overwrites the 0x1A at 512, and the header's next free block follows the file.
  ASSERT_TRUE(MemoFile::CreateMemofile(Path("d.dbf"), MemoForm::DBase3, 512, "test"));
  MemoFile d3;
  ASSERT_TRUE(
      d3.Open(Path("d.dbt"), MemoForm::DBase3, FileAccess::ReadWrite, FileShare::Shared, true));
  EXPECT_EQ(StreamWrite(d3, 0, "text"), 1);
  file = ReadFileBytes(d3.Path());
  EXPECT_EQ(file.size(), 512u + 4 + 2);
  EXPECT_EQ(Text(Slice(file, 512, 6)), "text\x1A\x1A");
  EXPECT_EQ(Slice(file, 0, 4), Hex("02000000"));
  EXPECT_EQ(StreamRead(d3, 1), "text");
  // In OEM, in several calls, with a NUL (which does not end a text).
  d3.CreateBlobDescriptor(true, 1, 2);
  ASSERT_EQ(d3.WriteBlobStream("caf\xE9 ", 5), 5);
  ASSERT_EQ(d3.WriteBlobStream("\0z", 2), 2);
  EXPECT_EQ(d3.DestroyBlobDescriptor(), 2);
  file = ReadFileBytes(d3.Path());
  EXPECT_EQ(Text(Slice(file, 1024, 9)), std::string("caf\xE9 \0z\x1A\x1A", 9));
  EXPECT_EQ(StreamRead(d3, 2, true), std::string("caf\xE9 \0z", 7));
  // Only data holding a 0x1A, which would end the text early, are written as a binary memo
  // (the 8-byte header, a negative block number).
  d3.CreateBlobDescriptor(false, 2, 2);
  ASSERT_EQ(d3.WriteBlobStream("bi", 2), 2);
  ASSERT_EQ(d3.WriteBlobStream("n\x1A"
                               "ary",
                               5),
            5);
  EXPECT_EQ(d3.DestroyBlobDescriptor(), -3);
  file = ReadFileBytes(d3.Path());
  EXPECT_EQ(Slice(file, 1536, 15), Hex("ffff0800 0f000000 62696e1a 617279"));
  EXPECT_EQ(StreamRead(d3, -3),
            "bin\x1A"
            "ary");
  EXPECT_EQ(StreamRead(d3, 1), "text");
}

TEST_F(MemoFileTest, ReleaseAndAllocateKeepLiveMemosOffTheChain) {
  // Block 0 header, a live memo at 1, a free run of 3 blocks at 2, a live memo at 5, a free run
  // of 1 block at 6, end of file at 8.
  Bytes file(8 * 512, 0);
  const Bytes head = Hex("02000000 00000000 6e000000 00000000 00000201 00020000");
  std::copy(head.begin(), head.end(), file.begin());
  PutDbase4Memo(file, 1, "live one");
  PutDbase4Memo(file, 5, "live two");
  const Bytes run2 = Hex("06000000 03000000");
  std::copy(run2.begin(), run2.end(), file.begin() + 2 * 512);
  const Bytes run6 = Hex("08000000 01000000");
  std::copy(run6.begin(), run6.end(), file.begin() + 6 * 512);
  WriteFileBytes(Path("c.dbt"), file);
  MemoFile memo;
  ASSERT_TRUE(
      memo.Open(Path("c.dbt"), MemoForm::DBase4, FileAccess::ReadWrite, FileShare::Shared, false));

  // Two blocks come from the first run; its third block stays on the chain.
  EXPECT_EQ(memo.AllocateMemoBlocks(2, 0, " [test]"), 2u);
  Bytes now = ReadFileBytes(memo.Path());
  EXPECT_EQ(LE32At(now, 0), 4u);
  EXPECT_EQ(Slice(now, 4 * 512, 8), Hex("06000000 01000000"));
  // One block: the rest of that run is handed out and unlinked.
  EXPECT_EQ(memo.AllocateMemoBlocks(1, 0, " [test]"), 4u);
  now = ReadFileBytes(memo.Path());
  EXPECT_EQ(LE32At(now, 0), 6u);
  // Two blocks: no run is large enough, so the end of the file; the last run leads past it.
  EXPECT_EQ(memo.AllocateMemoBlocks(2, 0, " [test]"), 8u);
  now = ReadFileBytes(memo.Path());
  EXPECT_EQ(LE32At(now, 6 * 512), 10u);

  // Releasing a run links it in block order.
  ASSERT_TRUE(memo.ReleaseMemoBlocks(3, 512));
  now = ReadFileBytes(memo.Path());
  EXPECT_EQ(LE32At(now, 0), 3u);
  EXPECT_EQ(Slice(now, 3 * 512, 8), Hex("06000000 01000000"));
  // Releasing blocks that are already free changes nothing.
  ASSERT_TRUE(memo.ReleaseMemoBlocks(6, 512));
  EXPECT_EQ(ReadFileBytes(memo.Path()), now);
  // The live memos were never touched.
  EXPECT_EQ(StreamRead(memo, 1), "live one");
  EXPECT_EQ(StreamRead(memo, 5), "live two");
}

// A run whose next pointer is the chain's end (0x7FFFFFFF) is free: its low 16 bits are those
// of a live memo's signature, but the signature is FF FF 08 00 in full.
TEST_F(MemoFileTest, RunsAtTheEndOfTheChainAreReused) {
  // Live memos at 1 and 5; a free run of 3 blocks at 2 that ends the chain; 6 blocks in all.
  Bytes file(6 * 512, 0);
  const Bytes head = Hex("02000000 00000000 6e000000 00000000 00000201 00020000");
  std::copy(head.begin(), head.end(), file.begin());
  PutDbase4Memo(file, 1, "live one");
  PutDbase4Memo(file, 5, "live two");
  const Bytes run = Hex("ffffff7f 03000000");
  std::copy(run.begin(), run.end(), file.begin() + 2 * 512);
  WriteFileBytes(Path("e.dbt"), file);
  MemoFile memo;
  ASSERT_TRUE(
      memo.Open(Path("e.dbt"), MemoForm::DBase4, FileAccess::ReadWrite, FileShare::Shared, false));

  EXPECT_EQ(memo.AllocateMemoBlocks(3, 0, " [test]"), 2u);
  EXPECT_EQ(LE32At(ReadFileBytes(memo.Path()), 0), 0x7FFFFFFFu);
  // Released again one block at a time: the second links behind the first, which ends the
  // chain, and both are handed out again.
  ASSERT_TRUE(memo.ReleaseMemoBlocks(2, 512));
  ASSERT_TRUE(memo.ReleaseMemoBlocks(3, 512));
  Bytes now = ReadFileBytes(memo.Path());
  EXPECT_EQ(LE32At(now, 0), 2u);
  EXPECT_EQ(Slice(now, 2 * 512, 8), Hex("03000000 01000000"));
  EXPECT_EQ(Slice(now, 3 * 512, 8), Hex("ffffff7f 01000000"));
  EXPECT_EQ(memo.AllocateMemoBlocks(1, 0, " [test]"), 2u);
  EXPECT_EQ(memo.AllocateMemoBlocks(1, 0, " [test]"), 3u);
  EXPECT_EQ(memo.AllocateMemoBlocks(1, 0, " [test]"), 6u);
  EXPECT_EQ(StreamRead(memo, 1), "live one");
  EXPECT_EQ(StreamRead(memo, 5), "live two");
  EXPECT_EQ(DbfError(), 0);
}

TEST_F(MemoFileTest, DamagedChainsEndTheWalk) {
  struct Case {
    std::string name;
    uint32_t head;
    std::vector<std::pair<uint32_t, Bytes>> runs;  // group headers written at blocks
  };
  const Case cases[] = {
      {"cycle to itself", 2, {{2, Hex("02000000 01000000")}}},
      {"cycle of two", 2, {{2, Hex("03000000 01000000")}, {3, Hex("02000000 01000000")}}},
      {"backwards", 2, {{2, Hex("01000000 01000000")}}},
      {"into a live memo", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file(4 * 512, 0);
    const Bytes head = Hex("00000000 00000000 6e000000 00000000 00000201 00020000");
    std::copy(head.begin(), head.end(), file.begin());
    file[0] = static_cast<uint8_t>(c.head);
    PutDbase4Memo(file, 1, "live");
    for (const auto& [block, bytes] : c.runs) {
      std::copy(bytes.begin(), bytes.end(), file.begin() + block * 512);
    }
    WriteFileBytes(Path("d.dbt"), file);
    MemoFile memo;
    ASSERT_TRUE(memo.Open(Path("d.dbt"), MemoForm::DBase4, FileAccess::ReadWrite, FileShare::Shared,
                          false));
    // A request no run can hold walks on; the walk stops and the memo goes to the end.
    EXPECT_EQ(memo.AllocateMemoBlocks(3, 0, " [test]"), 4u);
    EXPECT_TRUE(memo.ReleaseMemoBlocks(3, 512));
    EXPECT_EQ(StreamRead(memo, 1), "live");
    EXPECT_EQ(DbfError(), 0);
  }
  // A long acyclic chain is walked at most 100 runs far.
  Bytes file(300 * 512, 0);
  const Bytes head = Hex("01000000 00000000 6e000000 00000000 00000201 00020000");
  std::copy(head.begin(), head.end(), file.begin());
  for (uint32_t b = 1; b < 300; ++b) {
    file[b * 512] = static_cast<uint8_t>(b + 1);
    file[b * 512 + 1] = static_cast<uint8_t>((b + 1) >> 8);
    file[b * 512 + 4] = 1;
  }
  WriteFileBytes(Path("long.dbt"), file);
  MemoFile memo;
  ASSERT_TRUE(memo.Open(Path("long.dbt"), MemoForm::DBase4, FileAccess::ReadWrite,
                        FileShare::Shared, false));
  EXPECT_EQ(memo.AllocateMemoBlocks(2, 0, " [test]"), 300u);
  EXPECT_EQ(LE32At(ReadFileBytes(memo.Path()), 0), 302u);
}

TEST_F(MemoFileTest, TinyBlocksNeverWriteOverMemosOrHeaderFields) {
  // Blocks of 32 bytes: the released count at offset 32 is the first bytes of block 1.
  Bytes file = Hex("03000000 00000000 6e000000 00000000 00000201 20000000");
  file.resize(32, 0);
  PutDbase4Memo(file, 1, "first note", 32);
  PutDbase4Memo(file, 2, "second note", 32);
  file.resize(96, 0);
  WriteFileBytes(Path("tiny.dbt"), file);
  MemoFile memo;
  ASSERT_TRUE(memo.Open(Path("tiny.dbt"), MemoForm::DBase4, FileAccess::ReadWrite,
                        FileShare::Shared, false));
  EXPECT_NE(StreamWrite(memo, 2, "second, rewritten"), 0);
  EXPECT_EQ(StreamRead(memo, 1), "first note");
  memo.Close();

  // Blocks of 8 bytes and a free chain whose head lies in the header: handing it out would put
  // a memo over the block size field.
  file = Hex("02000000 00000000 6e000000 00000000 00000201 08000000");
  file.resize(64, 0);
  WriteFileBytes(Path("tiny8.dbt"), file);
  ASSERT_TRUE(memo.Open(Path("tiny8.dbt"), MemoForm::DBase4, FileAccess::ReadWrite,
                        FileShare::Shared, false));
  memo.PendingLine() = "x";
  const int32_t block = memo.EditMemo(0);
  EXPECT_GE(block, 8);
  EXPECT_EQ(Slice(ReadFileBytes(Path("tiny8.dbt")), 20, 2), Hex("0800"));
  ASSERT_TRUE(memo.GetMemo(block));
  ASSERT_EQ(memo.Lines().size(), 1u);
  EXPECT_EQ(memo.Lines()[0].text, "x");
}

TEST_F(MemoFileTest, InfoReportsTheHeader) {
  MemoFile memo;
  NewDbase4(memo);
  const int32_t b = StreamWrite(memo, 0, std::string(600, 'x'));
  StreamWrite(memo, b, "y");
  MemoInfo info;
  ASSERT_TRUE(memo.ReadInfo(&info));
  EXPECT_EQ(info.form, MemoForm::DBase4);
  EXPECT_EQ(info.blockSize, 512u);
  EXPECT_EQ(info.nextFree, 0x7FFFFFFFu);
  EXPECT_EQ(info.releasedBlocks, 2u);
  EXPECT_EQ(std::string(MemoFormName(MemoForm::FoxPro)), "foxpro");
}

}  // namespace
}  // namespace pinnix::engine::testing
