// Arbitrary bytes opened with USE and walked as the work areas do: GoTop, SKIP to the end with
// every field read as text and straight from the file (Peek), GoBottom and back, GO, LOCATE,
// and PACK. Whatever the header says, the result must be an engine error or a clean walk, never
// a crash, a sanitizer finding or an endless loop.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "fuzz/FuzzSupport.h"

using namespace pinnix::engine;

namespace {

const std::string& TablePath() {
  static const std::string path = pinnix::fuzz::ScratchFolder("walk") + "/walk.dbf";
  return path;
}

// Reads every field of the current record, through the TypedRecord and straight from the file.
void ReadFields(int fields) {
  const uint32_t n = RecNo();
  for (int f = 0; f <= fields; ++f) {
    if (f > 0) {
      (void)FieldText(f);
      (void)FieldType(f);
      (void)FieldLen(f);
    }
    try {
      (void)Peek(f, n);
    } catch (const EInOutError&) {
      // a record the header claims but the file lacks
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!pinnix::fuzz::WriteWholeFile(TablePath(), data, size)) return 0;
  ResetEngine();
  SetHaltOnError(false);

  // The settings come from the input's last byte.
  const uint8_t knobs = size ? data[size - 1] : 0;
  static const int kFormats[] = {0, 1, 2, 3, 5};
  SetDateFormat(kFormats[knobs % 5]);
  SetCentury(knobs & 0x08);
  WorkAreaState& w = WorkAreas();
  w.AnsiMode = knobs & 0x10;
  w.AutoFixRecCount = knobs & 0x20;
  w.HideDeleted = knobs & 0x40;
  const bool exclusive = knobs & 0x80;

  USE(TablePath() + (exclusive ? " EXCLUSIVE" : ""));
  if (DbfError() != 0) return 0;
  const int fields = FieldCount();

  // A header may claim billions of records: every walk is bounded by what the file can hold.
  constexpr int kSteps = 4096;
  GoTop();
  for (int step = 0; step < kSteps && !dEOF() && DbfError() == 0; ++step) {
    ReadFields(fields);
    SKIP(1);
  }
  GoBottom();
  for (int step = 0; step < 16 && !dBOF() && DbfError() == 0; ++step) {
    ReadFields(fields);
    SKIP(-1);
  }
  for (int64_t n : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{RecCount()}, int64_t{-1}}) {
    GO(n);
    ReadFields(fields);
  }
  if (fields > 0) {
    Locate(Field(1), {std::string("A")}, (knobs & 1) != 0, (knobs & 2) != 0, (knobs & 4) != 0);
    Continue();
  }
  if (RLock()) {
    Replace();
    DeleteRec();
    RecallRec();
    Unlock();
  }
  Pack();
  GoTop();
  ReadFields(fields);
  CloseAll();
  return 0;
}
