// Values: field values between JSON and the current record of the current work area. Reading
// gives one JSON value per field; writing checks a whole JSON object against the table's fields
// first (names, types, widths, characters) and only then puts the values into the record.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pinnix::tool {

// One checked value for one field; `blank` stands for null (an empty text, a blank date, 0,
// false, no memo).
struct FieldValue {
  int field = 0;  // 1-based
  char type = 'C';
  bool blank = false;
  std::string text;  // C and M: ANSI bytes; D: YYYYMMDD
  double number = 0;
  bool logical = false;
};

// The 1-based number of the field named `name` (any case) in the current table; 0 when none.
int FindField(const std::string& name);

// Checks a JSON object of field name to value against the current table. Throws UsageError
// (prefixed with `where`) on an unknown or repeated field, a value of the wrong type, a number
// too wide for its field, a date that is not YYYY-MM-DD, or a character the table cannot hold.
std::vector<FieldValue> CheckRecordJson(const nlohmann::json& object, const std::string& where);

// Checks one command-line text as a value of field `field` (as CheckRecordJson would check it).
FieldValue CheckFieldText(int field, const std::string& text);

// Puts checked values into the current record's TypedRecord; memo texts are written through a
// memo stream (the record takes the new block number). Throws EngineFailure.
void AssignValues(const std::vector<FieldValue>& values);

// A replace rewrites the whole record from the engine's record image. Throws UsageError when
// that would change a field the caller leaves alone: characters of the stored set that have no
// place in ANSI, a whole number beyond 32 bits, a date that is not a date. Call with the current
// record freshly read; it is read again afterwards.
void CheckUntouchedFieldsSurvive(const std::vector<FieldValue>& values);

// Writes the current record as one JSON line {"recno": N, "deleted": bool, "fields": {...}}.
// Memo texts are read and written in bounded pieces, so that a memo of any length costs little
// memory. A memo whose address lies outside the memo file is shown empty, with a warning on
// stderr naming the record and the field; any other failure throws EngineFailure.
void WriteRecordJson(std::ostream& out);

// "YYYY-MM-DD" for a stored YYYYMMDD text, null for a blank date, the text as it stands for
// anything else.
nlohmann::ordered_json StoredDateJson(const std::string& stored);

}  // namespace pinnix::tool
