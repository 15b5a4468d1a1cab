// Work areas: USE and its options, aliases, areas, field information, positioning over visible
// records, record changes and their locks, the shared-mode record count and the after-move
// callback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/expr/Expression.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"

namespace pinnix::engine::testing {
namespace {

using WorkAreaTest = WorkAreaFixture;

// ---- USE

TEST_F(WorkAreaTest, UseOfAMissingFileLeavesTheAreaEmpty) {
  // A failed USE leaves the area empty with no alias, and a later query on that area replaces the
  // open error with its own code and a message naming work area 1.
  const std::string path = PathOf("missing.dbf");
  USE(path);
  EXPECT_EQ(DbfError(), 2);
  EXPECT_EQ(Engine().lastErrorMessage, "Failure to open " + path + " [USE/OpenDbf]");
  EXPECT_EQ(Alias(), "");
  EXPECT_EQ(FieldCount(), 0);
  EXPECT_EQ(DbfError(), 215);
  EXPECT_EQ(Engine().lastErrorMessage, "No database in use [FieldCount()]  WorkArea = 1");
}

// One USE variant: the text in options follows the path, quoted wraps the path in double quotes,
// and alias and exclusive are what the area must then report.
struct UseCase {
  const char* options;  // after the path
  bool quoted;
  const char* alias;
  bool exclusive;
};

// The path is kept as written (mixed case, blanks, option words in folder names); only options
// after it count.
TEST_F(WorkAreaTest, UseKeepsThePathAndReadsOptionsOnlyAfterIt) {
  // The folder name holds the option words EXCLUSIVE and ALIAS x, plus blanks and mixed case, so a
  // parse that searched the whole string for options would pick a wrong alias or mode.
  const std::string folder = PathOf("My Exclusive ALIAS x Folder");
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/Notes.dbf";
  DbfFile file;
  ASSERT_TRUE(file.CreateDbf(path, StandardFields()));

  // Without ALIAS the alias is the file's base name in upper case; option words match in any case
  // and order, blanks around them are dropped, and a given alias is upper-cased too (Tz1 becomes
  // TZ1).
  const UseCase cases[] = {
      {"", false, "NOTES", false},
      {" exclusive", false, "NOTES", true},
      {" ALIAS tz1", false, "TZ1", false},
      {"  alias tz1   EXCLUSIVE ", false, "TZ1", true},
      {" EXCLUSIVE ALIAS Tz1", false, "TZ1", true},
      {" EXCLUSIVE", true, "NOTES", true},
      {" alias Q", true, "Q", false},
  };
  for (const UseCase& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string shown = c.quoted ? "\"" + path + "\"" : path;
    Select(1);
    USE(shown + c.options);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    EXPECT_EQ(Alias(), c.alias);
    // Path() stores the path without the quotes and with its case, so quoting changes only how the
    // string is split.
    EXPECT_EQ(CurrentWorkArea().table.Path(), path);
    EXPECT_EQ(CurrentWorkArea().exclusive, c.exclusive);
    // An exclusive open keeps every other open out, even in this process.
    Select(2);
    // The second open uses another alias, so only exclusivity can refuse it: code 32 after an
    // exclusive open, 0 after a shared one.
    USE(path + " ALIAS OTHER");
    EXPECT_EQ(DbfError(), c.exclusive ? 32 : 0);
    // Both areas are closed before the next case, so no open left over from one case can refuse
    // the next.
    USE("");
    Select(1);
    USE("");
  }
}

// A name that itself reads like options is written in double quotes.
TEST_F(WorkAreaTest, QuotedPathMayHoldAnything) {
  // Unquoted, this file name would be read as a path followed by ALIAS q EXCLUSIVE; in quotes it
  // is only a name, and just the options after the closing quote count.
  const std::string path = PathOf("virtual file ALIAS q EXCLUSIVE.dbf");
  DbfFile file;
  ASSERT_TRUE(file.CreateDbf(path, StandardFields()));
  USE("\"" + path + "\" alias mine");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_EQ(Alias(), "MINE");
  EXPECT_FALSE(CurrentWorkArea().exclusive);
  // A missing closing quote and an ALIAS with no name after it are both refused with 220.
  USE("\"" + path);
  EXPECT_EQ(DbfError(), 220);
  USE("\"" + path + "\" ALIAS");
  EXPECT_EQ(DbfError(), 220);
}

TEST_F(WorkAreaTest, ProductionIndexFlagIsHeaderByte28) {
  const std::string path = MakeTable("notes.dbf", Named({"a"}));
  USE(path);
  EXPECT_FALSE(ProductionIndexFlag());
  SetProductionIndexFlag(true);
  EXPECT_TRUE(ProductionIndexFlag());
  // The file is read while the table is still open, so setting the flag must already have written
  // byte 28 to the file.
  EXPECT_EQ(ReadFileBytes(path)[28], 1);
}

TEST_F(WorkAreaTest, UseWithoutExtensionFindsTheTable) {
  MakeTable("lower.dbf", Named({"a"}));
  // The base name without .dbf still opens lower.dbf, and the alias comes from that base name.
  USE(PathOf("lower"));
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_EQ(Alias(), "LOWER");
  EXPECT_EQ(RecCount(), 1u);
}

TEST_F(WorkAreaTest, SecondOpenUnderTheSameAliasIsRefused) {
  const std::string path = MakeTable("notes.dbf", Named({"a"}));
  USE(path);
  ASSERT_EQ(DbfError(), 0);
  // The second open defaults to the alias NOTES, which area 1 already holds, so it is refused and
  // area 2 stays empty; the same file under another alias opens.
  Select(2);
  USE(path);
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(Engine().lastErrorMessage, "Alias name \"NOTES\" already in use. [USE]");
  EXPECT_EQ(Alias(), "");
  USE(path + " ALIAS second");
  EXPECT_EQ(DbfError(), 0);
  EXPECT_EQ(Alias(), "SECOND");
}

TEST_F(WorkAreaTest, InMemoryTablesAreNotAvailable) {
  // Both forms of an in-memory table are refused with the same code.
  USE("VIRTUAL FILE scratch");
  EXPECT_EQ(DbfError(), 1101);
  USE("linked list scratch");
  EXPECT_EQ(DbfError(), 1101);
}

TEST_F(WorkAreaTest, CallerBufferMustMatchTheRecordImage) {
  const std::string path = MakeTable("notes.dbf", Named({"first", "second"}));
  USE(path);
  // The record image size is taken from a plain open, then used to size the caller's buffers.
  const size_t size = CurrentWorkArea().typed.Size();
  USE("");

  std::vector<uint8_t> buffer(size + 1);
  // A buffer one byte larger than the image is refused with 266, and the message gives both sizes;
  // a size of 0 is refused with 220.
  USE(path, buffer.data(), size + 1);
  EXPECT_EQ(DbfError(), 266);
  EXPECT_EQ(Engine().lastErrorMessage, "Database record/buffer size mismatch: " + path +
                                           " [USE()]\n\rRecord Size=" + std::to_string(size) +
                                           ", Buffer Size=" + std::to_string(size + 1));
  EXPECT_EQ(Alias(), "");

  USE(path, buffer.data(), 0);
  EXPECT_EQ(DbfError(), 220);

  USE(path, buffer.data(), size);
  ASSERT_EQ(DbfError(), 0);
  // With an exact size the area works in the caller's memory: field 1 sits at its slot offset
  // inside the buffer.
  EXPECT_EQ(FieldAddress(1), buffer.data() + CurrentWorkArea().typed.SlotOffset(1));
  // GO(2) fills the caller's buffer, so the text of record 2 is read straight from it without any
  // accessor.
  GO(2);
  const size_t slot = CurrentWorkArea().typed.SlotOffset(1) + 1;  // after the length byte
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()) + slot, 6), "second");
}

// ---- Areas

TEST_F(WorkAreaTest, SelectChoosesAreasAndFindsFreeOnes) {
  const std::string path = MakeTable("notes.dbf", Named({"a"}));
  // Select(0) picks the lowest free area, so the n-th call lands on area n while the earlier ones
  // are filled; distinct aliases A1, A2, ... keep the alias check from refusing the opens.
  for (int n = 1; n <= kWorkAreaCount; ++n) {
    Select(0);
    ASSERT_EQ(CurrentArea(), n);
    USE(path + " ALIAS A" + std::to_string(n));
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
  }
  Select(0);
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(Engine().lastErrorMessage, "No free workarea available [Select(0)]");
  // Area 34 is outside the range of areas, so it gets the invalid-area message rather than the
  // no-free-area one.
  Select(34);
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(Engine().lastErrorMessage, "Invalid workarea selected = [Select(34)]");
  Select(7);
  EXPECT_EQ(Alias(), "A7");
  CloseAll();
  // CloseAll empties every area and selects area 1 again.
  EXPECT_EQ(CurrentArea(), 1);
  for (int n = 1; n <= kWorkAreaCount; ++n) EXPECT_FALSE(Area(n)->IsOpen());
}

// ---- Field information

TEST_F(WorkAreaTest, FieldInformation) {
  // The record is NAME C 10, NUM N 5, a field N 8,2, a date D 8 and FLAG L 1, so RecSize is the
  // flag byte plus these widths: 33.
  const std::string path = MakeTable("notes.dbf", {Row{"Anna", 12, 3.5, true}});
  USE(path);
  EXPECT_EQ(FieldCount(), 5);
  EXPECT_EQ(Field(2), "NUM");
  // FieldNo ignores trailing blanks but not leading ones.
  EXPECT_EQ(FieldNo(" flag"), 0);  // leading blanks are part of the name
  EXPECT_EQ(FieldNo("flag  "), 5);
  EXPECT_EQ(FieldNo("nosuch"), 0);
  EXPECT_EQ(FieldType(3), 'N');
  EXPECT_EQ(FieldLen(1), 10);
  EXPECT_EQ(FieldLen(4), 8);
  // The date's reported length follows the century setting, 8 without it and 10 with it, while
  // RecSize below still counts the stored 8 bytes.
  Engine().century = true;
  EXPECT_EQ(FieldLen(4), 10);
  EXPECT_EQ(FieldDec(3), 2);
  EXPECT_EQ(RecSize(), 1 + 10 + 5 + 8 + 8 + 1);

  // An out-of-range field number returns a blank type and sets 220; field number 0 gives the start
  // of the typed record data.
  EXPECT_EQ(FieldType(9), ' ');
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(Engine().lastErrorMessage, "Invalid field number. [FieldType(9)]");
  EXPECT_EQ(FieldAddress(0), CurrentWorkArea().typed.Data());

  // FieldText gives the fixed-width text: character fields padded on the right, numbers
  // right-aligned in their width with their decimals, the decimal separator taken from the engine
  // setting, and a true logical shown as Y.
  EXPECT_EQ(FieldText(1), "Anna      ");
  EXPECT_EQ(FieldText(2), "   12");
  EXPECT_EQ(FieldText(3), "    3.50");
  Engine().decimalSeparator = ',';
  EXPECT_EQ(FieldText(3), "    3,50");
  EXPECT_EQ(FieldText(5), "Y");
}

TEST_F(WorkAreaTest, MemoFieldTextTellsNoneMemoOrBlob) {
  const std::string path = MakeTable("memo.dbf", {}, {{"NAME", 'C', 5, 0}, {"TEXT", 'M', 10, 0}});
  // The area is exclusive, so Append needs no append lock here.
  USE(path + " EXCLUSIVE");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  // Block 0 shows as none, a positive block as MEMO and a negative one as BLOB.
  for (int32_t block : {0, 7, -3}) {
    CurrentRecord()->SetMemoBlock(2, block);
    Append();
  }
  const char* expected[] = {"none", "MEMO", "BLOB"};
  for (int n = 1; n <= 3; ++n) {
    GO(n);
    EXPECT_EQ(FieldText(2), expected[n - 1]);
  }
}

// ---- Positioning

TEST_F(WorkAreaTest, EmptyTableSitsAtBothEnds) {
  const std::string path = MakeTable("empty.dbf", {});
  USE(path);
  ASSERT_EQ(DbfError(), 0);
  // An empty table is at both ends at once, before and after GoTop, and SKIP there fails with 212
  // and the "is empty" message.
  EXPECT_TRUE(dEOF());
  EXPECT_TRUE(dBOF());
  GoTop();
  EXPECT_TRUE(dEOF());
  EXPECT_TRUE(dBOF());
  SKIP(1);
  EXPECT_EQ(DbfError(), 212);
  EXPECT_EQ(Engine().lastErrorMessage, "Database \"" + path + "\" is empty. [SKIP]");
}

// One move and what must follow it: the record number, the end flags and the error code.
struct Move {
  const char* what;
  int64_t arg;
  uint32_t recNo;
  bool eof;
  bool bof;
  uint16_t error;
};

// Records 1 to 6 with 2 and 5 deleted, deleted records hidden.
TEST_F(WorkAreaTest, NavigationPassesOverHiddenRecords) {
  // Index 1 and 4 are r2 and r5, so with deleted records hidden the visible records are 1, 3, 4
  // and 6.
  std::vector<Row> rows = Named({"r1", "r2", "r3", "r4", "r5", "r6"});
  rows[1].deleted = rows[4].deleted = true;
  USE(MakeTable("six.dbf", rows));
  WorkAreas().HideDeleted = true;

  // A trace: from 1, SKIP(1) passes hidden 2 to 3, and SKIP(2) passes hidden 5 to 6. SKIP(1) then
  // reaches end of file at 7, one past the count, and a further SKIP(1) fails with 212. SKIP(-10)
  // stops at 1 with BOF and no error, as does a further SKIP(-1). From the bottom, 6, SKIP(-2)
  // passes hidden 5 to 3. GO(7) and GO(0) both fail with 212 at end of file.
  const Move moves[] = {
      {"top", 0, 1, false, false, 0},    {"skip", 1, 3, false, false, 0},
      {"skip", 2, 6, false, false, 0},   {"skip", 1, 7, true, false, 0},
      {"skip", 1, 7, true, false, 212},  {"skip", -1, 6, false, false, 0},
      {"skip", -10, 1, false, true, 0},  {"skip", -1, 1, false, true, 0},
      {"bottom", 0, 6, false, false, 0}, {"skip", -2, 3, false, false, 0},
      {"skip", 0, 3, false, false, 0},   {"go", 5, 5, false, false, 0},
      {"go", 7, 7, true, false, 212},    {"go", 0, 7, true, false, 212},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(std::string(m.what) + " " + std::to_string(m.arg));
    const std::string w = m.what;
    if (w == "top") GoTop();
    if (w == "bottom") GoBottom();
    if (w == "skip") SKIP(m.arg);
    if (w == "go") GO(m.arg);
    EXPECT_EQ(DbfError(), m.error);
    EXPECT_EQ(RecNo(), m.recNo);
    EXPECT_EQ(CurrentWorkArea().table.Eof(), m.eof);
    EXPECT_EQ(CurrentWorkArea().table.Bof(), m.bof);
    if (m.recNo == 7) {
      EXPECT_EQ(CurrentName(), "");  // the end-of-file position holds a blank record
    } else {
      EXPECT_EQ(CurrentName(), "r" + std::to_string(m.recNo));
    }
  }
  GO(2);  // GO takes a record whether visible or not
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_TRUE(Deleted());
  GO(7);
  // The GO error names the invalid number and the table's stored path.
  EXPECT_EQ(Engine().lastErrorMessage,
            "Invalid record number = 7 Database \"" + CurrentWorkArea().table.Path() + "\" [GO]");
}

TEST_F(WorkAreaTest, HiddenRecordsAtTheEndsAreSkipped) {
  std::vector<Row> rows = Named({"r1", "r2", "r3", "r4"});
  rows[0].deleted = rows[1].deleted = rows[3].deleted = true;
  USE(MakeTable("four.dbf", rows));
  // Records 1, 2 and 4 are deleted; while deleted records are shown, record 1 counts as visible.
  GoTop();
  EXPECT_EQ(RecNo(), 1u);  // visible while deleted records are shown
  WorkAreas().HideDeleted = true;
  // Once they are hidden, GoTop and GoBottom both settle on record 3, the only visible one, and it
  // is not end of file.
  GoTop();
  EXPECT_EQ(RecNo(), 3u);
  GoBottom();
  EXPECT_EQ(RecNo(), 3u);
  EXPECT_FALSE(dEOF());
}

TEST_F(WorkAreaTest, AllRecordsHiddenMeansEndOfFile) {
  std::vector<Row> rows = Named({"r1", "r2"});
  rows[0].deleted = rows[1].deleted = true;
  USE(MakeTable("gone.dbf", rows));
  WorkAreas().HideDeleted = true;
  // With every record hidden, GoTop and GoBottom both land on the end position, 3, with EOF and
  // BOF set and no error.
  for (auto move : {&GoTop, &GoBottom}) {
    move();
    EXPECT_EQ(DbfError(), 0);
    EXPECT_EQ(RecNo(), 3u);
    EXPECT_TRUE(dEOF());
    EXPECT_TRUE(dBOF());
    EXPECT_EQ(CurrentName(), "");
  }
}

TEST_F(WorkAreaTest, RawGoTakesAnyRecordWithoutTheCallback) {
  USE(MakeTable("raw.dbf", Named({"a", "b"})));
  int calls = 0;
  SetAfterMove([&] { ++calls; });
  // Dbf4RawGo runs the after-move callback only when its second argument is true.
  Dbf4RawGo(2);
  EXPECT_EQ(CurrentName(), "b");
  EXPECT_EQ(calls, 0);
  Dbf4RawGo(1, true);
  EXPECT_EQ(CurrentName(), "a");
  EXPECT_EQ(calls, 1);
  // A number past the end lands on the end position, 3 for two records, but 0 fails with 212 and a
  // message holding only the command name.
  Dbf4RawGo(9);
  EXPECT_EQ(RecNo(), 3u);
  EXPECT_TRUE(CurrentWorkArea().table.Eof());
  Dbf4RawGo(0);
  EXPECT_EQ(DbfError(), 212);
  EXPECT_EQ(Engine().lastErrorMessage, " [Dbf4RawGo]");
}

// ---- Record changes

TEST_F(WorkAreaTest, AppendToASharedTableNeedsTheAppendLock) {
  const std::string path = MakeTable("notes.dbf", Named({"a", "b"}));
  USE(path);
  FillRecord(Row{"new", 9, 1.25, true});
  // A shared table refuses Append without the append lock: error 5, and the count stays 2.
  Append();
  EXPECT_EQ(DbfError(), 5);
  EXPECT_EQ(Engine().lastErrorMessage, "File must be locked to append: " + path + " [APPEND]");
  EXPECT_EQ(RecCount(), 2u);

  ASSERT_TRUE(ALock());
  FillRecord(Row{"new", 9, 1.25, true});
  Append();
  EXPECT_EQ(DbfError(), 0) << FullErrorText();
  // After the append the area stands on the new record 3, not at end of file.
  EXPECT_EQ(RecNo(), 3u);
  EXPECT_EQ(RecCount(), 3u);
  EXPECT_FALSE(dEOF());
  Unlock();
  USE("");
  // After the close the header counts 3 and the file still ends with the dBASE end-of-file byte
  // 0x1A.
  EXPECT_EQ(HeaderCount(path), 3u);
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  EXPECT_EQ(bytes.back(), 0x1A);

  USE(path);
  GO(3);
  EXPECT_EQ(CurrentName(), "new");
  EXPECT_EQ(FieldText(2), "    9");
  EXPECT_EQ(FieldText(5), "Y");
}

TEST_F(WorkAreaTest, ReplaceNeedsARecordOnTheTableAndItsLock) {
  const std::string empty = MakeTable("empty.dbf", {});
  USE(empty);
  // Replace on an empty table and at the end position fail with 212, each with its own message.
  Replace();
  EXPECT_EQ(DbfError(), 212);
  EXPECT_EQ(Engine().lastErrorMessage, "Database \"" + empty + "\" is empty. [REPLACE]");

  const std::string path = MakeTable("notes.dbf", Named({"a", "b"}));
  USE(path);
  GO(3);
  Replace();
  EXPECT_EQ(DbfError(), 212);
  EXPECT_EQ(Engine().lastErrorMessage, "Database \"" + path + "\" is at EOF. [REPLACE]");

  GO(2);
  FillRecord(Row{"changed", 5});
  Replace();
  // A record without its record lock is refused with 1200 and a message naming record 2, and the
  // append lock does not take its place.
  EXPECT_EQ(DbfError(), 1200);
  EXPECT_EQ(Engine().lastErrorMessage, "Record #2 in " + path + " [REPLACE]");
  ASSERT_TRUE(ALock());  // the append lock is no record lock
  Replace();
  EXPECT_EQ(DbfError(), 1200);
  Unlock();

  ASSERT_TRUE(RLock());
  FillRecord(Row{"changed", 5});
  Replace();
  EXPECT_EQ(DbfError(), 0) << FullErrorText();
  Unlock();
  // GoTop and then GO(2) read the record again, so the name shows what the file holds; the count
  // stays 2 because Replace rewrites a record and appends none.
  GoTop();
  GO(2);
  EXPECT_EQ(CurrentName(), "changed");
  EXPECT_EQ(RecCount(), 2u);
}

TEST_F(WorkAreaTest, DeleteAndRecallWriteOnlyTheMark) {
  const std::string path = MakeTable("notes.dbf", Named({"a", "b", "c"}));
  USE(path);
  GO(2);
  // Without a record lock DeleteRec and RecallRec are refused, and the append lock is no
  // substitute.
  DeleteRec();
  EXPECT_EQ(DbfError(), 1200);
  EXPECT_EQ(Engine().lastErrorMessage, path + " Record not locked [DeleteRec]");
  RecallRec();
  EXPECT_EQ(Engine().lastErrorMessage, "Record not locked [RecallRec]");
  ASSERT_TRUE(ALock());
  DeleteRec();
  EXPECT_EQ(DbfError(), 1200);
  Unlock();

  ASSERT_TRUE(RLock());
  // The file is taken before and after DeleteRec; once the mark byte is put back the two are
  // equal, so only the mark was written.
  const std::vector<uint8_t> before = ReadFileBytes(path);
  DeleteRec();
  EXPECT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_TRUE(Deleted());
  EXPECT_EQ(RecNo(), 2u);
  std::vector<uint8_t> after = ReadFileBytes(path);
  const size_t mark = CurrentWorkArea().table.RecordOffset(2);
  EXPECT_EQ(after[mark], '*');
  after[mark] = before[mark];
  EXPECT_EQ(after, before);  // nothing else changed
  RecallRec();
  EXPECT_FALSE(Deleted());
  // RecallRec writes a blank over the mark in the file.
  EXPECT_EQ(ReadFileBytes(path)[mark], ' ');
  Unlock();

  USE(path + " EXCLUSIVE");  // an exclusive area needs no lock
  GO(4);
  // On an exclusive area the end position, 4 for three records, is refused with 1103, while record
  // 3 is deleted without any lock.
  DeleteRec();
  EXPECT_EQ(DbfError(), 1103);
  EXPECT_EQ(Engine().lastErrorMessage, CurrentWorkArea().table.Path() + " at EOF [DeleteRec]");
  GO(3);
  DeleteRec();
  EXPECT_EQ(DbfError(), 0);
}

// Another work area (here a second open of the same file) appends: the shared-mode count sees it.
TEST_F(WorkAreaTest, SharedAreasSeeEachOthersAppends) {
  const std::string path = MakeTable("notes.dbf", Named({"a", "b"}));
  // Both areas open the same file shared under different aliases, so area 2's appends reach area 1
  // only through the file.
  USE(path + " ALIAS ONE");
  Select(2);
  USE(path + " ALIAS TWO");
  ASSERT_TRUE(ALock());
  FillRecord(Row{"c"});
  Append();
  Unlock();

  Select(1);
  EXPECT_EQ(CurrentWorkArea().table.RecCount(), 2u);  // not yet looked at
  // Skipping from 2 goes past the count area 1 knew to find record 3, and RecCount then reports 3.
  GO(2);
  SKIP(1);
  EXPECT_EQ(RecNo(), 3u);
  EXPECT_EQ(CurrentName(), "c");
  EXPECT_EQ(RecCount(), 3u);
  GoBottom();
  EXPECT_EQ(CurrentName(), "c");

  // A walk that passes the count it knew sees the new records and ends after them.
  Select(2);
  ASSERT_TRUE(ALock());
  for (const char* name : {"d", "e"}) {
    FillRecord(Row{name});
    Append();
  }
  Unlock();
  Select(1);
  // Area 1 knew 3 records; from record 1, SKIP(3) reaches d, the new record 4.
  GO(1);
  SKIP(3);
  EXPECT_EQ(CurrentName(), "d");
  // From record 4 only 5 is left, so SKIP(5) stops at the end position 6 and, unlike a SKIP that
  // starts at end of file, reports no error.
  SKIP(5);
  EXPECT_EQ(DbfError(), 0);
  EXPECT_TRUE(dEOF());
  EXPECT_EQ(RecNo(), 6u);
  SKIP(-1);
  EXPECT_EQ(CurrentName(), "e");
}

// ---- Filters through the parser hooks

struct FakeFilter {
  // Counts of compiles and frees, plus the value that Evaluate hands back by pointer.
  int compiled = 0;
  int freed = 0;
  int32_t result = 0;
};

TEST_F(WorkAreaTest, FiltersNeedTheExpressionLanguage) {
  USE(MakeTable("notes.dbf", Named({"a"})));
  // Without the expression language no filter can be compiled: the call fails with 220 and this
  // message.
  Set_Filter_To("FLAG");
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(Engine().lastErrorMessage, "VIDavave unit not linked in. [Set_Filter_To]");
}

TEST_F(WorkAreaTest, FilterDecidesVisibility) {
  USE(MakeTable("notes.dbf", Named({"r1", "r2", "r3", "r4", "r5"})));  // FLAG on even rows
  // The fake is static and reset each run; its address is the compiled token the hooks return and
  // compare.
  static FakeFilter fake;
  fake = FakeFilter{};
  auto* token = reinterpret_cast<CompiledExpr*>(&fake);
  char type = 'L';
  ParserHooks& parser = ParserHookTable();
  parser.ParserLinked = true;
  // The hooks capture token and type by reference, so changing type later changes the result type
  // the filter reports.
  parser.AssignExpr = [&](const std::string& text) -> CompiledExpr* {
    ++fake.compiled;
    return text == "bad" ? nullptr : token;
  };
  parser.FreeExpr = [&](CompiledExpr*& e) {
    if (e == token) ++fake.freed;
    e = nullptr;
  };
  parser.ResultType = [&](const CompiledExpr*) { return type; };
  parser.Evaluate = [&](CompiledExpr* e) -> const void* {
    if (e != token) return nullptr;
    WorkAreas().current = 2;  // the expression may select another area; the area restores its own
    // The filter reads field 5 of area 1 straight from the typed record, so a record is visible
    // when its FLAG is true.
    fake.result = Area(1)->typed.Logical(5) ? 1 : 0;
    return &fake.result;
  };

  GO(1);
  Set_Filter_To("FLAG");
  ASSERT_EQ(DbfError(), 0);
  EXPECT_EQ(RecNo(), 1u);  // setting a filter does not move
  // Rows 2 and 4 pass; SKIP(1) from 4 finds no later true FLAG and reaches end of file, and
  // GoBottom comes back to 4.
  GoTop();
  EXPECT_EQ(RecNo(), 2u);
  EXPECT_EQ(CurrentArea(), 1);
  SKIP(1);
  EXPECT_EQ(RecNo(), 4u);
  SKIP(1);
  EXPECT_TRUE(dEOF());
  GoBottom();
  EXPECT_EQ(RecNo(), 4u);

  // A blank filter text frees the compiled filter, once, and clears the filter, so record 1 is
  // visible again.
  Set_Filter_To("   ");
  EXPECT_EQ(fake.freed, 1);
  GoTop();
  EXPECT_EQ(RecNo(), 1u);

  // An expression that is not logical is refused with 220 and freed right away, and no filter is
  // left in place.
  type = 'C';
  Set_Filter_To("NAME");
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(fake.freed, 2);
  GoTop();
  EXPECT_EQ(RecNo(), 1u);
}

// With the expression language started, the filter from the notes tables works as written.
TEST_F(WorkAreaTest, FilterThroughTheExpressionLanguage) {
  const std::string path =
      MakeTable("alarms.dbf", {}, {{"CAPTION", 'C', 10, 0}, {"ALARMACT", 'C', 1, 0}});
  // The area is exclusive, so the appends below need no lock.
  USE(path + " EXCLUSIVE");
  for (const char* row : {"aN", "bY", "cN", "dY"}) {
    CurrentRecord()->SetText(1, std::string(1, row[0]));
    CurrentRecord()->SetText(2, std::string(1, row[1]));
    Append();
  }
  StartExpressionLanguage();
  Set_Filter_To("ALARMACT == \"Y\"");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  std::vector<uint32_t> seen;
  for (GoTop(); !dEOF(); SKIP(1)) seen.push_back(RecNo());
  // Only rows b and d have ALARMACT Y, so the walk sees records 2 and 4.
  EXPECT_EQ(seen, (std::vector<uint32_t>{2, 4}));
  Set_Filter_To("");
  GoTop();
  EXPECT_EQ(RecNo(), 1u);
  // A character expression cannot serve as a filter and is refused with 220.
  Set_Filter_To("CAPTION");  // not a logical expression
  EXPECT_EQ(DbfError(), 220);
}

// ---- The after-move callback

TEST_F(WorkAreaTest, AfterMoveCallbackRunsOnceAndMayNotMoveThePointer) {
  USE(MakeTable("notes.dbf", Named({"a", "b", "c"})));
  Select(2);
  USE(MakeTable("other.dbf", Named({"x"})));
  Select(1);
  int calls = 0;
  bool move = false;
  SetAfterMove([&] {
    ++calls;
    Select(2);  // the callback may work elsewhere; the area is selected again afterwards
    GoTop();
    Select(1);
    if (move) GO(1);  // a move from inside does not run the callback again
  });
  // Each of the four moves runs the callback once, even though the callback itself calls GoTop in
  // area 2.
  GoTop();
  SKIP(1);
  GO(3);
  GoBottom();
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(DbfError(), 0);

  move = true;
  // When the callback moves area 1 itself, the callback is not run again, and the move ends with
  // error 224, whose message is the table's path.
  GO(2);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(DbfError(), 224);
  EXPECT_EQ(Engine().lastErrorMessage, CurrentWorkArea().table.Path());
}

// A command that fails half-way still runs the callback; its failure survives the callback's
// own successful commands.
TEST_F(WorkAreaTest, CommandErrorSurvivesTheAfterMoveCallback) {
  const std::string path = MakeTable("notes.dbf", Named({"a", "b", "c"}));
  Select(2);
  USE(MakeTable("other.dbf", Named({"x"})));
  Select(1);
  USE(path + " EXCLUSIVE");
  GO(2);
  int calls = 0;
  SetAfterMove([&] {
    ++calls;
    Select(2);
    GoTop();
    Select(1);
  });
  // The file loses its last record behind the area's back.
  std::filesystem::resize_file(path, CurrentWorkArea().table.RecordOffset(3));
  // The failing SKIP still runs the callback once, and its error 213 is still there after the
  // callback's GoTop in area 2 succeeds.
  SKIP(1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(DbfError(), 213);
}

// ---- Index hooks: a fake index in descending record order

struct FakeIndex {
  uint32_t pos = 0;  // record number the key cursor stands on; 0 before the first key
  // What AtKeyEnd and AtKeyStart report.
  bool end = false, start = false;
  // Open read and write brackets; maxRead is the deepest nesting of read brackets seen.
  int readDepth = 0, writeDepth = 0, maxRead = 0;
  // How many times each hook ran.
  int appended = 0, synced = 0, done = 0, closed = 0, reindexed = 0;
  std::string oldKey, newKey;
  bool packingSeen = false;
};

// The hooks capture ix by reference, so each test reads their effects in its own FakeIndex.
void InstallFakeIndex(FakeIndex& ix) {
  IndexHooks& h = IndexHookTable();
  h.IndexLinked = true;
  auto count = [] { return CurrentWorkArea().table.RecCount(); };
  h.IndexInCharge = [] { return true; };
  h.IndexReadBegin = [&ix] { ix.maxRead = std::max(ix.maxRead, ++ix.readDepth); };
  h.IndexReadEnd = [&ix] { --ix.readDepth; };
  h.IndexWriteBegin = [&ix] { ++ix.writeDepth; };
  h.IndexWriteEnd = [&ix] { --ix.writeDepth; };
  // Keys run from the highest record number down, so the first key is the record count; on an
  // empty table it sets end and returns 1.
  h.FirstKeyRecNo = [&ix, count] {
    ix.pos = count();
    ix.end = ix.pos == 0;
    ix.start = false;
    return ix.pos == 0 ? 1u : ix.pos;
  };
  // The last key is record 1; on an empty table it sets start instead.
  h.LastKeyRecNo = [&ix, count] {
    ix.pos = count() == 0 ? 0 : 1;
    ix.start = ix.pos == 0;
    ix.end = false;
    return 1u;
  };
  // Next moves one record down; at record 1 it sets end and stays where it is.
  h.NextKeyRecNo = [&ix] {
    if (ix.pos <= 1) {
      ix.end = true;
      return ix.pos;
    }
    return --ix.pos;
  };
  // Previous moves one record up; at the record count it sets start and stays where it is.
  h.PrevKeyRecNo = [&ix, count] {
    if (ix.pos >= count()) {
      ix.start = true;
      return ix.pos;
    }
    return ++ix.pos;
  };
  h.AtKeyEnd = [&ix] { return ix.end; };
  h.AtKeyStart = [&ix] { return ix.start; };
  // After a GO the key cursor follows the record, and a record past the count puts it at end.
  h.SyncKeyToRecord = [&ix] {
    ++ix.synced;
    ix.pos = CurrentWorkArea().table.RecNo();
    ix.end = ix.pos > CurrentWorkArea().table.RecCount();
    ix.start = false;
  };
  h.NavigationDone = [&ix] { ++ix.done; };
  h.NotifyBof = [&ix] { ix.start = true; };
  h.NotifyEof = [&ix] { ix.end = true; };
  h.KeysAppended = [&ix] {
    // Keys may only be added inside exactly one open write bracket.
    EXPECT_EQ(ix.writeDepth, 1);
    ++ix.appended;
  };
  h.KeysBeforeReplace = [&ix] { ix.oldKey = CurrentName(); };
  h.KeysAfterReplace = [&ix] { ix.newKey = CurrentName(); };
  h.Reindex = [&ix] {
    ++ix.reindexed;
    // Notes whether the packing flag was set at the time of the reindex.
    ix.packingSeen = WorkAreas().packing;
  };
  h.CloseIndexes = [&ix] { ++ix.closed; };
}

TEST_F(WorkAreaTest, NavigationFollowsTheIndexWhenItTakesPart) {
  const std::string path = MakeTable("notes.dbf", Named({"r1", "r2", "r3", "r4"}));
  FakeIndex ix;
  InstallFakeIndex(ix);
  USE(path + " EXCLUSIVE");
  // Keys descend, so SKIP(2) from 4 gives 2, SKIP(5) runs past record 1 to end of file, and from
  // the last key, record 1, SKIP(-1) gives 2.
  EXPECT_EQ(RecNo(), 4u);  // USE lands on the first key
  SKIP(2);
  EXPECT_EQ(RecNo(), 2u);
  SKIP(5);
  EXPECT_TRUE(dEOF());
  GoBottom();
  EXPECT_EQ(RecNo(), 1u);
  SKIP(-1);
  EXPECT_EQ(RecNo(), 2u);
  GO(3);
  EXPECT_EQ(ix.pos, 3u);
  EXPECT_EQ(ix.readDepth, 0);  // every bracket closed
  EXPECT_GE(ix.maxRead, 1);
  EXPECT_GT(ix.done, 0);

  FillRecord(Row{"r5"});
  Append();
  EXPECT_EQ(ix.appended, 1);
  EXPECT_EQ(ix.writeDepth, 0);
  GO(2);
  FillRecord(Row{"new2"});
  Replace();
  EXPECT_EQ(ix.oldKey, "r2");  // the keys are noted from the stored record
  EXPECT_EQ(ix.newKey, "new2");
  EXPECT_EQ(CurrentName(), "new2");
  USE("");
  // Closing the area closes its indexes once.
  EXPECT_EQ(ix.closed, 1);
}

TEST_F(WorkAreaTest, IndexHooksAreNotCalledUntilTheIndexLayerHasStarted) {
  const std::string path = MakeTable("notes.dbf", Named({"r1", "r2"}));
  FakeIndex ix;
  InstallFakeIndex(ix);
  // With IndexLinked false the hooks stay unused, and the area keeps record order, starting at
  // record 1.
  IndexHookTable().IndexLinked = false;
  USE(path);
  EXPECT_EQ(RecNo(), 1u);
  SKIP(1);
  USE("");
  EXPECT_EQ(ix.maxRead, 0);
  EXPECT_EQ(ix.closed, 0);
}

// ---- Memo hooks

TEST_F(WorkAreaTest, MemoFileOpensAndClosesWithTheTable) {
  const std::string path = MakeTable("memo.dbf", {}, {{"NAME", 'C', 5, 0}, {"TEXT", 'M', 10, 0}});
  std::vector<std::string> calls;
  MemoHooks& memo = MemoHookTable();
  // The open hook gets the table's path without its extension.
  memo.OpenMemofile = [&](const std::string& base) { calls.push_back("open " + base); };
  memo.CloseMemofile = [&] { calls.push_back("close"); };
  USE(path);
  ASSERT_EQ(DbfError(), 0);
  USE("");
  EXPECT_EQ(calls, (std::vector<std::string>{"open " + PathOf("memo"), "close"}));

  memo.OpenMemofile = [&](const std::string& base) {
    SetDbfError(2, "Memo file not found: " + base + ".dbt [USE]");
  };
  // When the memo open sets an error, USE keeps code 2 but replaces the message with one naming
  // the path and a record size of 11, and the area stays empty.
  USE(path);
  EXPECT_EQ(DbfError(), 2);
  EXPECT_EQ(Engine().lastErrorMessage,
            "Problem with memo [USE(" + path + ",<@Buffer>," + std::to_string(1 + 6 + 4) + ")]");
  EXPECT_EQ(Alias(), "");
}

TEST_F(WorkAreaTest, CommandsOnAnEmptyAreaName) {
  struct Command {
    const char* name;
    void (*run)();
  };
  // Each entry holds the name that this command's error message must contain.
  const Command commands[] = {
      {"GoTop", [] { GoTop(); }},
      {"GoBottom", [] { GoBottom(); }},
      {"SKIP()", [] { SKIP(1); }},
      {"GO()", [] { GO(1); }},
      {"Append", [] { Append(); }},
      {"Replace", [] { Replace(); }},
      {"DeleteRec", [] { DeleteRec(); }},
      {"RecCount", [] { RecCount(); }},
      {"ALock", [] { ALock(); }},
      {"Pack", [] { Pack(); }},
      {"Locate/Count/Sum", [] { Locate("NAME", {std::string("x")}); }},
  };
  // Area 5 has no table, so every command fails with 215 and a message naming the command and area
  // 5.
  Select(5);
  for (const Command& c : commands) {
    c.run();
    EXPECT_EQ(DbfError(), 215) << c.name;
    EXPECT_EQ(Engine().lastErrorMessage,
              std::string("No database in use [") + c.name + "]  WorkArea = 5");
  }
}

}  // namespace
}  // namespace pinnix::engine::testing
