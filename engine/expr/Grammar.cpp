/*
 * Holds the expression language's static tables and the lookups the compiler makes over them:
 * keywords with their abbreviations, operator precedence, type rules and the names of functions
 * and instructions. A type rule maps an operator or function plus its operand types to a result
 * type and an instruction. Each rule lookup scans its table linearly and returns the first entry
 * whose token or function and operand types match, or null when there is none. kFunctions and
 * kOpNames are indexed by the Fn and Op values, so their order must follow those enumerations.
 */
#include "engine/expr/Grammar.h"

#include <array>
#include <iterator>

namespace pinnix::engine::expr {

namespace {

// Short names so that each rule below reads as result type, instruction, operand count and operand
// types.
constexpr VType C = VType::C, N = VType::N, D = VType::D, L = VType::L;

// The keyword table. A name must match an entry exactly after upper-casing; every accepted
// abbreviation is an entry of its own. `pool` is what the keyword adds to the working pool: the
// room its character result needs beyond what its operands already reserve.
constexpr Keyword kKeywords[] = {
    {"ABS", Tok::Function, Fn::Abs, 0},
    {"ASC", Tok::Function, Fn::Asc, 0},
    {"AT", Tok::Function, Fn::At, 0},
    {"CDOW", Tok::Function, Fn::Cdow, 15},
    {"CHR", Tok::Function, Fn::Chr, 2},
    {"CMONTH", Tok::Function, Fn::Cmonth, 15},
    {"CMONT", Tok::Function, Fn::Cmonth, 15},
    {"CMON", Tok::Function, Fn::Cmonth, 15},
    {"CTOD", Tok::Function, Fn::Ctod, 0},
    {"DATE", Tok::Function, Fn::Date, 0},
    {"DAY", Tok::Function, Fn::Day, 0},
    {"DELETED", Tok::Function, Fn::Deleted, 0},
    {"DELETE", Tok::Function, Fn::Deleted, 0},
    {"DELET", Tok::Function, Fn::Deleted, 0},
    {"DELE", Tok::Function, Fn::Deleted, 0},
    {"DOW", Tok::Function, Fn::Dow, 0},
    {"DTOC", Tok::Function, Fn::Dtoc, 11},
    {"DTOS", Tok::Function, Fn::Dtos, 9},
    {"IIF", Tok::Function, Fn::Iif, 256},
    {"INT", Tok::Function, Fn::Int, 0},
    {"LEFT", Tok::Function, Fn::Left, 0},
    {"LEN", Tok::Function, Fn::Len, 0},
    {"LOWER", Tok::Function, Fn::Lower, 0},
    {"LOWE", Tok::Function, Fn::Lower, 0},
    {"LTRIM", Tok::Function, Fn::Ltrim, 0},
    {"LTRI", Tok::Function, Fn::Ltrim, 0},
    {"MAX", Tok::Function, Fn::Max, 0},
    {"MIN", Tok::Function, Fn::Min, 0},
    {"MOD", Tok::Function, Fn::Mod, 0},
    {"MONTH", Tok::Function, Fn::Month, 0},
    {"MONT", Tok::Function, Fn::Month, 0},
    {"RECNO", Tok::Function, Fn::Recno, 0},
    {"RECN", Tok::Function, Fn::Recno, 0},
    {"REPLICATE", Tok::Function, Fn::Replicate, 256},
    {"REPLICAT", Tok::Function, Fn::Replicate, 256},
    {"REPLICA", Tok::Function, Fn::Replicate, 256},
    {"REPLIC", Tok::Function, Fn::Replicate, 256},
    {"REPLI", Tok::Function, Fn::Replicate, 256},
    {"REPL", Tok::Function, Fn::Replicate, 256},
    {"RIGHT", Tok::Function, Fn::Right, 0},
    {"RIGH", Tok::Function, Fn::Right, 0},
    {"ROUND", Tok::Function, Fn::Round, 0},
    {"ROUN", Tok::Function, Fn::Round, 0},
    {"RTRIM", Tok::Function, Fn::Rtrim, 0},
    {"RTRI", Tok::Function, Fn::Rtrim, 0},
    {"SOUNDEX", Tok::Function, Fn::Soundex, 15},
    {"SOUNDE", Tok::Function, Fn::Soundex, 15},
    {"SOUND", Tok::Function, Fn::Soundex, 15},
    {"SOUN", Tok::Function, Fn::Soundex, 15},
    {"SPACE", Tok::Function, Fn::Space, 256},
    {"SPAC", Tok::Function, Fn::Space, 256},
    {"STR", Tok::Function, Fn::Str, 256},
    {"STUFF", Tok::Function, Fn::Stuff, 0},
    {"STUF", Tok::Function, Fn::Stuff, 0},
    {"SUBSTR", Tok::Function, Fn::Substr, 0},
    {"SUBST", Tok::Function, Fn::Substr, 0},
    {"SUBS", Tok::Function, Fn::Substr, 0},
    {"TRIM", Tok::Function, Fn::Trim, 0},
    {"UPPER", Tok::Function, Fn::Upper, 0},
    {"UPPE", Tok::Function, Fn::Upper, 0},
    {"VAL", Tok::Function, Fn::Val, 0},
    {"YEAR", Tok::Function, Fn::Year, 0},
    {".T.", Tok::True, Fn::Count, 0},
    {".F.", Tok::False, Fn::Count, 0},
    {".NOT.", Tok::Not, Fn::Count, 0},
    {".OR.", Tok::Or, Fn::Count, 0},
    {".AND.", Tok::And, Fn::Count, 0},
};

// Binary operator type rules. Every combination not listed is a type mismatch.
struct BinaryEntry {
  // The operator the rule belongs to; one token has one entry per accepted pair of operand types.
  Tok token;
  Signature sig;
};
// Date arithmetic is one-sided: N + D, D + N and D - N give a date, and D - D gives a number, but
// N - D has no entry and so is a mismatch. Logical values have only =, <>, .AND. and .OR., with no
// ordering.
constexpr BinaryEntry kBinary[] = {
    {Tok::Plus, {N, Op::AddNN, 2, {N, N}}},
    {Tok::Plus, {D, Op::AddND, 2, {N, D}}},
    {Tok::Plus, {D, Op::AddDN, 2, {D, N}}},
    {Tok::Plus, {C, Op::AddCC, 2, {C, C}}},
    {Tok::Minus, {N, Op::SubNN, 2, {N, N}}},
    {Tok::Minus, {D, Op::SubDN, 2, {D, N}}},
    {Tok::Minus, {N, Op::SubDD, 2, {D, D}}},
    {Tok::Minus, {C, Op::SubCC, 2, {C, C}}},
    {Tok::Star, {N, Op::Mul, 2, {N, N}}},
    {Tok::Slash, {N, Op::Div, 2, {N, N}}},
    {Tok::Power, {N, Op::Pow, 2, {N, N}}},
    {Tok::Equal, {L, Op::EqN, 2, {N, N}}},
    {Tok::Equal, {L, Op::EqC, 2, {C, C}}},
    {Tok::Equal, {L, Op::EqD, 2, {D, D}}},
    {Tok::Equal, {L, Op::EqL, 2, {L, L}}},
    {Tok::ExactEqual, {L, Op::ExactC, 2, {C, C}}},
    {Tok::Contains, {L, Op::ContainsC, 2, {C, C}}},
    {Tok::NotEqual, {L, Op::NeN, 2, {N, N}}},
    {Tok::NotEqual, {L, Op::NeC, 2, {C, C}}},
    {Tok::NotEqual, {L, Op::NeD, 2, {D, D}}},
    {Tok::NotEqual, {L, Op::NeL, 2, {L, L}}},
    {Tok::Less, {L, Op::LtN, 2, {N, N}}},
    {Tok::Less, {L, Op::LtC, 2, {C, C}}},
    {Tok::Less, {L, Op::LtD, 2, {D, D}}},
    {Tok::Greater, {L, Op::GtN, 2, {N, N}}},
    {Tok::Greater, {L, Op::GtC, 2, {C, C}}},
    {Tok::Greater, {L, Op::GtD, 2, {D, D}}},
    {Tok::LessEqual, {L, Op::LeN, 2, {N, N}}},
    {Tok::LessEqual, {L, Op::LeC, 2, {C, C}}},
    {Tok::LessEqual, {L, Op::LeD, 2, {D, D}}},
    {Tok::GreaterEqual, {L, Op::GeN, 2, {N, N}}},
    {Tok::GreaterEqual, {L, Op::GeC, 2, {C, C}}},
    {Tok::GreaterEqual, {L, Op::GeD, 2, {D, D}}},
    {Tok::And, {L, Op::And, 2, {L, L}}},
    {Tok::Or, {L, Op::Or, 2, {L, L}}},
};

// Reuses BinaryEntry with one operand. Unary plus only checks that its operand is numeric.
constexpr BinaryEntry kUnary[] = {
    {Tok::Plus, {N, Op::End, 1, {N}}},  // no instruction
    {Tok::Minus, {N, Op::Neg, 1, {N}}},
    {Tok::Not, {L, Op::Not, 1, {L}}},
};

// One accepted form of a function. A function with several forms, such as MAX on numbers or dates
// or STR with one to three arguments, has one entry per form.
struct FunctionEntry {
  Fn fn;
  Signature sig;
};
// Function type rules, one entry per accepted form.
constexpr FunctionEntry kFunctionRules[] = {
    {Fn::Abs, {N, Op::Abs, 1, {N}}},
    {Fn::Asc, {N, Op::Asc, 1, {C}}},
    {Fn::At, {N, Op::At, 2, {C, C}}},
    {Fn::Cdow, {C, Op::Cdow, 1, {D}}},
    {Fn::Chr, {C, Op::Chr, 1, {N}}},
    {Fn::Cmonth, {C, Op::Cmonth, 1, {D}}},
    {Fn::Ctod, {D, Op::Ctod, 1, {C}}},
    {Fn::Date, {D, Op::Date, 0, {}}},
    {Fn::Day, {N, Op::Day, 1, {D}}},
    {Fn::Deleted, {L, Op::Deleted, 0, {}}},
    {Fn::Dow, {N, Op::Dow, 1, {D}}},
    {Fn::Dtoc, {C, Op::Dtoc, 1, {D}}},
    {Fn::Dtos, {C, Op::Dtos, 1, {D}}},
    {Fn::Iif, {C, Op::Iif, 3, {L, C, C}}},
    {Fn::Int, {N, Op::Int, 1, {N}}},
    {Fn::Left, {C, Op::Left, 2, {C, N}}},
    {Fn::Len, {N, Op::Len, 1, {C}}},
    {Fn::Lower, {C, Op::Lower, 1, {C}}},
    {Fn::Ltrim, {C, Op::Ltrim, 1, {C}}},
    {Fn::Max, {N, Op::MaxN, 2, {N, N}}},
    {Fn::Max, {D, Op::MaxD, 2, {D, D}}},
    {Fn::Min, {N, Op::MinN, 2, {N, N}}},
    {Fn::Min, {D, Op::MinD, 2, {D, D}}},
    {Fn::Mod, {N, Op::Mod, 2, {N, N}}},
    {Fn::Month, {N, Op::Month, 1, {D}}},
    {Fn::Recno, {N, Op::Recno, 0, {}}},
    {Fn::Replicate, {C, Op::Replicate, 2, {C, N}}},
    {Fn::Right, {C, Op::Right, 2, {C, N}}},
    {Fn::Round, {N, Op::Round, 2, {N, N}}},
    {Fn::Rtrim, {C, Op::Rtrim, 1, {C}}},
    {Fn::Soundex, {C, Op::Soundex, 1, {C}}},
    {Fn::Space, {C, Op::Space, 1, {N}}},
    {Fn::Str, {C, Op::Str, 1, {N}}},
    {Fn::Str, {C, Op::Str, 2, {N, N}}},
    {Fn::Str, {C, Op::Str, 3, {N, N, N}}},
    {Fn::Stuff, {C, Op::Stuff, 4, {C, N, N, C}}},
    {Fn::Substr, {C, Op::Substr, 3, {C, N, N}}},
    {Fn::Trim, {C, Op::Trim, 1, {C}}},
    {Fn::Upper, {C, Op::Upper, 1, {C}}},
    {Fn::Val, {N, Op::Val, 1, {C}}},
    {Fn::Year, {N, Op::Year, 1, {D}}},
};

// Indexed by Fn.
constexpr FunctionInfo kFunctions[] = {
    {"ABS", 1, 1},    {"ASC", 1, 1},   {"AT", 2, 2},     {"CDOW", 1, 1},    {"CHR", 1, 1},
    {"CMONTH", 1, 1}, {"CTOD", 1, 1},  {"DATE", 0, 0},   {"DAY", 1, 1},     {"DELETED", 0, 0},
    {"DOW", 1, 1},    {"DTOC", 1, 1},  {"DTOS", 1, 1},   {"IIF", 3, 3},     {"INT", 1, 1},
    {"LEFT", 2, 2},   {"LEN", 1, 1},   {"LOWER", 1, 1},  {"LTRIM", 1, 1},   {"MAX", 2, 2},
    {"MIN", 2, 2},    {"MOD", 2, 2},   {"MONTH", 1, 1},  {"RECNO", 0, 0},   {"REPLICATE", 2, 2},
    {"RIGHT", 2, 2},  {"ROUND", 2, 2}, {"RTRIM", 1, 1},  {"SOUNDEX", 1, 1}, {"SPACE", 1, 1},
    {"STR", 1, 3},    {"STUFF", 4, 4}, {"SUBSTR", 3, 3}, {"TRIM", 1, 1},    {"UPPER", 1, 1},
    {"VAL", 1, 1},    {"YEAR", 1, 1},
};
// Only the count is checked: an entry out of order would pair an Fn with another function's data
// without any compile error.
static_assert(std::size(kFunctions) == static_cast<size_t>(Fn::Count));

// Instruction names by Op value, read through OpName.
constexpr std::string_view kOpNames[] = {
    "END",    "PUSH",   "FIELD_C", "FIELD_N", "FIELD_L", "FIELD_D", "FIELD_M",   "ADD_NN",
    "ADD_ND", "ADD_DN", "ADD_CC",  "SUB_NN",  "SUB_DN",  "SUB_DD",  "SUB_CC",    "MUL",
    "DIV",    "POW",    "EQ_N",    "EQ_D",    "EQ_C",    "EQ_L",    "EXACT_C",   "CONTAINS_C",
    "NE_N",   "NE_D",   "NE_C",    "NE_L",    "LT_N",    "LT_D",    "LT_C",      "GT_N",
    "GT_D",   "GT_C",   "LE_N",    "LE_D",    "LE_C",    "GE_N",    "GE_D",      "GE_C",
    "AND",    "OR",     "NOT",     "NEG",     "ABS",     "ASC",     "AT",        "CDOW",
    "CHR",    "CMONTH", "CTOD",    "DATE",    "DAY",     "DELETED", "DOW",       "DTOC",
    "DTOS",   "IIF",    "INT",     "LEFT",    "LEN",     "LOWER",   "LTRIM",     "MAX_N",
    "MAX_D",  "MIN_N",  "MIN_D",   "MOD",     "MONTH",   "RECNO",   "REPLICATE", "RIGHT",
    "ROUND",  "RTRIM",  "SOUNDEX", "SPACE",   "STR",     "STUFF",   "SUBSTR",    "TRIM",
    "UPPER",  "VAL",    "YEAR",
};
// As with kFunctions, only the length is checked, not that each name sits at its Op's position.
static_assert(std::size(kOpNames) == static_cast<size_t>(Op::Count));

// Compares only the first sig.argc types, so args must hold at least that many; a signature with
// no arguments matches any args.
bool Matches(const Signature& sig, const VType* args) {
  for (uint8_t i = 0; i < sig.argc; ++i) {
    if (sig.args[i] != args[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view OpName(Op op) {
  const auto i = static_cast<size_t>(op);
  // An Op outside the table gives "?" instead of reading past its end.
  return i < std::size(kOpNames) ? kOpNames[i] : std::string_view("?");
}

// An exact, case-sensitive comparison, so the caller must upper-case the name first. A prefix that
// has no entry of its own, such as "DEL", finds nothing. Operator words are looked up with their
// dots, as in ".AND.".
const Keyword* FindKeyword(std::string_view upperName) {
  for (const Keyword& k : kKeywords) {
    if (k.name == upperName) return &k;
  }
  return nullptr;
}

// Higher levels bind tighter; 0 means the token is no binary operator. For A = B .AND. C > D the
// levels 3, 2 and 5 give (A = B) .AND. (C > D). == and $ bind tighter than = and <>, and the
// ordering comparisons tighter still.
int BinaryLevel(Tok token) {
  switch (token) {
    case Tok::Or:
      return 1;
    case Tok::And:
      return 2;
    case Tok::Equal:
    case Tok::NotEqual:
      return 3;
    case Tok::ExactEqual:
    case Tok::Contains:
      return 4;
    case Tok::Less:
    case Tok::Greater:
    case Tok::LessEqual:
    case Tok::GreaterEqual:
      return 5;
    case Tok::Plus:
    case Tok::Minus:
      return 6;
    case Tok::Star:
    case Tok::Slash:
      return 7;
    case Tok::Power:
      return 8;
    default:
      return 0;
  }
}

// Minus on (D, D) selects SubDD with a numeric result, and on (D, N) SubDN with a date. On (N, D)
// it finds no entry and returns nullptr.
const Signature* BinaryRule(Tok op, VType left, VType right) {
  const VType args[2] = {left, right};
  for (const BinaryEntry& e : kBinary) {
    if (e.token == op && Matches(e.sig, args)) return &e.sig;
  }
  return nullptr;
}

// The single operand is passed by address, as a one-element array for Matches.
const Signature* UnaryRule(Tok op, VType operand) {
  for (const BinaryEntry& e : kUnary) {
    if (e.token == op && Matches(e.sig, &operand)) return &e.sig;
  }
  return nullptr;
}

// The text of each binary operator token; Power has two source spellings, so both are given.
std::string_view BinarySpelling(Tok op) {
  switch (op) {
    case Tok::Plus:
      return "+";
    case Tok::Minus:
      return "-";
    case Tok::Star:
      return "*";
    case Tok::Slash:
      return "/";
    case Tok::Power:
      return "** or ^";
    case Tok::Equal:
      return "=";
    case Tok::Contains:
      return "$";
    case Tok::ExactEqual:
      return "==";
    case Tok::Greater:
      return ">";
    case Tok::Less:
      return "<";
    case Tok::NotEqual:
      return "<>";
    case Tok::LessEqual:
      return "<=";
    case Tok::GreaterEqual:
      return ">=";
    case Tok::Or:
      return ".OR.";
    case Tok::And:
      return ".AND.";
    default:
      return "?";
  }
}

// The "Unary" prefix keeps these apart from the spellings of binary + and -.
std::string_view UnarySpelling(Tok op) {
  switch (op) {
    case Tok::Minus:
      return "Unary -";
    case Tok::Plus:
      return "Unary +";
    case Tok::Not:
      return ".NOT.";
    default:
      return "?";
  }
}

// No range check: fn must be a function, below Fn::Count.
const FunctionInfo& Function(Fn fn) {
  return kFunctions[static_cast<size_t>(fn)];
}

// The argument count must match as well: STR with two arguments matches only its two-argument
// form, and MAX of a number and a date matches no entry at all.
const Signature* FunctionRule(Fn fn, uint8_t argc, const VType* args) {
  for (const FunctionEntry& e : kFunctionRules) {
    if (e.fn == fn && e.sig.argc == argc && Matches(e.sig, args)) return &e.sig;
  }
  return nullptr;
}

}  // namespace pinnix::engine::expr
