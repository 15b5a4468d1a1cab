// Memo streams: pieces, the OEM rule, the three block layouts on read, seeking, bad references.
#include <gtest/gtest.h>

#include "engine/memo/MemoFile.h"
#include "engine/runtime/EngineState.h"
#include "platform/CodePage.h"
#include "tests/engine/memo/MemoTestSupport.h"

namespace pinnix::engine::testing {
namespace {

using platform::FileAccess;
using platform::FileShare;

class MemoStreamTest : public MemoFixture {};

// Every byte value but NUL.
std::string AllBytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(1 + (i * 7) % 255));
  return s;
}

// Text of characters both code pages hold (so it survives the trip to OEM and back).
std::string SharedText(size_t n) {
  static const std::string alphabet = "Notes \xE9t\xE9 \xFC\xF1\xC4\xF6\xDF 123\r\n";
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(alphabet[i % alphabet.size()]);
  return s;
}

TEST_F(MemoStreamTest, LargeMemoCrossesPieceBoundariesBothWays) {
  MemoFile memo;
  NewDbase4(memo);
  const std::string text = AllBytes(100000);  // pieces of 32767 both ways
  memo.CreateBlobDescriptor(false, 0, 2);
  // Written in uneven calls, one of them larger than a piece.
  int64_t done = 0;
  for (int64_t n : {10, 40000, 1, 59989}) {
    ASSERT_EQ(memo.WriteBlobStream(text.data() + done, n), n);
    done += n;
  }
  const int32_t block = memo.DestroyBlobDescriptor();
  ASSERT_EQ(block, 1);
  const Bytes file = ReadFileBytes(memo.Path());
  EXPECT_EQ(LE32At(file, 516), 100008u);
  EXPECT_TRUE(Text(Slice(file, 520, text.size())) == text);  // no conversion without the oem flag
  for (size_t chunk : {size_t{1000}, size_t{32767}, size_t{70000}, size_t{200000}}) {
    EXPECT_TRUE(StreamRead(memo, block, false, chunk) == text) << chunk;
  }
}

TEST_F(MemoStreamTest, OemConversionFollowsTheNulRule) {
  MemoFile memo;
  NewDbase4(memo);
  // Without NUL: converted to OEM on the way in and back to ANSI on the way out.
  const std::string accented =
      "caf\xE9 \xFC"
      "ber";  // Windows-1252 e-acute, u-diaeresis
  const int32_t b1 = StreamWrite(memo, 0, accented, true);
  Bytes file = ReadFileBytes(memo.Path());
  EXPECT_EQ(Text(Slice(file, b1 * 512 + 8, accented.size())), platform::AnsiToOemString(accented));
  EXPECT_EQ(StreamRead(memo, b1, true), accented);
  EXPECT_EQ(StreamRead(memo, b1, false), platform::AnsiToOemString(accented));

  // A memo of at most one piece holding a NUL is written and read unchanged.
  std::string binary = accented;
  binary[2] = '\0';
  const int32_t b2 = StreamWrite(memo, 0, binary, true);
  file = ReadFileBytes(memo.Path());
  EXPECT_EQ(Text(Slice(file, b2 * 512 + 8, binary.size())), binary);
  EXPECT_EQ(StreamRead(memo, b2, true, 64), binary);
}

// The OEM decision is one for the whole memo, on both ways: a memo holding a NUL anywhere is
// binary and stays unconverted, whatever the sizes of the writes and reads that carry it.
TEST_F(MemoStreamTest, OemDecisionIsOnePerMemo) {
  struct Case {
    std::string name;
    std::string text;                // ANSI
    std::vector<int64_t> writes;     // call sizes, in order from the start
    std::vector<size_t> readChunks;  // each reads the whole memo back
  };
  std::string late = std::string(10000, '\xE9');  // e-acute
  late[9000] = '\0';
  std::string early = SharedText(40000);
  early[5] = '\0';
  const std::string plain = SharedText(70000);
  const Case cases[] = {
      {"NUL at 9000 of 10000", late, {10000}, {8192, 1000, 10000, 65536}},
      {"NUL in a later call", late, {5000, 5000}, {8192, 65536}},
      {"NUL in the first piece only", early, {40000}, {1000, 32767, 40000}},
      {"no NUL, many calls", plain, {1, 40000, 29999}, {100, 32767, 70000}},
  };
  MemoFile memo;
  NewDbase4(memo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memo.CreateBlobDescriptor(true, 0, 2);
    int64_t done = 0;
    for (const int64_t n : c.writes) {
      ASSERT_EQ(memo.WriteBlobStream(c.text.data() + done, n), n);
      done += n;
    }
    const int32_t block = memo.DestroyBlobDescriptor();
    ASSERT_GT(block, 0) << FullErrorText();
    const bool binary = c.text.find('\0') != std::string::npos;
    const std::string stored =
        Text(Slice(ReadFileBytes(memo.Path()), block * 512 + 8, c.text.size()));
    EXPECT_TRUE(stored == (binary ? c.text : platform::AnsiToOemString(c.text)));
    for (const size_t chunk : c.readChunks) {
      const std::string back = StreamRead(memo, block, true, chunk);
      size_t changed = 0;
      for (size_t i = 0; i < std::min(back.size(), c.text.size()); ++i)
        changed += back[i] != c.text[i];
      EXPECT_EQ(back.size(), c.text.size()) << chunk;
      EXPECT_EQ(changed, 0u) << chunk;
    }
  }
}

// Writes that leave a gap or go back over written bytes: the memo as it stands when the stream
// ends decides.
TEST_F(MemoStreamTest, OemDecisionFollowsTheFinishedMemo) {
  MemoFile memo;
  NewDbase4(memo);
  // A gap is zeros: a binary memo.
  memo.CreateBlobDescriptor(true, 0, 2);
  ASSERT_EQ(memo.WriteBlobStream("caf\xE9", 4), 4);
  memo.SeekBlob(8, 0);
  ASSERT_EQ(memo.WriteBlobStream("\xFC", 1), 1);
  const int32_t gap = memo.DestroyBlobDescriptor();
  EXPECT_EQ(Text(Slice(ReadFileBytes(memo.Path()), gap * 512 + 8, 9)),
            std::string("caf\xE9\0\0\0\0\xFC", 9));
  EXPECT_EQ(StreamRead(memo, gap, true), std::string("caf\xE9\0\0\0\0\xFC", 9));
  // A NUL written over again: text after all.
  memo.CreateBlobDescriptor(true, 0, 2);
  ASSERT_EQ(memo.WriteBlobStream("\xE9\0\xE9", 3), 3);
  memo.SeekBlob(1, 0);
  ASSERT_EQ(memo.WriteBlobStream("\xFC", 1), 1);
  const int32_t text = memo.DestroyBlobDescriptor();
  EXPECT_EQ(Text(Slice(ReadFileBytes(memo.Path()), text * 512 + 8, 3)),
            platform::AnsiToOemString("\xE9\xFC\xE9"));
  EXPECT_EQ(StreamRead(memo, text, true), "\xE9\xFC\xE9");
}

TEST_F(MemoStreamTest, TextMemosEndAtTheFirst1A) {
  // dBASE III file: block 1 holds text ended by 0x1A; the last memo runs to the end of file.
  Bytes d3(512, 0);
  d3[0] = 3;
  for (char c : std::string("first memo\x1A\x1Ajunk")) d3.push_back(static_cast<uint8_t>(c));
  d3.resize(1024, 0);
  for (char c : std::string("no terminator")) d3.push_back(static_cast<uint8_t>(c));
  WriteFileBytes(Path("t.dbt"), d3);
  MemoFile memo;
  ASSERT_TRUE(
      memo.Open(Path("t.dbt"), MemoForm::DBase3, FileAccess::ReadOnly, FileShare::Shared, false));
  EXPECT_EQ(StreamRead(memo, 1), "first memo");
  EXPECT_EQ(StreamRead(memo, 1, false, 3), "first memo");  // in small reads too
  EXPECT_EQ(StreamRead(memo, 2), "no terminator");
  memo.Close();

  // A dBASE IV block without the signature is read the same way.
  Bytes d4 = Hex("02000000 00000000 6e000000 00000000 00000201 00020000");
  d4.resize(512, 0);
  for (char c : std::string("plain text\x1Arest")) d4.push_back(static_cast<uint8_t>(c));
  WriteFileBytes(Path("u.dbt"), d4);
  ASSERT_TRUE(
      memo.Open(Path("u.dbt"), MemoForm::DBase4, FileAccess::ReadOnly, FileShare::Shared, false));
  EXPECT_EQ(StreamRead(memo, 1), "plain text");
  // Seeking to the end learns the length by reading to the 0x1A.
  memo.CreateBlobDescriptor(false, 1, 1);
  EXPECT_EQ(memo.SeekBlob(0, 2), 10);
  EXPECT_EQ(memo.SeekBlob(-4, 1), 6);
  char buf[16] = {};
  EXPECT_EQ(memo.ReadBlobStream(buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "text");
  EXPECT_EQ(memo.SeekBlob(-100, 0), 0);
  memo.DestroyBlobDescriptor();
}

TEST_F(MemoStreamTest, BlockZeroAndBlocksOutsideTheFile) {
  MemoFile memo;
  NewDbase4(memo);
  memo.SetRecordNumberSource([] { return int64_t{42}; });
  const int32_t b = StreamWrite(memo, 0, "abc");
  // No memo: an empty stream that reads nothing from the file.
  EXPECT_EQ(memo.CreateBlobDescriptor(false, 0, 1), 0);
  char buf[8];
  EXPECT_EQ(memo.ReadBlobStream(buf, 8), 0);
  EXPECT_EQ(memo.DestroyBlobDescriptor(), 0);
  EXPECT_EQ(DbfError(), 0);
  // A block beyond the end fails with 1003 and names the record.
  for (int32_t bad : {b + 1, 1000, -1000, INT32_MIN}) {
    ClearDbfError();
    EXPECT_EQ(memo.CreateBlobDescriptor(false, bad, 1), 0) << bad;
    EXPECT_EQ(DbfError(), 1003) << bad;
    EXPECT_EQ(Engine().lastErrorMessage,
              std::to_string(bad) + " " + memo.Path() + " Record # 42 [CreateBlobDescriptor]");
    EXPECT_EQ(memo.ReadBlobStream(buf, 8), 0);
  }
}

TEST_F(MemoStreamTest, LengthFieldsBeyondTheFileAreCut) {
  Bytes d4 = Hex("02000000 00000000 6e000000 00000000 00000201 00020000");
  d4.resize(512, 0);
  for (uint8_t c : Hex("ffff0800 ffffff7f")) d4.push_back(c);  // claims 2 GB of data
  for (char c : std::string("tiny")) d4.push_back(static_cast<uint8_t>(c));
  WriteFileBytes(Path("v.dbt"), d4);
  MemoFile memo;
  ASSERT_TRUE(
      memo.Open(Path("v.dbt"), MemoForm::DBase4, FileAccess::ReadOnly, FileShare::Shared, false));
  memo.CreateBlobDescriptor(false, 1, 1);
  EXPECT_EQ(memo.SeekBlob(0, 2), 4);  // a caller sizing a buffer never asks for 2 GB
  memo.DestroyBlobDescriptor();
  EXPECT_EQ(StreamRead(memo, 1), "tiny");
  // A length below 8 is an empty memo.
  d4[516] = 3;
  d4[517] = d4[518] = d4[519] = 0;
  WriteFileBytes(Path("v.dbt"), d4);
  EXPECT_EQ(StreamRead(memo, 1), "");
}

TEST_F(MemoStreamTest, OperationsOutsideTheirModeDoNothing) {
  MemoFile memo;
  NewDbase4(memo);
  const int32_t b = StreamWrite(memo, 0, "data");
  memo.CreateBlobDescriptor(false, b, 1);
  EXPECT_EQ(memo.WriteBlobStream("x", 1), 0);  // a read stream does not write
  memo.DestroyBlobDescriptor();
  memo.CreateBlobDescriptor(false, b, 2);
  char buf[4];
  EXPECT_EQ(memo.ReadBlobStream(buf, 4), 0);  // a write stream does not read
  EXPECT_EQ(memo.WriteBlobStream("abc", 0), 0);
  EXPECT_EQ(memo.WriteBlobStream("abcdef", 6), 6);
  EXPECT_EQ(memo.SeekBlob(0, 2), 6);  // the end of a write is what it has written
  EXPECT_EQ(memo.SeekBlob(2, 0), 2);
  EXPECT_EQ(memo.WriteBlobStream("XY", 2), 2);
  const int32_t b2 = memo.DestroyBlobDescriptor();
  EXPECT_EQ(StreamRead(memo, b2), "abXYef");
  EXPECT_EQ(memo.SeekBlob(0, 0), 0);  // no stream
  EXPECT_EQ(memo.CreateBlobDescriptor(false, b, 3), 0);
  EXPECT_EQ(DbfError(), 220);
}

}  // namespace
}  // namespace pinnix::engine::testing
