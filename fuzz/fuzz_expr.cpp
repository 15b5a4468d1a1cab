// Compiles arbitrary text as an expression and evaluates it on every record of a small table
// with every field type (a memo included, and fields holding bytes no writer would store), in
// two work areas so that aliases resolve. Besides "no crash", it checks what callers rely on:
// a compiled expression has a known type, its text result fits its pool, and a logical result
// is 0 or 1.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/expr/Expression.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "fuzz/FuzzSupport.h"

using namespace pinnix::engine;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string gDir;

void CloseTables() {
  CloseAll();
}

// FUZZ: C 12, N 8 2, F 10 3, I N 5, D, L, M in area 1 (alias FUZZ) and area 2 (alias OTHER).
void OpenTable(int area, const std::string& alias) {
  const std::string path = gDir + "/" + alias + ".dbf";
  DbfFile file;
  Check(file.CreateDbf(path, {{"NAME", 'C', 12, 0},
                              {"AMT", 'N', 8, 2},
                              {"RATE", 'F', 10, 3},
                              {"I", 'N', 5, 0},
                              {"DAY", 'D', 8, 0},
                              {"FLAG", 'L', 1, 0},
                              {"BODY", 'M', 10, 0}}));
  Select(area);
  USE(path + " EXCLUSIVE ALIAS " + alias);
  Check(DbfError() == 0);
  const char* names[] = {"Work", "  lead", "", "\xE9t\xE9", "x"};
  for (int i = 0; i < 5; ++i) {
    TypedRecord* t = CurrentRecord();
    t->SetDeleted(i == 2);
    t->SetText(1, names[i]);
    t->SetNumber(2, i * 12.25 - 3);
    t->SetNumber(3, -i / 7.0);
    t->SetInteger(4, i * 1000);
    t->SetText(5, i == 1 ? "" : "06/15/26");
    t->SetLogical(6, i % 2 == 0);
    int32_t block = 0;
    if (i != 3) {
      const std::string memo = std::string(static_cast<size_t>(i) * 150, 'm') + "\r\nend";
      CreateBlobDescriptor(true, 0, 2);
      WriteBlobStream(memo.data(), static_cast<int64_t>(memo.size()));
      block = DestroyBlobDescriptor();
    }
    t->SetMemoBlock(7, block);
    Append();
    Check(DbfError() == 0);
  }
  // Bytes no writer would store: a NUL inside a name, a number and a date that are no such thing,
  // a memo reference beyond the file.
  Poke(std::string("ab\0cd", 5), 1, 5);
  Poke("1-2*e", 2, 5);
  Poke("20261399", 5, 4);
  Poke("  99999999", 7, 5);
}

bool Setup() {
  gDir = pinnix::fuzz::ScratchFolder("expr");
  ResetEngine();
  SetHaltOnError(false);
  StartMemo();
  StartExpressionLanguage();
  OpenTable(2, "OTHER");
  OpenTable(1, "FUZZ");
  // Registered after the engine and the clock exist, so that it runs before they go.
  std::atexit(CloseTables);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  // The first byte picks the date settings; the rest is the expression.
  if (size == 0) return 0;
  static const int kFormats[] = {0, 1, 2, 3, 5};
  SetDateFormat(kFormats[data[0] % 5]);
  SetCentury((data[0] & 0x80) != 0);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  Select(1);
  WorkAreas().HideDeleted = (data[0] & 0x40) != 0;
  CompiledExpr* e = AssignExpr(text);
  const int check = CheckForExpr(text);
  if (e == nullptr) {
    Check(check != 0);
    return 0;
  }
  const char type = ExprResultType(e);
  Check(type == 'C' || type == 'N' || type == 'D' || type == 'L' || type == 'M');
  Check((check == 0) == (type == 'L'));
  for (GO(1); !dEOF(); Dbf4RawGo(RecNo() + 1)) {
    const ExprValue v = EvaluateValue(e);
    Check(v.type == type);
    if (type == 'C' || type == 'M') {
      Check(v.text.size() < static_cast<size_t>(std::max(ExprPoolSize(e), 1)));
      Check(v.text.size() <= 255 || type == 'M');
      Check(std::strlen(static_cast<const char*>(Evaluate(e))) <= v.text.size());
    }
  }
  // Filters go through the parser hooks; GoTop and SKIP must end.
  if (type == 'L') {
    Set_Filter_To(text);
    int steps = 0;
    for (GoTop(); !dEOF() && steps < 10; SKIP(1)) ++steps;
    Check(steps <= 5);
    Set_Filter_To("");
  }
  FreeExpr(e);
  Check(e == nullptr);
  return 0;
}
