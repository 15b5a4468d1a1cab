// Header forms: every accepted version byte, and malformed headers, each of which must give its
// engine error and never a crash or an out-of-bounds read.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "tests/engine/table/TableFileTestUtil.h"

namespace pinnix::engine::testing {
namespace {

using TableFileHeader = TableFileFixture;

// A dBASE III/IV-form table with NAME C 5 and KIND X 1 (X given per test) and two records.
Bytes ModernTable(uint8_t version, char secondType = 'L') {
  // Header length 97 is the 32-byte prolog, two 32-byte descriptors and the terminator; record
  // length 7 is the delete mark plus 5 plus 1. The record bytes split into " AlphaT" and "*Beta
  // F", so record 2 is marked deleted.
  Bytes b = Prolog(version, 2, 32 + 64 + 1, 7);
  Append(b, Descriptor("NAME", 'C', 5));
  Append(b, Descriptor("KIND", secondType, 1));
  Append(b, Bytes{0x0D});
  Append(b, std::string(" AlphaT*Beta F"));
  Append(b, Bytes{0x1A});
  return b;
}

// Version 0x02: 8-byte prolog, 16-byte descriptors from offset 8, records at 521.
Bytes Version2Table() {
  // The buffer is zero-filled, so unused descriptor bytes and the rest of the 521-byte header are
  // zero.
  Bytes b(521, 0);
  b[0] = 0x02;
  b[1] = 2;   // count (16-bit)
  b[3] = 12;  // month
  b[4] = 24;  // day
  b[5] = 85;  // 1985
  b[6] = 7;   // record length
  const auto put = [&](size_t at, const std::string& name, char type, uint8_t len, uint8_t dec) {
    for (size_t i = 0; i < name.size(); ++i) b[at + i] = static_cast<uint8_t>(name[i]);
    b[at + 11] = static_cast<uint8_t>(type);
    b[at + 12] = len;
    b[at + 15] = dec;
  };
  put(8, "NAME", 'C', 5, 0);
  put(24, "KIND", 'L', 1, 0);
  b[40] = 0x0D;
  Append(b, std::string(" AlphaT*Beta F"));
  return b;
}

// Version 0x04: 32-byte prolog, 36 more header bytes, 48-byte descriptors.
Bytes Version4Table() {
  // 32 + 36 + 2 × 48 + 1 = 165 bytes.
  const uint16_t headerLength = 32 + 36 + 2 * 48 + 1;
  Bytes b = Prolog(0x04, 2, headerLength, 7);
  Append(b, Bytes(36, 0));
  const auto desc = [&](const std::string& name, char type, uint8_t len) {
    Bytes d(48, 0);
    for (size_t i = 0; i < name.size(); ++i) d[i] = static_cast<uint8_t>(name[i]);
    // In this form the name takes 32 bytes, with the type at 32 and the length at 33.
    d[32] = static_cast<uint8_t>(type);
    d[33] = len;
    return d;
  };
  Append(b, desc("NAME", 'C', 5));
  Append(b, desc("KIND", 'L', 1));
  Append(b, Bytes{0x0D});
  Append(b, std::string(" AlphaT*Beta F"));
  return b;
}

TEST_F(TableFileHeader, EveryAcceptedVersionReadsItsRecords) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool memo;
    bool oldForm;
  };
  // memo follows the version byte: 0x83, 0x8B and 0xF5 report a memo and 0x03 does not. Only the
  // two old forms report IsOldForm.
  const Case cases[] = {
      {"v03", ModernTable(0x03), false, false}, {"v83", ModernTable(0x83), true, false},
      {"v8B", ModernTable(0x8B), true, false},  {"vF5", ModernTable(0xF5), true, false},
      {"v02", Version2Table(), false, true},    {"v04", Version4Table(), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf(std::string(c.name) + ".dbf");
    WriteFileBytes(path, c.bytes);
    DbfFile t;
    ASSERT_TRUE(t.OpenDBF(path)) << Engine().lastErrorMessage;
    EXPECT_EQ(t.Version(), c.bytes[0]);
    EXPECT_EQ(t.HasMemo(), c.memo);
    EXPECT_EQ(t.IsOldForm(), c.oldForm);
    EXPECT_EQ(t.RecCount(), 2u);
    ASSERT_EQ(t.FieldCount(), 2);
    EXPECT_EQ(t.Field(1)->name, "NAME");
    EXPECT_EQ(t.Field(2)->type, 'L');
    // The offset counts the delete mark: 1 + 5 for NAME.
    EXPECT_EQ(t.Field(2)->offset, 6);
    TypedRecord rec(t.Fields());
    ASSERT_TRUE(t.GetDbfRecord(2));
    t.RecordToTyped(rec);
    EXPECT_TRUE(rec.Deleted());
    EXPECT_EQ(rec.Text(1), "Beta ");
    EXPECT_FALSE(rec.Logical(2));
    ASSERT_TRUE(t.GetDbfRecord(1));
    t.RecordToTyped(rec);
    EXPECT_EQ(rec.Text(1), "Alpha");
    EXPECT_TRUE(rec.Logical(2));
    // The old forms are read, never written.
    ClearDbfError();
    // Writing an old-form table fails with 1300. The byte comparison after closing shows the file
    // is left exactly as it was.
    EXPECT_EQ(t.PutDbfRecord(1), !c.oldForm);
    EXPECT_EQ(DbfError(), c.oldForm ? 1300 : 0);
    EXPECT_TRUE(t.CloseDbf());
    if (c.oldForm) {
      EXPECT_EQ(ReadFileBytes(path), c.bytes);
    }
  }
}

TEST_F(TableFileHeader, MemoTypeLettersBGPReadAsMemo) {
  for (char type : {'B', 'G', 'P', 'b', 'g', 'p', 'M'}) {
    // Record length 11 is the mark plus the 10-byte field. Every letter here, upper or lower case,
    // is read back as 'M'.
    Bytes b = Prolog(0x03, 0, 32 + 32 + 1, 11);
    Append(b, Descriptor("BLOB", type, 10));
    Append(b, Bytes{0x0D});
    const std::string path = PathOf("m.dbf");
    WriteFileBytes(path, b);
    DbfFile t;
    ASSERT_TRUE(t.OpenDBF(path)) << type;
    EXPECT_EQ(t.Field(1)->type, 'M');
  }
}

struct MalformedCase {
  const char* what;
  std::function<Bytes()> bytes;
  uint16_t code;
  std::string message;  // "%p" is the path, "%n" the file name
};

// Every occurrence of each placeholder is replaced, %p before %n.
std::string Expand(std::string text, const std::string& path, const std::string& name) {
  for (size_t at; (at = text.find("%p")) != std::string::npos;) text.replace(at, 2, path);
  for (size_t at; (at = text.find("%n")) != std::string::npos;) text.replace(at, 2, name);
  return text;
}

const std::string kNot = "%p is not a dBASE database.";

TEST_F(TableFileHeader, MalformedHeadersGiveTheirErrors) {
  // The messages are compared exactly, so their spacing, brackets and case are part of each case.
  const MalformedCase cases[] = {
      {"ten bytes", [] { return Bytes(10, 0x03); }, 210,
       kNot + " (Prolog is less than 32 bytes) [USE/OpenDBF]"},
      {"empty file", [] { return Bytes{}; }, 210,
       kNot + " (Prolog is less than 32 bytes) [USE/OpenDBF]"},
      {"Visual FoxPro",
       [] {
         Bytes b = ModernTable(0x03);
         b[0] = 0x30;
         return b;
       },
       210, kNot + "(Invalid version byte)+ [USE/OpenDBF]"},
      {"version zero",
       [] {
         Bytes b = ModernTable(0x03);
         b[0] = 0x00;
         return b;
       },
       210, kNot + "(Invalid version byte)+ [USE/OpenDBF]"},
      {"header length below the prolog",
       [] {
         Bytes b = ModernTable(0x03);
         // A header length of 10 is below the 32-byte prolog.
         b[8] = 10;
         b[9] = 0;
         return b;
       },
       210, "%n is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]"},
      {"no room for one field",
       [] {
         Bytes b = ModernTable(0x03);
         // 33 bytes are the prolog and a terminator with no room for a descriptor, so the field
         // count is zero.
         b[8] = 33;
         return b;
       },
       210, "%n is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]"},
      {"more than 255 fields",
       [] {
         Bytes b = ModernTable(0x03);
         // 65535 bytes would hold far more than 255 descriptors.
         b[8] = 0xFF;
         b[9] = 0xFF;
         return b;
       },
       210, "%n is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]"},
      {"header longer than the file",
       [] {
         Bytes b = ModernTable(0x03);
         b[8] = 0x00;
         b[9] = 0x10;  // 4096 bytes, 127 fields
         return b;
       },
       210, kNot + " (Header is longer than the file) [USE/OpenDBF]"},
      {"header shorter than its descriptors",
       [] {
         Bytes b = ModernTable(0x03);
         b[64 + 32] = 'x';  // terminator gone ...
         b[8] = 96;         // ... and the header ends right after the descriptors
         return b;
       },
       210, kNot + " (Header is shorter than its field descriptors) [USE/OpenDBF]"},
      {"record length above the fields",
       [] {
         Bytes b = ModernTable(0x03);
         // The fields need 1 + 5 + 1 = 7 bytes, so 9, 3 and 0 all mismatch.
         b[10] = 9;
         return b;
       },
       210, kNot + " (Record length does not match the fields) [USE/OpenDBF]"},
      {"record length below the fields",
       [] {
         Bytes b = ModernTable(0x03);
         b[10] = 3;
         return b;
       },
       210, kNot + " (Record length does not match the fields) [USE/OpenDBF]"},
      {"record length zero",
       [] {
         Bytes b = ModernTable(0x03);
         b[10] = 0;
         return b;
       },
       210, kNot + " (Record length does not match the fields) [USE/OpenDBF]"},
      {"first descriptor is the terminator",
       [] {
         Bytes b = ModernTable(0x03);
         // The header still claims two fields, but opening now fails with the read error 222
         // instead of the 210 used for form errors.
         b[32] = 0x0D;
         return b;
       },
       222, "Error reading %p [Use/OpenDbf]"},
      {"unknown field type", [] { return ModernTable(0x03, 'X'); }, 211,
       "Field: KIND [X] in %p is not a valid field type"},
      {"lower-case type letter", [] { return ModernTable(0x83, 'l'); }, 211,
       "Field: KIND [l] in %p is not a valid field type"},
      {"version 2 below 521 bytes",
       [] {
         // Cutting one byte leaves the version 2 header short of its fixed 521 bytes.
         Bytes b = Version2Table();
         b.resize(520);
         return b;
       },
       210, kNot + "(Header is less than 521 bytes) [Use/OpenDBF]"},
      {"version 2 without terminator",
       [] {
         Bytes b = Version2Table();
         // The loop fills offsets 40 to 504, 30 descriptors. With byte 520 also overwritten, no
         // 0x0D remains inside the fixed header.
         for (size_t at = 40; at < 520; at += 16) {  // 30 more empty C fields, no terminator
           b[at] = 'F';
           b[at + 11] = 'C';
         }
         b[520] = 'F';
         return b;
       },
       210, "%n is not a dBASE database.(Number of fields is out of range) [Use/OpenDbf]"},
      {"version 2 record length off",
       [] {
         Bytes b = Version2Table();
         // 200 against the 7 bytes the two fields need.
         b[6] = 200;
         return b;
       },
       210, kNot + " (Record length does not match the fields) [USE/OpenDBF]"},
      {"version 4 header cut before its descriptors",
       [] {
         Bytes b = Version4Table();
         b[8] = 32 + 36 + 48;  // one descriptor counted, but no room for its terminator
         return b;
       },
       210, kNot + " (Header is shorter than its field descriptors) [USE/OpenDBF]"},
  };
  // Every case writes the same path and opens it with a fresh object and a cleared error, so the
  // code and message come from this open alone.
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = PathOf("bad.dbf");
    WriteFileBytes(path, c.bytes());
    ClearDbfError();
    DbfFile t;
    EXPECT_FALSE(t.OpenDBF(path));
    EXPECT_FALSE(t.IsOpen());
    EXPECT_EQ(DbfError(), c.code);
    EXPECT_EQ(Engine().lastErrorMessage, Expand(c.message, path, "bad.dbf"));
    // The failed open left nothing behind: the same object opens a good table afterwards.
    WriteFileBytes(PathOf("good.dbf"), ModernTable(0x03));
    EXPECT_TRUE(t.OpenDBF(PathOf("good.dbf")));
  }
}

TEST_F(TableFileHeader, HeaderLongerThanDescriptorsIsAccepted) {
  // Some writers leave room after the terminator (the records start at the header length).
  Bytes b = Prolog(0x03, 1, 32 + 32 + 1 + 263, 3);
  Append(b, Descriptor("AB", 'C', 2));
  Append(b, Bytes{0x0D});
  Append(b, Bytes(263, 0));
  Append(b, std::string(" hi"));
  WriteFileBytes(PathOf("roomy.dbf"), b);
  DbfFile t;
  ASSERT_TRUE(t.OpenDBF(PathOf("roomy.dbf")));
  ASSERT_TRUE(t.GetDbfRecord(1));
  // The record is read from offset 328. Reading from the byte after the terminator would give
  // zeros.
  EXPECT_EQ(std::string(t.Record(), t.Record() + 3), " hi");
}

}  // namespace
}  // namespace pinnix::engine::testing
