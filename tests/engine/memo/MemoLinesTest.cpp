// The line interface: GetMemo's line breaking, EditMemo's memo layouts and placement.
#include <gtest/gtest.h>

#include "engine/memo/MemoFile.h"
#include "engine/runtime/EngineState.h"
#include "tests/engine/memo/MemoTestSupport.h"

namespace pinnix::engine::testing {
namespace {

using platform::FileAccess;
using platform::FileShare;

class MemoLinesTest : public MemoFixture {
 protected:
  // The lines GetMemo makes of a dBASE IV memo holding data.
  std::vector<MemoLine> Lines(const std::string& data) {
    MemoFile memo;
    NewDbase4(memo, "lines" + std::to_string(++n_));
    const int32_t b = StreamWrite(memo, 0, data);
    EXPECT_TRUE(memo.GetMemo(b));
    return memo.Lines();
  }
  int n_ = 0;
};

std::string Words(size_t n) {  // "w0001 w0002 ..." : 6 characters per word
  std::string s;
  char buf[8];
  for (size_t i = 1; i <= n; ++i) {
    std::snprintf(buf, sizeof buf, "w%04zu ", i);
    s += buf;
  }
  return s;
}

TEST_F(MemoLinesTest, BreaksLines) {
  struct Case {
    std::string name;
    std::string data;
    std::vector<std::pair<std::string, int>> lines;  // text, kind
  };
  const std::string w = Words(50);  // 300 characters
  const Case cases[] = {
      {"300 characters without blanks",
       std::string(300, 'x'),
       {{std::string(254, 'x'), 0}, {std::string(46, 'x'), 0}}},
      {"cut after the last blank", w, {{w.substr(0, 252), 0}, {w.substr(252), 0}}},
      {"hard and soft line ends", "one\r\ntwo\x8D\nthree", {{"one", 1}, {"two", 2}, {"three", 0}}},
      {"a final line end adds no empty line", "a\r\n", {{"a", 1}}},
      {"empty lines", "\r\n\r\nx", {{"", 1}, {"", 1}, {"x", 0}}},
      // 0x8D is also a letter of the OEM code page: it breaks a line only before an LF.
      {"0x8D inside a word",
       "pi\x8D"
       "u\r\n",
       {{"pi\x8Du", 1}}},
      {"a CR swallows only an LF", "a\rb", {{"a", 1}, {"b", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = Lines(c.data);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].text, c.lines[i].first) << i;
      EXPECT_EQ(lines[i].kind, c.lines[i].second) << i;
    }
  }
}

TEST_F(MemoLinesTest, KeepsAtMost1024Lines) {
  std::string data;
  for (int i = 0; i < 1500; ++i) data += "line " + std::to_string(i) + "\r\n";
  const auto lines = Lines(data);
  ASSERT_EQ(lines.size(), 1024u);
  EXPECT_EQ(lines.back().text, "line 1023");
}

TEST_F(MemoLinesTest, ReadsEachBlockLayout) {
  Bytes d3(512, 0);
  for (char c : std::string("old\r\ntext\x1Ajunk\r\n")) d3.push_back(static_cast<uint8_t>(c));
  WriteFileBytes(Path("t.dbt"), d3);
  MemoFile memo;
  ASSERT_TRUE(
      memo.Open(Path("t.dbt"), MemoForm::DBase3, FileAccess::ReadOnly, FileShare::Shared, false));
  ASSERT_TRUE(memo.GetMemo(1));
  ASSERT_EQ(memo.Lines().size(), 2u);
  EXPECT_EQ(memo.Lines()[1].text, "text");
  ASSERT_TRUE(memo.GetMemo(0));
  EXPECT_TRUE(memo.Lines().empty());
  memo.SetRecordNumberSource([] { return int64_t{7}; });
  EXPECT_FALSE(memo.GetMemo(9));
  EXPECT_EQ(DbfError(), 1003);
  EXPECT_EQ(Engine().lastErrorMessage, memo.Path() + " Record # 7 [GetMemo]");
}

TEST_F(MemoLinesTest, EditMemoWritesEachForm) {
  struct Case {
    MemoForm form;
    std::string table;
    std::string memoName;
    int32_t block;
    Bytes atBlock;  // the memo's bytes from its first block
  };
  const Case cases[] = {
      {MemoForm::DBase4, "e4.dbf", "e4.dbt", 1, Hex("ffff0800 16000000")},
      {MemoForm::FoxPro, "ef.dbf", "ef.fpt", 8, Hex("00000001 0000000e")},
      {MemoForm::DBase3, "e3.dbf", "e3.dbt", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memoName);
    ASSERT_TRUE(MemoFile::CreateMemofile(Path(c.table), c.form,
                                         c.form == MemoForm::FoxPro ? 64 : 512, "test"));
    MemoFile memo;
    ASSERT_TRUE(
        memo.Open(Path(c.memoName), c.form, FileAccess::ReadWrite, FileShare::Shared, true));
    memo.Lines() = {{"Dear", 1}, {"Bob", 2}};
    memo.PendingLine() = "bye";
    const int32_t block = memo.EditMemo(0);
    ASSERT_EQ(block, c.block);
    EXPECT_FALSE(memo.LockHeld());
    EXPECT_TRUE(memo.Lines().empty());
    const Bytes file = ReadFileBytes(memo.Path());
    const std::string text = "Dear\r\nBob\x8D\nbye";  // 14 bytes, nothing padded after them
    const uint32_t bs = memo.BlockSize();
    const size_t at = size_t{bs} * static_cast<size_t>(block);
    switch (c.form) {
      case MemoForm::DBase4:
        EXPECT_EQ(Slice(file, at, 8), c.atBlock);
        EXPECT_EQ(Text(Slice(file, at + 8, 64)), text);
        EXPECT_EQ(LE32At(file, 0), 2u);  // next free block: the block count
        break;
      case MemoForm::FoxPro:
        EXPECT_EQ(Slice(file, at, 8), c.atBlock);
        EXPECT_EQ(Text(Slice(file, at + 8, 64)), text);
        EXPECT_EQ(Slice(file, 0, 4), Hex("00000009"));
        break;
      case MemoForm::DBase3:
        // Over the 0x1A at 512, and closed by two 0x1A as dBASE III closes a memo.
        EXPECT_EQ(Text(Slice(file, at, 64)), text + "\x1A\x1A");
        EXPECT_EQ(file.size(), 512u + text.size() + 2);
        break;
    }
    // Read back through the line interface.
    ASSERT_TRUE(memo.GetMemo(block));
    ASSERT_EQ(memo.Lines().size(), 3u);
    EXPECT_EQ(memo.Lines()[2].text, "bye");
  }
}

TEST_F(MemoLinesTest, EditMemoReusesOrMovesWithoutDestroyingTheOldMemo) {
  MemoFile memo;
  NewDbase4(memo);
  // A memo of three blocks at 1.
  memo.PendingLine() = std::string(1200, 'a');
  ASSERT_EQ(memo.EditMemo(0), 1);
  memo.PendingLine() = "next";
  ASSERT_EQ(memo.EditMemo(0), 4);
  // Shorter text: rewritten in place.
  memo.PendingLine() = "short";
  EXPECT_EQ(memo.EditMemo(1), 1);
  ASSERT_TRUE(memo.GetMemo(1));
  ASSERT_EQ(memo.Lines().size(), 1u);
  EXPECT_EQ(memo.Lines()[0].text, "short");
  // Longer text than the old memo holds: a new place; the old memo keeps its bytes and is
  // counted as released.
  memo.PendingLine() = std::string(700, 'b');
  const int32_t moved = memo.EditMemo(4);
  EXPECT_EQ(moved, 5);
  ASSERT_TRUE(memo.GetMemo(4));
  EXPECT_EQ(memo.Lines()[0].text, "next");
  EXPECT_EQ(LE32At(ReadFileBytes(memo.Path()), 32), 1u);
  // An empty text: no memo.
  memo.ClearLines();
  EXPECT_EQ(memo.EditMemo(moved), 0);
  EXPECT_EQ(DbfError(), 0);
  ASSERT_TRUE(memo.GetMemo(moved));
  EXPECT_EQ(memo.Lines()[0].text.size(), 254u);
}

TEST_F(MemoLinesTest, EditMemoFailuresNameTheOperation) {
  // A file of whole blocks opened read-only: nothing to pad, so the first write that fails is
  // the placement's (the link past the new memo).
  Bytes d4 = Hex("02000000 00000000 6e000000 00000000 00000201 00020000");
  d4.resize(1024, 0);
  PutDbase4Memo(d4, 1, "kept");
  WriteFileBytes(Path("ro.dbt"), d4);
  MemoFile memo;
  ASSERT_TRUE(
      memo.Open(Path("ro.dbt"), MemoForm::DBase4, FileAccess::ReadOnly, FileShare::Shared, false));
  memo.PendingLine() = "new text";
  EXPECT_EQ(memo.EditMemo(0), 0);
  EXPECT_EQ(DbfError(), 29);
  EXPECT_EQ(Engine().lastErrorMessage, memo.Path() + "[EditMemo/CloseMemo]");
  EXPECT_TRUE(memo.Lines().empty());
  EXPECT_TRUE(memo.PendingLine().empty());
}

}  // namespace
}  // namespace pinnix::engine::testing
