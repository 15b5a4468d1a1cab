// The index commands: index (build the production index from a tag list and flag the table),
// reindex, and find (a key search in one tag).
#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/index/Index.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "tools/pinnix-dbf/Commands.h"
#include "tools/pinnix-dbf/Failure.h"
#include "tools/pinnix-dbf/Session.h"
#include "tools/pinnix-dbf/Text.h"
#include "tools/pinnix-dbf/Values.h"

namespace pinnix::tool {

namespace eng = pinnix::engine;

namespace {

std::string ToAnsi(const std::string& utf8, const std::string& what) {
  std::string ansi;
  std::string error;
  if (!Utf8ToAnsi(utf8, false, &ansi, &error)) throw UsageError(what + ": " + error);
  return ansi;
}

// Splits at the commas outside parentheses and quotes (a key may itself hold commas).
std::vector<std::string> SplitTopLevel(const std::string& text) {
  // Starts with one empty part, so the result is never empty and rest[0] always exists;
  // "STR(X,5),Y>0" splits into "STR(X,5)" and "Y>0".
  std::vector<std::string> parts(1);
  int depth = 0;
  char quote = 0;
  for (const char c : text) {
    // Inside quotes, parentheses and commas count as plain text, and only the same quote character
    // closes the quote.
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  return parts;
}

std::vector<eng::TagDef> TagsFromOptions(const Invocation& inv) {
  std::vector<eng::TagDef> tags;
  // --index-list and --tag cannot be combined; the list's lines are converted to ANSI before the
  // engine parses them.
  if (inv.indexList) {
    if (!inv.tags.empty()) throw UsageError("index: give either --tag or --index-list");
    std::ifstream in(*inv.indexList, std::ios::binary);
    if (!in) throw UsageError("--index-list: cannot read " + *inv.indexList);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      // Drops the carriage return of CRLF line endings.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(ToAnsi(line, "--index-list"));
    }
    tags = eng::ParseIndexList(lines);
  }
  for (const std::string& spec : inv.tags) {
    // The name runs up to the first comma and the rest is split at top level, so
    // "BYDATE,DTOS(D),.NOT.DELETED()" gives the name, the key and the FOR expression.
    const size_t comma = spec.find(',');
    if (comma == std::string::npos) throw UsageError("--tag " + spec + ": expected NAME,KEY[,FOR]");
    const std::vector<std::string> rest = SplitTopLevel(spec.substr(comma + 1));
    // More than two parts, or an empty key, does not fit NAME,KEY[,FOR].
    if (rest.size() > 2 || rest[0].empty()) {
      throw UsageError("--tag " + spec + ": expected NAME,KEY[,FOR]");
    }
    eng::TagDef def;
    def.name = ToAnsi(spec.substr(0, comma), "--tag");
    def.key = ToAnsi(rest[0], "--tag");
    if (rest.size() == 2) def.forExpr = ToAnsi(rest[1], "--tag");
    tags.push_back(std::move(def));
  }
  if (tags.empty()) throw UsageError("index: no tags given (--tag or --index-list)");
  for (eng::TagDef& def : tags) {
    // Names from both sources are trimmed and upper-cased before the length check, so " bydate "
    // counts as six characters.
    def.name = eng::UpperAscii(eng::Trim(def.name));
    if (def.name.empty() || def.name.size() > 10) {
      throw UsageError("tag name \"" + def.name + "\": one to ten characters");
    }
  }
  // Sets the chosen bool member through the pointer to member. A name matches after upper-casing,
  // so "--descending bydate" marks BYDATE, and a name matching no tag throws.
  const auto mark = [&](const std::vector<std::string>& names, bool eng::TagDef::*flag,
                        const char* option) {
    for (const std::string& name : names) {
      bool known = false;
      for (eng::TagDef& def : tags) {
        if (def.name == eng::UpperAscii(name)) {
          def.*flag = true;
          known = true;
        }
      }
      if (!known) throw UsageError(std::string(option) + " " + name + ": no such tag");
    }
  };
  mark(inv.descending, &eng::TagDef::descending, "--descending");
  mark(inv.unique, &eng::TagDef::unique, "--unique");
  return tags;
}

}  // namespace

int RunIndex(const Invocation& inv, std::istream&, std::ostream&) {
  // The tags are parsed before the table is opened for writing, so a usage error leaves the table
  // untouched.
  const std::vector<eng::TagDef> tags = TagsFromOptions(inv);
  OpenTable(inv.args[0], Access::Write);
  const bool ok = eng::MakeIndex(tags);
  CheckEngine();
  // A build that fails without an engine error code still ends as an EngineFailure with code 0.
  if (!ok) throw EngineFailure(0, "the index was not built");
  // The table is flagged only after the index was built.
  eng::SetProductionIndexFlag(true);
  CheckEngine();
  return kExitOk;
}

int RunReindex(const Invocation& inv, std::istream&, std::ostream&) {
  OpenTable(inv.args[0], Access::Write);
  if (!eng::IndexOpen()) throw UsageError("the table has no production index");
  eng::Reindex();
  CheckEngine();
  return kExitOk;
}

int RunFind(const Invocation& inv, std::istream&, std::ostream& out) {
  OpenTable(inv.args[0], Access::Read);
  SelectOrder(inv.args[1]);
  // Deleted records are skipped unless --all is given.
  eng::WorkAreas().HideDeleted = !inv.all;
  std::string key = ToAnsi(inv.args[2], "key");
  const std::string tag = eng::CurrentTag();
  char type = 'C';
  // Looks up the current tag's key type by name; if no tag matches, the key is treated as
  // character ('C').
  for (const eng::TagInfo& t : eng::IndexTags()) {
    if (t.name == tag) type = t.type;
  }
  if (type == 'D') {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // sscanf returns 3 only when nothing follows the date, because a trailing character makes it
    // 4; a 30th of February fails the DaysInMonth check.
    if (std::sscanf(key.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || m < 1 || m > 12 ||
        d < 1 || d > eng::DaysInMonth(y, m)) {
      throw UsageError("key \"" + key + "\": a date is YYYY-MM-DD");
    }
    // The date is rewritten into the engine's own date form before the search.
    key = eng::DateFrom(y, m, d);
  } else if (type == 'N') {
    char* end = nullptr;
    const std::string trimmed = eng::Trim(key);
    // strtod only validates the key: " 12 " passes and "12x" is rejected, but the untrimmed key is
    // what gets searched.
    std::strtod(trimmed.c_str(), &end);
    if (trimmed.empty() || *end != '\0') throw UsageError("key \"" + key + "\" is not a number");
  }
  // SetExact returns the previous setting, which is restored right after the search.
  const bool exact = eng::SetExact(inv.exact);
  eng::Find(key);
  eng::SetExact(exact);
  CheckEngine();
  if (!eng::Found()) throw NotFound("no record found");
  WriteRecordJson(out);
  return kExitOk;
}

}  // namespace pinnix::tool
