// Arbitrary bytes opened as a table: every record is read and converted both ways, and one
// record is written back. Whatever the header says, the result must be an engine error or a
// clean walk, never a crash, a sanitizer finding or an endless loop.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "fuzz/FuzzSupport.h"

using namespace pinnix::engine;

namespace {

const std::string& TablePath() {
  static const std::string path = pinnix::fuzz::ScratchFolder("dbf") + "/t.dbf";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    ResetEngine();
    SetHaltOnError(false);
    return true;
  }();
  (void)started;
  if (!pinnix::fuzz::WriteWholeFile(TablePath(), data, size)) return 0;

  // The settings that change the conversions come from the input's last byte.
  const uint8_t knobs = size ? data[size - 1] : 0;
  static const int kFormats[] = {0, 1, 2, 3, 5};
  SetDateFormat(kFormats[knobs % 5]);
  SetCentury(knobs & 0x08);
  DbfOpenOptions options;
  options.oemTranslation = knobs & 0x10;
  options.autoFixRecCount = knobs & 0x20;

  ClearDbfError();
  DbfFile table;
  if (!table.OpenDBF(TablePath(), options)) return 0;
  TypedRecord typed(table.Fields());
  if (typed.Size() == 0) std::abort();

  // Every record the file can hold (a header count may claim billions), one past the end to
  // meet a short read, and the out-of-range numbers.
  const uint32_t inFile = table.CountFromFileSize();
  const uint32_t last = table.RecCount() < inFile + 1 ? table.RecCount() : inFile + 1;
  for (uint32_t n = 0; n <= last + 1; ++n) {
    if (!table.GetDbfRecord(n)) continue;
    table.RecordToTyped(typed);
    table.TypedToRecord(typed);
    table.RecordToTyped(typed);
    for (int f = 1; f <= typed.FieldCount(); ++f) {
      (void)typed.Text(f);
      (void)typed.Number(f);
      (void)typed.Integer(f);
      (void)typed.Logical(f);
    }
  }
  if (table.RecCount() >= 1 && inFile >= 1 && table.GetDbfRecord(1)) {
    table.RecordToTyped(typed);
    table.TypedToRecord(typed);
    table.PutDbfRecord(1);
    table.PutDeleteMark(1);
  }
  table.CloseDbf();
  return 0;
}
