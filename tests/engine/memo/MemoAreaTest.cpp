// The memo file through the work areas: USE opens it, streams and the text channel write the
// memos of records, LOCATE searches them, PACK compacts them, and a pack that stopped half way
// is settled by the next open.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "engine/memo/AreaMemo.h"
#include "engine/memo/MemoState.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/engine/memo/MemoTestSupport.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"

namespace pinnix::engine::testing {
namespace {

constexpr int kKey = 1;
constexpr int kNote = 2;

class MemoAreaTest : public WorkAreaFixture {
 protected:
  void SetUp() override {
    WorkAreaFixture::SetUp();
    StartMemo();
  }

  // KEY C 10, NOTE M; created empty.
  std::string NewTable(const std::string& name = "notes.dbf") {
    const std::string path = PathOf(name);
    DbfFile file;
    EXPECT_TRUE(file.CreateDbf(path, {{"KEY", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}))
        << FullErrorText();
    return path;
  }

  // Appends a record whose memo is written through a stream, as the system writes note texts.
  void AppendNote(const std::string& key, const std::string& text, bool oem = true) {
    TypedRecord* typed = CurrentRecord();
    ASSERT_NE(typed, nullptr);
    typed->SetDeleted(false);
    typed->SetText(kKey, key);
    typed->SetMemoBlock(kNote, 0);
    ASSERT_TRUE(WriteMemoField(kNote, text, oem)) << FullErrorText();
    ASSERT_TRUE(ALock());
    Append();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    Unlock();
  }

  std::string NoteOf(uint32_t recno, bool oem = true) {
    GO(recno);
    std::string text;
    EXPECT_TRUE(ReadMemoField(kNote, &text, oem)) << FullErrorText();
    return text;
  }

  int32_t StoredBlock(uint32_t recno) {
    const std::string stored = Peek(kNote, recno);
    return static_cast<int32_t>(
        std::stol(stored.find_first_not_of(' ') == std::string::npos ? std::string("0") : stored));
  }
};

TEST_F(MemoAreaTest, UseOpensTheMemoFileCreatedWithTheTable) {
  const std::string path = NewTable();
  EXPECT_EQ(ReadFileBytes(PathOf("notes.dbt")),
            Hex("01000000 00000000 6e6f7465 73000000 00000201 00020000"));
  USE(path);
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  MemoInfo info;
  ASSERT_TRUE(MemoFileInfo(&info));
  EXPECT_EQ(info.form, MemoForm::DBase4);
  EXPECT_EQ(info.blockSize, 512u);
  EXPECT_EQ(info.nextFree, 1u);
  EXPECT_EQ(info.releasedBlocks, 0u);
  EXPECT_EQ(GetMemoType(), 0x8B);
}

TEST_F(MemoAreaTest, NotesRoundTripThroughStreams) {
  USE(NewTable());
  const std::string longText(3000, 'z');
  AppendNote("a", "{\\rtf1 Caf\xE9 note}");
  AppendNote("b", longText);
  AppendNote("c", "");
  EXPECT_EQ(NoteOf(1), "{\\rtf1 Caf\xE9 note}");
  EXPECT_EQ(NoteOf(2), longText);
  EXPECT_EQ(NoteOf(3), "");
  EXPECT_EQ(StoredBlock(3), 0);
  EXPECT_EQ(FieldText(kNote), "none");
  GO(1);
  EXPECT_EQ(FieldText(kNote), "MEMO");
}

TEST_F(MemoAreaTest, AnEmptyNoteNeverShowsAnotherNotesText) {
  USE(NewTable());
  AppendNote("blank", "");  // every new note starts blank
  AppendNote("next", "text of the next note");
  EXPECT_EQ(StoredBlock(1), 0);
  EXPECT_EQ(NoteOf(1), "");
  EXPECT_EQ(NoteOf(2), "text of the next note");
  EXPECT_EQ(StoredBlock(2), 1);  // where it would have gone anyway
}

TEST_F(MemoAreaTest, AnUnsavedRewriteLeavesTheSavedTextIntact) {
  USE(NewTable());
  AppendNote("a", "the saved text");
  GO(1);
  const int32_t saved = CurrentRecord()->MemoBlock(kNote);
  // A new text is written through a stream, but the record is never replaced (its lock failed,
  // the edit was cancelled, the program died).
  ASSERT_TRUE(WriteMemoField(kNote, "an edit that was not saved", true));
  EXPECT_NE(CurrentRecord()->MemoBlock(kNote), saved);
  GO(1);
  EXPECT_EQ(CurrentRecord()->MemoBlock(kNote), saved);
  EXPECT_EQ(NoteOf(1), "the saved text");
  // Saving a rewrite counts the old memo as released; only packing reclaims it.
  ASSERT_TRUE(WriteMemoField(kNote, "saved rewrite", true));
  ASSERT_TRUE(RLock());
  Replace();
  Unlock();
  EXPECT_EQ(NoteOf(1), "saved rewrite");
  MemoInfo info;
  ASSERT_TRUE(MemoFileInfo(&info));
  EXPECT_EQ(info.releasedBlocks, 2u);
  EXPECT_EQ(info.nextFree, 0x7FFFFFFFu);
}

TEST_F(MemoAreaTest, PackKeepsReferencedMemosInRecordOrder) {
  const std::string path = NewTable();
  // A memo file with memos at blocks 3 and 7 and a block without the signature at 5, which
  // reads (and is kept) as text up to its 0x1A.
  Bytes memo = Hex("08000000 00000000 6e6f7465 73000000 00000201 00020000");
  memo.resize(512, 0);
  PutDbase4Memo(memo, 3, "memo at three");
  memo.resize(5 * 512, 0);
  for (char c : std::string("not a memo\x1A")) memo.push_back(static_cast<uint8_t>(c));
  PutDbase4Memo(memo, 7, std::string(600, 's'));
  WriteFileBytes(PathOf("notes.dbt"), memo);
  USE(path + " EXCLUSIVE");
  for (auto [key, block] : {std::pair{"first", 7}, {"gone", 3}, {"second", 3}, {"plain", 5}}) {
    TypedRecord* typed = CurrentRecord();
    typed->SetDeleted(false);
    typed->SetText(kKey, key);
    typed->SetMemoBlock(kNote, block);
    Append();
  }
  GO(2);
  DeleteRec();
  ASSERT_TRUE(Pack()) << FullErrorText();
  EXPECT_EQ(RecCount(), 3u);
  const Bytes packed = ReadFileBytes(PathOf("notes.dbt"));
  EXPECT_EQ(Slice(packed, 512, 8), Hex("ffff0800 60020000"));
  EXPECT_EQ(Slice(packed, 3 * 512, 8), Hex("ffff0800 15000000"));
  EXPECT_EQ(Slice(packed, 4 * 512, 18), Hex("ffff0800 12000000 6e6f7420 61206d65 6d6f"));
  EXPECT_EQ(packed.size(), 4u * 512 + 8 + 10);
  EXPECT_EQ(LE32At(packed, 0), 5u);
  EXPECT_EQ(Peek(kNote, 1), "         1");
  EXPECT_EQ(Peek(kNote, 2), "         3");
  EXPECT_EQ(Peek(kNote, 3), "         4");
  EXPECT_EQ(NoteOf(1, false), std::string(600, 's'));
  EXPECT_EQ(NoteOf(2, false), "memo at three");
  EXPECT_EQ(NoteOf(3, false), "not a memo");
  // The record in the buffer was read again with its new memo number.
  GO(1);
  EXPECT_EQ(CurrentRecord()->MemoBlock(kNote), 1);
  EXPECT_FALSE(std::filesystem::exists(PathOf("notes.$$$")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("notes.$$J")));
}

TEST_F(MemoAreaTest, PackEmptiesAReferenceBeyondTheFileAndReportsIt) {
  const std::string path = NewTable();
  USE(path + " EXCLUSIVE");
  AppendNote("gone", "deleted");
  AppendNote("ok", "fine");
  TypedRecord* typed = CurrentRecord();
  typed->SetText(kKey, "broken");
  typed->SetMemoBlock(kNote, 99);
  Append();
  AppendNote("after", "still here");
  GO(1);
  DeleteRec();
  // Reading it fails, naming the record; every other memo reads.
  GO(3);
  std::string text;
  EXPECT_FALSE(ReadMemoField(kNote, &text, true));
  EXPECT_EQ(DbfError(), 1003);
  EXPECT_NE(Engine().lastErrorMessage.find("Record # 3"), std::string::npos);
  // The pack completes: the field is empty, the loss is reported with the record as numbered
  // after the pack, and the other memos are kept.
  ASSERT_TRUE(Pack()) << FullErrorText();
  ASSERT_EQ(MemoPackLosses().size(), 1u);
  EXPECT_EQ(MemoPackLosses()[0].record, 2u);
  EXPECT_EQ(MemoPackLosses()[0].field, kNote);
  EXPECT_EQ(MemoPackLosses()[0].block, 99);
  EXPECT_EQ(Peek(kNote, 2), "         0");
  EXPECT_EQ(NoteOf(1), "fine");
  EXPECT_EQ(NoteOf(2), "");
  EXPECT_EQ(NoteOf(3), "still here");
  // The next pack has nothing to report.
  ASSERT_TRUE(Pack()) << FullErrorText();
  EXPECT_TRUE(MemoPackLosses().empty());
  EXPECT_EQ(NoteOf(3), "still here");
}

// PACK keeps every memo byte that reading shows, whatever the layout of the block it finds it
// in: it copies what a read returns, in the table's own memo form.
TEST_F(MemoAreaTest, PackKeepsWhatReadingShows) {
  struct Memo {
    int32_t block;
    std::string shown;  // what a read gives before and after the pack
  };
  struct Case {
    std::string name;
    uint8_t version;  // table version byte: 0x8B dBASE IV, 0x83 dBASE III
    Bytes memo;       // the memo file
    std::vector<Memo> memos;
  };
  const Bytes dbase4Head = Hex("05000000 00000000 6e6f7465 73000000 00000201 00020000");
  auto build = [](Bytes file, std::vector<std::pair<uint32_t, std::string>> blocks, bool header) {
    file.resize(512, 0);
    for (const auto& [block, data] : blocks) {
      file.resize(size_t{block} * 512, 0);
      if (header) {
        PutDbase4Memo(file, block, data);
      } else {
        file.insert(file.end(), data.begin(), data.end());
      }
    }
    return file;
  };
  Bytes dbase3Head(512, 0);
  dbase3Head[0] = 4;
  const Case cases[] = {
      // A block whose signature was damaged reads as text up to its 0x1A.
      {"dBASE IV, damaged signature",
       0x8B,
       [&] {
         Bytes m = build(dbase4Head, {{1, "intact"}, {2, "text after a bad header"}}, true);
         m[2 * 512] = 'X';
         m.push_back(0x1A);
         return m;
       }(),
       {{1, "intact"}, {2, std::string("X\xFF\x08\0\x1F\0\0\0text after a bad header", 31)}}},
      // A dBASE III table whose memo file holds dBASE IV blocks.
      {"dBASE III table, dBASE IV blocks",
       0x83,
       build(dbase4Head, {{1, "first note"}, {3, std::string(700, 'y')}}, true),
       {{1, "first note"}, {3, std::string(700, 'y')}}},
      // dBASE III text holding a NUL, and a negative block without a header (text as well).
      {"dBASE III text with a NUL",
       0x83,
       build(dbase3Head, {{1, std::string("before\0after\x1A\x1A", 14)}, {2, "plain\x1A"}}, false),
       {{1, std::string("before\0after", 12)}, {-2, "plain"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseAll();
    const std::string name = "t" + std::to_string(&c - cases);
    const std::string path = NewTable(name + ".dbf");
    Bytes table = ReadFileBytes(path);
    table[0] = c.version;
    WriteFileBytes(path, table);
    WriteFileBytes(PathOf(name + ".dbt"), c.memo);
    USE(path + " EXCLUSIVE");
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    for (const Memo& m : c.memos) {
      TypedRecord* typed = CurrentRecord();
      typed->SetDeleted(false);
      typed->SetText(kKey, "k");
      typed->SetMemoBlock(kNote, m.block);
      Append();
    }
    for (uint32_t r = 1; r <= c.memos.size(); ++r) {
      EXPECT_TRUE(NoteOf(r, false) == c.memos[r - 1].shown) << r;
    }
    ASSERT_TRUE(Pack()) << FullErrorText();
    for (uint32_t r = 1; r <= c.memos.size(); ++r) {
      EXPECT_TRUE(NoteOf(r, false) == c.memos[r - 1].shown) << r;
      EXPECT_GT(StoredBlock(r), 0) << r;  // text memos in a dBASE III file
    }
    EXPECT_TRUE(MemoPackLosses().empty());
  }
}

TEST_F(MemoAreaTest, LocateSearchesMemoLines) {
  USE(NewTable());
  AppendNote("a", "first line\r\nnothing here");
  AppendNote("b", "shopping\r\nBuy Milk today");
  AppendNote("c", "");
  EXPECT_TRUE(Locate("NOTE", {std::string("Milk")}));
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_TRUE(Locate("NOTE", {std::string("buy milk")}, true));
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_FALSE(Locate("NOTE", {std::string("absent")}));
}

TEST_F(MemoAreaTest, TextChannelWritesAndReadsLines) {
  USE(NewTable());
  AppendNote("a", "");
  GO(1);
  uint8_t* slot = FieldAddress(kNote);
  MemoTextChannel out = AssignMemo(slot);
  ASSERT_TRUE(out.Rewrite());
  out.WriteLine("first");
  out.Write("soft\x8D\r\n");
  out.Write("last");
  ASSERT_TRUE(out.Close()) << FullErrorText();
  EXPECT_NE(CurrentRecord()->MemoBlock(kNote), 0);
  ASSERT_TRUE(RLock());
  Replace();
  Unlock();
  EXPECT_EQ(NoteOf(1, false), "first\r\nsoft\x8D\nlast");

  GO(1);
  MemoTextChannel in = AssignMemo(FieldAddress(kNote));
  ASSERT_TRUE(in.Reset());
  std::vector<std::string> lines;
  std::string line;
  while (in.ReadLine(&line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "soft", "last"}));
  EXPECT_EQ(ReadMemoLines(CurrentRecord()->MemoBlock(kNote)), lines);

  // More than 1024 lines fail the write with channel error 101.
  MemoTextChannel big = AssignMemo(FieldAddress(kNote));
  ASSERT_TRUE(big.Rewrite());
  for (int i = 0; i < 1025; ++i) big.WriteLine("x");
  EXPECT_EQ(big.IoResult(), 101);
  // An empty text clears the memo.
  MemoTextChannel empty = AssignMemo(FieldAddress(kNote));
  ASSERT_TRUE(empty.Rewrite());
  ASSERT_TRUE(empty.Close());
  EXPECT_EQ(CurrentRecord()->MemoBlock(kNote), 0);
}

TEST_F(MemoAreaTest, OperationsWithoutAMemoFile) {
  EXPECT_EQ(CreateBlobDescriptor(false, 1, 1), 0);
  EXPECT_EQ(DbfError(), 215);
  EXPECT_EQ(Engine().lastErrorMessage, " [CreateBlobDescriptor]");
  const std::string plain = MakeTable("plain.dbf", Named({"x"}));
  USE(plain);
  EXPECT_EQ(CreateBlobDescriptor(false, 1, 1), 0);
  EXPECT_EQ(DbfError(), 1019);
  EXPECT_EQ(Engine().lastErrorMessage, plain + " No Memo Field [CreateBlobDescriptor]");
  EXPECT_EQ(DestroyBlobDescriptor(), 0);
  EXPECT_EQ(DbfError(), 1019);
}

TEST_F(MemoAreaTest, UseFailsOnAMissingOrBrokenMemoFile) {
  const std::string path = NewTable();
  std::filesystem::remove(PathOf("notes.dbt"));
  USE(path);
  EXPECT_EQ(DbfError(), 2);
  EXPECT_NE(Engine().lastErrorMessage.find("Problem with memo [USE("), std::string::npos);
  EXPECT_EQ(Alias(), "");
  WriteFileBytes(PathOf("notes.dbt"), Hex("01000000 00000000 6e000000 00000000 00000201 00000000"));
  USE(path);
  EXPECT_EQ(DbfError(), 1300);
  EXPECT_EQ(Alias(), "");
}

// A pack stopped at a step (as if the process had died there), then the table opened again.
class StopHere : public std::runtime_error {
 public:
  StopHere() : std::runtime_error("stopped") {}
};

TEST_F(MemoAreaTest, AnInterruptedPackIsSettledByTheNextOpen) {
  struct Case {
    std::string stage;
    int64_t n;
    bool packed;  // whether the memo file is the packed one afterwards
  };
  const Case cases[] = {{"copy", 3, false},         {"copied", -1, false}, {"journal", -1, true},
                        {"poke", 1, true},          {"poked", -1, true},   {"renamed", -1, true},
                        {"journal-torn", -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    CloseAll();
    const std::string path = NewTable("t" + std::to_string(&c - cases) + ".dbf");
    const std::string memoPath = path.substr(0, path.size() - 3) + "dbt";
    USE(path + " EXCLUSIVE");
    for (int i = 0; i < 6; ++i) AppendNote("k" + std::to_string(i), "text " + std::to_string(i));
    for (int r = 1; r <= 6; r += 2) {  // rewrite some memos so that packing moves the rest
      GO(r);
      ASSERT_TRUE(WriteMemoField(kNote, "new text " + std::to_string(r), true));
      Replace();
    }
    GO(2);
    DeleteRec();
    const std::string stage = c.stage == "journal-torn" ? "journal" : c.stage;
    SetMemoPackProbe([&](const std::string& s, int64_t n) {
      if (s == stage && (c.n < 0 || n == c.n)) throw StopHere();
    });
    EXPECT_THROW(Pack(), StopHere);
    CloseAll();
    if (c.stage == "journal-torn") {
      // The crash came while the journal was being written.
      std::filesystem::resize_file(MemoPackJournalPath(memoPath),
                                   std::filesystem::file_size(MemoPackJournalPath(memoPath)) - 3);
    }
    const uint64_t sizeBefore = std::filesystem::file_size(memoPath);
    USE(path);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    EXPECT_FALSE(std::filesystem::exists(MemoPackJournalPath(memoPath)));
    EXPECT_FALSE(std::filesystem::exists(MemoPackNewPath(memoPath)));
    const uint64_t sizeAfter = std::filesystem::file_size(memoPath);
    if (c.packed) {
      EXPECT_LT(sizeAfter, sizeBefore + (c.stage == "renamed" ? 1 : 0));
    } else {
      EXPECT_EQ(sizeAfter, sizeBefore);
    }
    ASSERT_EQ(RecCount(), 5u);
    for (uint32_t r = 1; r <= 5; ++r) {
      GO(r);
      const std::string key = CurrentName();
      const int i = key[1] - '0';
      const std::string want =
          (i + 1) % 2 == 1 ? "new text " + std::to_string(i + 1) : "text " + std::to_string(i);
      EXPECT_EQ(NoteOf(r), want) << key;
    }
    // The table packs normally afterwards.
    USE(path + " EXCLUSIVE");
    EXPECT_TRUE(Pack()) << FullErrorText();  // nothing deleted: the memo file is compacted
    GO(1);
    EXPECT_EQ(NoteOf(1), "new text 1");
  }
}

}  // namespace
}  // namespace pinnix::engine::testing
