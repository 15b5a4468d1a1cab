// MemoCheck: the memo part of the integrity check. Reads the table's records and the memo file
// and changes nothing: every memo a record refers to must start inside the memo file, carry the
// block header of its form and end inside the file, and no two memos may share a block.
#pragma once

#include "engine/memo/MemoFile.h"
#include "engine/runtime/CheckReport.h"
#include "engine/table/DbfFile.h"

namespace pinnix::engine {

void CheckMemoReferences(DbfFile& table, MemoFile& memo, CheckReport& report);

}  // namespace pinnix::engine
