#include "tools/pinnix-dbf/Values.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/memo/AreaMemo.h"
#include "engine/memo/MemoState.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/CodePage.h"
#include "tools/pinnix-dbf/Failure.h"
#include "tools/pinnix-dbf/Session.h"
#include "tools/pinnix-dbf/Text.h"

namespace pinnix::tool {

using nlohmann::json;
using nlohmann::ordered_json;
namespace eng = pinnix::engine;

namespace {

const eng::DbfField& FieldInfo(int field) {
  return eng::CurrentWorkArea().table.Fields()[static_cast<size_t>(field) - 1];
}

bool StoresOem() {
  return eng::CurrentWorkArea().table.OemTranslation();
}

std::string TypeName(char type) {
  switch (type) {
    case 'C':
      return "a text";
    case 'M':
      return "a text (memo)";
    case 'N':
    case 'F':
      return "a number";
    case 'D':
      return "a date \"YYYY-MM-DD\"";
    case 'L':
      return "true or false";
    default:
      return "nothing (unknown field type)";
  }
}

// YYYY-MM-DD as YYYYMMDD; false for anything else, or a day the calendar lacks.
bool ParseIsoDate(const std::string& text, std::string* stored) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int year = std::atoi(text.substr(0, 4).c_str());
  const int month = std::atoi(text.substr(5, 2).c_str());
  const int day = std::atoi(text.substr(8, 2).c_str());
  if (year < 1 || day < 1 || day > eng::DaysInMonth(year, month)) return false;
  *stored = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  return true;
}

// The date text the TypedRecord holds for a stored YYYYMMDD (the current date format).
std::string DateSlotText(const std::string& stored) {
  const int year = std::atoi(stored.substr(0, 4).c_str());
  const int month = std::atoi(stored.substr(4, 2).c_str());
  const int day = std::atoi(stored.substr(6, 2).c_str());
  const uint16_t saved = eng::DbfError();
  std::string text = eng::DateFrom(year, month, day);
  eng::Engine().DbfError = saved;
  return text;
}

// A number for field `field`: it must fit the field's width with its decimals, and a field
// without decimals (held as a 32-bit integer) takes only whole numbers in that range.
void CheckNumber(int field, double value, const std::string& where) {
  const eng::DbfField& f = FieldInfo(field);
  if (!std::isfinite(value)) throw UsageError(where + "the number is out of range");
  if (f.decimals == 0) {
    if (value != std::trunc(value)) {
      throw UsageError(where + "field " + f.name + " has no decimals; give a whole number");
    }
    if (value < INT32_MIN || value > INT32_MAX) {
      throw UsageError(where + "field " + f.name +
                       " holds whole numbers from -2147483648 to 2147483647");
    }
  }
  std::string text(f.length, ' ');
  if (!eng::FormatDbfNumber(value, f.length, f.decimals, text.data())) {
    throw UsageError(where + "the number does not fit field " + f.name + " (width " +
                     std::to_string(f.length) + ", " + std::to_string(f.decimals) + " decimals)");
  }
}

// Texts: convertible to the table's character set and, for C, not wider than the field.
std::string CheckText(int field, const std::string& utf8, bool checkWidth,
                      const std::string& where) {
  const eng::DbfField& f = FieldInfo(field);
  std::string ansi;
  std::string error;
  if (!Utf8ToAnsi(utf8, StoresOem(), &ansi, &error)) {
    throw UsageError(where + "field " + f.name + ": " + error);
  }
  if (checkWidth && eng::TrimRight(ansi).size() > f.length) {
    throw UsageError(where + "the text is too long for field " + f.name + " (width " +
                     std::to_string(f.length) + ")");
  }
  return ansi;
}

FieldValue CheckJsonValue(int field, const json& value, const std::string& where) {
  const eng::DbfField& f = FieldInfo(field);
  FieldValue v;
  v.field = field;
  v.type = f.type;
  const std::string wrongType =
      where + "field " + f.name + " (" + std::string(1, f.type) + ") takes " + TypeName(f.type);
  if (value.is_null()) {
    v.blank = true;
    return v;
  }
  switch (f.type) {
    case 'C':
    case 'M':
      if (!value.is_string()) throw UsageError(wrongType);
      v.text = CheckText(field, value.get<std::string>(), f.type == 'C', where);
      v.blank = v.text.empty();
      return v;
    case 'N':
    case 'F':
      if (!value.is_number()) throw UsageError(wrongType);
      v.number = value.get<double>();
      CheckNumber(field, v.number, where);
      return v;
    case 'D': {
      if (!value.is_string()) throw UsageError(wrongType);
      const std::string text = value.get<std::string>();
      if (text.empty()) {
        v.blank = true;
        return v;
      }
      if (!ParseIsoDate(text, &v.text)) throw UsageError(wrongType + ", not \"" + text + "\"");
      // The record image carries dates as date text; a date that text cannot hold is refused.
      if (eng::DateToDbf(DateSlotText(v.text)) != v.text) {
        throw UsageError(where + "field " + f.name + ": the date " + text +
                         " cannot be stored (years 100 to 9999)");
      }
      return v;
    }
    case 'L':
      if (!value.is_boolean()) throw UsageError(wrongType);
      v.logical = value.get<bool>();
      return v;
    default:
      throw UsageError(wrongType);
  }
}

ordered_json NumberJson(const std::string& raw, int decimals) {
  const std::string trimmed = eng::Trim(raw);
  if (trimmed.empty()) return nullptr;
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  if (end == nullptr || *end != '\0' || !std::isfinite(value)) {
    return AnsiToUtf8(trimmed);  // not a number (an overflow marked with '*'): as stored
  }
  if (decimals == 0 && value == std::trunc(value) && std::fabs(value) < 9.0e15) {
    return static_cast<int64_t>(value);
  }
  return value;
}

}  // namespace

int FindField(const std::string& name) {
  std::string ansi;
  std::string error;
  if (!Utf8ToAnsi(name, false, &ansi, &error)) return 0;
  const std::string upper = eng::UpperText(ansi);
  const auto& fields = eng::CurrentWorkArea().table.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == upper) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::vector<FieldValue> CheckRecordJson(const json& object, const std::string& where) {
  if (!object.is_object()) throw UsageError(where + "expected a JSON object of field values");
  std::vector<FieldValue> values;
  std::vector<bool> seen(static_cast<size_t>(eng::FieldCount()) + 1, false);
  for (const auto& [key, value] : object.items()) {
    const int field = FindField(key);
    if (field == 0) throw UsageError(where + "no field named \"" + key + "\"");
    if (seen[static_cast<size_t>(field)]) {
      throw UsageError(where + "field " + FieldInfo(field).name + " is given twice");
    }
    seen[static_cast<size_t>(field)] = true;
    values.push_back(CheckJsonValue(field, value, where));
  }
  return values;
}

FieldValue CheckFieldText(int field, const std::string& text) {
  const eng::DbfField& f = FieldInfo(field);
  const std::string where = "value for field " + f.name + ": ";
  FieldValue v;
  v.field = field;
  v.type = f.type;
  switch (f.type) {
    case 'C':
    case 'M':
      v.text = CheckText(field, text, false, "");
      return v;
    case 'N':
    case 'F': {
      const std::string trimmed = eng::Trim(text);
      char* end = nullptr;
      v.number = std::strtod(trimmed.c_str(), &end);
      if (trimmed.empty() || end == nullptr || *end != '\0' || !std::isfinite(v.number)) {
        throw UsageError(where + "\"" + text + "\" is not a number");
      }
      return v;
    }
    case 'D':
      if (!ParseIsoDate(text, &v.text)) {
        throw UsageError(where + "\"" + text + "\" is not a date YYYY-MM-DD");
      }
      return v;
    case 'L': {
      const std::string upper = eng::UpperText(text);
      if (upper == "TRUE" || upper == "T" || upper == "Y") {
        v.logical = true;
      } else if (upper == "FALSE" || upper == "F" || upper == "N") {
        v.logical = false;
      } else {
        throw UsageError(where + "\"" + text + "\" is not true or false");
      }
      return v;
    }
    default:
      throw UsageError(where + "fields of type " + std::string(1, f.type) + " cannot be searched");
  }
}

void AssignValues(const std::vector<FieldValue>& values) {
  eng::TypedRecord* record = eng::CurrentRecord();
  if (record == nullptr) CheckEngine();
  for (const FieldValue& v : values) {
    switch (v.type) {
      case 'C':
        record->SetText(v.field, v.blank ? std::string_view() : std::string_view(v.text));
        break;
      case 'D':
        record->SetText(v.field, v.blank ? std::string() : DateSlotText(v.text));
        break;
      case 'N':
      case 'F':
        record->SetNumber(v.field, v.blank ? 0.0 : v.number);
        break;
      case 'L':
        record->SetLogical(v.field, !v.blank && v.logical);
        break;
      case 'M':
        if (!eng::WriteMemoField(v.field, v.text, StoresOem())) CheckEngine();
        break;
      default:
        break;
    }
  }
}

void CheckUntouchedFieldsSurvive(const std::vector<FieldValue>& values) {
  eng::WorkArea& area = eng::CurrentWorkArea();
  eng::DbfFile& table = area.table;
  const uint32_t recno = eng::RecNo();
  std::vector<bool> assigned(static_cast<size_t>(table.FieldCount()) + 1, false);
  for (const FieldValue& v : values) assigned[static_cast<size_t>(v.field)] = true;

  // The record as the engine would write it back, in the stored character set.
  table.TypedToRecord(area.typed);
  std::string image(reinterpret_cast<const char*>(table.Record()), table.RecordLength());
  if (table.OemTranslation()) image = platform::AnsiToOemString(image);
  for (int i = 1; i <= table.FieldCount(); ++i) {
    if (assigned[static_cast<size_t>(i)]) continue;
    const eng::DbfField& f = FieldInfo(i);
    const std::string stored = eng::Peek(i, recno);
    const std::string rewritten = image.substr(f.offset, f.length);
    bool same = true;
    switch (f.type) {
      case 'C':
        same = stored == rewritten;
        break;
      case 'N':
      case 'F':
        same = eng::ParseDbfNumber(stored) == eng::ParseDbfNumber(rewritten);
        break;
      case 'D':
        same = eng::Trim(stored).empty() || stored == rewritten;
        break;
      default:  // L and M: the engine writes them as it reads them
        break;
    }
    if (!same) {
      const std::string shown = table.OemTranslation() ? platform::OemToAnsiString(stored) : stored;
      throw UsageError("record " + std::to_string(recno) + ": field " + f.name + " holds \"" +
                       AnsiToUtf8(shown) +
                       "\", which a rewrite of the record would not keep; give the field a new "
                       "value in the same replace");
    }
  }
  GoRecord(recno);
}

ordered_json StoredDateJson(const std::string& stored) {
  if (eng::Trim(stored).empty()) return nullptr;
  bool digits = stored.size() == 8;
  for (const char c : stored) digits = digits && c >= '0' && c <= '9';
  if (!digits) return AnsiToUtf8(stored);
  return stored.substr(0, 4) + "-" + stored.substr(4, 2) + "-" + stored.substr(6, 2);
}

namespace {

std::string Dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Appends UTF-8 text as the inside of a JSON string, escaped as the record's other values are.
void AppendJsonEscaped(std::string& out, std::string_view utf8) {
  static const char* const kHex = "0123456789abcdef";
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
        break;
    }
  }
}

// The line is collected here and handed on whenever it grows past this, so that a failure
// before then leaves no half line behind.
constexpr size_t kLineFlush = size_t{1} << 16;

}  // namespace

void WriteRecordJson(std::ostream& out) {
  eng::WorkArea& area = eng::CurrentWorkArea();
  eng::DbfFile& table = area.table;
  const eng::TypedRecord* record = eng::CurrentRecord();
  if (record == nullptr) CheckEngine();
  const bool memoText = eng::CurrentMemoState() != nullptr;
  const uint32_t recno = eng::RecNo();
  std::string line = "{\"recno\":" + std::to_string(recno) +
                     ",\"deleted\":" + (record->Deleted() ? "true" : "false") + ",\"fields\":{";
  auto flush = [&] {
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    line.clear();
    return static_cast<bool>(out);
  };
  for (int i = 1; i <= table.FieldCount(); ++i) {
    const eng::DbfField& f = FieldInfo(i);
    const std::string raw(reinterpret_cast<const char*>(table.Record()) + f.offset, f.length);
    if (i > 1) line += ',';
    line += Dump(AnsiToUtf8(f.name));
    line += ':';
    switch (f.type) {
      case 'C':
        line += Dump(AnsiToUtf8(eng::TrimRight(record->Text(i))));
        break;
      case 'N':
      case 'F':
        line += Dump(NumberJson(raw, f.decimals));
        break;
      case 'D':
        line += Dump(StoredDateJson(raw));
        break;
      case 'L':
        line += record->Logical(i) ? "true" : "false";
        break;
      case 'M': {
        if (!memoText) {
          line += std::to_string(record->MemoBlock(i));
          break;
        }
        line += '"';
        const bool read = eng::ReadMemoFieldTo(i, table.OemTranslation(), [&](std::string_view p) {
          AppendJsonEscaped(line, AnsiToUtf8(p));
          return line.size() < kLineFlush || flush();
        });
        line += '"';
        if (!read) {
          // A memo address outside the memo file (a damaged record or memo file): the record is
          // still worth seeing.
          if (eng::DbfError() != 1003) CheckEngine();
          Warn("record " + std::to_string(recno) + ", field " + AnsiToUtf8(f.name) + ": " +
               eng::ErrorText(eng::DbfError()) + ": " +
               MessageToUtf8(eng::Engine().lastErrorMessage) + "; shown empty");
          eng::ClearDbfError();
        }
        if (!out) CheckEngine();
        break;
      }
      default:
        line += Dump(AnsiToUtf8(raw));
        break;
    }
  }
  line += "}}\n";
  flush();
}

}  // namespace pinnix::tool
