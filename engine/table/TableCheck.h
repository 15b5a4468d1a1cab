// TableCheck: the table file's part of the integrity check. It reads the file and changes
// nothing: the header's record count against the file size, and every record's bytes (the
// deleted mark, dates, numbers, logicals and memo addresses as text).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/runtime/CheckReport.h"
#include "engine/table/DbfFile.h"

namespace pinnix::engine {

// The record count the table's header states (bytes 4-7; bytes 1-2 in a version 0x02 table).
uint32_t HeaderRecordCount(const DbfFile& table);
// The records the file holds in full: (file size - header length) / record length.
uint32_t WholeRecordsInFile(DbfFile& table);

// Calls `visit` for records 1 to `count` with their bytes as stored (no conversion), reading
// the file in large pieces. False when a read fails or comes up short (the walk stops there).
bool ForEachStoredRecord(DbfFile& table, uint32_t count,
                         const std::function<void(uint32_t recNo, const uint8_t* record)>& visit);

// Checks the open table file and adds what it finds to the report.
void CheckTableFile(DbfFile& table, CheckReport& report);

// A stored field's text when it is not what its type allows (for messages): empty when the
// field is well formed, else the reason.
std::string FieldProblem(const DbfField& field, const uint8_t* bytes);

}  // namespace pinnix::engine
