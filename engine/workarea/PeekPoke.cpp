// Peek and Poke: direct reads and writes of one field of a record, straight from the file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/EngineState.h"
#include "engine/workarea/CommandSteps.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine {

using namespace dbf4;

// ---------------------------------------------------------------------------------------------
// Peek and Poke

namespace dbf4 {

namespace {

// Where Peek and Poke reach in the file: field 0 is the record's delete mark.
void FieldSpan(const DbfFile& table, int field, uint32_t r, uint64_t* offset, size_t* length) {
  *offset = table.RecordOffset(r);
  *length = 1;
  // Field 0 spans the single delete-mark byte at the record's start; a field n > 0 adds its offset
  // and takes its length, e.g. offset 12 and length 5 give RecordOffset(r)+12 and 5 bytes.
  if (field > 0) {
    const DbfField* f = table.Field(field);
    *offset += f->offset;
    *length = f->length;
  }
}

}  // namespace

std::string PeekCore(WorkArea& area, int field, uint32_t r) {
  const DbfFile& table = area.table;
  // An out-of-range record or field number returns an empty string without setting any error.
  if (r < 1 || r > table.RecCount() || field < 0 || field > table.FieldCount()) return {};
  uint64_t offset;
  size_t length;
  FieldSpan(table, field, r, &offset, &length);
  std::string bytes(length, '\0');
  size_t got = 0;
  int rc = area.table.FileHandle().ReadAt(offset, bytes.data(), length, &got);
  // A read that returns fewer bytes than the field holds is turned into code 100, so it throws
  // like a failed read.
  if (rc == 0 && got < length) rc = 100;
  if (rc != 0) {
    throw EInOutError(rc, "Error reading " + table.Path() + " [Peek(" + std::to_string(field) +
                              "," + std::to_string(r) + ")]");
  }
  return bytes;
}

}  // namespace dbf4

std::string Peek(int field, uint32_t r) {
  WorkArea* area = EnterCommand("Peek");
  return area ? PeekCore(*area, field, r) : std::string();
}

void Poke(const std::string& text, int field, uint32_t r) {
  WorkArea* area = EnterCommand("Poke");
  if (!area) return;
  DbfFile& table = area->table;
  const std::string args =
      "[Poke(" + text + "," + std::to_string(field) + "," + std::to_string(r) + ")]";
  // The lock is checked before the range, so a shared area that lacks the lock gets 1200 even for
  // an invalid r.
  if (!area->exclusive && !HoldsRecordLock(*area, r)) {
    SetDbfError(1200, "Record not locked " + args);
    return;
  }
  if (r < 1 || r > table.RecCount() || field < 0 || field > table.FieldCount()) {
    SetDbfError(212, args);
    return;
  }
  uint64_t offset;
  size_t length;
  dbf4::FieldSpan(table, field, r, &offset, &length);
  // At most the field's length is written: text "AB" into a 10-byte field replaces 2 bytes and
  // keeps the other 8, and empty text writes nothing.
  length = std::min(length, text.size());
  if (length == 0) return;
  // The write goes straight to the file; the area's typed record and index hooks are not touched.
  const int rc = table.FileHandle().WriteAt(offset, text.data(), length);
  if (rc != 0) SetDbfError(101, args);
}

}  // namespace pinnix::engine
