// The evaluator of the expression language: walks the postfix program against the current
// record. Values live on the expression's W stack, strings in its working pool, which is used as
// a stack: a pushed string goes to the pool pointer and a popped one gives its room back. Nothing
// is allocated here, so a filter or an index build costs no memory traffic per record.
//
// Rules for the cases the language leaves open (none of them fails or touches memory outside
// the pool and the W stack):
// - Every string value is cut to 255 characters (concatenation, REPLICATE, SPACE, STUFF, STR
//   with a longer length, "-" on strings).
// - A string that does not fit in the working pool reports 354; the evaluation stops there and
//   its result is the blank value of the expression's type (empty text, 0, blank date, false).
// - Power is pow(a, b), except that a zero base with a negative exponent gives 1e250 (as a
//   division by zero does, without the error) and a negative base with an exponent that is not
//   a whole number gives 0.
// - MOD(a, 0) gives Trunc(a); LEFT and RIGHT with a negative count give the empty string;
//   SUBSTR and STUFF clamp their positions to the string.
// - VAL of a text that is not a number reads its longest numeric prefix (0 when there is none).
//   A numeric field is read as the table layer reads it into its typed slot, so a field holding
//   anything but a number (asterisks of an overflow, stray bytes) reads as 0.
// - Every number used as a count, position or length is cut toward zero and held within
//   +-1e9 (NaN counts as 0).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/expr/Functions.h"
#include "engine/expr/Program.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

namespace pinnix::engine {

using namespace expr;

namespace {

constexpr double kDivideByZero = 1e250;

bool BlankDay(double d) {
  return !(d > kJulianBeforeYear1 && d <= kJulianLast);
}

// The date routines render a day number as text in the engine's date format; with a two-digit
// year the century would come from the window and dates outside it would get the wrong
// weekday, day or year. The weekday, the names and the date parts are therefore taken from the
// four-digit form.
class FourDigitYears {
 public:
  FourDigitYears() : saved_(Century()) { SetCentury(true); }
  ~FourDigitYears() { SetCentury(saved_); }
  FourDigitYears(const FourDigitYears&) = delete;
  FourDigitYears& operator=(const FourDigitYears&) = delete;

 private:
  bool saved_;
};

// Memo lines copied one after another into the pool, stopping one byte short of its end.
class PoolMemoSink final : public ExprMemoSink {
 public:
  PoolMemoSink(char* dst, uint32_t room) : dst_(dst), room_(room) {}
  bool Line(std::string_view line) override {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(line.size(), room_ - used_));
    std::memcpy(dst_ + used_, line.data(), n);
    used_ += n;
    return used_ < room_;
  }
  uint32_t used() const { return used_; }

 private:
  char* dst_;
  uint32_t room_;
  uint32_t used_ = 0;
};

class Machine {
 public:
  explicit Machine(CompiledExpr& e)
      : e_(e), pool_(e.pool.get()), size_(e.poolSize), w_(e.values.data()), src_(*e.source) {}

  const void* Run();

 private:
  // --- Value stack
  void PushNumber(VType type, double v) {
    WEntry& x = w_[sp_++];
    x.type = type;
    x.number = v;
  }
  void PushLogical(bool v) {
    WEntry& x = w_[sp_++];
    x.type = VType::L;
    x.logical = v ? 1 : 0;
  }
  double PopNumber() { return w_[--sp_].number; }
  bool PopLogical() { return w_[--sp_].logical != 0; }
  // Pops a string and gives its pool room back.
  WEntry PopText() {
    const WEntry x = w_[--sp_];
    top_ = x.text.offset;
    return x;
  }
  char* TextAt(const WEntry& x) { return pool_ + x.text.offset; }
  std::string_view View(const WEntry& x) { return {pool_ + x.text.offset, x.text.length}; }
  // Pushes a string that already lies at `offset` in the pool.
  void PushPlaced(uint32_t offset, uint32_t length, VType type = VType::C) {
    pool_[offset + length] = '\0';
    WEntry& x = w_[sp_++];
    x.type = type;
    x.text.offset = offset;
    x.text.length = length;
    top_ = offset + length + 1;
  }
  // Room for `length` characters and the NUL at the pool pointer; reports 354 when it is not.
  bool Room(uint32_t length) {
    if (top_ + length + 1 <= size_) return true;
    overflow_ = true;
    SetDbfError(354, "Working pool overflow [PARSER/Allocate]");
    return false;
  }
  // Copies a string (cut to 255 characters) to the pool pointer and pushes it.
  bool PushText(const char* s, size_t length) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, kMaxString));
    if (!Room(n)) return false;
    std::memcpy(pool_ + top_, s, n);
    PushPlaced(top_, n);
    return true;
  }
  bool PushText(std::string_view s) { return PushText(s.data(), s.size()); }
  bool PushBlanks(int count) {
    const uint32_t n = static_cast<uint32_t>(std::clamp(count, 0, static_cast<int>(kMaxString)));
    if (!Room(n)) return false;
    std::memset(pool_ + top_, ' ', n);
    PushPlaced(top_, n);
    return true;
  }

  // --- Steps that are more than a line
  bool ReadField(Op op, uint8_t argc);
  bool ReadMemo(int area, const char* bytes, uint32_t length);
  bool Concat(bool moveBlanks);
  bool Replicate();
  bool Stuff();
  void Iif();
  void Substr();
  void LeftRight(bool left);
  void Trim(bool leading, bool trailing);
  void Compare(Op op);
  bool DateText(Op op);
  double DatePart(Op op, double day);

  CompiledExpr& e_;
  char* pool_;
  uint32_t size_;
  uint32_t top_ = 0;
  WEntry* w_;
  int sp_ = 0;
  ExprDataSource& src_;
  bool overflow_ = false;
};

const void* Machine::Run() {
  for (const Instr* ip = e_.program.data();; ++ip) {
    switch (ip->op) {
      case Op::End:
        goto done;
      case Op::PushConst:
        switch (ip->constType) {
          case VType::C: {
            const std::string& lit = e_.literals[ip->literal];
            if (!PushText(lit.data(), lit.size())) goto done;
            break;
          }
          case VType::L:
            PushLogical(ip->logical != 0);
            break;
          default:
            PushNumber(ip->constType, ip->number);
            break;
        }
        break;
      case Op::FieldC:
      case Op::FieldN:
      case Op::FieldL:
      case Op::FieldD:
      case Op::FieldM:
        if (!ReadField(ip->op, ip->argc)) goto done;
        break;

      // --- Arithmetic
      case Op::AddNN:
      case Op::AddDN: {
        const double b = PopNumber();
        const double a = PopNumber();
        PushNumber(ip->op == Op::AddNN ? VType::N : VType::D, a + b);
        break;
      }
      case Op::AddND: {
        const double b = PopNumber();
        const double a = PopNumber();
        PushNumber(VType::D, a + b);
        break;
      }
      case Op::SubNN:
      case Op::SubDD:
      case Op::SubDN: {
        const double b = PopNumber();
        const double a = PopNumber();
        PushNumber(ip->op == Op::SubDN ? VType::D : VType::N, a - b);
        break;
      }
      case Op::AddCC:
        if (!Concat(false)) goto done;
        break;
      case Op::SubCC:
        if (!Concat(true)) goto done;
        break;
      case Op::Mul: {
        const double b = PopNumber();
        const double a = PopNumber();
        PushNumber(VType::N, a * b);
        break;
      }
      case Op::Div: {
        const double b = PopNumber();
        const double a = PopNumber();
        if (b == 0) {
          static const std::string kMessage =
              "Error during evaluation: Divide by 0 [Evaluate/Engine]";
          SetDbfError(358, kMessage);
          PushNumber(VType::N, kDivideByZero);
        } else {
          PushNumber(VType::N, a / b);
        }
        break;
      }
      case Op::Pow: {
        const double b = PopNumber();
        const double a = PopNumber();
        double r;
        if (a == 0 && b < 0) {
          r = kDivideByZero;
        } else if (a < 0 && b != std::trunc(b)) {
          r = 0;
        } else {
          r = std::pow(a, b);
        }
        PushNumber(VType::N, r);
        break;
      }
      case Op::Neg:
        w_[sp_ - 1].number = -w_[sp_ - 1].number;
        break;

      // --- Comparisons and logic
      case Op::EqN:
      case Op::EqD:
      case Op::NeN:
      case Op::NeD:
      case Op::LtN:
      case Op::LtD:
      case Op::GtN:
      case Op::GtD:
      case Op::LeN:
      case Op::LeD:
      case Op::GeN:
      case Op::GeD: {
        const double b = PopNumber();
        const double a = PopNumber();
        bool r = false;
        switch (ip->op) {
          case Op::EqN:
          case Op::EqD:
            r = a == b;
            break;
          case Op::NeN:
          case Op::NeD:
            r = a != b;
            break;
          case Op::LtN:
          case Op::LtD:
            r = a < b;
            break;
          case Op::GtN:
          case Op::GtD:
            r = a > b;
            break;
          case Op::LeN:
          case Op::LeD:
            r = a <= b;
            break;
          default:
            r = a >= b;
            break;
        }
        PushLogical(r);
        break;
      }
      case Op::EqC:
      case Op::ExactC:
      case Op::ContainsC:
      case Op::NeC:
      case Op::LtC:
      case Op::GtC:
      case Op::LeC:
      case Op::GeC:
        Compare(ip->op);
        break;
      case Op::EqL:
      case Op::NeL: {
        const bool b = PopLogical();
        const bool a = PopLogical();
        PushLogical(ip->op == Op::EqL ? a == b : a != b);
        break;
      }
      case Op::And: {
        const bool b = PopLogical();
        const bool a = PopLogical();
        PushLogical(a && b);
        break;
      }
      case Op::Or: {
        const bool b = PopLogical();
        const bool a = PopLogical();
        PushLogical(a || b);
        break;
      }
      case Op::Not:
        w_[sp_ - 1].logical = w_[sp_ - 1].logical ? 0 : 1;
        break;

      // --- Numeric functions
      case Op::Abs:
        w_[sp_ - 1].number = std::fabs(w_[sp_ - 1].number);
        break;
      case Op::Int:
        w_[sp_ - 1].number = std::trunc(w_[sp_ - 1].number);
        break;
      case Op::MaxN:
      case Op::MaxD:
      case Op::MinN:
      case Op::MinD: {
        const double b = PopNumber();
        const double a = PopNumber();
        const bool max = ip->op == Op::MaxN || ip->op == Op::MaxD;
        const VType t = (ip->op == Op::MaxD || ip->op == Op::MinD) ? VType::D : VType::N;
        PushNumber(t, max ? (a < b ? b : a) : (b < a ? b : a));
        break;
      }
      case Op::Mod: {
        const double b = std::trunc(PopNumber());
        const double a = std::trunc(PopNumber());
        PushNumber(VType::N, b == 0 ? a : std::fmod(a, b));
        break;
      }
      case Op::Round: {
        const int d = ToCount(PopNumber());
        const double n = PopNumber();
        PushNumber(VType::N, CutDecimals(n, d));
        break;
      }
      case Op::Asc: {
        const WEntry s = PopText();
        PushNumber(VType::N, s.text.length ? static_cast<unsigned char>(*TextAt(s)) : 0);
        break;
      }
      case Op::Len: {
        const WEntry s = PopText();
        PushNumber(VType::N, s.text.length);
        break;
      }
      case Op::At: {
        const WEntry s2 = PopText();
        const WEntry s1 = PopText();
        const std::string_view needle = View(s1);
        const size_t at = needle.empty() ? std::string_view::npos : View(s2).find(needle);
        PushNumber(VType::N, at == std::string_view::npos ? 0.0 : static_cast<double>(at + 1));
        break;
      }
      case Op::Val: {
        const WEntry s = PopText();
        PushNumber(VType::N, ParseDecimal(View(s)));
        break;
      }
      case Op::Recno:
        PushNumber(VType::N, src_.RecNo(src_.CurrentArea()));
        break;
      case Op::Deleted:
        PushLogical(src_.Deleted(src_.CurrentArea()));
        break;

      // --- Dates
      case Op::Date: {
        const platform::LocalDateTime now = platform::CurrentClock().Now();
        PushNumber(VType::D, JulianFromYmd(now.year, now.month, now.day));
        break;
      }
      case Op::Ctod: {
        const WEntry s = PopText();
        PushNumber(VType::D, DateToJulian(std::string(TextAt(s), std::min(s.text.length, 10u))));
        break;
      }
      case Op::Day:
      case Op::Month:
      case Op::Year:
      case Op::Dow:
        w_[sp_ - 1].number = DatePart(ip->op, w_[sp_ - 1].number);
        w_[sp_ - 1].type = VType::N;
        break;
      case Op::Cdow:
      case Op::Cmonth:
      case Op::Dtoc:
      case Op::Dtos:
        if (!DateText(ip->op)) goto done;
        break;

      // --- Strings
      case Op::Upper:
      case Op::Lower: {
        WEntry& s = w_[sp_ - 1];
        char* p = TextAt(s);
        if (ip->op == Op::Upper) {
          platform::AnsiUpperInPlace(p, s.text.length);
        } else {
          platform::AnsiLowerInPlace(p, s.text.length);
        }
        break;
      }
      case Op::Trim:
      case Op::Rtrim:
        Trim(false, true);
        break;
      case Op::Ltrim:
        Trim(true, false);
        break;
      case Op::Left:
        LeftRight(true);
        break;
      case Op::Right:
        LeftRight(false);
        break;
      case Op::Substr:
        Substr();
        break;
      case Op::Iif:
        Iif();
        break;
      case Op::Replicate:
        if (!Replicate()) goto done;
        break;
      case Op::Stuff:
        if (!Stuff()) goto done;
        break;
      case Op::Space: {
        const int n = ToCount(PopNumber());
        if (!PushBlanks(n)) goto done;
        break;
      }
      case Op::Chr: {
        double code = std::fmod(std::trunc(PopNumber()), 256.0);
        if (code < 0) code += 256;
        const char c = static_cast<char>(static_cast<unsigned char>(std::isnan(code) ? 0 : code));
        if (!PushText(&c, c == '\0' ? 0 : 1)) goto done;
        break;
      }
      case Op::Soundex: {
        const WEntry s = PopText();
        char code[4];
        Soundex(View(s), code);
        if (!PushText(code, 4)) goto done;
        break;
      }
      case Op::Str: {
        const int dec = ip->argc >= 3 ? ToCount(PopNumber()) : 0;
        const int len = ip->argc >= 2 ? ToCount(PopNumber()) : 10;
        const double n = PopNumber();
        char text[kMaxString];
        const uint32_t written = FormatStr(n, len, dec, text);
        if (!PushText(text, written)) goto done;
        break;
      }
      case Op::Count:
        goto done;
    }
  }
done:
  const bool text = e_.resultType == VType::C || e_.resultType == VType::M;
  if (overflow_ || sp_ != 1) {
    // An evaluation stopped by an overflow yields the blank value of its type.
    pool_[0] = '\0';
    w_[0].type = e_.resultType;
    if (e_.resultType == VType::L) {
      w_[0].logical = 0;
    } else {
      w_[0].number = e_.resultType == VType::D ? kBlankJulian : 0.0;
    }
    if (text) {
      w_[0].text.offset = 0;
      w_[0].text.length = 0;
    }
  } else if (text && w_[0].text.offset != 0) {
    std::memmove(pool_, TextAt(w_[0]), w_[0].text.length + 1);
    w_[0].text.offset = 0;
  }
  if (text) return pool_;
  if (e_.resultType == VType::L) return &w_[0].logical;
  return &w_[0].number;
}

// A field reference pops the field number (and, first, the work-area number of an aliased
// reference) and pushes the field of that area's current record.
bool Machine::ReadField(Op op, uint8_t argc) {
  const int area = argc == 2 ? static_cast<int>(PopNumber()) : src_.CurrentArea();
  const int number = static_cast<int>(PopNumber());
  const char* bytes = nullptr;
  uint32_t length = 0;
  if (!src_.ReadField(area, number, bytes, length)) {
    bytes = nullptr;
    length = 0;
  }
  // Without bytes the field is blank: `length` blanks for C, zero, blank date, false, no memo.
  switch (op) {
    case Op::FieldC:
      if (bytes == nullptr) return PushBlanks(static_cast<int>(std::min(length, kMaxString)));
      {
        const void* nul = std::memchr(bytes, '\0', length);
        const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : length;
        return PushText(bytes, n);
      }
    case Op::FieldN:
      PushNumber(VType::N, bytes ? ParseDbfNumber(std::string_view(bytes, length)) : 0.0);
      return true;
    case Op::FieldL:
      PushLogical(bytes != nullptr && length > 0 &&
                  (bytes[0] == 'Y' || bytes[0] == 'y' || bytes[0] == 'T' || bytes[0] == 't'));
      return true;
    case Op::FieldD: {
      double day = kBlankJulian;
      if (bytes != nullptr && length >= 8) day = DbfToJulian(std::string(bytes, 8));
      PushNumber(VType::D, day);
      return true;
    }
    default:
      return ReadMemo(area, bytes, bytes ? length : 0);
  }
}

// The memo's lines, without line ends, into the free part of the pool.
bool Machine::ReadMemo(int area, const char* bytes, uint32_t length) {
  const int32_t block = static_cast<int32_t>(std::clamp(
      ParseDecimal(std::string_view(bytes ? bytes : "", length)), -2147483647.0, 2147483647.0));
  if (top_ != 0 && !Room(0)) return false;
  const uint32_t room = size_ > top_ + 1 ? size_ - top_ - 1 : 0;
  uint32_t used = 0;
  if (block != 0 && room > 0) {
    PoolMemoSink sink(pool_ + top_, room);
    src_.ReadMemo(area, block, sink);
    used = sink.used();
  }
  PushPlaced(top_, used, VType::M);
  return true;
}

// "+": a then b. "-": a without its trailing blanks, then b, then those blanks. Both results
// are cut to 255 characters and fit in the room the operands held.
bool Machine::Concat(bool moveBlanks) {
  const WEntry b = PopText();
  const WEntry a = PopText();
  uint32_t keep = a.text.length;
  if (moveBlanks) {
    while (keep > 0 && TextAt(a)[keep - 1] == ' ') --keep;
  }
  const uint32_t blanks = a.text.length - keep;
  char tail[2 * kMaxString + 2];
  std::memcpy(tail, TextAt(b), b.text.length);
  std::memset(tail + b.text.length, ' ', blanks);
  const uint32_t total = std::min(keep + b.text.length + blanks, kMaxString);
  std::memcpy(TextAt(a) + keep, tail, total - keep);
  PushPlaced(a.text.offset, total);
  return true;
}

bool Machine::Replicate() {
  const int times = ToCount(PopNumber());
  const WEntry s = PopText();
  const uint32_t len = s.text.length;
  if (times <= 0 || len == 0) {
    PushPlaced(s.text.offset, 0);
    return true;
  }
  const uint32_t total =
      static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(len) * times, kMaxString));
  if (!Room(total)) return false;
  char* p = TextAt(s);
  for (uint32_t i = len; i < total; ++i) p[i] = p[i - len];
  PushPlaced(s.text.offset, total);
  return true;
}

// STUFF(s, start, n, r): n characters of s from `start` replaced by r. A start below 1 counts
// as 1 and one past the end appends; n is held between 0 and what is left of s.
bool Machine::Stuff() {
  const WEntry r = PopText();
  const int n = ToCount(PopNumber());
  const int startArg = ToCount(PopNumber());
  const WEntry s = PopText();
  const uint32_t len = s.text.length;
  const uint32_t start =
      static_cast<uint32_t>(std::clamp(startArg, 1, static_cast<int>(len) + 1)) - 1;
  const uint32_t cut = static_cast<uint32_t>(std::clamp(n, 0, static_cast<int>(len - start)));
  char buf[2 * kMaxString + 2];
  std::memcpy(buf, TextAt(r), r.text.length);
  std::memcpy(buf + r.text.length, TextAt(s) + start + cut, len - start - cut);
  const uint32_t total = std::min(start + r.text.length + (len - start - cut), kMaxString);
  std::memcpy(TextAt(s) + start, buf, total - start);
  PushPlaced(s.text.offset, total);
  return true;
}

// Both branches are evaluated; the chosen one ends where the first began.
void Machine::Iif() {
  const WEntry s2 = PopText();
  const WEntry s1 = PopText();
  const bool c = PopLogical();
  if (c) {
    PushPlaced(s1.text.offset, s1.text.length);
  } else {
    std::memmove(TextAt(s1), TextAt(s2), s2.text.length);
    PushPlaced(s1.text.offset, s2.text.length);
  }
}

void Machine::Substr() {
  const int n = ToCount(PopNumber());
  const int startArg = ToCount(PopNumber());
  const WEntry s = PopText();
  const uint32_t len = s.text.length;
  const uint32_t start = static_cast<uint32_t>(std::max(startArg, 1)) - 1;
  uint32_t take = 0;
  if (start < len && n > 0) take = std::min(static_cast<uint32_t>(n), len - start);
  std::memmove(TextAt(s), TextAt(s) + start, take);
  PushPlaced(s.text.offset, take);
}

void Machine::LeftRight(bool left) {
  const int n = ToCount(PopNumber());
  const WEntry s = PopText();
  const uint32_t len = s.text.length;
  const uint32_t take = n <= 0 ? 0 : std::min(static_cast<uint32_t>(n), len);
  if (!left) std::memmove(TextAt(s), TextAt(s) + (len - take), take);
  PushPlaced(s.text.offset, take);
}

void Machine::Trim(bool leading, bool trailing) {
  const WEntry s = PopText();
  const char* p = TextAt(s);
  uint32_t from = 0;
  uint32_t to = s.text.length;
  if (trailing) {
    while (to > 0 && p[to - 1] == ' ') --to;
  }
  if (leading) {
    while (from < to && p[from] == ' ') ++from;
  }
  std::memmove(TextAt(s), p + from, to - from);
  PushPlaced(s.text.offset, to - from);
}

// String comparisons. "=" tests that a begins with b (an empty b never matches); "==" and "<>"
// compare byte for byte; the order is by unsigned bytes with a shorter prefix first.
void Machine::Compare(Op op) {
  const WEntry wb = PopText();
  const WEntry wa = PopText();
  const std::string_view a = View(wa);
  const std::string_view b = View(wb);
  bool r = false;
  switch (op) {
    case Op::EqC:
      r = !b.empty() && a.substr(0, b.size()) == b;
      break;
    case Op::ExactC:
      r = a == b;
      break;
    case Op::NeC:
      r = a != b;
      break;
    case Op::ContainsC:
      r = !a.empty() && b.find(a) != std::string_view::npos;
      break;
    default: {
      const int c = a.compare(b);  // char_traits<char>::compare orders as unsigned bytes
      switch (op) {
        case Op::LtC:
          r = c < 0;
          break;
        case Op::GtC:
          r = c > 0;
          break;
        case Op::LeC:
          r = c <= 0;
          break;
        default:
          r = c >= 0;
          break;
      }
    }
  }
  PushLogical(r);
}

double Machine::DatePart(Op op, double day) {
  if (BlankDay(day)) return 0;
  const FourDigitYears fourDigits;
  const std::string text = JulianToDate(day);
  switch (op) {
    case Op::Day:
      return DateDay(text);
    case Op::Month:
      return DateMonth(text);
    case Op::Year:
      return DateYear(text);
    default:
      return DayOfWeek(text);
  }
}

bool Machine::DateText(Op op) {
  const double day = PopNumber();
  std::string text;
  switch (op) {
    case Op::Dtoc:
      text = JulianToDate(day);
      break;
    case Op::Dtos:
      text = JulianToDbf(day);
      break;
    default: {
      const FourDigitYears fourDigits;
      const std::string date = JulianToDate(day);
      text = op == Op::Cdow ? DayName(date) : MonthName(date);
    }
  }
  return PushText(text);
}

}  // namespace

const void* Evaluate(CompiledExpr* expr) {
  if (expr == nullptr || expr->source == nullptr || expr->program.empty()) return nullptr;
  Machine machine(*expr);
  return machine.Run();
}

ExprValue EvaluateValue(CompiledExpr* expr) {
  ExprValue value;
  const void* result = Evaluate(expr);
  if (result == nullptr) return value;
  value.type = static_cast<char>(expr->resultType);
  switch (expr->resultType) {
    case VType::C:
    case VType::M:
      value.text = std::string_view(static_cast<const char*>(result), expr->values[0].text.length);
      break;
    case VType::L:
      value.logical = *static_cast<const int32_t*>(result) != 0;
      break;
    default:
      value.number = *static_cast<const double*>(result);
      break;
  }
  return value;
}

}  // namespace pinnix::engine
