// Expression: the expression language of the table engine. Compiles dBASE-style expressions (index
// keys such as `upper(Noteboard)`, FOR conditions, record filters such as `ALARMACT == "Y"`) once
// into a postfix program with a static result type, width and decimals, and evaluates that
// program against the current record of a work area without allocating.
//
// Field names are resolved through an ExprDataSource: by default the engine's work areas (fields
// of the current area, or `ALIAS->FIELD` over work areas 1 to 32); tests and tools may compile
// against any other source.
//
// Typical use over a table: Select the area, `ExprPtr e(AssignExpr(text))` (on failure DbfError
// and the last error message hold the code and message), position the record (GO, SKIP), then
// `EvaluateValue(e.get())`; ExprResultType, ExprWidth and ExprDecimals give the static result.
// A date comes back as a day number; JulianToDbf (engine/runtime/Dates.h) turns it into YYYYMMDD.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/runtime/EngineState.h"

namespace pinnix::engine {

struct CompiledExpr;

// A field as the expression language sees it.
struct ExprField {
  int number = 0;    // 1-based position in the table
  char type = 0;     // C, N, F, L, D or M
  int length = 0;    // field length in bytes
  int decimals = 0;  // decimals of an N or F field
};

// Receives a memo's lines one after another; returns false to stop early.
class ExprMemoSink {
 public:
  virtual bool Line(std::string_view line) = 0;

 protected:
  ~ExprMemoSink() = default;
};

// What the expression language needs from the tables.
class ExprDataSource {
 public:
  virtual ~ExprDataSource() = default;

  // --- Compiling
  // The current work area number (fields without an alias belong to it).
  virtual int CurrentArea() = 0;
  // The open work area (1 to 32) whose alias equals `alias` (upper case, at most 10
  // characters); 0 when there is none.
  virtual int FindAlias(std::string_view alias) = 0;
  // The field named `name` (upper case) in an open area; false when there is none.
  virtual bool FindField(int area, std::string_view name, ExprField& field) = 0;

  // --- Evaluating
  // The raw bytes of field `number` of the area's current record (characters already in ANSI).
  // Returns false when the area is not open or has no such field. When the table has no
  // records, returns true with `bytes` null and `length` the field length (a blank field).
  virtual bool ReadField(int area, int number, const char*& bytes, uint32_t& length) = 0;
  // Current record number and deleted flag of the area's current record.
  virtual uint32_t RecNo(int area) = 0;
  virtual bool Deleted(int area) = 0;
  // The memo starting at `block` as a sequence of lines (block 0: no lines).
  virtual void ReadMemo(int area, int32_t block, ExprMemoSink& sink) = 0;
};

// The engine's work areas as a data source (used when AssignExpr gets no source).
ExprDataSource& WorkAreaSource();

// Pool size of an expression whose result is a memo (kMemoPoolSize after ResetEngine;
// CheckForExpr sets it to 0 while it runs).
int MemoPoolSize();
void SetMemoPoolSize(int size);

// Compiles `text` (at most its first 255 characters). Returns the new expression, or nullptr
// with the code and message passed to SetDbfError. Clears DbfError first when it holds a code
// from 350 to 363. The expression keeps `source` (the work areas when null) for its evaluations.
CompiledExpr* AssignExpr(std::string_view text, ExprDataSource* source = nullptr);

// Runs the program against the current record. The result is a NUL-terminated string (C, M), a
// double (N, D) or a 32-bit integer (L), valid until the next evaluation of the same expression.
// Null for an absent expression.
const void* Evaluate(CompiledExpr* expr);

// Releases a live expression and sets the reference to null; anything else is ignored.
void FreeExpr(CompiledExpr*& expr);

// The source text held in the expression (empty for none).
std::string ExprText(const CompiledExpr* expr);

// Static result of a compiled expression: type letter ('C', 'N', 'D', 'L', 'M'; 0 for none),
// width and decimals.
char ExprResultType(const CompiledExpr* expr);
int ExprWidth(const CompiledExpr* expr);
int ExprDecimals(const CompiledExpr* expr);
// Size in bytes of the expression's working pool.
int ExprPoolSize(const CompiledExpr* expr);
// The postfix program as text, one instruction per item separated by blanks, e.g.
// "PUSH:N:1 PUSH:N:2 ADD_NN END" (for tests and diagnostics).
std::string ExprProgram(const CompiledExpr* expr);

// Validates a FOR condition: 359 when the trimmed text is empty, 0 when it compiles to a logical
// result, 362 for any other type, else the compile error's code. Leaves DbfError at 0. Names are
// resolved as AssignExpr resolves them.
int CheckForExpr(std::string_view text, ExprDataSource* source = nullptr);

// Evaluates the engine's active expression (the index layer sets it to a tag's key).
const void* EvaluateActive();

// Fills the engine's parser hooks and sets ParserLinked; call at start-up (after ResetEngine).
void StartExpressionLanguage();

// A typed view of an evaluation's result, for callers that do not want raw pointers.
struct ExprValue {
  char type = 0;          // 'C', 'N', 'D', 'L', 'M'; 0 when there is no expression
  std::string_view text;  // C and M
  double number = 0;      // N, and D as a day number (1e100 for a blank date)
  bool logical = false;   // L
};
ExprValue EvaluateValue(CompiledExpr* expr);

// Owning handle for C++ callers.
struct ExprDeleter {
  void operator()(CompiledExpr* expr) const { FreeExpr(expr); }
};
using ExprPtr = std::unique_ptr<CompiledExpr, ExprDeleter>;

}  // namespace pinnix::engine
