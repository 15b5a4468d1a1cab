// The expression language over real work areas: filters through Set_Filter_To (with hidden
// deleted records), aliases, memo expressions, the active expression and CheckForExpr.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/Expression.h"
#include "engine/memo/AreaMemo.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"

namespace pinnix::engine::testing {
namespace {

// One row written into the NOTES table by OpenNotes. A row is deleted only when it sets deleted.
struct Note {
  const char* alarm;
  const char* desc;
  int num;
  const char* day;  // date text in the current format (MM/dd/yy)
  bool flag;
  // An empty memo writes no blob, and block 0 is stored instead.
  std::string memo;
  bool deleted = false;
};

class ExprWorkAreaTest : public WorkAreaFixture {
 protected:
  // Memo and expression support are started before any test opens a table, because OpenNotes
  // writes memo blocks and the tests compile expressions.
  void SetUp() override {
    WorkAreaFixture::SetUp();
    StartMemo();
    StartExpressionLanguage();
  }

  // ALARMACT C 1, DESC C 20, NUM N 5, DAY D, FLAG L, NOTE M; filled exclusively, then opened
  // shared in the current area.
  void OpenNotes(const std::vector<Note>& notes, const std::string& alias = "NOTES") {
    const std::string path = PathOf(alias + ".dbf");
    DbfFile file;
    ASSERT_TRUE(file.CreateDbf(path, {{"ALARMACT", 'C', 1, 0},
                                      {"DESC", 'C', 20, 0},
                                      {"NUM", 'N', 5, 0},
                                      {"DAY", 'D', 8, 0},
                                      {"FLAG", 'L', 1, 0},
                                      {"NOTE", 'M', 10, 0}}))
        << FullErrorText();
    // The table is opened exclusively for the appends, then reopened shared at the end under the
    // same alias.
    USE(path + " EXCLUSIVE ALIAS " + alias);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    for (const Note& n : notes) {
      TypedRecord* t = CurrentRecord();
      t->SetDeleted(n.deleted);
      t->SetText(1, n.alarm);
      t->SetText(2, n.desc);
      // NUM is set as an integer, while DAY is set from its date text in the current format.
      t->SetInteger(3, n.num);
      t->SetText(4, n.day);
      t->SetLogical(5, n.flag);
      int32_t block = 0;
      if (!n.memo.empty()) {
        CreateBlobDescriptor(true, 0, 2);  // the table keeps its text in OEM
        WriteBlobStream(n.memo.data(), static_cast<int64_t>(n.memo.size()));
        // Closing the descriptor yields the block number of the memo just written.
        block = DestroyBlobDescriptor();
      }
      t->SetMemoBlock(6, block);
      Append();
      ASSERT_EQ(DbfError(), 0) << FullErrorText();
    }
    USE(path + " ALIAS " + alias);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
  }

  // Record numbers visited from GoTop forward, then from GoBottom backward.
  std::vector<uint32_t> Forward() {
    // Under a filter only visible records are pushed, because SKIP passes over the others.
    std::vector<uint32_t> seen;
    for (GoTop(); !dEOF(); SKIP(1)) seen.push_back(RecNo());
    return seen;
  }
  std::vector<uint32_t> Backward() {
    std::vector<uint32_t> seen;
    GoBottom();
    // GoBottom lands at EOF when nothing is visible, so an empty list is returned.
    if (dEOF()) return seen;
    for (;;) {
      seen.push_back(RecNo());
      // On BOF the pointer stays on the first visible record, so the loop breaks before pushing
      // that record twice.
      SKIP(-1);
      if (dBOF()) break;
    }
    return seen;
  }

  // Six rows. Row 3 has a blank date, row 4 is deleted, and row 2's memo holds CRLF. The DESC
  // values vary in case and trailing blanks to exercise UPPER, TRIM and =.
  static std::vector<Note> Sample() {
    return {
        {"N", "home", 1, "01/02/26", false, ""},
        {"Y", "Work plan", 2, "03/15/26", true, "line one\r\nline two"},
        {"Y", "work", 3, "", false, ""},
        {"N", "WORK", 4, "12/31/99", true, "", true},
        {"Y", "WORK  ", 5, "06/15/26", true, ""},
        {"Y", "play", 6, "06/16/26", false, ""},
    };
  }
};

TEST_F(ExprWorkAreaTest, FilterMovesOverInvisibleRecordsBothWays) {
  OpenNotes(Sample());
  GO(1);
  // Row 2 passes because = compares only the four characters of "WORK" against "WORK PLAN". Row 4
  // fails on its ALARMACT of "N", and row 6 fails on "play".
  Set_Filter_To("ALARMACT == \"Y\" .AND. UPPER(TRIM(DESC)) = \"WORK\"");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_EQ(RecNo(), 1u);  // setting a filter does not move
  EXPECT_EQ(Forward(), (std::vector<uint32_t>{2, 3, 5}));
  EXPECT_EQ(Backward(), (std::vector<uint32_t>{5, 3, 2}));

  // SKIP(-1) on the first visible record lands on it with BOF set; SKIP(1) on the last ends at
  // count + 1 with EOF and a blank record.
  GoTop();
  SKIP(-1);
  EXPECT_TRUE(dBOF());
  EXPECT_EQ(RecNo(), 2u);
  GoBottom();
  SKIP(1);
  EXPECT_TRUE(dEOF());
  // EOF leaves the record number at count + 1, that is 6 + 1 = 7.
  EXPECT_EQ(RecNo(), 7u);

  // An empty text removes the filter.
  Set_Filter_To("  ");
  EXPECT_EQ(Forward(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(ExprWorkAreaTest, FilterAndHiddenDeletedRecordsCombine) {
  OpenNotes(Sample());
  // There is no TRIM here, but = still matches row 2's longer text. Deleted row 4 stays visible
  // until HideDeleted is set.
  Set_Filter_To("UPPER(DESC) = \"WORK\"");
  ASSERT_EQ(DbfError(), 0);
  EXPECT_EQ(Forward(), (std::vector<uint32_t>{2, 3, 4, 5}));
  WorkAreas().HideDeleted = true;
  EXPECT_EQ(Forward(), (std::vector<uint32_t>{2, 3, 5}));
  EXPECT_EQ(Backward(), (std::vector<uint32_t>{5, 3, 2}));
  // Cleared again so that the DELETED() filter can see row 4.
  WorkAreas().HideDeleted = false;
  Set_Filter_To("DELETED()");
  EXPECT_EQ(Forward(), (std::vector<uint32_t>{4}));
}

TEST_F(ExprWorkAreaTest, FilterWithNoVisibleRecordEndsAtEndOfFile) {
  OpenNotes(Sample());
  Set_Filter_To("NUM > 100");
  GoTop();
  EXPECT_TRUE(dEOF());
  // GoTop with no visible record ends at EOF on record count + 1.
  EXPECT_EQ(RecNo(), 7u);
  EXPECT_TRUE(Backward().empty());
}

TEST_F(ExprWorkAreaTest, FailedFilterLeavesNoFilter) {
  OpenNotes(Sample());
  Set_Filter_To("FLAG");
  // After this failure all 6 rows are visible. The earlier FLAG filter would leave 3 (rows 2, 4
  // and 5), so a failed text removes the existing filter.
  Set_Filter_To("FLAG .AND.");
  EXPECT_EQ(DbfError(), 351);
  EXPECT_EQ(Forward().size(), 6u);
  // A numeric expression is rejected as a filter, and no filter remains.
  Set_Filter_To("NUM");  // not logical
  EXPECT_NE(DbfError(), 0);
  EXPECT_EQ(Forward().size(), 6u);
}

TEST_F(ExprWorkAreaTest, FieldsOfEveryTypeReadFromTheCurrentRecord) {
  OpenNotes(Sample());
  GO(2);
  const std::pair<const char*, const char*> cases[] = {
      {"DESC", "Work plan           "},
      {"STR(NUM, 3)", "  2"},
      {"DTOS(DAY)", "20260315"},
      {"IIF(FLAG, 'y', 'n')", "y"},
      {"NOTE", "line oneline two"},
      {"STR(RECNO())", "         2"},
      {"NOTES->DESC", "Work plan           "},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    ExprPtr e(AssignExpr(text));
    ASSERT_NE(e, nullptr) << FullErrorText();
    EXPECT_EQ(EvaluateValue(e.get()).text, expected);
  }
  // Compiled while on record 2 and evaluated after GO(3), so the field is read at evaluation time.
  // A blank date evaluates to the number 1e100.
  ExprPtr blankDay(AssignExpr("DAY"));
  GO(3);
  EXPECT_EQ(EvaluateValue(blankDay.get()).number, 1e100);
}

TEST_F(ExprWorkAreaTest, CharactersAreReadInAnsiFromAnOemTable) {
  // AnsiMode is off: the table stores OEM and the record buffer holds ANSI.
  OpenNotes({{"Y",
              "Gr\xFC\xDF"
              "e",
              1, "", false, std::string("caf\xE9", 4)}});
  ExprPtr e(AssignExpr("UPPER(TRIM(DESC))"));
  ASSERT_NE(e, nullptr);
  // The test expects the UPPER result in ANSI, with each byte taken through the record buffer
  // rather than the stored OEM text.
  EXPECT_EQ(EvaluateValue(e.get()).text,
            "GR\xDC\xDF"
            "E");
  ExprPtr memo(AssignExpr("NOTE"));
  EXPECT_EQ(EvaluateValue(memo.get()).text, "caf\xE9");
}

TEST_F(ExprWorkAreaTest, AliasesReachOtherAreasButNotArea33) {
  OpenNotes(Sample());
  Select(2);
  OpenNotes({{"Y", "other", 40, "", true, ""}}, "OTHER");
  Select(kWorkAreaCount);
  USE(PathOf("OTHER.dbf") + " ALIAS HIDDEN");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  Select(1);
  // OTHER->NUM is 40, so the filter keeps rows where NUM is greater than 4. That gives rows 5 and
  // 6, since row 4 reaches only 44.
  Set_Filter_To("NUM + OTHER->NUM > 44");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_EQ(Forward(), (std::vector<uint32_t>{5, 6}));
  // Evaluating the aliased filter leaves area 1 current.
  EXPECT_EQ(CurrentArea(), 1);
  // The table open in area kWorkAreaCount cannot be reached by its alias, and compiling the name
  // fails with 351.
  EXPECT_EQ(AssignExpr("HIDDEN->NUM"), nullptr);
  EXPECT_EQ(DbfError(), 351);
  EXPECT_EQ(AssignExpr("NOPE->NUM"), nullptr);
  // Fields without an alias follow the area that is current when evaluating.
  ExprPtr desc(AssignExpr("TRIM(DESC)"));
  GO(6);
  EXPECT_EQ(EvaluateValue(desc.get()).text, "play");
  Select(2);
  EXPECT_EQ(EvaluateValue(desc.get()).text, "other");
}

TEST_F(ExprWorkAreaTest, MemoExpressionIsCutTo255Characters) {
  OpenNotes({{"Y", "long", 1, "", false, std::string(200, 'a') + "\r\n" + std::string(200, 'b')}});
  ExprPtr e(AssignExpr("NOTE"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ExprResultType(e.get()), 'M');
  // The CRLF is dropped and the text is cut at 255 characters, that is 200 a's followed by 55 b's.
  EXPECT_EQ(EvaluateValue(e.get()).text, std::string(200, 'a') + std::string(55, 'b'));
}

TEST_F(ExprWorkAreaTest, EmptyTableReadsBlank) {
  OpenNotes({});
  // With no records, every field reads blank: DESC is spaces, NUM is 0, FLAG is false, DAY is
  // blank and RECNO() is 0.
  ExprPtr e(
      AssignExpr("DESC == SPACE(20) .AND. NUM = 0 .AND. .NOT. FLAG .AND. "
                 "DTOS(DAY) = SPACE(8) .AND. RECNO() = 0"));
  ASSERT_NE(e, nullptr) << FullErrorText();
  EXPECT_TRUE(EvaluateValue(e.get()).logical);
}

TEST_F(ExprWorkAreaTest, ActiveExpressionAndForConditions) {
  OpenNotes(Sample());
  CompiledExpr* key = AssignExpr("upper(Desc)");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(ExprWidth(key), 20);
  // Returns null while no active expression is set.
  EXPECT_EQ(EvaluateActive(), nullptr);
  WorkAreas().ActiveExpr = key;
  GO(3);
  // On record 3 the result is "work" upper-cased and padded to the expression's width of 20.
  EXPECT_STREQ(static_cast<const char*>(EvaluateActive()), "WORK                ");
  // Freeing the active expression clears it.
  FreeExpr(key);
  EXPECT_EQ(WorkAreas().ActiveExpr, nullptr);

  // Reports only through its return value: 0 for a logical condition, 362 for character or memo,
  // 351 for an unknown name and 359 for blank text. DbfError stays 0 throughout.
  EXPECT_EQ(CheckForExpr("FLAG .AND. NUM > 1"), 0);
  EXPECT_EQ(CheckForExpr("DESC"), 362);
  EXPECT_EQ(CheckForExpr("NOTE"), 362);
  EXPECT_EQ(CheckForExpr("NOSUCH"), 351);
  EXPECT_EQ(CheckForExpr("  "), 359);
  EXPECT_EQ(DbfError(), 0);
}

TEST_F(ExprWorkAreaTest, ParserHooksAreFilled) {
  const ParserHooks& h = ParserHookTable();
  // Linked before any table is opened.
  EXPECT_TRUE(h.ParserLinked);
  OpenNotes(Sample());
  CompiledExpr* e = h.AssignExpr("NUM * 2");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(h.ResultType(e), 'N');
  EXPECT_EQ(h.ExprText(e), "NUM * 2");
  // The hook returns a pointer to a double. The result of 2 is NUM 1 of the first row, where the
  // reopened table is positioned.
  EXPECT_EQ(*static_cast<const double*>(h.Evaluate(e)), 2.0);
  h.FreeExpr(e);
  // The hook's FreeExpr also clears the caller's pointer.
  EXPECT_EQ(e, nullptr);
}

}  // namespace
}  // namespace pinnix::engine::testing
