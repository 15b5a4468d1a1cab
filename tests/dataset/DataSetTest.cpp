// The table dataset: creation from DbfFields, opening, field accessors and their checks, memo
// streams, Locate, the locking wrappers and the row cursor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "engine/dataset/DataSet.h"
#include "engine/expr/Expression.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every test has the memo and expression layers started, a scratch folder of its own, and every UI
// warning collected in warnings_ so the exact texts can be compared.
class DataSetTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    StartMemo();
    StartExpressionLanguage();
    dir_ = scratch_.Path();
    // The hook captures this, so TearDown clears it before the fixture is destroyed.
    UiHooks().warning = [this](const std::string& text) { warnings_.push_back(text); };
  }
  void TearDown() override {
    UiHooks().warning = nullptr;
    CloseAll();
    EngineFixture::TearDown();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A small table: NAME C 10, NUM N 5, AMT N 15.2, DAY D, OK L, TEXT M.
  void Configure(TTzDbf& ds, const std::string& name, const std::string& file = "t.dbf") {
    // The dataset name is the one that appears in warnings and error messages.
    ds.Name = name;
    ds.DbfFields = {"name, C, 10, 0", "num, N, 5, 0", "amt, N, 15, 2",
                    "day, D, 10, 0",  "ok, L, 1, 0",  "text, M, 10, 0"};
    ds.HideDeletedRecs = true;
    ds.SetDbfFileName(Path(file));
  }
  // Appends records with the given names through the direct operations.
  void AddRecords(TTzDbf& ds, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
      ds.ClearRecord();
      ds.SetCField("NAME", names[i]);
      // NUM is the 1-based position in names, so the n-th record appended has NUM n. The filter
      // and type-check tests rely on this.
      ds.SetLongField("NUM", static_cast<int32_t>(i + 1));
      ASSERT_TRUE(ds.ALock());
      ds.AppendRec();
      ASSERT_EQ(DbfError(), 0) << Engine().lastErrorMessage;
      ds.UnLock();
    }
  }
  // Collects the trimmed NAME of each visible row from First to Eof. It also stops when a move
  // makes no progress.
  std::vector<std::string> NamesForward(TTzDbf& ds) {
    std::vector<std::string> out;
    ds.First();
    while (!ds.Eof()) {
      out.push_back(TrimRight(ds.GetCField("NAME")));
      if (ds.MoveBy(1) == 0) break;
    }
    return out;
  }

  test_support::ScratchFolder scratch_{"dataset"};

  fs::path dir_;
  std::vector<std::string> warnings_;
};

// Strips only trailing blanks from the padded character field, and leaves leading blanks alone.
std::string TrimmedName(TTzDbf& ds) {
  std::string s = ds.GetCField("NAME");
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ---------------------------------------------------------------- definitions

struct DefCase {
  // One field definition line and what CorrectFieldDef should turn it into. warned is the expected
  // value of its changed flag.
  const char* line;
  char type;
  int width;
  int decimals;
  bool warned;
};

// The corrections the cases show: an N width of 25 is capped at 20, and C 255 becomes 254.
// Decimals are lowered to two below the width, so 10/9 gives 10/8 and 25/24 gives 20/18. A
// lower-case type is raised. Blanks and tabs around the parts are dropped without counting as a
// change.
TEST(FieldDefTest, ParsesAndCorrectsDefinitions) {
  const DefCase cases[] = {
      {"desc, C, 50, 0", 'C', 50, 0, false},     {"desc,C,50,0", 'C', 50, 0, false},
      {"n, N, 25, 3", 'N', 20, 3, true},         {"n, N, 10, 9", 'N', 10, 8, true},
      {"c, c, 10, 0", 'C', 10, 0, true},         {"big, C, 255, 0", 'C', 254, 0, true},
      {"d, D, 10, 0", 'D', 10, 0, false},        {"odd, N, 25, 24", 'N', 20, 18, true},
      {" \tx , N , 15 , 2 ", 'N', 15, 2, false},
  };
  for (const DefCase& c : cases) {
    SCOPED_TRACE(c.line);
    const auto parsed = ParseFieldDefLine(c.line);
    ASSERT_TRUE(parsed.has_value());
    bool changed = false;
    const FieldDefLine def = CorrectFieldDef(*parsed, &changed);
    EXPECT_EQ(def.type, c.type);
    EXPECT_EQ(def.width, c.width);
    EXPECT_EQ(def.decimals, c.decimals);
    EXPECT_EQ(changed, c.warned);
    // Whatever the input, the corrected decimals never exceed the width.
    EXPECT_LE(def.decimals, def.width);
  }
  // Exactly four comma-separated parts are required. A name longer than ten characters is cut to
  // ten.
  EXPECT_FALSE(ParseFieldDefLine("a, C, 10").has_value());
  EXPECT_FALSE(ParseFieldDefLine("a, C, 10, 0, 1").has_value());
  EXPECT_EQ(ParseFieldDefLine("averyverylongname, C, 1, 0")->name, "averyveryl");
}

// Only the N and c lines warn. The D field drops from width 10 to 8 silently, and the line with
// type X is left out with no warning, which leaves three fields.
TEST_F(DataSetTest, CreatesTheTableWithCorrectedFieldsAndWarns) {
  TTzDbf ds;
  ds.Name = "TzT";
  ds.DbfFields = {"n, N, 25, 3", "datecreate, D, 10, 0", "s, c, 10, 0", "skip, X, 1, 0"};
  ds.SetDbfFileName(Path("c"));
  // A name given without an extension gets .DBF appended.
  EXPECT_EQ(ds.DbfFileName(), Path("c.DBF"));
  ds.Open();
  ASSERT_TRUE(ds.Active());
  ASSERT_EQ(ds.FieldProps().size(), 3u);
  EXPECT_EQ(ds.FieldProps()[0].width, 20);
  EXPECT_EQ(ds.FieldProps()[0].decimals, 3);
  EXPECT_EQ(ds.FieldProps()[1].type, 'D');
  EXPECT_EQ(ds.FieldProps()[1].width, 8);
  EXPECT_EQ(ds.FieldProps()[2].type, 'C');
  EXPECT_THAT(warnings_,
              ElementsAre("Invalid field definition for TzT: n,N,25,3. Will use corrected "
                          "definition: n,N,20,3",
                          "Invalid field definition for TzT: s,c,10,0. Will use corrected "
                          "definition: s,C,10,0"));
}

// A line with three parts ends creation: no file is written, a single "Could not create" warning
// is given, and Open throws.
TEST_F(DataSetTest, ALineWithTwoCommasStopsCreationAndTheOpenFails) {
  TTzDbf ds;
  ds.Name = "TzT";
  ds.DbfFields = {"a, C, 10, 0", "b, C, 10"};
  ds.SetDbfFileName(Path("bad.dbf"));
  EXPECT_THROW(ds.Open(), ERezudError);
  EXPECT_FALSE(ds.Active());
  EXPECT_FALSE(fs::exists(Path("bad.dbf")));
  EXPECT_THAT(warnings_, ElementsAre("Could not create '" + Path("bad.dbf") + "'"));
}

// An empty DbfFields gives two warnings, the field-count one first. A dataset with no file name
// throws, and the message names the dataset.
TEST_F(DataSetTest, EmptyFieldListWarnsAndEmptyFileNameFails) {
  TTzDbf ds;
  ds.Name = "TzT";
  ds.SetDbfFileName(Path("none.dbf"));
  EXPECT_THROW(ds.Open(), ERezudError);
  EXPECT_THAT(warnings_, ElementsAre("FieldList.Count is <= 0 trying to create a database",
                                     "Could not create '" + Path("none.dbf") + "'"));
  TTzDbf unnamed;
  unnamed.Name = "TzU";
  try {
    unnamed.Open();
    FAIL() << "opened without a file name";
  } catch (const ERezudError& e) {
    EXPECT_THAT(e.what(), HasSubstr("DBF file name has not been specified for TzU"));
  }
}

// ---------------------------------------------------------------- closed dataset, accessors

TEST_F(DataSetTest, AClosedDatasetReports1103AndReturns) {
  // On a closed dataset the accessors return "", false or nullptr. They set error 1103 with the
  // method in brackets, and CreateBlobStreamByName writes its own message instead.
  TTzDbf ds;
  ds.Name = "TzClosed";
  EXPECT_EQ(ds.GetCField("NAME"), "");
  EXPECT_EQ(DbfError(), 1103);
  EXPECT_EQ(Engine().lastErrorMessage, "Database is not open [TzClosed.GetCField]");
  EXPECT_FALSE(ds.RLock());
  EXPECT_EQ(DbfError(), 1103);
  EXPECT_EQ(ds.CreateBlobStreamByName("TEXT", 0), nullptr);
  EXPECT_EQ(Engine().lastErrorMessage, "DataSet must be active. TzClosed");
}

// Type checks on an open table: a wrong type gives error 220 and a message with the expected and
// the actual type. An unknown field gives a message that names the file.
TEST_F(DataSetTest, AccessorChecksNameTheFieldAndItsType) {
  TTzDbf ds;
  Configure(ds, "TzA");
  ds.Open();
  AddRecords(ds, {"one"});
  EXPECT_EQ(ds.GetLongField("AMT"), 0);
  EXPECT_EQ(DbfError(), 220);
  EXPECT_EQ(Engine().lastErrorMessage,
            "'GetLongField()' expects field 'AMT' to be of type:\r\n'numeric, without "
            "decimals'.'AMT' actually is: 'Numeric, width: 15 decimals: 2'");
  EXPECT_EQ(ds.GetCField("nosuch"), "");
  EXPECT_EQ(Engine().lastErrorMessage, "Field 'nosuch' not in '" + Path("t.dbf") + "' [GetCField]");
  ds.SetRealField("NUM", 3.5);
  EXPECT_EQ(DbfError(), 220);
  EXPECT_THAT(Engine().lastErrorMessage, HasSubstr("'numeric, with decimals'.'NUM' actually is: "
                                                   "'Numeric, width: 5 decimals: 0'"));
  // The refused SetRealField left NUM at the 1 it was appended with.
  EXPECT_EQ(ds.GetLongField("NUM"), 1);
  EXPECT_EQ(ds.GetDField("NAME"), "");
  EXPECT_THAT(Engine().lastErrorMessage, HasSubstr("'Character'"));
  // ClearRecord left OK and TEXT blank: GetField renders the blank logical as "N" and the empty
  // memo as "none".
  EXPECT_EQ(ds.GetField("OK"), "N");
  EXPECT_EQ(ds.GetField("TEXT"), "none");
}

TEST_F(DataSetTest, FieldWritersChangeTheFileOnlyWithReplace) {
  TTzDbf ds;
  Configure(ds, "TzA");
  ds.Open();
  AddRecords(ds, {"one"});
  // The setter changes only this dataset's record buffer, cut to the field width of ten. The other
  // dataset reads the file, so it still sees "one" until ReplaceRec writes under RLock and it
  // rereads with Go.
  ds.SetCField("NAME", "a text longer than ten");
  EXPECT_EQ(ds.GetCField("NAME"), "a text lon");
  TTzDbf other;
  Configure(other, "TzB");
  other.Open();
  EXPECT_EQ(TrimmedName(other), "one");
  ASSERT_TRUE(ds.RLock());
  ds.ReplaceRec();
  ds.UnLock();
  other.Go(1);
  EXPECT_EQ(other.GetCField("NAME"), "a text lon");
  // The direct setters and ReplaceRec never move the dataset out of browse state.
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

// A D field takes and returns MM/DD/YY text. 12.345678 stored in N 15.2 reads back as 12.35.
TEST_F(DataSetTest, DateFieldsCrossAsDateTextAndNumbersRoundToTheirDecimals) {
  TTzDbf ds;
  Configure(ds, "TzA");
  ds.Open();
  AddRecords(ds, {"one"});
  ds.SetDField("DAY", "06/15/26");
  ds.SetRealField("AMT", 12.345678);
  ASSERT_TRUE(ds.RLock());
  ds.ReplaceRec();
  ds.UnLock();
  ds.Go(1);
  EXPECT_EQ(ds.GetDField("DAY"), "06/15/26");
  EXPECT_EQ(ds.FieldText("DAY"), "06/15/26");
  EXPECT_DOUBLE_EQ(std::get<double>(ds.FieldGet("AMT")), 12.35);
  ds.Edit();
  ds.SetFieldText("DAY", BlankDate());
  // Through the field objects a blank date reads as no value at all, and once posted it reads back
  // as BlankDate().
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ds.FieldGet("DAY")));
  ds.Post();
  EXPECT_EQ(ds.GetDField("DAY"), BlankDate());
}

// ---------------------------------------------------------------- memo

TEST_F(DataSetTest, MemoStreamsAndSetMFieldWriteTheMemoText) {
  // The stream opened with 2 is the one written to, and the one opened with 0 is read. The inner
  // block ends the writing stream before RowToRecord and ReplaceRec run.
  TTzDbf ds;
  Configure(ds, "TzA");
  ds.Open();
  AddRecords(ds, {"one", "two"});
  ds.Go(1);
  {
    auto out = ds.CreateBlobStreamByName("TEXT", 2);
    ASSERT_NE(out, nullptr);
    const std::string text = "{\\rtf1 caf\xE9}";
    out->Write(text.data(), static_cast<int64_t>(text.size()));
  }
  ds.RowToRecord();
  ASSERT_TRUE(ds.RLock());
  ds.ReplaceRec();
  ds.UnLock();
  ds.Go(2);
  // The lines are stored joined by CRLF, as the read after reopening shows.
  ds.SetMField("TEXT", {"line 1", "line 2"});
  ASSERT_TRUE(ds.RLock());
  ds.ReplaceRec();
  ds.UnLock();
  ds.Close();
  ds.Open();
  ds.Go(1);
  // GetField shows "MEMO" once a memo has content. The text, including the raw 0xE9 byte, comes
  // back unchanged after close and reopen.
  EXPECT_EQ(ds.GetField("TEXT"), "MEMO");
  EXPECT_EQ(ds.CreateBlobStreamByName("TEXT", 0)->ReadAll(), "{\\rtf1 caf\xE9}");
  ds.Go(2);
  EXPECT_EQ(ds.CreateBlobStreamByName("TEXT", 0)->ReadAll(), "line 1\r\nline 2");
  // A stream on a character field is refused with error 220.
  EXPECT_EQ(ds.CreateBlobStreamByName("NAME", 0), nullptr);
  EXPECT_EQ(DbfError(), 220);
}

// ---------------------------------------------------------------- Locate

TEST_F(DataSetTest, LocateFindsByFieldValuesAndMovesTheCursor) {
  // Locate's flags, read from the cases: the second allows a prefix match, so "gam" finds gamma
  // only with it. "bet" finds "Beta" only with both flags on. Without them the value must equal
  // the field, padding included.
  TTzDbf ds;
  Configure(ds, "TzA");
  ds.Open();
  AddRecords(ds, {"alpha", "Beta", "gamma"});
  EXPECT_TRUE(ds.Locate("NAME", {std::string("bet")}, {true, true}));
  EXPECT_EQ(ds.RecNo(), 2u);
  EXPECT_EQ(TrimmedName(ds), "Beta");
  EXPECT_FALSE(ds.Locate("NAME", {std::string("gam")}, {false, false}));
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Locate("NAME", {std::string("alpha     ")}, {false, false}));
  EXPECT_EQ(ds.RecNo(), 1u);
  EXPECT_TRUE(ds.Locate("NAME", {std::string("gam")}, {false, true}));
  EXPECT_EQ(ds.RecNo(), 3u);
}

// ---------------------------------------------------------------- locking wrappers

TEST_F(DataSetTest, ARefusedPostLockWarnsAndLeavesNoPendingEdit) {
  // b holds the row lock on record 1, so a's Post warns "Lock failed [Post]", goes back to browse
  // and drops the edit. The later edit on record 2 must change NUM alone and carry nothing of
  // "changed".
  TTzDbf a, b;
  Configure(a, "TzA");
  Configure(b, "TzB");
  a.Open();
  AddRecords(a, {"one", "two"});
  b.Open();
  b.Go(1);
  ASSERT_TRUE(b.RLock());
  a.First();
  a.Edit();
  a.SetFieldText("NAME", "changed");
  a.Post();
  EXPECT_THAT(warnings_, ElementsAre("Lock failed [Post]"));
  EXPECT_EQ(a.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(std::get<std::string>(a.FieldGet("NAME")), "one");
  b.UnLock();
  // A later move and post must not carry the refused change anywhere.
  a.Next();
  a.Edit();
  a.SetFieldText("NUM", "7");
  a.Post();
  a.First();
  EXPECT_EQ(TrimmedName(a), "one");
  a.Next();
  EXPECT_EQ(TrimmedName(a), "two");
  EXPECT_EQ(a.GetLongField("NUM"), 7);
}

// The insert's ALock fails while b holds the table lock. The first event call frees it and asks
// for a retry, so the insert succeeds with one call and no warning.
TEST_F(DataSetTest, LockFailedEventsMayRetry) {
  TTzDbf a, b;
  Configure(a, "TzA");
  Configure(b, "TzB");
  a.Open();
  AddRecords(a, {"one"});
  b.Open();
  ASSERT_TRUE(b.ALock());
  int calls = 0;
  a.OnALockFailedOnInsert = [&](TTzDataSet&, bool& retry) {
    ++calls;
    if (calls == 1) {
      b.UnLock();
      retry = true;
    }
  };
  a.Insert();
  a.SetFieldText("NAME", "new");
  a.Post();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(warnings_.empty());
  EXPECT_EQ(a.RecordCount(), 2u);
  EXPECT_EQ(TrimmedName(a), "new");
  // Delete refused: the event without retry, no write.
  b.Go(2);
  ASSERT_TRUE(b.RLock());
  bool deleteEvent = false;
  a.OnRLockFailedOnDelete = [&](TTzDataSet&, bool&) { deleteEvent = true; };
  a.Delete();
  EXPECT_TRUE(deleteEvent);
  EXPECT_FALSE(a.Deleted());
}

// ---------------------------------------------------------------- row cursor

TEST_F(DataSetTest, HiddenDeletedRecordsAreSkippedInBothDirections) {
  // With records 2 and 3 deleted and hidden, moves skip them both ways: Prior from 4 lands on 1,
  // and a further Prior sets Bof and stays on 1.
  TTzDbf ds;
  Configure(ds, "TzA");
  ds.Open();
  AddRecords(ds, {"r1", "r2", "r3", "r4"});
  for (int r : {2, 3}) {
    ds.Go(r);
    ASSERT_TRUE(ds.RLock());
    ds.DeleteRec();
    ds.UnLock();
  }
  EXPECT_THAT(NamesForward(ds), ElementsAre("r1", "r4"));
  ds.Last();
  EXPECT_EQ(ds.GetBookmark(), 4u);
  ds.Prior();
  EXPECT_EQ(ds.GetBookmark(), 1u);
  EXPECT_FALSE(ds.Bof());
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.GetBookmark(), 1u);
  // Bookmarks are valid only for visible records within 1..RecordCount, and RecordCount still
  // counts the deleted rows.
  EXPECT_FALSE(ds.BookmarkValid(2));
  EXPECT_TRUE(ds.BookmarkValid(4));
  EXPECT_FALSE(ds.BookmarkValid(0));
  EXPECT_FALSE(ds.BookmarkValid(5));
  EXPECT_EQ(TTzDataSet::CompareBookmarks(4, 4), 0);
  // Two zero bookmarks are expected to compare as 1, not as equal.
  EXPECT_EQ(TTzDataSet::CompareBookmarks(0, 0), 1);
  EXPECT_EQ(ds.RecordCount(), 4u);
}

// After the only record is deleted, First finds no row: Bof and Eof are both set, the bookmark is
// 0 and the field reads "". The physical count stays at 1.
TEST_F(DataSetTest, AnOnlyDeletedRecordLeavesNoRow) {
  TTzDbf ds;
  Configure(ds, "TzA");
  ds.Open();
  AddRecords(ds, {"only"});
  ds.First();
  ds.Delete();
  ds.First();
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.GetBookmark(), 0u);
  EXPECT_EQ(std::get<std::string>(ds.FieldGet("NAME")), "");
  EXPECT_EQ(ds.RecordCount(), 1u);
}

TEST_F(DataSetTest, RestoreRecallsADeletedRowWithItsEvents) {
  TTzDbf ds;
  Configure(ds, "TzA");
  // Deleted rows stay visible here, so the cursor can remain on the row while it is deleted and
  // recalled.
  ds.HideDeletedRecs = false;
  ds.Open();
  AddRecords(ds, {"r1", "r2"});
  std::vector<std::string> events;
  ds.BeforeRestore = [&](TTzDataSet&) { events.push_back("before"); };
  ds.AfterRestore = [&](TTzDataSet&) { events.push_back("after"); };
  ds.First();
  ds.SetRowDeleted(true);
  EXPECT_TRUE(ds.RowDeleted());
  EXPECT_TRUE(ds.Deleted());
  ds.SetRowDeleted(true);  // already so: nothing
  // Only a real change from deleted to recalled fires the events, once each and in order. The
  // second SetRowDeleted(true) fires nothing.
  ds.SetRowDeleted(false);
  EXPECT_FALSE(ds.Deleted());
  EXPECT_THAT(events, ElementsAre("before", "after"));
}

// A filter hides rows from the cursor but not from RecordCount. An empty filter text removes the
// filter.
TEST_F(DataSetTest, AFilterThatMatchesNothingKeepsThePhysicalCount) {
  TTzDbf ds;
  Configure(ds, "TzA");
  ds.Open();
  AddRecords(ds, {"a", "b", "c"});
  ds.SetFilterTo("NUM > 100");
  ds.First();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RecordCount(), 3u);
  ds.SetFilterTo("NUM >= 2");
  EXPECT_THAT(NamesForward(ds), ElementsAre("b", "c"));
  ds.SetFilterTo("");
  EXPECT_THAT(NamesForward(ds), ElementsAre("a", "b", "c"));
}

// FieldGet trims the value while GetCField keeps the padding to width 10. After Post the dataset
// is back in browse, so SetFieldText throws.
TEST_F(DataSetTest, FieldObjectsTrimWhileGetCFieldKeepsTheBlanks) {
  TTzDbf ds;
  Configure(ds, "TzA");
  ds.Open();
  ds.Insert();
  ds.SetFieldText("NAME", "abc");
  ds.SetFieldText("AMT", "1.005");
  ds.Post();
  EXPECT_EQ(std::get<std::string>(ds.FieldGet("NAME")), "abc");
  EXPECT_EQ(ds.GetCField("NAME"), "abc       ");
  EXPECT_EQ(ds.RecordCount(), 1u);
  EXPECT_THROW(ds.SetFieldText("NAME", "x"), std::logic_error);
}

TEST_F(DataSetTest, DirectOperationsWhileViewsAreSuspendedResyncOnResume) {
  TTzDbf ds;
  Configure(ds, "TzA");
  ds.Open();
  AddRecords(ds, {"a", "b", "c"});
  ds.First();
  int changes = 0;
  ds.OnDataChange = [&](TTzDataSet&) { ++changes; };
  // While controls are disabled the move raises no OnDataChange. EnableControls then raises
  // exactly one, and the row already shows record 3.
  ds.DisableControls();
  ds.Go(3);
  EXPECT_EQ(changes, 0);
  ds.EnableControls();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ds.GetBookmark(), 3u);
  EXPECT_EQ(std::get<std::string>(ds.FieldGet("NAME")), "c");
  ds.Prior();
  EXPECT_EQ(std::get<std::string>(ds.FieldGet("NAME")), "b");
}

// Each dataset gets its own work area and cursor over the same file, so moving one leaves the
// other where it was.
TEST_F(DataSetTest, TwoDatasetsOverOneFileKeepTheirOwnPositions) {
  TTzDbf a, b;
  Configure(a, "TzA");
  Configure(b, "TzB");
  a.Open();
  AddRecords(a, {"a", "b", "c"});
  b.Open();
  a.Go(1);
  b.Go(3);
  EXPECT_EQ(TrimmedName(a), "a");
  EXPECT_EQ(TrimmedName(b), "c");
  a.MoveBy(1);
  EXPECT_EQ(a.RecNo(), 2u);
  EXPECT_EQ(b.RecNo(), 3u);
  EXPECT_NE(a.WorkAreaNo(), b.WorkAreaNo());
}

}  // namespace
}  // namespace pinnix::engine
