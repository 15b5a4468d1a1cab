// Program: the inside of a compiled expression (shared by the compiler and the
// evaluator of the expression language; other modules use Expression.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/Expression.h"
#include "engine/expr/Grammar.h"

namespace pinnix::engine {

namespace expr {

// Longest character value the engine handles: every string result is cut to this length.
inline constexpr uint32_t kMaxString = 255;
// Longest source text kept and scanned.
inline constexpr size_t kMaxSourceText = 255;
// Default decimals of numeric results.
inline constexpr int kDefaultDecimals = 2;
// Deepest parser stack before "Parser_stack_overflow".
inline constexpr int kParserStackDepth = 150;

// One instruction of the postfix program.
struct Instr {
  Op op = Op::End;
  uint8_t argc = 0;               // STR: 1 to 3 arguments; field references: 1 plain, 2 aliased
  VType constType = VType::None;  // push-constant only
  union {
    double number;     // N and D constants
    int32_t logical;   // L constants
    uint32_t literal;  // C constants: index into CompiledExpr::literals
  };
  Instr() : number(0) {}
};

// One entry of the working value stack.
struct WEntry {
  VType type = VType::None;
  union {
    double number;    // N and D
    int32_t logical;  // L
    struct {
      uint32_t offset;  // start in the working pool
      uint32_t length;  // characters before the NUL
    } text;             // C and M
  };
  WEntry() : number(0) {}
};

}  // namespace expr

struct CompiledExpr {
  std::string text;  // the source text, at most 255 characters
  expr::VType resultType = expr::VType::None;
  uint16_t width = 0;
  uint8_t decimals = 0;
  std::vector<std::string> literals;  // string literals, each NUL-terminated
  std::vector<expr::Instr> program;   // the S stack, walked from its head
  std::vector<expr::WEntry> values;   // the W stack, sized at compile time and kept
  uint16_t poolSize = 0;
  std::unique_ptr<char[]> pool;      // the working pool (poolSize bytes)
  ExprDataSource* source = nullptr;  // where fields are read from
};

}  // namespace pinnix::engine
