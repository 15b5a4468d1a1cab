// The check command: the integrity check of a table, its memo file and its production index.
// The checks themselves belong to the engine's layers; this command opens the table read-only,
// runs them in turn and prints what they found as one JSON object.
#include <istream>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/index/Index.h"
#include "engine/index/IndexCheck.h"
#include "engine/memo/AreaMemo.h"
#include "engine/memo/MemoCheck.h"
#include "engine/memo/MemoState.h"
#include "engine/runtime/CheckReport.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/TableCheck.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "tools/pinnix-dbf/Commands.h"
#include "tools/pinnix-dbf/Failure.h"
#include "tools/pinnix-dbf/Session.h"
#include "tools/pinnix-dbf/Text.h"

namespace pinnix::tool {

using nlohmann::ordered_json;
namespace eng = pinnix::engine;

namespace {

int PrintReport(const eng::CheckReport& report, std::ostream& out) {
  ordered_json problems = ordered_json::array();
  for (const std::string& text : report.problems) problems.push_back(MessageToUtf8(text));
  if (report.omitted > 0) {
    problems.push_back("and " + std::to_string(report.omitted) + " more problems, not listed");
  }
  ordered_json result = ordered_json::object();
  result["ok"] = report.Ok();
  result["problems"] = std::move(problems);
  out << result.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << '\n';
  return report.Ok() ? kExitOk : kExitEngine;
}

}  // namespace

int RunCheck(const Invocation& inv, std::istream&, std::ostream& out) {
  eng::CheckReport report;
  std::string indexFailure;
  try {
    OpenTable(inv.args[0], Access::Read, &indexFailure);
  } catch (const EngineFailure& e) {
    const std::string message = MessageToUtf8(e.what());
    report.Add("the table cannot be opened: " +
               (e.code != 0 ? eng::ErrorText(e.code) + ": " + message : message));
    return PrintReport(report, out);
  }
  eng::DbfFile& table = eng::CurrentWorkArea().table;
  eng::CheckTableFile(table, report);
  if (table.HasMemo()) {
    if (eng::MemoState* memo = eng::CurrentMemoState()) {
      eng::CheckMemoReferences(table, memo->memo, report);
    }
  }
  if (table.ProductionIndexFlag()) {
    if (eng::IndexOpen()) {
      eng::CheckIndex(report);
    } else {
      report.Add("the production index cannot be opened: " + indexFailure);
    }
  }
  eng::ClearDbfError();
  return PrintReport(report, out);
}

}  // namespace pinnix::tool
