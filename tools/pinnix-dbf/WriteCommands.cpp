// The commands that change a table: create, append, replace, delete, recall, pack. Every input
// is read and checked in full before the first byte is written; appends run under the append
// lock and record changes under the record's lock, as every other user of the table does.
#include <filesystem>
#include <istream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/memo/AreaMemo.h"
#include "engine/memo/MemoState.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreas.h"
#include "tools/pinnix-dbf/Commands.h"
#include "tools/pinnix-dbf/Failure.h"
#include "tools/pinnix-dbf/Session.h"
#include "tools/pinnix-dbf/Text.h"
#include "tools/pinnix-dbf/Values.h"

namespace pinnix::tool {

using nlohmann::json;
namespace eng = pinnix::engine;

namespace {

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

int ParseSmallNumber(const std::string& text, const std::string& spec) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != text.npos) {
    throw UsageError("--field " + spec + ": \"" + text + "\" is not a number");
  }
  return std::stoi(text);
}

// NAME,TYPE[,WIDTH[,DEC]]: the width is needed for C, N and F only (D, L and M have fixed
// widths); names are letters, digits and underscores starting with a letter.
eng::DbfFieldDef ParseFieldSpec(const std::string& spec) {
  const std::vector<std::string> parts = SplitCommas(spec);
  if (parts.size() < 2 || parts.size() > 4) {
    throw UsageError("--field " + spec + ": expected NAME,TYPE[,WIDTH[,DEC]]");
  }
  eng::DbfFieldDef def;
  def.name = eng::UpperText(parts[0]);
  bool nameOk =
      !def.name.empty() && def.name.size() <= 10 && def.name[0] >= 'A' && def.name[0] <= 'Z';
  for (const char c : def.name) {
    nameOk = nameOk && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  }
  if (!nameOk) {
    throw UsageError("--field " + spec +
                     ": a field name has 1 to 10 letters, digits or underscores, "
                     "starting with a letter");
  }
  const std::string type = eng::UpperText(parts[1]);
  if (type.size() != 1 || std::string("CNFDLM").find(type[0]) == std::string::npos) {
    throw UsageError("--field " + spec + ": the type is one of C, N, F, D, L, M");
  }
  def.type = type[0];
  const bool hasWidth = parts.size() >= 3 && !parts[2].empty();
  const int width = hasWidth ? ParseSmallNumber(parts[2], spec) : 0;
  const int decimals = parts.size() == 4 ? ParseSmallNumber(parts[3], spec) : 0;
  switch (def.type) {
    case 'C':
      if (width < 1 || width > 255) throw UsageError("--field " + spec + ": C needs a width 1-255");
      if (decimals != 0) throw UsageError("--field " + spec + ": C takes no decimals");
      break;
    case 'N':
    case 'F':
      if (width < 1 || width > 20) {
        throw UsageError("--field " + spec + ": " + type + " needs a width 1-20");
      }
      if (decimals != 0 && decimals > width - 2) {
        throw UsageError("--field " + spec + ": at most width - 2 decimals");
      }
      break;
    default: {
      const int fixed = def.type == 'D' ? 8 : def.type == 'L' ? 1 : 10;
      if ((hasWidth && width != fixed) || decimals != 0) {
        throw UsageError("--field " + spec + ": " + type + " fields have width " +
                         std::to_string(fixed) + " and no decimals");
      }
      break;
    }
  }
  def.length = def.type == 'D' ? 8 : def.type == 'L' ? 1 : def.type == 'M' ? 10 : width;
  def.decimals = decimals;
  return def;
}

// One JSON value. The parser would take a NUL byte for the end of the text and keep the last of
// two equal keys; either would drop part of the input without a word, so both are refused.
json ParseJson(const std::string& text, const std::string& where) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    throw UsageError(where + "a NUL byte at column " + std::to_string(nul + 1) +
                     " (nothing after it would be read)");
  }
  std::vector<std::set<std::string>> keys;  // of each object being read, innermost last
  const json::parser_callback_t checkKeys = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      if (!keys.empty()) keys.pop_back();
    } else if (event == json::parse_event_t::key && !keys.empty()) {
      const std::string key = parsed.get<std::string>();
      if (!keys.back().insert(key).second) {
        throw UsageError(where + "the key \"" + key + "\" is given twice");
      }
    }
    return true;
  };
  try {
    return json::parse(text, checkKeys);
  } catch (const json::parse_error& e) {
    throw UsageError(where + "not valid JSON (" + e.what() + ")");
  }
}

bool IsBlankLine(const std::string& line) {
  return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::vector<uint32_t> ParseRecnos(const Invocation& inv) {
  std::vector<uint32_t> recnos;
  for (size_t i = 1; i < inv.args.size(); ++i) recnos.push_back(ParseRecno(inv.args[i]));
  return recnos;
}

// DELETE or RECALL of each record, under its lock.
int MarkRecords(const Invocation& inv, bool deleted) {
  const std::vector<uint32_t> recnos = ParseRecnos(inv);
  OpenTable(inv.args[0], Access::Write);
  for (const uint32_t n : recnos) CheckRecordExists(n);
  eng::BeginBulkWrite();  // one flush for all the marks
  for (const uint32_t n : recnos) {
    GoRecord(n);
    TakeLock([] { return eng::RLockInTurn(); }, "record " + std::to_string(n));
    if (deleted) {
      eng::DeleteRec();
    } else {
      eng::RecallRec();
    }
    CheckEngine();
    eng::Unlock();
    CheckEngine();
  }
  eng::EndBulkWrite();
  CheckEngine();
  return kExitOk;
}

}  // namespace

int RunCreate(const Invocation& inv, std::istream& in, std::ostream& out) {
  if (inv.fieldsFile) {
    if (!inv.fields.empty()) throw UsageError("create: give either --field or --fields-file");
    return RunCreateFromFieldsFile(inv, in, out);
  }
  if (inv.fields.empty()) throw UsageError("create needs at least one --field");
  if (inv.fields.size() > 255) throw UsageError("a table has at most 255 fields");
  std::vector<eng::DbfFieldDef> defs;
  std::set<std::string> names;
  for (const std::string& spec : inv.fields) {
    defs.push_back(ParseFieldSpec(spec));
    if (!names.insert(defs.back().name).second) {
      throw UsageError("field " + defs.back().name + " is given twice");
    }
  }
  // A name without extension gets ".dbf", the form the system's own tables have.
  const std::string path = eng::DefaultExtension(inv.args[0], "dbf");
  std::error_code ec;
  if (!inv.force && std::filesystem::exists(path, ec)) {
    throw UsageError(path + " exists already; give --force to overwrite it");
  }
  eng::ClearDbfError();
  eng::DbfFile table;
  if (!table.CreateDbf(path, defs)) CheckEngine();
  CheckEngine();
  return kExitOk;
}

int RunAppend(const Invocation& inv, std::istream& in, std::ostream& out) {
  OpenTable(inv.args[0], Access::Write);
  std::vector<std::vector<FieldValue>> records;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    if (IsBlankLine(line)) continue;
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    records.push_back(CheckRecordJson(ParseJson(line, where), where));
  }
  // One flush for the whole import; the command reports success only once it is on disk.
  eng::BeginBulkWrite();
  for (const std::vector<FieldValue>& record : records) {
    TakeLock([] { return eng::ALockInTurn(); }, "the table's append lock");
    eng::ClearRecord();
    CheckEngine();
    AssignValues(record);
    eng::Append();
    CheckEngine();
    out << eng::RecNo() << '\n' << std::flush;
    eng::Unlock();
    CheckEngine();
  }
  eng::EndBulkWrite();
  CheckEngine();
  return kExitOk;
}

int RunReplace(const Invocation& inv, std::istream& in, std::ostream&) {
  const uint32_t recno = ParseRecno(inv.args[1]);
  OpenTable(inv.args[0], Access::Write);
  CheckRecordExists(recno);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (IsBlankLine(text)) throw UsageError("expected one JSON object on standard input");
  const std::vector<FieldValue> values = CheckRecordJson(ParseJson(text, ""), "");
  GoRecord(recno);
  TakeLock([] { return eng::RLockInTurn(); }, "record " + std::to_string(recno));
  GoRecord(recno);  // the values as they are now that no one else can change them
  CheckUntouchedFieldsSurvive(values);
  AssignValues(values);
  eng::Replace();
  CheckEngine();
  eng::Unlock();
  CheckEngine();
  return kExitOk;
}

int RunDelete(const Invocation& inv, std::istream&, std::ostream&) {
  return MarkRecords(inv, true);
}

int RunRecall(const Invocation& inv, std::istream&, std::ostream&) {
  return MarkRecords(inv, false);
}

int RunPack(const Invocation& inv, std::istream&, std::ostream&) {
  OpenTable(inv.args[0], Access::Write);
  eng::Pack();
  CheckEngine();
  // Memos that were unreadable before the pack (their address lay outside the memo file) are
  // gone now; the records that pointed at them are named as numbered after the pack.
  for (const eng::MemoPackLoss& loss : eng::MemoPackLosses()) {
    Warn("record " + std::to_string(loss.record) + ", field " + AnsiToUtf8(eng::Field(loss.field)) +
         ": its memo (block " + std::to_string(loss.block) +
         ") lay outside the memo file and could not be kept; the field is empty now");
  }
  return kExitOk;
}

}  // namespace pinnix::tool
