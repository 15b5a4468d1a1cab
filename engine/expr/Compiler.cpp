// The compiler of the expression language: scanner, hand-written parser and code generation.
//
// Grammar (precedence levels loosest first; every binary level is left-associative and parsed
// by one function driven by the operator table's levels, and the unary operators bind tighter
// than any binary operator):
//
//   expression := expr END
//   expr       := or
//   or         := and        { ".OR."  and }                            level 1
//   and        := equality   { ".AND." equality }                       level 2
//   equality   := exact      { ("=" | "<>" | "#") exact }               level 3
//   exact      := relation   { ("==" | "$") relation }                  level 4
//   relation   := sum        { ("<" | ">" | "<=" | ">=") sum }          level 5
//   sum        := product    { ("+" | "-") product }                    level 6
//   product    := power      { ("*" | "/") power }                      level 7
//   power      := unary      { ("^" | "**") unary }                     level 8
//   unary      := (".NOT." | "+" | "-") unary | term                    level 9
//   term       := "(" expr ")" | constant | field | call
//   constant   := ".T." | ".F." | string | number
//   field      := [alias "->"] name            (memo fields included)
//   call       := keyword "(" [ expr { "," expr } ] ")"   (argument counts per function)
//
// So -2^2 is (-2)^2, 2^3^2 is (2^3)^2, .NOT. A = B is (.NOT. A) = B and A < B = C is
// (A < B) = C. The actions run bottom-up, so the program is the postfix form of the expression
// with the left operand first. Tokens are read lazily, one token ahead, and the parser keeps
// count of the symbols a shift-reduce parser would hold on its stack, so that errors are
// reported at the same point (a type mismatch of an operator once the token after its right
// operand has been read; of a function right at its ")"; a stack overflow when the 150th level
// is passed).
#include <algorithm>
#include <charconv>
#include <new>
#include <unordered_set>

#include "engine/expr/Functions.h"
#include "engine/expr/Program.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine {

using namespace expr;

namespace {

// Live expressions, so that FreeExpr can tell them from anything else.
struct ExpressionUnit {
  std::unordered_set<CompiledExpr*> live;
};

ExpressionUnit& Unit() {
  static ExpressionUnit unit;
  return unit;
}

struct CompileError {
  uint16_t code;
  std::string message;  // for 351: the reason only; the window is added by AssignExpr
};

const char* const kSyntaxError = "Syntax error";
const char* const kUnknownType =
    "Unknown data type (none of \"C\",\"N\",\"F\",\"L\",\"D\"or\"M\") [PARSER/PushSD]";

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

struct Token {
  Tok kind = Tok::End;
  double number = 0;
  uint32_t literal = 0;
  const Keyword* keyword = nullptr;
  ExprField field;
  int area = 0;
  bool aliased = false;
};

class Compiler {
 public:
  Compiler(std::string_view text, ExprDataSource& source, CompiledExpr& out)
      : text_(text), source_(source), out_(out) {}

  void Run();
  // Index of the last character the scanner read (for the error window).
  int LastRead() const { return lastRead_; }

 private:
  // Scanner.
  char At(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  Token Scan();
  Token ScanNumber();
  Token ScanString();
  Token ScanName();
  void Resolve(std::string_view alias, bool hasAlias, const std::string& name, Token& t);
  void SetWidth(int width, bool fromCharField);
  void SetDefaultDecimals();

  // Parser.
  const Token& Peek();
  Token Shift();
  void Reduce(int length) { depth_ -= length - 1; }
  [[noreturn]] void SyntaxError() { throw CompileError{351, kSyntaxError}; }
  [[noreturn]] void TypeMismatch(std::string_view what, std::string_view name);
  VType ParseExpr();
  // The binary levels, 1 (.OR.) to kTightestBinaryLevel (^ and **).
  VType ParseBinary(int level);
  VType ParseUnary();
  VType ParseTerm();
  VType ParseCall();
  VType Binary(Tok op, VType left, VType right);

  // Code generation.
  void Append(const Instr& in, int pops);
  void Emit(Op op, uint8_t argc, int pops);
  void PushConstant(const Instr& in);
  void EmitNumber(double value);
  void EmitField(const Token& t);

  std::string_view text_;
  ExprDataSource& source_;
  CompiledExpr& out_;

  size_t pos_ = 0;
  int lastRead_ = 0;
  Token lookahead_;
  bool pending_ = false;  // lookahead_ holds a token that has not been shifted
  int depth_ = 1;         // states on the parser stack: the start state plus one per symbol

  int widthKnown_ = 0;
  bool widthFromCharField_ = false;
  int decimalsSeen_ = kDefaultDecimals;
  bool decimalsSet_ = false;
  long poolSum_ = 0;
  int valueDepth_ = 0;
  int valueDepthMax_ = 0;
};

// --- Scanner -----------------------------------------------------------------------------

void Compiler::SetWidth(int width, bool fromCharField) {
  widthKnown_ = width;
  widthFromCharField_ = fromCharField;
}

void Compiler::SetDefaultDecimals() {
  decimalsSeen_ = kDefaultDecimals;
  decimalsSet_ = true;
}

Token Compiler::Scan() {
  while (At(pos_) == ' ' || At(pos_) == '\t') ++pos_;
  const char c = At(pos_);
  Token t;
  if (c == '\0') {
    lastRead_ = static_cast<int>(pos_);
    t.kind = Tok::End;
    return t;
  }
  if (IsDigit(c)) return ScanNumber();
  if (c == '"' || c == '\'') return ScanString();
  if (IsLetter(c) || c == '_' || c == '.') return ScanName();

  lastRead_ = static_cast<int>(pos_);
  ++pos_;
  const char next = At(pos_);
  auto two = [&](Tok kind) {
    lastRead_ = static_cast<int>(pos_);
    ++pos_;
    t.kind = kind;
    return t;
  };
  switch (c) {
    case '=':
      if (next == '=') return two(Tok::ExactEqual);
      t.kind = Tok::Equal;
      break;
    case '<':
      if (next == '=') return two(Tok::LessEqual);
      if (next == '>') return two(Tok::NotEqual);
      t.kind = Tok::Less;
      break;
    case '>':
      if (next == '=') return two(Tok::GreaterEqual);
      t.kind = Tok::Greater;
      break;
    case '*':
      if (next == '*') return two(Tok::Power);
      t.kind = Tok::Star;
      break;
    case '#':
      t.kind = Tok::NotEqual;
      break;
    case '^':
      t.kind = Tok::Power;
      break;
    case '$':
      t.kind = Tok::Contains;
      break;
    case '+':
      t.kind = Tok::Plus;
      break;
    case '-':
      t.kind = Tok::Minus;
      break;
    case '/':
      t.kind = Tok::Slash;
      break;
    case '(':
      t.kind = Tok::LParen;
      break;
    case ')':
      t.kind = Tok::RParen;
      break;
    case ',':
      t.kind = Tok::Comma;
      break;
    default:
      t.kind = Tok::Other;
      break;
  }
  return t;
}

// Digits, at most one ".", and the letter E. An E directly followed by a sign and a digit takes
// the sign as its exponent's, so 1E-5 is one hundred-thousandth (not 1 minus 5).
Token Compiler::ScanNumber() {
  const size_t start = pos_;
  bool dot = false;
  for (;;) {
    const char c = At(pos_);
    if (IsDigit(c)) {
      ++pos_;
    } else if (c == '.' && !dot) {
      dot = true;
      ++pos_;
    } else if (c == 'E' || c == 'e') {
      ++pos_;
      if ((At(pos_) == '-' || At(pos_) == '+') && IsDigit(At(pos_ + 1))) ++pos_;
    } else {
      break;
    }
  }
  lastRead_ = static_cast<int>(pos_) - 1;
  Token t;
  t.kind = Tok::Number;
  t.number = ConvertNumberText(text_.substr(start, pos_ - start));
  SetWidth(0, false);
  SetDefaultDecimals();
  return t;
}

// A string ends at the next character equal to its opening quote; there is no escape. A text
// that ends first gives the end of input.
Token Compiler::ScanString() {
  const char quote = At(pos_);
  const size_t start = ++pos_;
  while (At(pos_) != '\0' && At(pos_) != quote) ++pos_;
  Token t;
  if (At(pos_) == '\0') {
    lastRead_ = static_cast<int>(pos_);
    t.kind = Tok::End;
    return t;
  }
  lastRead_ = static_cast<int>(pos_);
  const std::string_view body = text_.substr(start, pos_ - start);
  ++pos_;
  t.kind = Tok::String;
  t.literal = static_cast<uint32_t>(out_.literals.size());
  out_.literals.emplace_back(body);
  poolSum_ += static_cast<long>(body.size()) + 1;
  SetWidth(0, false);
  SetDefaultDecimals();
  return t;
}

// A name starts with a letter, "_" or "." and goes on with letters, digits, "_" and "."; so
// A.AND.B is one name. "->" inside a name ends an alias; the field name after it takes letters,
// digits and "_" only.
Token Compiler::ScanName() {
  auto nameChar = [](char c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '.'; };
  const size_t start = pos_;
  while (nameChar(At(pos_))) ++pos_;
  std::string_view alias;
  bool hasAlias = false;
  size_t nameStart = start;
  if (At(pos_) == '-' && At(pos_ + 1) == '>') {
    hasAlias = true;
    alias = text_.substr(start, pos_ - start);
    pos_ += 2;
    nameStart = pos_;
    while (IsLetter(At(pos_)) || IsDigit(At(pos_)) || At(pos_) == '_') ++pos_;
  }
  lastRead_ = static_cast<int>(pos_) - 1;
  std::string name(text_.substr(nameStart, pos_ - nameStart));
  for (char& ch : name) ch = UpperAscii(ch);
  Token t;
  Resolve(alias, hasAlias, name, t);
  return t;
}

// Resolution order: the alias among work areas 1 to 32; a field of that area (or of the current
// area) unless "(" follows it; a keyword; otherwise an unknown name, which no rule accepts.
void Compiler::Resolve(std::string_view alias, bool hasAlias, const std::string& name, Token& t) {
  int area = 0;
  if (hasAlias) {
    std::string upper(alias.substr(0, 10));
    for (char& ch : upper) ch = UpperAscii(ch);
    area = source_.FindAlias(upper);
    if (area < 1 || area > 32) {
      t.kind = Tok::Unknown;
      return;
    }
  } else {
    area = source_.CurrentArea();
  }

  size_t after = pos_;
  while (At(after) == ' ' || At(after) == '\t') ++after;
  ExprField field;
  if (!name.empty() && At(after) != '(' && source_.FindField(area, name, field)) {
    switch (field.type) {
      case 'C':
      case 'N':
      case 'F':
      case 'L':
      case 'D':
      case 'M':
        break;
      default:
        throw CompileError{356, kUnknownType};
    }
    t.kind = Tok::Field;
    t.field = field;
    t.area = area;
    t.aliased = hasAlias;
    SetWidth(field.length, field.type == 'C');
    if (field.type == 'C') poolSum_ += field.length + 1;
    if (field.type == 'N' || field.type == 'F') {
      decimalsSeen_ = decimalsSet_ ? kDefaultDecimals : field.decimals;
      decimalsSet_ = true;
    }
    return;
  }
  // An aliased name that is no field of its area is looked up as a keyword all the same.
  const Keyword* k = FindKeyword(name);
  if (k == nullptr) {
    t.kind = Tok::Unknown;
    return;
  }
  t.kind = k->token;
  t.keyword = k;
  poolSum_ += k->pool;
  SetWidth(0, false);
  SetDefaultDecimals();
}

// --- Parser ------------------------------------------------------------------------------

const Token& Compiler::Peek() {
  if (!pending_) {
    lookahead_ = Scan();
    pending_ = true;
  }
  return lookahead_;
}

Token Compiler::Shift() {
  Peek();
  if (++depth_ > kParserStackDepth) throw CompileError{351, "Parser_stack_overflow"};
  pending_ = false;
  return lookahead_;
}

void Compiler::TypeMismatch(std::string_view what, std::string_view name) {
  std::string reason = "PARSER:Type mismatch in ";
  reason += what;
  reason += " \"";
  reason += name;
  reason += "\"";
  throw CompileError{351, std::move(reason)};
}

void Compiler::Run() {
  const VType type = ParseExpr();
  if (Peek().kind != Tok::End) SyntaxError();
  Emit(Op::End, 0, 0);

  out_.resultType = type;
  int width = 0;
  int decimals = 0;
  long pool = poolSum_;
  switch (type) {
    case VType::C:
      // Known only for a single character field, possibly wrapped in functions that reserve no
      // pool (UPPER(NAME), TRIM(NAME)): then the pool is exactly that field plus its NUL. The
      // width must come from a character field: DTOS(date) also reserves 8 + 1 bytes, but its
      // width stays 0 and the index layer takes the key length from an evaluated key.
      width = (widthFromCharField_ && pool == widthKnown_ + 1L) ? widthKnown_ : 0;
      break;
    case VType::N:
      decimals = decimalsSeen_;
      width = (widthKnown_ == 0 || widthKnown_ < decimals + 2) ? decimals + 11 : widthKnown_;
      break;
    case VType::D:
      width = 8;
      break;
    case VType::L:
      width = 1;
      break;
    case VType::M:
      width = Engine().memoPoolSize;
      pool = Engine().memoPoolSize;
      break;
    case VType::None:
      break;
  }
  out_.width = static_cast<uint16_t>(std::clamp(width, 0, 65535));
  out_.decimals = static_cast<uint8_t>(std::clamp(decimals, 0, 255));
  out_.poolSize = static_cast<uint16_t>(std::clamp(pool, 0L, 65535L));
  try {
    out_.pool.reset(new char[std::max<size_t>(out_.poolSize, 1)]);
  } catch (const std::bad_alloc&) {
    throw CompileError{217, " [AssignExpr]"};
  }
  out_.pool[0] = '\0';
  try {
    out_.values.resize(static_cast<size_t>(std::max(valueDepthMax_, 1)));
  } catch (const std::bad_alloc&) {
    throw CompileError{217, " [PARSER/WStackCheck]"};
  }
}

VType Compiler::ParseExpr() {
  return ParseBinary(1);
}

// One binary level of the grammar: operands of the next tighter level joined by the
// operators of this level (BinaryLevel, from the operator table), left-associative.
VType Compiler::ParseBinary(int level) {
  const auto operand = [&] {
    return level == kTightestBinaryLevel ? ParseUnary() : ParseBinary(level + 1);
  };
  VType left = operand();
  while (BinaryLevel(Peek().kind) == level) {
    const Tok op = Shift().kind;
    const VType right = operand();
    left = Binary(op, left, right);
  }
  return left;
}

// unary := (".NOT." | "+" | "-") unary | term
VType Compiler::ParseUnary() {
  const Tok kind = Peek().kind;
  if (kind != Tok::Not && kind != Tok::Plus && kind != Tok::Minus) return ParseTerm();
  Shift();
  const VType operand = ParseUnary();
  // As for a binary operator, the operand is known complete only once the next token is read.
  Peek();
  const Signature* rule = UnaryRule(kind, operand);
  if (rule == nullptr) TypeMismatch("expression", UnarySpelling(kind));
  if (rule->op != Op::End) Emit(rule->op, 1, 1);
  Reduce(2);
  return rule->result;
}

// term := "(" expr ")" | constant | field | call
VType Compiler::ParseTerm() {
  switch (Peek().kind) {
    case Tok::LParen: {
      Shift();
      const VType inner = ParseExpr();
      if (Peek().kind != Tok::RParen) SyntaxError();
      Shift();
      Reduce(3);
      return inner;
    }
    case Tok::Number:
      EmitNumber(Shift().number);
      return VType::N;
    case Tok::String: {
      Instr in;
      in.op = Op::PushConst;
      in.constType = VType::C;
      in.literal = Shift().literal;
      PushConstant(in);
      return VType::C;
    }
    case Tok::True:
    case Tok::False: {
      Instr in;
      in.op = Op::PushConst;
      in.constType = VType::L;
      in.logical = Shift().kind == Tok::True ? 1 : 0;
      PushConstant(in);
      return VType::L;
    }
    case Tok::Field: {
      const Token t = Shift();
      EmitField(t);
      switch (t.field.type) {
        case 'C':
          return VType::C;
        case 'L':
          return VType::L;
        case 'D':
          return VType::D;
        case 'M':
          return VType::M;
        default:
          return VType::N;
      }
    }
    case Tok::Function:
      return ParseCall();
    default:
      SyntaxError();
  }
}

// call := keyword "(" [ expr { "," expr } ] ")"
VType Compiler::ParseCall() {
  const Fn fn = Shift().keyword->function;
  const FunctionInfo& info = Function(fn);
  if (Peek().kind != Tok::LParen) SyntaxError();
  Shift();
  VType args[4] = {};
  uint8_t argc = 0;
  if (info.maxArgs == 0) {
    if (Peek().kind != Tok::RParen) SyntaxError();
  } else {
    for (;;) {
      args[argc++] = ParseExpr();
      const Tok next = Peek().kind;
      if (next == Tok::Comma && argc < info.maxArgs) {
        Shift();
        continue;
      }
      if (next == Tok::RParen && argc >= info.minArgs) break;
      SyntaxError();
    }
  }
  Shift();  // ")"
  const Signature* rule = FunctionRule(fn, argc, args);
  if (rule == nullptr) TypeMismatch("function", info.name);
  Emit(rule->op, argc, argc);
  Reduce(argc == 0 ? 3 : 2 * argc + 2);
  return rule->result;
}

VType Compiler::Binary(Tok op, VType left, VType right) {
  const Signature* rule = BinaryRule(op, left, right);
  if (rule == nullptr) TypeMismatch("expression", BinarySpelling(op));
  Emit(rule->op, 2, 2);
  Reduce(3);
  return rule->result;
}

// --- Code generation ---------------------------------------------------------------------

// Appends an instruction that pops `pops` values and pushes one (End pushes nothing), keeping
// count of the deepest value stack the program needs.
void Compiler::Append(const Instr& in, int pops) {
  try {
    out_.program.push_back(in);
  } catch (const std::bad_alloc&) {
    throw CompileError{217, " [PARSER/SStackCheck]"};
  }
  if (in.op == Op::End) return;
  valueDepth_ += 1 - pops;
  valueDepthMax_ = std::max(valueDepthMax_, valueDepth_);
}

void Compiler::Emit(Op op, uint8_t argc, int pops) {
  Instr in;
  in.op = op;
  in.argc = argc;
  Append(in, pops);
}

void Compiler::PushConstant(const Instr& in) {
  Append(in, 0);
}

void Compiler::EmitNumber(double value) {
  Instr in;
  in.op = Op::PushConst;
  in.constType = VType::N;
  in.number = value;
  PushConstant(in);
}

// A field reference pushes the field number (and the work-area number) as constants; the
// reference instruction pops them and pushes the field's value.
void Compiler::EmitField(const Token& t) {
  EmitNumber(t.field.number);
  if (t.aliased) EmitNumber(t.area);
  Op op = Op::FieldN;
  switch (t.field.type) {
    case 'C':
      op = Op::FieldC;
      break;
    case 'L':
      op = Op::FieldL;
      break;
    case 'D':
      op = Op::FieldD;
      break;
    case 'M':
      op = Op::FieldM;
      break;
    default:
      op = Op::FieldN;
      break;
  }
  const uint8_t argc = t.aliased ? 2 : 1;
  Emit(op, argc, argc);
}

// The text window of a 351 message: where scanning stopped, at most 51 characters.
std::string ErrorWindow(std::string_view text, int lastRead) {
  std::string window;
  size_t from = 0;
  if (lastRead < 50) {
    window = "[";
  } else {
    window = "[...";
    from = static_cast<size_t>(lastRead - 50);
  }
  const std::string_view rest = from < text.size() ? text.substr(from) : std::string_view();
  if (rest.size() > 51) {
    window.append(rest.substr(0, 51));
    window += "...]";
  } else {
    window.append(rest);
    window += "]";
  }
  return window;
}

}  // namespace

int MemoPoolSize() {
  return Engine().memoPoolSize;
}
void SetMemoPoolSize(int size) {
  Engine().memoPoolSize = std::clamp(size, 0, 65535);
}

CompiledExpr* AssignExpr(std::string_view text, ExprDataSource* source) {
  const uint16_t previous = DbfError();
  if (previous >= 350 && previous <= 363) ClearDbfError();

  // The input ends at a NUL or after 255 characters.
  text = text.substr(0, std::min(text.find('\0'), kMaxSourceText));

  uint16_t code = 0;
  std::string message;
  std::unique_ptr<CompiledExpr> expr;
  try {
    expr = std::make_unique<CompiledExpr>();
    expr->text.assign(text);
    expr->source = source != nullptr ? source : &WorkAreaSource();
    Compiler compiler(expr->text, *expr->source, *expr);
    try {
      compiler.Run();
    } catch (CompileError& e) {
      code = e.code;
      message = std::move(e.message);
      if (code == 351) {
        message = "Error in expression : " + message + "\r\n" +
                  ErrorWindow(expr->text, compiler.LastRead()) + "\r\n" + " [AssignExpr]";
      }
    }
    if (code == 0) Unit().live.insert(expr.get());
  } catch (const std::bad_alloc&) {
    code = 217;
    message = " [AssignExpr]";
  }
  if (code != 0) {
    expr.reset();  // a failed compilation keeps nothing
    SetDbfError(code, message);
    return nullptr;
  }
  return expr.release();
}

void FreeExpr(CompiledExpr*& expr) {
  if (expr == nullptr) return;
  auto& live = Unit().live;
  const auto it = live.find(expr);
  if (it == live.end()) return;
  live.erase(it);
  // The index layer's active expression must not outlive its expression.
  if (const auto& w = Engine().workAreas; w && w->ActiveExpr == expr) w->ActiveExpr = nullptr;
  delete expr;
  expr = nullptr;
}

std::string ExprText(const CompiledExpr* expr) {
  return expr != nullptr ? expr->text : "";
}

char ExprResultType(const CompiledExpr* expr) {
  return expr != nullptr ? static_cast<char>(expr->resultType) : '\0';
}
int ExprWidth(const CompiledExpr* expr) {
  return expr != nullptr ? expr->width : 0;
}
int ExprDecimals(const CompiledExpr* expr) {
  return expr != nullptr ? expr->decimals : 0;
}
int ExprPoolSize(const CompiledExpr* expr) {
  return expr != nullptr ? expr->poolSize : 0;
}

std::string ExprProgram(const CompiledExpr* expr) {
  std::string out;
  if (expr == nullptr) return out;
  for (const Instr& in : expr->program) {
    if (!out.empty()) out += ' ';
    out.append(OpName(in.op));
    if (in.op == Op::PushConst) {
      out += ':';
      out += static_cast<char>(in.constType);
      out += ':';
      switch (in.constType) {
        case VType::C:
          out += '"';
          out += expr->literals[in.literal];
          out += '"';
          break;
        case VType::L:
          out += in.logical ? ".T." : ".F.";
          break;
        default: {
          char buf[64];
          const auto r = std::to_chars(buf, buf + sizeof buf, in.number);
          out.append(buf, r.ptr);
          break;
        }
      }
    } else if (in.op == Op::Str || in.op == Op::FieldC || in.op == Op::FieldN ||
               in.op == Op::FieldL || in.op == Op::FieldD || in.op == Op::FieldM) {
      out += ':';
      out += static_cast<char>('0' + in.argc);
    }
  }
  return out;
}

int CheckForExpr(std::string_view text, ExprDataSource* source) {
  ClearDbfError();
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return 359;
  EngineState& unit = Engine();
  const int savedPool = unit.memoPoolSize;
  unit.memoPoolSize = 0;
  const bool savedHalt = SetHaltOnError(false);
  int result = 0;
  try {
    CompiledExpr* expr = AssignExpr(text, source);
    if (expr == nullptr) {
      result = DbfError();
    } else {
      result = expr->resultType == VType::L ? 0 : 362;
      FreeExpr(expr);
    }
  } catch (...) {
    unit.memoPoolSize = savedPool;
    SetHaltOnError(savedHalt);
    throw;
  }
  unit.memoPoolSize = savedPool;
  SetHaltOnError(savedHalt);
  ClearDbfError();
  return result;
}

}  // namespace pinnix::engine
