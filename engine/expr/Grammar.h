// Grammar: the parse tables of the expression language: the tokens, the keyword table with its
// abbreviations and pool sizes, the binary operators with their precedence and type rules, the
// built-in functions with their signatures, and the instruction set of a compiled program.
#pragma once

#include <cstdint>
#include <string_view>

namespace pinnix::engine::expr {

// Value types; the letters are the field type letters of the table file.
enum class VType : char {
  None = 0,
  C = 'C',  // character: NUL-terminated text in the working pool, at most 255 characters
  N = 'N',  // numeric: a double (F fields read as N)
  D = 'D',  // date: a day number as a double, 1e100 when blank
  L = 'L',  // logical: a 32-bit integer, 0 or 1
  M = 'M',  // memo: the memo's text in the working pool
};

enum class Tok : uint8_t {
  End,      // end of the text (also an unterminated string)
  Number,   // numeric literal
  String,   // string literal
  Field,    // field reference, plain or aliased
  Unknown,  // a name that is neither a field nor a keyword
  Other,    // any character no rule accepts
  // Binary and unary operators.
  Plus,
  Minus,
  Star,
  Slash,
  Power,         // "**" or "^"
  Equal,         // "="
  ExactEqual,    // "=="
  NotEqual,      // "<>" or "#"
  Less,          // "<"
  Greater,       // ">"
  LessEqual,     // "<="
  GreaterEqual,  // ">="
  Contains,      // "$"
  And,           // ".AND."
  Or,            // ".OR."
  Not,           // ".NOT."
  // Punctuation and keywords.
  LParen,
  RParen,
  Comma,
  True,      // ".T."
  False,     // ".F."
  Function,  // a function keyword
};

// The 37 built-in functions.
// clang-format off
enum class Fn : uint8_t {
  Abs, Asc, At, Cdow, Chr, Cmonth, Ctod, Date, Day, Deleted, Dow, Dtoc, Dtos, Iif, Int, Left,
  Len, Lower, Ltrim, Max, Min, Mod, Month, Recno, Replicate, Right, Round, Rtrim, Soundex,
  Space, Str, Stuff, Substr, Trim, Upper, Val, Year,
  Count
};
// clang-format on

// Instructions of the postfix program: one per operator-and-type combination, one per function
// form, one per field type (plain and aliased references share it; the operand count tells them
// apart), push-constant and end.
// clang-format off
enum class Op : uint8_t {
  End,
  PushConst,
  FieldC, FieldN, FieldL, FieldD, FieldM,
  AddNN, AddND, AddDN, AddCC,
  SubNN, SubDN, SubDD, SubCC,
  Mul, Div, Pow,
  EqN, EqD, EqC, EqL,
  ExactC, ContainsC,
  NeN, NeD, NeC, NeL,
  LtN, LtD, LtC, GtN, GtD, GtC, LeN, LeD, LeC, GeN, GeD, GeC,
  And, Or, Not, Neg,
  Abs, Asc, At, Cdow, Chr, Cmonth, Ctod, Date, Day, Deleted, Dow, Dtoc, Dtos, Iif, Int, Left,
  Len, Lower, Ltrim, MaxN, MaxD, MinN, MinD, Mod, Month, Recno, Replicate, Right, Round, Rtrim,
  Soundex, Space, Str, Stuff, Substr, Trim, Upper, Val, Year,
  Count
};
// clang-format on

// Mnemonic of an instruction, for program listings ("ADD_NN", "UPPER", ...).
std::string_view OpName(Op op);

// A keyword table entry. The abbreviations are entries of their own.
struct Keyword {
  std::string_view name;
  Tok token;      // Function, True, False, Not, Or or And
  Fn function;    // for Tok::Function
  uint16_t pool;  // bytes the keyword adds to the working pool
};

// Exact lookup of an upper-cased name; nullptr when it is not a keyword.
const Keyword* FindKeyword(std::string_view upperName);

// Binding level of a binary operator token, 1 (loosest, ".OR.") to kTightestBinaryLevel
// (power); 0 for any other token.
inline constexpr int kTightestBinaryLevel = 8;
int BinaryLevel(Tok token);

// One accepted combination of operand types for an operator or a function form.
struct Signature {
  VType result;
  Op op;
  uint8_t argc;   // number of operands
  VType args[4];  // operand types, left to right
};

// The type rule of a binary operator: the instruction and result type for the operand types,
// or nullptr when the combination is a type mismatch.
const Signature* BinaryRule(Tok op, VType left, VType right);
// The same for a unary operator (Plus, Minus, Not). A unary plus accepts N and emits nothing:
// its rule carries Op::End.
const Signature* UnaryRule(Tok op, VType operand);
// Operator spelling used in type-mismatch messages ("** or ^", "<>", ".AND.", "Unary -", ...).
std::string_view BinarySpelling(Tok op);
std::string_view UnarySpelling(Tok op);

// A built-in function: its full keyword (used in messages), the argument counts the grammar
// accepts and its type rules.
struct FunctionInfo {
  std::string_view name;
  uint8_t minArgs;
  uint8_t maxArgs;
};
const FunctionInfo& Function(Fn fn);
// The rule for `fn` called with `argc` arguments of the given types; nullptr on a type mismatch.
const Signature* FunctionRule(Fn fn, uint8_t argc, const VType* args);

}  // namespace pinnix::engine::expr
