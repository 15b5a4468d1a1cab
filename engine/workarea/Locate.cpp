// LOCATE and CONTINUE: a search of one field from the top of the table, reading only that field
// of each record straight from the file (Peek), without decoding whole records.
//
// The search value comes in the caller's (ANSI) character set; the stored bytes are in the
// table's (OEM unless the table is ANSI). The value is converted to the stored set once, and a
// case-insensitive search folds both sides through the ANSI case map of the character each
// byte stands for, so accented values are found in either case.
//
// Numbers are read and written here without the C library's locale (a program that set a
// decimal comma for its windows must still find 3.5 as "3.5").
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/workarea/CommandSteps.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/CodePage.h"

namespace pinnix::engine {

using namespace dbf4;

namespace {

constexpr const char* kLocateOp = "Locate/Count/Sum";

using FoldTable = std::array<char, 256>;

FoldTable MakeFold(bool caseInsensitive, bool oem) {
  FoldTable fold;
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    if (caseInsensitive) {
      if (oem) {
        c = platform::AnsiToOemChar(platform::AnsiUpperChar(platform::OemToAnsiChar(c)));
      } else {
        c = platform::AnsiUpperChar(c);
      }
    }
    fold[b] = c;
  }
  return fold;
}

void FoldInPlace(std::string& text, const FoldTable& fold) {
  for (char& c : text) c = fold[static_cast<unsigned char>(c)];
}

// A number as a character field would hold it: up to 15 significant digits, the shorter of the
// fixed and the exponent form.
std::string NumberText(double value) {
  char buffer[64];
  const auto r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return std::string(buffer, r.ptr);
}

// A number given as text: optional sign, digits with a decimal point, an optional exponent; the
// whole text must be the number.
bool ParseNumberText(std::string_view text, double* value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  const auto r =
      std::from_chars(text.data(), text.data() + text.size(), *value, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The search text of a value for a field, in the caller's character set; false when the value
// cannot stand for that field's type.
bool SearchText(const DbfField& field, const LocateValue& value, std::string& text) {
  switch (field.type) {
    case 'C':
    case 'M':
      if (const auto* s = std::get_if<std::string>(&value)) {
        text = *s;
      } else if (const auto* d = std::get_if<double>(&value)) {
        text = NumberText(*d);
      } else {
        text = std::get<bool>(value) ? "T" : "F";
      }
      return true;
    case 'D':
      if (const auto* s = std::get_if<std::string>(&value)) {
        text = DateToDbf(*s);
      } else if (const auto* d = std::get_if<double>(&value)) {
        text = JulianToDbf(*d);
      } else {
        return false;
      }
      return true;
    case 'N':
    case 'F': {
      double number = 0;
      if (const auto* d = std::get_if<double>(&value)) {
        number = *d;
      } else if (const auto* s = std::get_if<std::string>(&value)) {
        if (!ParseNumberText(Trim(*s), &number)) return false;
      } else {
        return false;
      }
      text.assign(field.length, ' ');
      FormatDbfNumber(number, field.length, field.decimals, text.data());
      return true;
    }
    case 'L':
      if (const auto* b = std::get_if<bool>(&value)) {
        text = *b ? "T" : "F";
      } else if (const auto* d = std::get_if<double>(&value)) {
        text = *d != 0 ? "T" : "F";
      } else {
        const std::string s = Trim(std::get<std::string>(value));
        const char c = s.empty() ? 'F' : s[0];
        text = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? "T" : "F";
      }
      return true;
    default:
      return false;
  }
}

int32_t MemoBlockOf(const std::string& stored) {
  const std::string trimmed = Trim(stored);
  int32_t block = 0;
  const auto r = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), block);
  return r.ec == std::errc() ? block : 0;
}

// A stored number written with an exponent ("1.5E+03", as other programs write) in the form
// this engine stores the same value in, so that it compares as the number it is.
void NormaliseStoredNumber(std::string& stored, const DbfField& field) {
  double value = 0;
  if (stored.find_first_of("eE") == std::string::npos || !ParseNumberText(Trim(stored), &value)) {
    return;
  }
  std::string canonical(field.length, ' ');
  if (FormatDbfNumber(value, field.length, field.decimals, canonical.data())) stored = canonical;
}

// No record found: the pointer goes to end of file and the search is forgotten.
void NotFound(WorkArea& area) {
  const uint16_t code = DbfError();
  const std::string message = code != 0 ? Engine().lastErrorMessage : std::string();
  GoBottomCore(area);
  if (area.table.RecCount() > 0 && !area.table.Eof()) SkipCore(area, 1);
  WorkAreas().locate.field = 0;
  if (code != 0) RecordDbfError(code, message);
}

// Searches from record `from` with the remembered field and text; lands on the first visible
// match (true) or at end of file (false).
bool SearchFrom(WorkArea& area, uint64_t from) {
  WorkAreaState& w = WorkAreas();
  const WorkAreaState::LocateState& s = w.locate;
  DbfFile& table = area.table;
  const DbfField* field = table.Field(s.field);
  if (field == nullptr) {
    NotFound(area);
    return false;
  }
  const bool memo = field->type == 'M';
  const bool numeric = field->type == 'N' || field->type == 'F';
  if (memo && !w.memoHooks.ReadMemoLines) {
    SetDbfError(220, "MEMO unit not linked in [Count/Sum/Continue]");
    NotFound(area);
    return false;
  }
  const FoldTable fold = MakeFold(s.caseInsensitive, table.OemTranslation());
  const std::string search = s.text;  // already in the stored character set and folded
  const bool cut = !s.exact && !s.contained;
  RefreshSharedCount(area);
  try {
    for (uint64_t r = from; r <= table.RecCount(); ++r) {
      const uint32_t n = static_cast<uint32_t>(r);
      std::string stored = PeekCore(area, s.field, n);
      bool match = false;
      if (memo) {
        const int32_t block = MemoBlockOf(stored);
        if (block == 0) continue;
        std::vector<std::string> lines = w.memoHooks.ReadMemoLines(block);
        if (DbfError() != 0) {
          NotFound(area);
          return false;
        }
        for (std::string& line : lines) {
          FoldInPlace(line, fold);
          if (line.find(search) != std::string::npos) {
            match = true;
            break;
          }
        }
      } else {
        if (numeric) NormaliseStoredNumber(stored, *field);
        if (cut && stored.size() > search.size()) stored.resize(search.size());
        FoldInPlace(stored, fold);
        match = s.contained ? stored.find(search) != std::string::npos : stored == search;
      }
      if (!match) continue;
      GoCore(area, n);
      if (DbfError() != 0) return false;
      if (IsVisible(area)) return true;
    }
  } catch (const EInOutError& e) {
    SetDbfError(static_cast<uint16_t>(e.code()), e.what());
    NotFound(area);
    return false;
  }
  NotFound(area);
  return false;
}

bool LocateOne(WorkArea& area, const std::string& nameIn, const LocateValue& value,
               bool caseInsensitive, bool exact, bool contained) {
  std::string name = Trim(nameIn);
  const size_t blank = name.find(' ');
  if (blank != std::string::npos) name.resize(blank);
  name = UpperText(name);
  if (name.empty()) {
    SetDbfError(220, std::string("No field name specified [") + kLocateOp + "]");
    return false;
  }
  // Looked up as FieldNo looks names up: cut to the ten characters a field name can have.
  const std::string key = name.substr(0, 10);
  int number = 0;
  const auto& fields = area.table.Fields();
  for (size_t i = 0; i < fields.size() && number == 0; ++i) {
    if (fields[i].name == key) number = static_cast<int>(i) + 1;
  }
  if (number == 0) {
    SetDbfError(220, std::string("Unrecognized field name [") + kLocateOp + "(" + name + ")]");
    return false;
  }
  const DbfField& field = fields[number - 1];
  std::string text;
  if (!SearchText(field, value, text)) {
    SetDbfError(220, std::string("Value does not fit field ") + name + " [" + kLocateOp + "]");
    return false;
  }
  if (!exact) text = TrimRight(text);
  if (area.table.OemTranslation()) text = AnsiToOem(text);
  FoldInPlace(text, MakeFold(caseInsensitive, area.table.OemTranslation()));

  WorkAreaState::LocateState& s = WorkAreas().locate;
  s.field = number;
  s.text = text;
  s.caseInsensitive = caseInsensitive;
  s.exact = exact;
  s.contained = contained;
  return SearchFrom(area, 1);
}

}  // namespace

bool Locate(const std::string& fields, const std::vector<LocateValue>& values, bool caseInsensitive,
            bool exact, bool contained) {
  WorkArea* area = EnterCommand(kLocateOp);
  if (!area) return false;
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t semi = fields.find(';', start);
    names.push_back(
        fields.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  if (values.size() < names.size()) {
    SetDbfError(220, std::string("One value per field needed [") + kLocateOp + "(" + fields + ")]");
    return false;
  }
  bool found = false;
  for (size_t i = 0; i < names.size(); ++i) {
    ClearDbfError();
    found = LocateOne(*area, names[i], values[i], caseInsensitive, exact, contained);
    if (found) break;
  }
  return found;
}

bool Continue() {
  WorkArea* area = EnterCommand("Continue");
  if (!area) return false;
  const int field = WorkAreas().locate.field;
  if (field < 1 || field > area->table.FieldCount()) {
    SetDbfError(220, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
    return false;
  }
  return SearchFrom(*area, uint64_t{area->table.RecNo()} + 1);
}

}  // namespace pinnix::engine
