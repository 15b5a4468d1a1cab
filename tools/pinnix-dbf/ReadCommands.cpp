// The commands that only look at a table: info, list, locate, memo, eval. They open the table
// read-only and shared, so they never change it and never keep another process out.
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/memo/AreaMemo.h"
#include "engine/memo/MemoState.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "tools/pinnix-dbf/Commands.h"
#include "tools/pinnix-dbf/Failure.h"
#include "tools/pinnix-dbf/Session.h"
#include "tools/pinnix-dbf/Text.h"
#include "tools/pinnix-dbf/Values.h"

namespace pinnix::tool {

using nlohmann::ordered_json;
namespace eng = pinnix::engine;

namespace {

void Print(std::ostream& out, const ordered_json& value) {
  out << value.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << '\n';
}

std::string IsoDate(int year, int month, int day) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

// A number as JSON: whole numbers of a field without decimals as integers.
ordered_json NumberValue(double value, int decimals) {
  if (!std::isfinite(value)) return nullptr;
  if (decimals == 0 && value == std::trunc(value) && std::fabs(value) < 9.0e15) {
    return static_cast<int64_t>(value);
  }
  return value;
}

std::string ToAnsi(const std::string& utf8, bool oem, const std::string& what) {
  std::string ansi;
  std::string error;
  if (!Utf8ToAnsi(utf8, oem, &ansi, &error)) throw UsageError(what + ": " + error);
  return ansi;
}

}  // namespace

int RunInfo(const Invocation& inv, std::istream&, std::ostream& out) {
  OpenTable(inv.args[0], Access::Read);
  eng::DbfFile& table = eng::CurrentWorkArea().table;
  const uint8_t* p = table.Prolog();
  ordered_json info = ordered_json::object();
  info["version"] = table.Version();
  info["last_update"] =
      table.Version() == 0x02 ? IsoDate(1900 + p[5], p[3], p[4]) : IsoDate(1900 + p[1], p[2], p[3]);
  info["records"] = table.RecCount();
  info["records_in_file"] = table.CountFromFileSize();
  info["header_length"] = table.HeaderLength();
  info["record_length"] = table.RecordLength();
  info["production_index"] = table.ProductionIndexFlag();
  ordered_json fields = ordered_json::array();
  for (const eng::DbfField& f : table.Fields()) {
    ordered_json field = ordered_json::object();
    field["name"] = AnsiToUtf8(f.name);
    field["type"] = std::string(1, f.type);
    field["width"] = f.length;
    field["decimals"] = f.decimals;
    fields.push_back(std::move(field));
  }
  info["fields"] = std::move(fields);
  if (eng::CurrentMemoState() != nullptr) {
    eng::MemoInfo memo;
    if (!eng::MemoFileInfo(&memo)) CheckEngine();
    ordered_json m = ordered_json::object();
    m["form"] = eng::MemoFormName(memo.form);
    m["block_size"] = memo.blockSize;
    m["next_free"] = memo.nextFree;
    m["released_blocks"] = memo.releasedBlocks;
    info["memo"] = std::move(m);
  }
  if (eng::IndexOpen()) {
    ordered_json tags = ordered_json::array();
    for (const eng::TagInfo& t : eng::IndexTags()) {
      ordered_json tag = ordered_json::object();
      tag["name"] = AnsiToUtf8(t.name);
      tag["key"] = AnsiToUtf8(t.key);
      tag["for"] = AnsiToUtf8(t.forExpr);
      tag["type"] = std::string(1, t.type);
      tag["key_length"] = t.keyLength;
      tag["descending"] = t.descending;
      tag["unique"] = t.unique;
      tags.push_back(std::move(tag));
    }
    info["tags"] = std::move(tags);
  }
  Print(out, info);
  return kExitOk;
}

int RunList(const Invocation& inv, std::istream&, std::ostream& out) {
  OpenTable(inv.args[0], Access::Read);
  eng::WorkAreas().HideDeleted = !inv.all;
  if (inv.filter) {
    eng::Set_Filter_To(ToAnsi(*inv.filter, false, "--filter"));
    CheckEngine();
  }
  if (inv.order) {
    SelectOrder(*inv.order);
  } else if (eng::IndexOpen()) {
    eng::Set_Order_To(0);
    CheckEngine();
  }
  eng::GoTop();
  CheckEngine();
  while (!eng::dEOF()) {
    WriteRecordJson(out);
    eng::SKIP(1);
    CheckEngine();
  }
  return kExitOk;
}

int RunLocate(const Invocation& inv, std::istream&, std::ostream& out) {
  OpenTable(inv.args[0], Access::Read);
  const int field = FindField(inv.args[1]);
  if (field == 0) throw UsageError("no field named \"" + inv.args[1] + "\"");
  const FieldValue v = CheckFieldText(field, inv.args[2]);
  eng::LocateValue value;
  switch (v.type) {
    case 'N':
    case 'F':
      value = v.number;
      break;
    case 'D':
      value = eng::JulianFromYmd(std::stoi(v.text.substr(0, 4)), std::stoi(v.text.substr(4, 2)),
                                 std::stoi(v.text.substr(6, 2)));
      break;
    case 'L':
      value = v.logical;
      break;
    default:
      value = v.text;
      break;
  }
  eng::WorkAreas().HideDeleted = !inv.all;
  const bool found = eng::Locate(eng::Field(field), {value}, inv.nocase, inv.exact, inv.contained);
  CheckEngine();
  if (!found) throw NotFound("no record found");
  WriteRecordJson(out);
  return kExitOk;
}

int RunMemo(const Invocation& inv, std::istream&, std::ostream& out) {
  const uint32_t recno = ParseRecno(inv.args[1]);
  OpenTable(inv.args[0], Access::Read);
  const int field = FindField(inv.args[2]);
  if (field == 0) throw UsageError("no field named \"" + inv.args[2] + "\"");
  if (eng::FieldType(field) != 'M') throw UsageError(eng::Field(field) + " is not a memo field");
  CheckRecordExists(recno);
  GoRecord(recno);
  // In pieces: a memo may be far larger than is wise to hold.
  const bool read = eng::ReadMemoFieldTo(
      field, eng::CurrentWorkArea().table.OemTranslation(), [&](std::string_view piece) {
        if (inv.utf8) {
          const std::string text = AnsiToUtf8(piece);
          out.write(text.data(), static_cast<std::streamsize>(text.size()));
        } else {
          out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        return static_cast<bool>(out);
      });
  if (!read) CheckEngine();
  return kExitOk;
}

int RunEval(const Invocation& inv, std::istream&, std::ostream& out) {
  OpenTable(inv.args[0], Access::Read);
  const std::string text = ToAnsi(inv.args[1], false, "expression");
  if (inv.recno) {
    const uint32_t recno = ParseRecno(*inv.recno);
    CheckRecordExists(recno);
    GoRecord(recno);
  } else if (eng::RecCount() > 0) {
    GoRecord(1);
  }
  eng::ExprPtr expr(eng::AssignExpr(text));
  CheckEngine();
  if (!expr) throw EngineFailure(0, "the expression did not compile");
  const eng::ExprValue value = eng::EvaluateValue(expr.get());
  CheckEngine();
  const int decimals = eng::ExprDecimals(expr.get());
  ordered_json result = ordered_json::object();
  result["type"] = std::string(1, value.type);
  result["width"] = eng::ExprWidth(expr.get());
  result["decimals"] = decimals;
  switch (value.type) {
    case 'N':
      result["value"] = NumberValue(value.number, decimals);
      break;
    case 'D':
      result["value"] = value.number >= eng::kBlankJulian
                            ? ordered_json(nullptr)
                            : StoredDateJson(eng::JulianToDbf(value.number));
      break;
    case 'L':
      result["value"] = value.logical;
      break;
    default:
      result["value"] = AnsiToUtf8(value.text);
      break;
  }
  Print(out, result);
  return kExitOk;
}

}  // namespace pinnix::tool
