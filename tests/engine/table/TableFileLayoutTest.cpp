// Byte layout of created and written tables, and the record operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "tests/engine/table/TableFileTestUtil.h"

namespace pinnix::engine::testing {
namespace {

using TableFileLayout = TableFileFixture;

// The prolog of a table created or closed on 15 June 2026 (the fixture's clock).
Bytes TodayProlog(uint8_t version, uint32_t count, uint16_t headerLength, uint16_t recordLength) {
  // Bytes 1 to 3 hold the year minus 1900, the month and the day.
  Bytes p = Prolog(version, count, headerLength, recordLength);
  p[1] = 0x7E;  // 2026 - 1900
  p[2] = 0x06;
  p[3] = 0x0F;
  return p;
}

TEST_F(TableFileLayout, CreatedTableWithMemoHasTheDocumentedBytes) {
  DbfFile t;
  // Names are upper-cased and trimmed, and type letters upper-cased. C keeps its length 20 (0x14)
  // but loses its 3 decimals, and M becomes 10 long with 0 decimals whatever is given. That gives
  // header 97 = 32 + 2 × 32 + 1, record 31 = 1 + 20 + 10, and version 0x8B for a table with memo.
  ASSERT_TRUE(t.CreateDbf(PathOf("notes.dbf"), {{"name", 'c', 20, 3}, {"  NOTE", 'M', 99, 4}}));
  // CreateDbf writes the file and leaves the object closed.
  EXPECT_FALSE(t.IsOpen());
  Bytes want = TodayProlog(0x8B, 0, 97, 31);
  Append(want, Bytes{'N',  'A',  'M', 'E', 0, 0, 0, 0, 0, 0, 0, 'C', 0, 0, 0, 0,
                     0x14, 0x00, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0});
  Append(want, Bytes{'N',  'O',  'T', 'E', 0, 0, 0, 0, 0, 0, 0, 'M', 0, 0, 0, 0,
                     0x0A, 0x00, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0});
  // There are no records, so the end marker follows the terminator at once.
  Append(want, Bytes{0x0D, 0x1A});
  EXPECT_EQ(ReadFileBytes(PathOf("notes.dbf")), want);

  // The empty dBASE IV memo file: next free block 1, the table's name, 02 01, block size 512.
  Bytes memo{0x01, 0, 0, 0, 0, 0, 0, 0, 'n', 'o', 't', 'e', 's', 0, 0, 0, 0, 0, 2, 1, 0, 2, 0, 0};
  EXPECT_EQ(ReadFileBytes(PathOf("notes.dbt")), memo);
}

TEST_F(TableFileLayout, TableWithoutMemoGetsVersion3AndNoMemoFile) {
  DbfFile t;
  // "plain" has no extension, so ".DBF" is added in upper case.
  ASSERT_TRUE(t.CreateDbf(PathOf("plain"), {{"A", 'N', 5, 0}, {"D", 'D', 3, 0}, {"L", 'L', 9, 0}}));
  const Bytes file = ReadFileBytes(PathOf("plain.DBF"));
  // Prolog, three descriptors, terminator and end marker: 32 × 4 + 2 = 130 bytes.
  ASSERT_EQ(file.size(), 32u * 4 + 2);
  EXPECT_EQ(file[0], 0x03);
  EXPECT_EQ(file[32 + 16], 5);  // N as given
  EXPECT_EQ(file[64 + 16], 8);  // D is always 8
  EXPECT_EQ(file[96 + 16], 1);  // L is always 1
  // 1 + 5 + 8 + 1 = 15, using the forced lengths.
  EXPECT_EQ(file[10], 1 + 5 + 8 + 1);
  EXPECT_FALSE(platform::FileExists(PathOf("plain.DBT")));
}

TEST_F(TableFileLayout, BadFieldDefinitionsAreRefusedWithoutAFile) {
  struct Case {
    std::vector<DbfFieldDef> defs;
    bool emptyName;
  };
  // The cases are a blank name, an unknown type, zero length, length 256, negative decimals and an
  // empty list. Each is refused with 211 before any file is made.
  const Case cases[] = {
      {{{"   ", 'C', 5, 0}}, true},  {{{"A", 'X', 5, 0}}, false},   {{{"A", 'C', 0, 0}}, false},
      {{{"A", 'N', 256, 0}}, false}, {{{"A", 'F', 10, -1}}, false}, {{}, false},
  };
  for (const Case& c : cases) {
    ClearDbfError();
    DbfFile t;
    EXPECT_FALSE(t.CreateDbf(PathOf("bad.dbf"), c.defs));
    EXPECT_EQ(DbfError(), 211);
    EXPECT_EQ(Engine().lastErrorMessage, "Invalid dBASE field definition [CreateDBF]");
    EXPECT_FALSE(platform::FileExists(PathOf("bad.dbf")));
  }
  // The empty name reports its own code first: with the handler on, both are seen.
  std::vector<std::string> reported;
  // With halt on error, the callback runs for each report, so both the empty-name report and the
  // general 211 report reach it; only the first text is checked.
  SetHaltOnError(true);
  Engine().errorCallback = [&] { reported.push_back(Engine().lastErrorMessage); };
  DbfFile t;
  EXPECT_FALSE(t.CreateDbf(PathOf("bad"), {{" ", 'C', 5, 0}}));
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0], "Empty field name [CreateDbf(" + PathOf("bad") + ")]");
}

class OpenTable : public TableFileFixture {
 protected:
  void SetUp() override {
    TableFileFixture::SetUp();
    path_ = PathOf("t.dbf");
    DbfFile t;
    // Record length 8 = mark + 4 + 3, header length 97.
    ASSERT_TRUE(t.CreateDbf(path_, {{"NAME", 'C', 4, 0}, {"QTY", 'N', 3, 0}}));
  }
  // Appends records given as their raw bytes after the deleted mark.
  void AppendRaw(DbfFile& t, const std::string& body, char mark = ' ') {
    // An ASSERT failing inside this helper returns only from the helper, not from the test.
    t.Record()[0] = static_cast<uint8_t>(mark);
    std::memcpy(t.Record() + 1, body.data(), body.size());
    ASSERT_TRUE(t.PutDbfRecord(t.RecCount() + 1));
  }
  std::string path_;
};

TEST_F(OpenTable, AppendsWriteRecordsCountDateAndEndMarker) {
  DbfFile t;
  ASSERT_TRUE(t.OpenDBF(path_));
  // A freshly opened empty table sits at record 0, at both ends at once.
  EXPECT_EQ(t.RecNo(), 0u);
  EXPECT_TRUE(t.Eof() && t.Bof());
  AppendRaw(t, "abcd  7");
  // A number far beyond the end appends exactly one record, as count + 1.
  t.Record()[0] = '*';
  std::memcpy(t.Record() + 1, "wxyz 42", 7);
  ASSERT_TRUE(t.PutDbfRecord(t.RecCount() + 5));
  EXPECT_EQ(t.RecCount(), 2u);
  EXPECT_EQ(t.RecNo(), 2u);
  EXPECT_EQ(t.State(), DbfState::Appended);
  // Closing writes the count, the date and the end marker 0x1A after the last record.
  ASSERT_TRUE(t.CloseDbf());

  Bytes want = TodayProlog(0x03, 2, 97, 8);
  Append(want, Descriptor("NAME", 'C', 4));
  Append(want, Descriptor("QTY", 'N', 3));
  Append(want, Bytes{0x0D});
  Append(want, std::string(" abcd  7*wxyz 42"));
  Append(want, Bytes{0x1A});
  EXPECT_EQ(ReadFileBytes(path_), want);
}

TEST_F(OpenTable, RewritesKeepTheFileLengthAndReservedPrologBytes) {
  {
    DbfFile t;
    ASSERT_TRUE(t.OpenDBF(path_));
    AppendRaw(t, "abcd  1");
    AppendRaw(t, "efgh  2");
    ASSERT_TRUE(t.CloseDbf());
  }
  // Another program's bytes 12-31, the production index flag among them, and an old date.
  Bytes file = ReadFileBytes(path_);
  // Byte 28 gets 0xBC, which is not zero, so the flag reads as set.
  for (int i = 12; i < 32; ++i) file[i] = static_cast<uint8_t>(0xA0 + i);
  file[1] = 99;
  file[2] = 1;
  file[3] = 2;
  file.pop_back();  // no end marker: a rewrite must not add one
  WriteFileBytes(path_, file);

  DbfFile t;
  ASSERT_TRUE(t.OpenDBF(path_));
  EXPECT_TRUE(t.ProductionIndexFlag());
  ASSERT_TRUE(t.GetDbfRecord(2));
  std::memcpy(t.Record() + 1, "EFGH", 4);
  ASSERT_TRUE(t.PutDbfRecord(2));
  EXPECT_EQ(t.State(), DbfState::Rewritten);
  ASSERT_TRUE(t.CloseDbf());

  const Bytes after = ReadFileBytes(path_);
  // The size is unchanged, so the rewrite added no end marker.
  ASSERT_EQ(after.size(), file.size());
  // The date is updated, while bytes 12 to 96, the reserved prolog bytes and the descriptors, come
  // back as written.
  EXPECT_EQ(Bytes(after.begin() + 1, after.begin() + 4), (Bytes{0x7E, 6, 15}));
  EXPECT_EQ(Bytes(after.begin() + 12, after.begin() + 97),
            Bytes(file.begin() + 12, file.begin() + 97));
  EXPECT_EQ(std::string(after.begin() + 97 + 8, after.end()), " EFGH  2");
}

TEST_F(OpenTable, AppendAfterReopenKeepsReservedBytesAndMovesTheEndMarker) {
  Bytes file = ReadFileBytes(path_);
  file[28] = 1;
  file[30] = 0x55;
  WriteFileBytes(path_, file);
  DbfFile t;
  ASSERT_TRUE(t.OpenDBF(path_));
  AppendRaw(t, "abcd  1");
  ASSERT_TRUE(t.CloseDbf());
  const Bytes after = ReadFileBytes(path_);
  EXPECT_EQ(after[28], 1);
  EXPECT_EQ(after[30], 0x55);
  // 97 header bytes, one 8-byte record and the end marker.
  ASSERT_EQ(after.size(), 97u + 8 + 1);
  EXPECT_EQ(after.back(), 0x1A);
}

TEST_F(OpenTable, AppendsSurviveDestructionAndReuseOfTheObject) {
  {
    DbfFile t;
    ASSERT_TRUE(t.OpenDBF(path_));
    AppendRaw(t, "abcd  1");
  }  // destroyed without CloseDbf
  // The destructor alone updated the count.
  EXPECT_EQ(ReadFileBytes(path_)[4], 1);
  DbfFile t;
  ASSERT_TRUE(t.OpenDBF(path_));
  AppendRaw(t, "efgh  2");
  // CreateDbf on an open object first closes its table, which writes count 2 and moves the end
  // marker.
  ASSERT_TRUE(t.CreateDbf(PathOf("other.dbf"), {{"X", 'C', 1, 0}}));  // reuses the object
  const Bytes file = ReadFileBytes(path_);
  EXPECT_EQ(file[4], 2);
  EXPECT_EQ(file.size(), 97u + 2 * 8 + 1);
  EXPECT_EQ(file.back(), 0x1A);
  EXPECT_EQ(DbfError(), 0);
}

TEST_F(OpenTable, RecordNumbersOutsideTheTableAreRefused) {
  DbfFile t;
  ASSERT_TRUE(t.OpenDBF(path_));
  AppendRaw(t, "abcd  1");
  AppendRaw(t, "efgh  2");
  ASSERT_TRUE(t.GetDbfRecord(1));
  // Record 0 and the number just past the count both fail with 212 and leave the buffer and the
  // position as they were.
  for (uint32_t n : {0u, 3u}) {
    ClearDbfError();
    EXPECT_FALSE(t.GetDbfRecord(n));
    EXPECT_EQ(DbfError(), 212);
    EXPECT_EQ(Engine().lastErrorMessage,
              "Invalid record number = " + std::to_string(n) + " (" + path_ + ")  [GetDbfRecord]");
    EXPECT_EQ(std::string(t.Record(), t.Record() + 8), " abcd  1");  // untouched
    EXPECT_EQ(t.RecNo(), 1u);
  }
  ClearDbfError();
  EXPECT_FALSE(t.PutDbfRecord(0));  // would overwrite the header
  EXPECT_EQ(DbfError(), 212);
  EXPECT_FALSE(t.PutDeleteMark(3));  // a one-byte append would leave a partial record
  EXPECT_EQ(DbfError(), 212);
  EXPECT_EQ(t.RecCount(), 2u);
}

TEST_F(OpenTable, DeleteMarkWritesOneByteWithoutConversion) {
  DbfFile t;
  DbfOpenOptions oem;
  oem.oemTranslation = true;
  ASSERT_TRUE(t.OpenDBF(path_, oem));
  AppendRaw(t, "abcd  1");
  // After the flush the state is Unchanged, so the state checked next comes from PutDeleteMark
  // alone.
  ASSERT_TRUE(t.FlushDbf());
  EXPECT_EQ(t.State(), DbfState::Unchanged);
  // The buffer holds other bytes that must not reach the file.
  std::memcpy(t.Record(), "*ZZZZ999", 8);
  // Only byte 0 is written: "ZZZZ999" never reaches the file, whose record keeps "abcd  1".
  ASSERT_TRUE(t.PutDeleteMark(1));
  EXPECT_EQ(t.State(), DbfState::Rewritten);
  t.Record()[0] = 0xE9;  // byte 0 goes out as it is, never converted
  ASSERT_TRUE(t.PutDeleteMark(1));
  ASSERT_TRUE(t.CloseDbf());
  const Bytes file = ReadFileBytes(path_);
  EXPECT_EQ(std::string(file.begin() + 97, file.begin() + 105),
            "\xE9"
            "abcd  1");
}

TEST_F(OpenTable, MissingHeaderCountIsRepairedFromTheFileSize) {
  {
    DbfFile t;
    ASSERT_TRUE(t.OpenDBF(path_));
    for (int i = 0; i < 3; ++i) AppendRaw(t, "abcd  1");
    ASSERT_TRUE(t.CloseDbf());
  }
  Bytes file = ReadFileBytes(path_);
  file[4] = 1;          // a crash left the count of the first append
  file.push_back('x');  // and half a record
  WriteFileBytes(path_, file);
  DbfFile t;
  ASSERT_TRUE(t.OpenDBF(path_));
  // The header count is used as it stands. CountFromFileSize counts whole records after the
  // header: 97 + 24 + end marker + 'x' = 123 bytes, and (123 - 97) / 8 = 3 with a remainder.
  EXPECT_EQ(t.RecCount(), 1u);
  EXPECT_EQ(t.CountFromFileSize(), 3u);
  t.CloseDbf();
  DbfOpenOptions fix;
  fix.autoFixRecCount = true;
  // With autoFixRecCount the count from the file size replaces the header's, so record 3 can be
  // read.
  ASSERT_TRUE(t.OpenDBF(path_, fix));
  EXPECT_EQ(t.RecCount(), 3u);
  EXPECT_TRUE(t.GetDbfRecord(3));
}

TEST_F(OpenTable, ShortRecordReadIsCode213) {
  Bytes file = ReadFileBytes(path_);
  file[4] = 2;  // the header claims two records, the file holds one and a half
  Append(file, std::string(" abcd  1 ab"));
  WriteFileBytes(path_, file);
  DbfFile t;
  ASSERT_TRUE(t.OpenDBF(path_));
  EXPECT_TRUE(t.GetDbfRecord(1));
  // Record 2 has only 3 of its 8 bytes, so the short read gives 213.
  EXPECT_FALSE(t.GetDbfRecord(2));
  EXPECT_EQ(DbfError(), 213);
  EXPECT_EQ(Engine().lastErrorMessage, "File:  " + path_ + "  [GetDbfRecord]");
}

TEST_F(OpenTable, ReadOnlyOpenRefusesWrites) {
  DbfFile t;
  DbfOpenOptions ro;
  ro.access = platform::FileAccess::ReadOnly;
  ASSERT_TRUE(t.OpenDBF(path_, ro));
  t.BlankRecord();
  // On an empty table, record 1 is count + 1, an append, which the read-only handle refuses with
  // 5; the count stays 0.
  EXPECT_FALSE(t.PutDbfRecord(1));
  EXPECT_EQ(DbfError(), 5);
  EXPECT_EQ(Engine().lastErrorMessage, "File:  " + path_ + " [Replace/Append/PutDbfRecord]");
  EXPECT_EQ(t.RecCount(), 0u);
}

TEST_F(OpenTable, ExclusiveOpenConflictsAndSwitchesInPlace) {
  DbfFile a, b;
  ASSERT_TRUE(a.OpenDBF(path_));
  DbfOpenOptions excl;
  excl.share = platform::FileShare::Exclusive;
  // a holds a shared open, so the exclusive open fails with 32 and leaves b closed.
  EXPECT_FALSE(b.OpenDBF(path_, excl));
  EXPECT_EQ(DbfError(), 32);
  EXPECT_EQ(Engine().lastErrorMessage, "Failure to open " + path_ + " [USE/OpenDbf]");
  EXPECT_FALSE(b.IsOpen());
  ASSERT_TRUE(b.OpenDBF(path_));
  // ReopenFile returns the error code, 0 on success, and changes the same object's mode in place.
  // While b is open, the change to exclusive fails.
  EXPECT_EQ(a.ReopenFile(platform::FileAccess::ReadWrite, platform::FileShare::Exclusive), 32);
  b.CloseDbf();
  EXPECT_EQ(a.ReopenFile(platform::FileAccess::ReadWrite, platform::FileShare::Exclusive), 0);
  // a is now exclusive, so even a shared open by b is refused until a switches back.
  EXPECT_FALSE(b.OpenDBF(path_));
  EXPECT_EQ(a.ReopenFile(platform::FileAccess::ReadWrite, platform::FileShare::Shared), 0);
  EXPECT_TRUE(b.OpenDBF(path_));
}

TEST_F(TableFileLayout, MissingFileAndExtensionRules) {
  DbfFile t;
  EXPECT_FALSE(t.OpenDBF(PathOf("nothere")));
  EXPECT_EQ(DbfError(), 2);
  // The message names the path with ".DBF" added.
  EXPECT_EQ(Engine().lastErrorMessage,
            "Failure to open " + PathOf("nothere.DBF") + " [USE/OpenDbf]");
  // Without an extension an existing lower-case ".dbf" is found too.
  ASSERT_TRUE(t.CreateDbf(PathOf("lower.dbf"), {{"A", 'C', 1, 0}}));
  EXPECT_TRUE(t.OpenDBF(PathOf("lower")));
  // Path() reports the file actually opened, with its lower-case extension.
  EXPECT_EQ(t.Path(), PathOf("lower.dbf"));
}

TEST_F(OpenTable, ProductionIndexFlagIsWrittenAtOnce) {
  DbfFile t;
  ASSERT_TRUE(t.OpenDBF(path_));
  EXPECT_FALSE(t.ProductionIndexFlag());
  ASSERT_TRUE(t.SetProductionIndexFlag(true));
  // The flag goes to byte 28 at once, without a pending record change, so the state stays
  // Unchanged and the byte is in the file before closing.
  EXPECT_EQ(t.State(), DbfState::Unchanged);
  EXPECT_EQ(ReadFileBytes(path_)[28], 1);
  t.CloseDbf();
  ASSERT_TRUE(t.OpenDBF(path_));
  EXPECT_TRUE(t.ProductionIndexFlag());
}

}  // namespace
}  // namespace pinnix::engine::testing
