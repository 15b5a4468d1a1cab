// The TypedRecord image and the conversions between it and the stored record.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "tests/engine/table/TableFileTestUtil.h"

namespace pinnix::engine::testing {
namespace {

// Fields: C 10, N 8.2, N 5.0, F 10.3, D, L, M.
enum { kC = 1, kN2, kN0, kF3, kD, kL, kM };
// The field numbers 1 to 7 follow this order and match kC to kM; numbering starts at 1 because
// slot 0 of a TypedRecord holds the deleted flag.
const std::vector<DbfFieldDef> kAllTypes = {
    {"NAME", 'C', 10, 0}, {"PRICE", 'N', 8, 2}, {"QTY", 'N', 5, 0}, {"RATE", 'F', 10, 3},
    {"DUE", 'D', 0, 0},   {"DONE", 'L', 0, 0},  {"BODY", 'M', 0, 0}};

class TypedConversions : public TableFileFixture {
 protected:
  void SetUp() override {
    TableFileFixture::SetUp();
    path_ = PathOf("all.dbf");
    // The table is created and then reopened with OEM translation on, and rec_ takes its layout
    // from the opened table's fields, so every test starts from an empty table with matching
    // slots.
    ASSERT_TRUE(table_.CreateDbf(path_, kAllTypes));
    DbfOpenOptions options;
    options.oemTranslation = true;
    ASSERT_TRUE(table_.OpenDBF(path_, options));
    rec_.Layout(table_.Fields());
  }
  // The stored text of field n in the record buffer.
  std::string Stored(int n) const {
    const DbfField* f = table_.Field(n);
    // Exactly length bytes from the field's offset in the current record buffer, with no trimming,
    // so tests can check padding.
    return std::string(reinterpret_cast<const char*>(table_.Record()) + f->offset, f->length);
  }
  void SetStored(int n, const std::string& text) {
    const DbfField* f = table_.Field(n);
    // The text must be as wide as the field; a wrong width fails the assertion and returns before
    // anything is copied.
    ASSERT_EQ(text.size(), f->length);
    std::memcpy(table_.Record() + f->offset, text.data(), text.size());
  }

  std::string path_;
  DbfFile table_;
  // rec_ is unbound until Layout in SetUp, and the tests below only reach it through that layout.
  TypedRecord rec_;
};

TEST_F(TypedConversions, SlotLayoutFollowsTheFieldTypes) {
  // deleted flag 1, C 1+10, N.2 double 8, N.0 int 4, F.3 double 8, D 11, L 1, M 4.
  EXPECT_EQ(rec_.Size(), 1u + 11 + 8 + 4 + 8 + 11 + 1 + 4);
  // Each offset is the one before plus that slot's size: 0+1=1, 1+11=12, 12+8=20, 20+4=24,
  // 24+8=32, 32+11=43, 43+1=44, with 44+4=48 as the total size.
  const size_t offsets[] = {0, 1, 12, 20, 24, 32, 43, 44};
  for (int i = 0; i <= kM; ++i) EXPECT_EQ(rec_.SlotOffset(i), offsets[i]) << i;
  EXPECT_EQ(rec_.Kind(kN2), SlotKind::Double);
  EXPECT_EQ(rec_.Kind(kN0), SlotKind::Integer);
  // kM+1 is field 8, one past the last field, so no slot exists for it.
  EXPECT_EQ(rec_.Slot(kM + 1), nullptr);
  // A caller's buffer of the wrong size is refused; of the right size it is used.
  std::vector<uint8_t> wrong(rec_.Size() + 1), right(rec_.Size());
  EXPECT_FALSE(rec_.Bind(wrong.data(), wrong.size()));
  ASSERT_TRUE(rec_.Bind(right.data(), right.size()));
  rec_.SetInteger(kN0, 7);
  int32_t v;
  // Offset 20 is the integer slot of QTY; reading it from the caller's buffer shows the setter
  // wrote through the bound memory as a native int32.
  std::memcpy(&v, right.data() + 20, 4);
  EXPECT_EQ(v, 7);
}

TEST_F(TypedConversions, AllTypesStoreTheirTextFormsAndReadBack) {
  rec_.SetText(kC, "Caf\xE9 \xDCn\xEF");  // "Café Ünï" in Windows-1252
  rec_.SetNumber(kN2, -3.14159);
  rec_.SetInteger(kN0, 42);
  rec_.SetNumber(kF3, 1234.5);
  rec_.SetText(kD, "12/31/99");
  rec_.SetLogical(kL, true);
  rec_.SetMemoBlock(kM, 17);
  rec_.SetDeleted(true);
  table_.TypedToRecord(rec_);
  ASSERT_TRUE(table_.PutDbfRecord(1));
  ASSERT_TRUE(table_.CloseDbf());

  const Bytes file = ReadFileBytes(path_);
  // One 32-byte prolog, seven 32-byte descriptors and one terminator byte give 257.
  const size_t headerLength = 32 + 7 * 32 + 1;
  // The record is 53 bytes (1 deleted mark + 10 + 8 + 5 + 10 + 8 + 1 + 10), and one more byte
  // holds the 0x1A end mark.
  ASSERT_EQ(file.size(), headerLength + 53 + 1);
  // OEM 437: e-acute 0x82, U-diaeresis 0x9A, i-diaeresis 0x8B.
  const std::string want = std::string("*Caf\x82 \x9An\x8B  ") + "   -3.14" + "   42" +
                           "  1234.500" + "19991231" + "T" + "        17";
  EXPECT_EQ(std::string(file.begin() + headerLength, file.end() - 1), want);
  EXPECT_EQ(file.back(), 0x1A);

  DbfOpenOptions options;
  options.oemTranslation = true;
  ASSERT_TRUE(table_.OpenDBF(path_, options));
  TypedRecord back(table_.Fields());
  ASSERT_TRUE(table_.GetDbfRecord(1));
  table_.RecordToTyped(back);
  EXPECT_TRUE(back.Deleted());
  // The read translates the OEM bytes back, and Text returns all 10 bytes, including the two
  // trailing blanks.
  EXPECT_EQ(back.Text(kC), "Caf\xE9 \xDCn\xEF  ");  // the whole field, blanks included
  EXPECT_DOUBLE_EQ(back.Number(kN2), -3.14);
  EXPECT_EQ(back.Integer(kN0), 42);
  EXPECT_DOUBLE_EQ(back.Number(kF3), 1234.5);
  EXPECT_EQ(back.Text(kD), "12/31/99");
  EXPECT_TRUE(back.Logical(kL));
  EXPECT_EQ(back.MemoBlock(kM), 17);
}

TEST_F(TypedConversions, WithoutTranslationBytesAreStoredAsGiven) {
  table_.SetOemTranslation(false);
  rec_.SetText(kC, "\xE9\x82");
  table_.TypedToRecord(rec_);
  ASSERT_TRUE(table_.PutDbfRecord(1));
  // With translation off, both bytes go to the record unchanged, and the rest of the field is
  // filled with blanks.
  EXPECT_EQ(Stored(kC), std::string("\xE9\x82        "));
}

TEST_F(TypedConversions, ReadSideConvertsEverythingButTheMark) {
  table_.SetOemTranslation(false);
  table_.BlankRecord();
  // The deleted-mark byte is given a value that translation would change; the read below shows it
  // stays as stored.
  table_.Record()[0] = 0x82;
  SetStored(kC, "\x82\x81\x9C\xE1      ");
  ASSERT_TRUE(table_.PutDbfRecord(1));
  table_.SetOemTranslation(true);
  ASSERT_TRUE(table_.GetDbfRecord(1));
  EXPECT_EQ(table_.Record()[0], 0x82);
  EXPECT_EQ(Stored(kC), "\xE9\xFC\xA3\xDF      ");  // e-acute, u-diaeresis, pound, sharp s
}

TEST_F(TypedConversions, CharacterSlotsAreCutAndPadded) {
  rec_.SetText(kC, "far too long for ten");
  EXPECT_EQ(rec_.Text(kC), "far too lo");
  table_.TypedToRecord(rec_);
  EXPECT_EQ(Stored(kC), "far too lo");
  rec_.SetText(kC, "ab");
  table_.TypedToRecord(rec_);
  EXPECT_EQ(Stored(kC), "ab        ");
  // A length byte above the field is cut to the field.
  rec_.Slot(kC)[0] = 200;
  table_.TypedToRecord(rec_);
  EXPECT_EQ(Stored(kC).size(), 10u);
}

TEST_F(TypedConversions, NumbersAreRightAlignedOrStars) {
  struct Case {
    int field;
    double value;
    const char* stored;
  };
  // A value too wide for the field becomes all stars: 123456.79 needs 9 characters for 8, and
  // -99999 needs 6 for 5. -0.001 rounds to 0.00 with no minus sign.
  const Case cases[] = {
      {kN2, -3.14159, "   -3.14"}, {kN2, 12345.678, "12345.68"}, {kN2, 123456.789, "********"},
      {kN2, 0.0, "    0.00"},      {kN2, -0.001, "    0.00"},    {kN0, 42, "   42"},
      {kN0, -9999, "-9999"},       {kN0, -99999, "*****"},       {kN0, 0, "    0"},
      {kF3, 1234.5, "  1234.500"}, {kF3, 1e300, "**********"},
  };
  for (const Case& c : cases) {
    rec_.SetNumber(c.field, c.value);
    table_.TypedToRecord(rec_);
    EXPECT_EQ(Stored(c.field), c.stored) << c.value;
  }
  // out has no terminator, so only its 6 bytes are compared; a NaN returns false and still fills
  // the whole width with stars.
  char out[6];
  EXPECT_FALSE(FormatDbfNumber(std::numeric_limits<double>::quiet_NaN(), 6, 1, out));
  EXPECT_EQ(std::string(out, 6), "******");
}

TEST_F(TypedConversions, StoredNumbersAreReadTrimmed) {
  struct Case {
    int field;
    const char* stored;
    double value;
  };
  // Blanks, stars, an embedded blank, nan, an out-of-range exponent and an exponent with no digits
  // all read as 0. The N 5.0 field reads " 12.7" as 12, cut and not rounded.
  const Case cases[] = {
      {kN2, "   12.50", 12.5},
      {kN2, "12.50   ", 12.5},
      {kN2, "        ", 0},
      {kN2, "  -2.500", -2.5},
      {kN2, "   +7.25", 7.25},
      {kN2, "********", 0},
      {kN2, " 1 2.5  ", 0},
      {kN0, "  -17", -17},
      {kN0, " 12.7", 12},
      {kF3, "       nan", 0},
      {kF3, "    .5    ", 0.5},
      // Written with an exponent, as other programs write large and small numbers.
      {kN2, "  1e3   ", 1000},
      {kN2, "-2.5e-1 ", -0.25},
      {kF3, " 1.5E+10  ", 1.5e10},
      {kN0, "1.5E3", 1500},
      {kF3, "  1.5E+400", 0},
      {kN2, "  1.5E  ", 0},
  };
  for (const Case& c : cases) {
    SetStored(c.field, c.stored);
    table_.RecordToTyped(rec_);
    EXPECT_DOUBLE_EQ(rec_.Number(c.field), c.value) << c.stored;
  }
}

TEST_F(TypedConversions, WideIntegerFieldsSaturate) {
  DbfFile t;
  ASSERT_TRUE(t.CreateDbf(PathOf("wide.dbf"), {{"BIG", 'N', 12, 0}}));
  ASSERT_TRUE(t.OpenDBF(PathOf("wide.dbf")));
  TypedRecord r(t.Fields());
  // Offset 1 skips the deleted mark. Both 11-digit values are outside int32 and read as INT32_MAX
  // and INT32_MIN.
  std::memcpy(t.Record() + 1, " 99999999999", 12);
  t.RecordToTyped(r);
  EXPECT_EQ(r.Integer(1), 2147483647);
  std::memcpy(t.Record() + 1, "-99999999999", 12);
  t.RecordToTyped(r);
  EXPECT_EQ(r.Integer(1), -2147483647 - 1);
}

TEST_F(TypedConversions, LogicalsReadTYAndWriteTF) {
  // Only T, t, Y and y read as true; a blank and '?' read as false like F and N. Every value is
  // written back as a single T or F.
  for (char c : std::string("TtYyFfNn ?")) {
    SetStored(kL, std::string(1, c));
    table_.RecordToTyped(rec_);
    EXPECT_EQ(rec_.Logical(kL), c == 'T' || c == 't' || c == 'Y' || c == 'y') << c;
    table_.TypedToRecord(rec_);
    EXPECT_EQ(Stored(kL), rec_.Logical(kL) ? "T" : "F");
  }
}

TEST_F(TypedConversions, MemoBlockNumbers) {
  const std::pair<const char*, int32_t> reads[] = {
      {"        17", 17}, {"          ", 0}, {"        -3", -3}, {"0000000005", 5}};
  for (const auto& [stored, block] : reads) {
    SetStored(kM, stored);
    table_.RecordToTyped(rec_);
    EXPECT_EQ(rec_.MemoBlock(kM), block) << stored;
  }
  const std::pair<int32_t, const char*> writes[] = {
      {0, "         0"}, {123456, "    123456"}, {-7, "        -7"}};
  for (const auto& [block, stored] : writes) {
    rec_.SetMemoBlock(kM, block);
    table_.TypedToRecord(rec_);
    EXPECT_EQ(Stored(kM), stored);
  }
}

struct DateRead {
  int format;
  bool century;
  const char* stored;
  const char* text;
};

TEST_F(TypedConversions, StoredDatesBecomeTextOfTheCurrentFormat) {
  // A blank stored date becomes the empty template of the current format, with blanks where the
  // digits go; its width follows the century setting.
  const DateRead cases[] = {
      {0, false, "19991231", "12/31/99"},  {0, true, "19991231", "12/31/1999"},
      {1, false, "20240309", "24.03.09"},  {1, true, "20240309", "2024.03.09"},
      {2, false, "20240309", "09/03/24"},  {3, true, "20240309", "09-03-2024"},
      {5, false, "20240309", "09.03.24"},  {0, false, "        ", "  /  /  "},
      {1, true, "        ", "    .  .  "}, {3, false, "        ", "  -  -  "},
      {5, true, "        ", "  .  .    "},
  };
  for (const DateRead& c : cases) {
    SetDateFormat(c.format);
    SetCentury(c.century);
    SetStored(kD, c.stored);
    table_.RecordToTyped(rec_);
    EXPECT_EQ(rec_.Text(kD), c.text) << c.format << c.century << c.stored;
  }
}

struct DateWrite {
  int format;
  bool century;
  const char* text;
  const char* stored;
};

TEST_F(TypedConversions, DateTextsAreStoredAsYYYYMMDD) {
  // The fixture's clock says 2026: two-digit years 56-99 are 1956-1999, 00-55 are 2000-2055.
  const DateWrite cases[] = {
      {0, false, "12/31/99", "19991231"},  {0, false, "01/02/03", "20030102"},
      {0, false, "01/02/55", "20550102"},  {0, false, "01/02/56", "19560102"},
      {0, true, "12/31/1999", "19991231"}, {1, false, "24.03.09", "20240309"},
      {2, false, "09/03/24", "20240309"},  {5, true, "09.03.2024", "20240309"},
      {0, false, "1/2/3", "20030102"},     {0, false, "12/31/1999", "19991231"},
      {0, true, "12/31/99", "19991231"},   {0, false, "13/45/99", "19991345"},
      {0, false, "garbage", "        "},   {0, false, "", "        "},
      {0, false, "  /  /  ", "        "},  {0, true, "  /  /    ", "        "},
      {3, false, "  -  -  ", "        "},  {5, true, "  .  .    ", "        "},
      {1, true, "    .  .  ", "        "}, {0, false, "        ", "        "},
  };
  for (const DateWrite& c : cases) {
    SetDateFormat(c.format);
    SetCentury(c.century);
    rec_.SetText(kD, c.text);
    table_.TypedToRecord(rec_);
    EXPECT_EQ(Stored(kD), c.stored) << c.format << c.century << " '" << c.text << "'";
  }
}

TEST_F(TypedConversions, SlotAccessorsConvertBetweenNumberKinds) {
  // An integer set into a double slot reads back as a double, and 3e12 set into an int32 slot
  // clamps to INT32_MAX.
  rec_.SetInteger(kN2, 5);  // an integer into a double slot
  EXPECT_DOUBLE_EQ(rec_.Number(kN2), 5.0);
  rec_.SetNumber(kN0, 3e12);  // a huge double into an integer slot saturates
  EXPECT_EQ(rec_.Integer(kN0), 2147483647);
  // SetText on a numeric slot changes nothing, and Text of that slot is empty; Logical on a
  // character slot reads false.
  rec_.SetText(kN0, "ignored");
  EXPECT_EQ(rec_.Integer(kN0), 2147483647);
  EXPECT_EQ(rec_.Text(kN0), "");
  EXPECT_FALSE(rec_.Logical(kC));
}

}  // namespace
}  // namespace pinnix::engine::testing
