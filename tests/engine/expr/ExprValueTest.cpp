// Values, types, widths and decimals of compiled expressions, over an in-memory table.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

#include "engine/expr/Expression.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "tests/engine/expr/ExprFakeSource.h"
#include "tests/support/EngineFixture.h"

namespace pinnix::engine::testing {
namespace {

// Fixture for the value cases. The base SetUp runs first, then area 1 (alias NOTES) and area 2
// (alias TRASH) of the in-memory source each get one record, so every case can compile and
// evaluate without opening files.
class ExprValueTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    FakeTable& notes = src_.Table(1);
    notes.alias = "NOTES";
    // The order of this list sets the field numbers 1 to 12 that FindField reports, and the widths
    // set each field's byte offset in the record. UPPER is a field named like a function. BADNUM
    // gets text that is not a number, and the cases expect it to read as 0.
    notes.fields = {{"ALARMACT", 'C', 1}, {"NOTEBOARD", 'C', 20}, {"DESC", 'C', 20},
                    {"HANDLE", 'N', 10},  {"PRICE", 'N', 8, 2},   {"RATE", 'F', 10, 3},
                    {"DUE", 'D', 8},      {"NODATE", 'D', 8},     {"DONE", 'L', 1},
                    {"TEXT", 'M', 10},    {"UPPER", 'C', 5},      {"BADNUM", 'N', 6}};
    // Each text is padded to its field width after a one-byte deleted mark, so the record is
    // 1+1+20+20+10+8+10+8+8+1+10+5+6 = 108 bytes. NODATE is given as empty, so it stores eight
    // blanks. TEXT stores the memo block number 5, right-aligned.
    notes.Add(
        {"Y", "10", "work", "123", "12.50", "-1.250", "20260315", "", "T", "5", "abc", "1-2*"});
    // Block 5 matches the number stored in TEXT. ReadMemo hands the sink one line at a time, and
    // the cases expect the lines joined with no separator ("HelloWorld").
    notes.memos[5] = {"Hello", "World"};
    FakeTable& trash = src_.Table(2);
    trash.alias = "TRASH";
    // TRASH also has a HANDLE field, holding 77 against NOTES' 123, so a case shows which area an
    // aliased name was read from.
    trash.fields = {{"HANDLE", 'N', 10}, {"NAME", 'C', 5}};
    trash.Add({"77", "Bob"});
  }

  // Passed to every AssignExpr. Its current area stays 1, so names without an alias resolve in
  // NOTES.
  FakeSource src_;
};

// One case: the expression text, the type that both ExprResultType and the evaluated value must
// report, the expected value as text, and the expected ExprWidth and ExprDecimals.
struct ValueCase {
  const char* text;
  char type;
  const char* value;  // C, M: the text; N: the number; D: YYYYMMDD (blanks for blank); L: T/F
  // Many computed character results expect 0 here, while most numeric literals and functions
  // expect 13 with 2 decimals.
  int width;
  int decimals;
};

// Worked rules these rows pin down. -2^2 is 4, so unary minus binds tighter than ^. 2^3^2 is 64,
// so ^ groups left to right. "ABC  " - "DE" moves the left operand's trailing blanks to the end. =
// compares only as many characters as the right operand has, so "ABC" = "AB" is true, while ==
// needs equal texts. CHR(321) and CHR(-191) both give 65, the code wrapped modulo 256. Width
// follows the right operand: handle + 1 is 13 wide and 1 + HANDLE is 10 wide.
const ValueCase kValues[] = {
    // Fields, plain and aliased.
    {"ALARMACT", 'C', "Y", 1, 0},
    {"upper(Noteboard)", 'C', "10                  ", 20, 0},
    {"TRIM(DESC)", 'C', "work", 20, 0},
    {"UPPER(TRIM(DESC))", 'C', "WORK", 20, 0},
    {"HANDLE", 'N', "123", 10, 0},
    {"handle + 1", 'N', "124", 13, 2},
    {"1 + HANDLE", 'N', "124", 10, 2},
    {"PRICE", 'N', "12.5", 8, 2},
    {"RATE", 'N', "-1.25", 10, 3},
    {"BADNUM", 'N', "0", 6, 0},
    {"DUE", 'D', "20260315", 8, 0},
    {"NODATE", 'D', "        ", 8, 0},
    {"DONE", 'L', "T", 1, 0},
    {"TEXT", 'M', "HelloWorld", 256, 0},
    {"(TEXT)", 'M', "HelloWorld", 256, 0},
    {"TRASH->HANDLE", 'N', "77", 10, 0},
    {"TRASH->RECNO()", 'N', "1", 13, 2},  // not a field of TRASH: a keyword
    {"trash->name + ALARMACT", 'C', "Bob  Y", 0, 0},
    {"UPPER", 'C', "abc  ", 5, 0},  // a field named like a function
    {"UPPER(UPPER)", 'C', "ABC  ", 5, 0},
    // Literals and their widths.
    {"1.5", 'N', "1.5", 13, 2},
    {"1E-5 * 100000", 'N', "1", 13, 2},
    {"1e3", 'N', "1000", 13, 2},
    {".t.", 'L', "T", 1, 0},
    {"'say \"hi\"'", 'C', "say \"hi\"", 0, 0},
    // Operators and precedence.
    {"-2^2", 'N', "4", 13, 2},
    {"2^3^2", 'N', "64", 13, 2},
    {"2**3", 'N', "8", 13, 2},
    {"1 + 2 * 3", 'N', "7", 13, 2},
    {"(1 + 2) * 3", 'N', "9", 13, 2},
    {"10 - 4 - 3", 'N', "3", 13, 2},
    {"- - 3", 'N', "3", 13, 2},
    {"+3", 'N', "3", 13, 2},
    {"7 / 2", 'N', "3.5", 13, 2},
    {"2 ^ -1", 'N', "0.5", 13, 2},
    {"(-8) ^ 0.5", 'N', "0", 13, 2},
    {"0 ^ -1", 'N', "1e250", 13, 2},
    {"\"ABC  \" - \"DE\"", 'C', "ABCDE  ", 0, 0},
    {"\"   \" - \"DE\"", 'C', "DE   ", 0, 0},
    {"\"AB\" + \"CD\"", 'C', "ABCD", 0, 0},
    {"DUE + 1", 'D', "20260316", 8, 0},
    {"1 + DUE", 'D', "20260316", 8, 0},
    {"DUE - 15", 'D', "20260228", 8, 0},
    {"DUE - CTOD(\"03/01/26\")", 'N', "14", 13, 2},
    {"ALARMACT == \"Y\"", 'L', "T", 1, 0},
    {"ALARMACT = \"Y\"", 'L', "T", 1, 0},
    {"NOTEBOARD = \"1\"", 'L', "T", 1, 0},
    {"NOTEBOARD == \"1\"", 'L', "F", 1, 0},
    {"\"ABC\" = \"\"", 'L', "F", 1, 0},
    {"\"ABC\" = \"AB\"", 'L', "T", 1, 0},
    {"\"AB\" = \"ABC\"", 'L', "F", 1, 0},
    {"\"ABC\" <> \"AB\"", 'L', "T", 1, 0},
    {"\"ABC\" # \"ABC\"", 'L', "F", 1, 0},
    {"\"a\" $ \"cat\"", 'L', "T", 1, 0},
    {"\"\" $ \"cat\"", 'L', "F", 1, 0},
    {"\"AB\" < \"ABC\"", 'L', "T", 1, 0},
    {"\"AB\" >= \"ABC\"", 'L', "F", 1, 0},
    {"\"\xE0\" > \"z\"", 'L', "T", 1, 0},
    {"NODATE = NODATE", 'L', "T", 1, 0},
    {"DUE > CTOD(\"01/01/26\")", 'L', "T", 1, 0},
    {"1 < 2 = .T.", 'L', "T", 1, 0},
    {".NOT. .F. = .T.", 'L', "T", 1, 0},
    {"DONE .AND. .F. .OR. .T.", 'L', "T", 1, 0},
    {"DONE .AND. (.F. .OR. .F.)", 'L', "F", 1, 0},
    {".NOT. DONE", 'L', "F", 1, 0},
    {"handle = 123 .and. price > 12", 'L', "T", 1, 0},
    {"\tDONE\t", 'L', "T", 1, 0},
    // Functions.
    {"ABS(-2)", 'N', "2", 13, 2},
    {"ASC(\"A\")", 'N', "65", 13, 2},
    {"ASC(\"\")", 'N', "0", 13, 2},
    {"AT(\"lo\", \"hello\")", 'N', "4", 13, 2},
    {"AT(\"\", \"hello\")", 'N', "0", 13, 2},
    {"AT(\"z\", \"hello\")", 'N', "0", 13, 2},
    {"CDOW(DUE)", 'C', "Sunday   ", 0, 0},
    {"CMONTH(DUE)", 'C', "March    ", 0, 0},
    {"CMON(DUE)", 'C', "March    ", 0, 0},
    {"CDOW(CTOD(\"01/01/1900\"))", 'C', "Monday   ", 0, 0},
    {"CHR(65)", 'C', "A", 0, 0},
    {"CHR(321)", 'C', "A", 0, 0},
    {"CHR(-191)", 'C', "A", 0, 0},
    {"CHR(0)", 'C', "", 0, 0},
    {"CTOD(\"12/31/99\")", 'D', "19991231", 8, 0},
    {"CTOD(\"12/31/1899\")", 'D', "18991231", 8, 0},
    {"CTOD(\"13/01/26\")", 'D', "        ", 8, 0},
    {"DATE()", 'D', "20260615", 8, 0},
    {"DAY(DUE)", 'N', "15", 8, 2},
    {"MONTH(DUE)", 'N', "3", 8, 2},
    {"YEAR(DUE)", 'N', "2026", 8, 2},
    {"YEAR(CTOD(\"01/01/1900\"))", 'N', "1900", 13, 2},
    {"YEAR(NODATE)", 'N', "0", 8, 2},
    {"DOW(DUE)", 'N', "1", 8, 2},
    {"DOW(NODATE)", 'N', "0", 8, 2},
    {"DELETED()", 'L', "F", 1, 0},
    {"DELE()", 'L', "F", 1, 0},
    {"DTOC(DUE)", 'C', "03/15/26", 0, 0},
    {"DTOS(DUE)", 'C', "20260315", 0, 0},
    {"DTOS(NODATE)", 'C', "        ", 0, 0},
    {"DTOS(DATE())", 'C', "20260615", 0, 0},
    {"LEN(TRASH->NAME)", 'N', "5", 5, 2},  // the NAME field's width; LEN set the decimals
    {"DTOS(DUE + 3000000)", 'C', "        ", 0, 0},
    {"IIF(DONE, \"yes\", \"no\")", 'C', "yes", 0, 0},
    {"IIF(.NOT. DONE, \"yes\", \"no\")", 'C', "no", 0, 0},
    {"INT(-3.7)", 'N', "-3", 13, 2},
    {"LEFT(\"abc\", 2)", 'C', "ab", 0, 0},
    {"LEFT(\"abc\", 5)", 'C', "abc", 0, 0},
    {"LEFT(\"abc\", 0)", 'C', "", 0, 0},
    {"LEFT(\"abc\", -1)", 'C', "", 0, 0},
    {"LEN(\"abc  \")", 'N', "5", 13, 2},
    {"LOWER(\"\xC0"
     "BC\")",
     'C',
     "\xE0"
     "bc",
     0, 0},
    {"UPPER(\"\xE9t\xE9\")", 'C', "\xC9T\xC9", 0, 0},
    {"LTRIM(\"  a \")", 'C', "a ", 0, 0},
    {"RTRIM(\"  a \")", 'C', "  a", 0, 0},
    {"TRIM(\"   \")", 'C', "", 0, 0},
    {"MAX(3, 5)", 'N', "5", 13, 2},
    {"MIN(3, 5)", 'N', "3", 13, 2},
    {"MAX(DUE, DUE + 1)", 'D', "20260316", 8, 0},
    {"MOD(7, 3)", 'N', "1", 13, 2},
    {"MOD(-7, 3)", 'N', "-1", 13, 2},
    {"MOD(7, -3)", 'N', "1", 13, 2},
    {"MOD(7.9, 3.9)", 'N', "1", 13, 2},
    {"MOD(7, 0)", 'N', "7", 13, 2},
    {"RECNO()", 'N', "1", 13, 2},
    {"REPLICATE(\"ab\", 3)", 'C', "ababab", 0, 0},
    {"REPL(\"ab\", 0)", 'C', "", 0, 0},
    {"LEN(REPLICATE(\"abc\", 1000))", 'N', "255", 13, 2},
    {"RIGHT(\"abc\", 2)", 'C', "bc", 0, 0},
    {"RIGHT(\"abc\", 9)", 'C', "abc", 0, 0},
    {"RIGHT(\"abc\", -2)", 'C', "", 0, 0},
    {"ROUND(2.567, 2)", 'N', "2.56", 13, 2},
    {"ROUND(-2.567, 2)", 'N', "-2.56", 13, 2},
    {"ROUND(2.3, 1)", 'N', "2.3", 13, 2},
    {"ROUND(7.9, 0)", 'N', "7", 13, 2},
    {"ROUND(-7.9, -1)", 'N', "-7", 13, 2},
    {"SOUNDEX(\"Robert\")", 'C', "R163", 0, 0},
    {"SOUNDEX(\"rupert\")", 'C', "R163", 0, 0},
    {"SOUNDEX(\"Tymczak\")", 'C', "T522", 0, 0},
    {"SOUNDEX(\"Ashcraft\")", 'C', "A226", 0, 0},
    {"SOUNDEX(\"Pfister\")", 'C', "P236", 0, 0},
    {"SOUNDEX(\"Lee\")", 'C', "L000", 0, 0},
    {"SOUNDEX(\"1abc\")", 'C', "1120", 0, 0},
    {"SOUNDEX(\"\")", 'C', "0000", 0, 0},
    {"SPACE(3)", 'C', "   ", 0, 0},
    {"LEN(SPACE(1000))", 'N', "255", 13, 2},
    {"STR(3.14159, 6, 2)", 'C', "  3.14", 0, 0},
    {"STR(123456, 3)", 'C', "***", 0, 0},
    {"STR(5)", 'C', "         5", 0, 0},
    {"STR(-2.5)", 'C', "        -3", 0, 0},
    {"STR(2.675, 5, 2)", 'C', " 2.68", 0, 0},
    {"STR(-0.001, 5, 2)", 'C', " 0.00", 0, 0},
    {"STR(999.96, 6, 1)", 'C', "1000.0", 0, 0},
    {"STR(HANDLE)", 'C', "       123", 0, 0},
    {"STR(1, 0)", 'C', "", 0, 0},
    {"STR(1/0)", 'C', "**********", 0, 0},
    {"LEN(STR(1, 300))", 'N', "255", 13, 2},
    {"STUFF(\"abcdef\", 2, 3, \"XY\")", 'C', "aXYef", 0, 0},
    {"STUFF(\"abc\", 9, 1, \"Z\")", 'C', "abcZ", 0, 0},
    {"STUFF(\"abc\", 0, -4, \"Z\")", 'C', "Zabc", 0, 0},
    {"SUBSTR(\"abcdef\", 2, 3)", 'C', "bcd", 0, 0},
    {"SUBS(\"abc\", 0, 2)", 'C', "ab", 0, 0},
    {"SUBSTR(\"abc\", 5, 2)", 'C', "", 0, 0},
    {"SUBSTR(\"abc\", 2, 99)", 'C', "bc", 0, 0},
    {"VAL(\"  12.5  \")", 'N', "12.5", 13, 2},
    {"VAL(\"-3\")", 'N', "-3", 13, 2},
    {"VAL(\"1E3\")", 'N', "1000", 13, 2},
    {"VAL(\"abc\")", 'N', "0", 13, 2},
    {"VAL(\"12abc\")", 'N', "12", 13, 2},
    {"VAL(\"\")", 'N', "0", 13, 2},
    {"LEN(\"x\" + SPACE(200) + SPACE(200))", 'N', "255", 13, 2},
};

// Formats the shortest text that round-trips the double. It is appended to numeric failures so the
// actual value shows at full precision.
std::string DescribeNumber(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// For each case the test checks what compilation reports (type, width, decimals) before
// evaluating, then checks the value, then frees the expression.
TEST_F(ExprValueTest, ValuesTypesWidthsAndDecimals) {
  for (const ValueCase& c : kValues) {
    SCOPED_TRACE(c.text);
    // Compiles against the fake source, which resolves field names and aliases. A null result
    // means the compile failed, and the engine's last error message explains why.
    CompiledExpr* e = AssignExpr(c.text, &src_);
    ASSERT_NE(e, nullptr) << Engine().lastErrorMessage;
    EXPECT_EQ(ExprResultType(e), c.type);
    EXPECT_EQ(ExprWidth(e), c.width);
    EXPECT_EQ(ExprDecimals(e), c.decimals);
    const ExprValue v = EvaluateValue(e);
    // An ASSERT, so that a type mismatch stops this case before the switch reads a value member
    // that does not match the type.
    ASSERT_EQ(v.type, c.type);
    switch (c.type) {
      case 'C':
      case 'M':
        // Memo values come back as one text, with their lines already joined and cut by the
        // evaluator.
        EXPECT_EQ(std::string(v.text), c.value);
        break;
      case 'L':
        EXPECT_EQ(v.logical ? "T" : "F", std::string(c.value));
        break;
      case 'D':
        // A date arrives as a Julian day number in number. JulianToDbf turns it into YYYYMMDD, and
        // a blank date compares equal to eight blanks.
        EXPECT_EQ(JulianToDbf(v.number), c.value);
        break;
      default: {
        double expected = 0;
        // The tolerance is relative with a 1e-12 floor, so expected zeros still get a margin and
        // 1e250 gets a margin of about 1e238.
        std::from_chars(c.value, c.value + std::char_traits<char>::length(c.value), expected);
        EXPECT_NEAR(v.number, expected, std::fabs(expected) * 1e-12 + 1e-12)
            << DescribeNumber(v.number);
      }
    }
    // FreeExpr must clear the caller's pointer, which the next line checks.
    FreeExpr(e);
    EXPECT_EQ(e, nullptr);
  }
}

}  // namespace
}  // namespace pinnix::engine::testing
