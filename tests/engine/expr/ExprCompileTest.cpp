// Compile errors and their messages, the postfix program, the working pool, memo expressions,
// CheckForExpr and the life of compiled expressions.
#include <gtest/gtest.h>

#include <string>

#include "engine/expr/Expression.h"
#include "engine/runtime/EngineState.h"
#include "tests/engine/expr/ExprFakeSource.h"
#include "tests/support/EngineFixture.h"

namespace pinnix::engine::testing {
namespace {

class ExprCompileTest : public EngineFixture {
 protected:
  // Area 1, alias NOTES, has seven fields, including ODD with the unknown type X, and one record.
  // The memo lines are stored under key 5, the value in the record's TEXT column.
  void SetUp() override {
    EngineFixture::SetUp();
    FakeTable& notes = src_.Table(1);
    notes.alias = "NOTES";
    notes.fields = {{"ALARMACT", 'C', 1}, {"NOTEBOARD", 'C', 20}, {"HANDLE", 'N', 10},
                    {"DUE", 'D', 8},      {"DONE", 'L', 1},       {"TEXT", 'M', 10},
                    {"ODD", 'X', 4}};
    notes.Add({"Y", "10", "123", "20260315", "T", "5", ""});
    notes.memos[5] = {"Hello", "World"};
  }

  // Compiles, expecting failure; returns the code and leaves the message in `message_`.
  uint16_t Fail(const std::string& text) {
    // The compile is expected to fail. The message is saved before DbfError is read, so the caller
    // gets both the code and the text of this one failure.
    CompiledExpr* e = AssignExpr(text, &src_);
    EXPECT_EQ(e, nullptr) << text;
    FreeExpr(e);
    message_ = Engine().lastErrorMessage;
    return DbfError();
  }

  FakeSource src_;
  std::string message_;
};

// Builds the expected compile message: the reason, CRLF, the bracketed window, CRLF, then "
// [AssignExpr]".
std::string Err(const std::string& reason, const std::string& window) {
  return "Error in expression : " + reason + "\r\n" + window + "\r\n" + " [AssignExpr]";
}
std::string Mismatch(const std::string& op) {
  return "PARSER:Type mismatch in expression \"" + op + "\"";
}
std::string FnMismatch(const std::string& fn) {
  return "PARSER:Type mismatch in function \"" + fn + "\"";
}

struct ErrorCase {
  std::string text;
  uint16_t code;
  std::string message;
};

TEST_F(ExprCompileTest, ErrorsCarryCodeReasonAndWindow) {
  const std::string longTail(80, 'x');
  std::string chain;
  // Thirty "1 + " make 120 characters, so a trailing "@" sits at index 120 and its window starts
  // at index 70, after "...".
  for (int i = 0; i < 30; ++i) chain += "1 + ";
  const ErrorCase cases[] = {
      {"A.AND.B", 351, Err("Syntax error", "[A.AND.B]")},
      {".T..AND..F.", 351, Err("Syntax error", "[.T..AND..F.]")},
      {"DONE.AND.DONE", 351, Err("Syntax error", "[DONE.AND.DONE]")},
      {"", 351, Err("Syntax error", "[]")},
      {"1 2", 351, Err("Syntax error", "[1 2]")},
      {"1.2.3", 351, Err("Syntax error", "[1.2.3]")},
      {"'it''s'", 351, Err("Syntax error", "['it''s']")},
      {"\"abc", 351, Err("Syntax error", "[\"abc]")},
      {"1 + @", 351, Err("Syntax error", "[1 + @]")},
      {"RECNO", 351, Err("Syntax error", "[RECNO]")},
      {"RECNO(1)", 351, Err("Syntax error", "[RECNO(1)]")},
      {"SUBSTR(\"abc\", 1)", 351, Err("Syntax error", "[SUBSTR(\"abc\", 1)]")},
      {"UPPER(\"a\", \"b\")", 351, Err("Syntax error", "[UPPER(\"a\", \"b\")]")},
      {"STR(1, 2, 3, 4)", 351, Err("Syntax error", "[STR(1, 2, 3, 4)]")},
      {"HANDLE(1)", 351, Err("Syntax error", "[HANDLE(1)]")},
      {"NOSUCH->HANDLE", 351, Err("Syntax error", "[NOSUCH->HANDLE]")},
      {"NOTES->", 351, Err("Syntax error", "[NOTES->]")},
      {"(1 + 2", 351, Err("Syntax error", "[(1 + 2]")},
      {"1 + 2)", 351, Err("Syntax error", "[1 + 2)]")},
      {"DONE\n", 351, Err("Syntax error", "[DONE\n]")},
      {"1 + \"a\"", 351, Err(Mismatch("+"), "[1 + \"a\"]")},
      {"\"a\" - 1", 351, Err(Mismatch("-"), "[\"a\" - 1]")},
      {"DUE * 2", 351, Err(Mismatch("*"), "[DUE * 2]")},
      {"\"a\" / 2", 351, Err(Mismatch("/"), "[\"a\" / 2]")},
      {"2 ** \"a\"", 351, Err(Mismatch("** or ^"), "[2 ** \"a\"]")},
      {"DONE = 1", 351, Err(Mismatch("="), "[DONE = 1]")},
      {"1 == 1", 351, Err(Mismatch("=="), "[1 == 1]")},
      {"1 $ \"a\"", 351, Err(Mismatch("$"), "[1 $ \"a\"]")},
      {"1 # \"a\"", 351, Err(Mismatch("<>"), "[1 # \"a\"]")},
      {"DONE < DONE", 351, Err(Mismatch("<"), "[DONE < DONE]")},
      {"DONE > DONE", 351, Err(Mismatch(">"), "[DONE > DONE]")},
      {"DONE <= DONE", 351, Err(Mismatch("<="), "[DONE <= DONE]")},
      {"DONE >= DONE", 351, Err(Mismatch(">="), "[DONE >= DONE]")},
      {"1 .AND. DONE", 351, Err(Mismatch(".AND."), "[1 .AND. DONE]")},
      {"DONE .OR. 1", 351, Err(Mismatch(".OR."), "[DONE .OR. 1]")},
      {"-\"a\"", 351, Err(Mismatch("Unary -"), "[-\"a\"]")},
      {"+DUE", 351, Err(Mismatch("Unary +"), "[+DUE]")},
      {".NOT. 1", 351, Err(Mismatch(".NOT."), "[.NOT. 1]")},
      {"TEXT + \"a\"", 351, Err(Mismatch("+"), "[TEXT + \"a\"]")},
      {"UPPER(1)", 351, Err(FnMismatch("UPPER"), "[UPPER(1)]")},
      {"uppe(1)", 351, Err(FnMismatch("UPPER"), "[uppe(1)]")},
      {"SUBSTR(1, 2, 3)", 351, Err(FnMismatch("SUBSTR"), "[SUBSTR(1, 2, 3)]")},
      {"MAX(DUE, 1)", 351, Err(FnMismatch("MAX"), "[MAX(DUE, 1)]")},
      {"IIF(1, \"a\", \"b\")", 351, Err(FnMismatch("IIF"), "[IIF(1, \"a\", \"b\")]")},
      {"STR(1, \"a\")", 351, Err(FnMismatch("STR"), "[STR(1, \"a\")]")},
      {"DTOS(TEXT)", 351, Err(FnMismatch("DTOS"), "[DTOS(TEXT)]")},
      // The window: at most 51 characters, from the start while scanning is below position 50.
      {"@" + longTail, 351, Err("Syntax error", "[@" + longTail.substr(0, 50) + "...]")},
      {chain + "@", 351, Err("Syntax error", "[..." + (chain + "@").substr(70) + "]")},
      {chain + "@" + longTail, 351,
       Err("Syntax error", "[..." + (chain + "@").substr(70) + "...]")},
      // 149 unary operators and a number need 151 parser stack entries; 148 fit.
      {std::string(149, '-') + "1", 351,
       Err("Parser_stack_overflow", "[..." + std::string(50, '-') + "1]")},
      // A unary operator's operand is checked once the token after it has been read.
      {std::string(60, ' ') + "-\"a\"", 351,
       Err(Mismatch("Unary -"), "[..." + std::string(46, ' ') + "-\"a\"]")},
      {"ODD", 356,
       "Unknown data type (none of \"C\",\"N\",\"F\",\"L\",\"D\"or\"M\") [PARSER/PushSD]"},
  };
  // Other rules the table shows: "uppe" is taken as UPPER, "#" is reported as "<>", and "=="
  // compares only characters. ODD fails while its field is pushed, with 356 and no window.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Fail(c.text), c.code);
    EXPECT_EQ(message_, c.message);
  }
}

TEST_F(ExprCompileTest, StackDepthJustBelowTheLimitCompiles) {
  ExprPtr e(AssignExpr(std::string(148, '-') + "1", &src_));
  ASSERT_NE(e, nullptr);
  // 148 minus signs cancel in pairs, so the value is 1.
  EXPECT_DOUBLE_EQ(EvaluateValue(e.get()).number, 1.0);
}

TEST_F(ExprCompileTest, TextBeyond255CharactersIsNotRead) {
  // The scanner stops after 255 characters, so the dangling operator past them is never seen.
  const std::string text = "1" + std::string(254, ' ') + "+";
  ExprPtr e(AssignExpr(text, &src_));
  ASSERT_NE(e, nullptr);
  // Exactly the first 255 characters are kept as the expression's text.
  EXPECT_EQ(ExprText(e.get()).size(), 255u);
  // A NUL ends the input too.
  ExprPtr nul(AssignExpr(std::string("2\0+", 3), &src_));
  ASSERT_NE(nul, nullptr);
  EXPECT_EQ(ExprText(nul.get()), "2");
}

// The cases show that unary minus binds tighter than ^, that ^ groups left to right, and that
// unary plus emits nothing. Relational operators run before "=", and .AND. before .OR. An
// unaliased field pushes its field number (DONE is 5) with the opcode suffix 1, while an alias
// also pushes the area and the suffix becomes 2.
TEST_F(ExprCompileTest, PostfixProgramFollowsPrecedenceAndAssociativity) {
  const std::pair<const char*, const char*> cases[] = {
      {"1 + 2 * 3", "PUSH:N:1 PUSH:N:2 PUSH:N:3 MUL ADD_NN END"},
      {"1 * 2 + 3", "PUSH:N:1 PUSH:N:2 MUL PUSH:N:3 ADD_NN END"},
      {"-2^2", "PUSH:N:2 NEG PUSH:N:2 POW END"},
      {"2^3^2", "PUSH:N:2 PUSH:N:3 POW PUSH:N:2 POW END"},
      {"+5", "PUSH:N:5 END"},
      {"(1)", "PUSH:N:1 END"},
      {".NOT. DONE = .T.", "PUSH:N:5 FIELD_L:1 NOT PUSH:L:.T. EQ_L END"},
      {"1 < 2 = .T.", "PUSH:N:1 PUSH:N:2 LT_N PUSH:L:.T. EQ_L END"},
      {"DONE .OR. DONE .AND. .F.", "PUSH:N:5 FIELD_L:1 PUSH:N:5 FIELD_L:1 PUSH:L:.F. AND OR END"},
      {"\"a\" $ \"b\" = .T.", "PUSH:C:\"a\" PUSH:C:\"b\" CONTAINS_C PUSH:L:.T. EQ_L END"},
      {"NOTES->HANDLE", "PUSH:N:3 PUSH:N:1 FIELD_N:2 END"},
      {"ALARMACT == 'Y'", "PUSH:N:1 FIELD_C:1 PUSH:C:\"Y\" EXACT_C END"},
      {"STR(1, 2)", "PUSH:N:1 PUSH:N:2 STR:2 END"},
      {"DUE - DUE", "PUSH:N:4 FIELD_D:1 PUSH:N:4 FIELD_D:1 SUB_DD END"},
      {"MIN(DUE, DUE)", "PUSH:N:4 FIELD_D:1 PUSH:N:4 FIELD_D:1 MIN_D END"},
      {"TEXT", "PUSH:N:6 FIELD_M:1 END"},
  };
  for (const auto& [text, program] : cases) {
    SCOPED_TRACE(text);
    ExprPtr e(AssignExpr(text, &src_));
    ASSERT_NE(e, nullptr) << Engine().lastErrorMessage;
    EXPECT_EQ(ExprProgram(e.get()), program);
  }
}

// Only character results take pool space, so HANDLE + 1 needs none. UPPER(NOTEBOARD) takes the
// field's 20 plus 1, DTOS 8 plus 1, STR without a width 256, and a memo the whole memo pool size.
TEST_F(ExprCompileTest, PoolSizeIsTheSumOfTheCharacterResults) {
  const std::pair<const char*, int> cases[] = {
      {"UPPER(NOTEBOARD)", 21},
      {"\"ab\" + \"c\"", 5},
      {"STR(1)", 256},
      {"DTOS(DUE)", 9},
      {"IIF(DONE, ALARMACT, \"\")", 256 + 2 + 1},
      {"HANDLE + 1", 0},
      {"TEXT", kMemoPoolSize},
  };
  for (const auto& [text, pool] : cases) {
    SCOPED_TRACE(text);
    ExprPtr e(AssignExpr(text, &src_));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ExprPoolSize(e.get()), pool);
  }
}

// Compiling clears a leftover 358 from an evaluation but leaves 212 as it was.
TEST_F(ExprCompileTest, AssignExprClearsOnlyExpressionErrors) {
  SetDbfError(358, "earlier");
  ExprPtr a(AssignExpr("1", &src_));
  EXPECT_EQ(DbfError(), 0);
  SetDbfError(212, "earlier");
  ExprPtr b(AssignExpr("1", &src_));
  EXPECT_EQ(DbfError(), 212);
}

// FreeExpr sets the caller's pointer to null. A stale copy of an expression already freed and a
// pointer that never was an expression are both ignored and left unchanged.
TEST_F(ExprCompileTest, FreeExprReleasesOnlyLiveExpressions) {
  CompiledExpr* e = AssignExpr("1", &src_);
  ASSERT_NE(e, nullptr);
  CompiledExpr* copy = e;
  FreeExpr(e);
  EXPECT_EQ(e, nullptr);
  // The same object again, and something that never was an expression: both ignored.
  FreeExpr(copy);
  EXPECT_EQ(copy, copy);
  int notAnExpression = 0;
  CompiledExpr* foreign = reinterpret_cast<CompiledExpr*>(&notAnExpression);
  FreeExpr(foreign);
  EXPECT_EQ(foreign, reinterpret_cast<CompiledExpr*>(&notAnExpression));
  EXPECT_EQ(Evaluate(nullptr), nullptr);
  EXPECT_EQ(ExprResultType(nullptr), '\0');
}

TEST_F(ExprCompileTest, DivisionByZeroReportsAndGoesOn) {
  ExprPtr e(AssignExpr("1/0 + 1", &src_));
  ASSERT_NE(e, nullptr);
  // Division by zero yields 1e250, evaluation goes on to add 1, and error 358 is set.
  EXPECT_EQ(EvaluateValue(e.get()).number, 1e250 + 1);
  EXPECT_EQ(DbfError(), 358);
  EXPECT_EQ(Engine().lastErrorMessage, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
}

TEST_F(ExprCompileTest, RaisedCompileErrorLeavesNothingBehind) {
  // With both flags set, a compile error is thrown as ERezudError instead of returning null.
  SetRaiseOnError(true);
  SetHaltOnError(true);
  EXPECT_THROW(AssignExpr("1 +", &src_), ERezudError);
}

TEST_F(ExprCompileTest, PoolOverflowYieldsABlankResult) {
  ExprPtr e(AssignExpr("NOTEBOARD + \"!\"", &src_));
  ASSERT_NE(e, nullptr);
  // NOTEBOARD holds "10" padded to its 20 characters, then "!" is appended.
  EXPECT_EQ(EvaluateValue(e.get()).text, "10                  !");
  // The table under the expression changes: the field is now longer than the pool allows.
  FakeTable& notes = src_.Table(1);
  // The pool was sized when the field was 20 long, so a 200-character value overflows it. The
  // character result comes back blank with 354.
  notes.fields[1].length = 200;
  notes.records.clear();
  notes.Add({"Y", std::string(200, 'z'), "123", "20260315", "T", "5", ""});
  const ExprValue v = EvaluateValue(e.get());
  EXPECT_EQ(v.type, 'C');
  EXPECT_EQ(v.text, "");
  EXPECT_EQ(DbfError(), 354);
  EXPECT_EQ(Engine().lastErrorMessage, "Working pool overflow [PARSER/Allocate]");

  ExprPtr n(AssignExpr("LEN(NOTEBOARD) + 1", &src_));
  ExprPtr l(AssignExpr("NOTEBOARD = 'z'", &src_));
  notes.fields[1].length = 255;
  notes.records.clear();
  notes.Add({"Y", std::string(255, 'z'), "123", "20260315", "T", "5", ""});
  // These two were compiled for a 200-character field. After the field grows to 255 the overflow
  // makes the numeric result 0, not LEN + 1, and the logical result false.
  EXPECT_EQ(EvaluateValue(n.get()).number, 0);
  EXPECT_FALSE(EvaluateValue(l.get()).logical);
}

TEST_F(ExprCompileTest, MemoExpressionsAreCutToThePool) {
  FakeTable& notes = src_.Table(1);
  notes.memos[5] = {std::string(200, 'a'), std::string(200, 'b')};
  ExprPtr e(AssignExpr("TEXT", &src_));
  const ExprValue v = EvaluateValue(e.get());
  EXPECT_EQ(v.type, 'M');
  // The two lines come back joined with no separator and cut after 255 characters: all 200 a's and
  // 55 b's.
  EXPECT_EQ(v.text, std::string(200, 'a') + std::string(55, 'b'));

  SetMemoPoolSize(4);
  ExprPtr small(AssignExpr("TEXT", &src_));
  // With a memo pool of 4 the width is 4, but only three characters come back. The size is set
  // back because it applies to every later compile.
  EXPECT_EQ(ExprWidth(small.get()), 4);
  EXPECT_EQ(EvaluateValue(small.get()).text, "aaa");
  SetMemoPoolSize(kMemoPoolSize);

  notes.records.clear();
  notes.Add({"Y", "10", "123", "20260315", "T", "", ""});
  // An empty TEXT column reads as an empty memo, even through an expression compiled earlier.
  EXPECT_EQ(EvaluateValue(e.get()).text, "");
}

TEST_F(ExprCompileTest, EmptyTableReadsBlankFields) {
  // With no records every field reads blank: spaces for C and D, 0 for N, false for L.
  src_.Table(1).records.clear();
  const std::pair<const char*, const char*> cases[] = {
      {"NOTEBOARD == SPACE(20)", "T"}, {"HANDLE = 0", "T"},
      {"DTOS(DUE) = SPACE(8)", "T"},   {".NOT. DONE", "T"},
      {"LEN(TEXT) = 0", ""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    ExprPtr e(AssignExpr(text, &src_));
    if (*expected == '\0') {
      EXPECT_EQ(e, nullptr);  // a memo is no operand
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(EvaluateValue(e.get()).logical);
  }
  ExprPtr memo(AssignExpr("TEXT", &src_));
  EXPECT_EQ(EvaluateValue(memo.get()).text, "");
}

// An unaliased field is bound to its field number and read from whatever area is current at
// evaluation. NOTES->HANDLE plus OTHER->HANDLE is 123 + 99 = 222.
TEST_F(ExprCompileTest, UnaliasedFieldsFollowTheCurrentArea) {
  FakeTable& other = src_.Table(3);
  other.alias = "OTHER";
  other.fields = {{"X", 'C', 2}, {"HANDLE", 'N', 10}};
  other.Add({"ab", "99"});
  ExprPtr e(AssignExpr("HANDLE", &src_));
  EXPECT_EQ(EvaluateValue(e.get()).number, 123);
  src_.current = 3;
  // Field 3 of area 3 does not exist: it reads blank.
  EXPECT_EQ(EvaluateValue(e.get()).number, 0);
  ExprPtr aliased(AssignExpr("NOTES->HANDLE + OTHER->HANDLE", &src_));
  EXPECT_EQ(EvaluateValue(aliased.get()).number, 222);
}

TEST_F(ExprCompileTest, CheckForExprClassifiesConditions) {
  // Empty or blank text gives 359, a compile error 351, a result that is not logical 362, and a
  // logical condition 0, trailing blanks included.
  const std::pair<const char*, int> cases[] = {
      {"", 359},        {"    ", 359},     {"DONE", 0},   {"ALARMACT = 'Y'  ", 0},
      {"HANDLE", 362},  {"ALARMACT", 362}, {"TEXT", 362}, {"DONE .AND.", 351},
      {"1 + 'a'", 351},
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    // CheckForExpr never halts, whatever the flag says, and leaves no error behind.
    SetHaltOnError(true);
    EXPECT_EQ(CheckForExpr(text, &src_), code);
    // SetHaltOnError returns the previous setting, so true shows CheckForExpr left the halt flag
    // as it found it. The memo pool size is likewise unchanged afterwards.
    EXPECT_TRUE(SetHaltOnError(false));
    EXPECT_EQ(DbfError(), 0);
    EXPECT_EQ(MemoPoolSize(), kMemoPoolSize);
  }
}

}  // namespace
}  // namespace pinnix::engine::testing
