// pinnix-dbf: a command-line tool over the table engine, for looking into and repairing the
// notes tables. It speaks UTF-8 and JSON lines; the engine does all the table work.
//
// Exit codes: 0 success, 1 engine error (its code and message on stderr), 2 usage error or bad
// input (nothing written), 3 nothing found by a search.
#include <cstdio>
#include <exception>
#include <iostream>
#include <set>
#include <string>

#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"
#include "tools/pinnix-dbf/Args.h"
#include "tools/pinnix-dbf/Commands.h"
#include "tools/pinnix-dbf/Failure.h"
#include "tools/pinnix-dbf/Session.h"
#include "tools/pinnix-dbf/Text.h"

namespace {

using namespace pinnix::tool;

// One row of the command table: the name matched exactly against the command word, the allowed
// count of positional arguments with TABLE counted among them, the options allowed besides --ansi,
// and the function run once the shape is accepted.
struct CommandSpec {
  const char* name;
  size_t minArgs;
  size_t maxArgs;
  std::set<std::string> options;  // besides --ansi, which every command takes
  CommandFn run;
};

// The largest size_t, so a maxArgs of kMany never rejects a long list; delete and recall take any
// number of record numbers this way.
constexpr size_t kMany = static_cast<size_t>(-1);

// FindCommand searches these rows in order; the counts include the table, so "replace TABLE RECNO"
// is 2 to 2 and "locate TABLE FIELD VALUE" is 3 to 3.
const CommandSpec kCommands[] = {
    {"create", 1, 1, {"--field", "--fields-file", "--force"}, RunCreate},
    {"notes-tables", 1, 1, {}, RunNotesTables},
    {"info", 1, 1, {}, RunInfo},
    {"list", 1, 1, {"--all", "--filter", "--order"}, RunList},
    {"append", 1, 1, {}, RunAppend},
    {"replace", 2, 2, {}, RunReplace},
    {"delete", 2, kMany, {}, RunDelete},
    {"recall", 2, kMany, {}, RunRecall},
    {"pack", 1, 1, {}, RunPack},
    {"locate", 3, 3, {"--nocase", "--exact", "--contained", "--all"}, RunLocate},
    {"memo", 3, 3, {"--utf8"}, RunMemo},
    {"eval", 2, 2, {"--recno"}, RunEval},
    {"index", 1, 1, {"--tag", "--descending", "--unique", "--index-list"}, RunIndex},
    {"reindex", 1, 1, {}, RunReindex},
    {"find", 3, 3, {"--exact", "--all"}, RunFind},
    {"check", 1, 1, {}, RunCheck},
};

// Printed only for the "help" command, on standard output with exit 0; every usage error instead
// points to --help on stderr.
const char kUsage[] =
    "usage: pinnix-dbf COMMAND TABLE [ARGUMENTS] [OPTIONS]\n"
    "\n"
    "  create TABLE --field NAME,TYPE[,WIDTH[,DEC]] [--field ...] [--force]\n"
    "  create TABLE --fields-file FILE [--force]\n"
    "                                fields as lines \"name, type, width, decimals\"\n"
    "  notes-tables FOLDER           creates Pinnix's three empty tables with their indexes\n"
    "  info TABLE                    the header (and the index tags) as one JSON object\n"
    "  list TABLE [--all] [--filter EXPR] [--order TAG]\n"
    "                                one JSON object per record (in the tag's key order)\n"
    "  append TABLE                  JSON objects on stdin, one per line; prints record numbers\n"
    "  replace TABLE RECNO           one JSON object on stdin with the fields to change\n"
    "  delete TABLE RECNO...\n"
    "  recall TABLE RECNO...\n"
    "  pack TABLE                    remove the deleted records\n"
    "  locate TABLE FIELD VALUE [--nocase] [--exact] [--contained] [--all]\n"
    "  memo TABLE RECNO FIELD [--utf8]\n"
    "                                the memo's bytes as the memo stream reads them\n"
    "  eval TABLE EXPR [--recno N]   an expression's type, width, decimals and value\n"
    "  index TABLE --tag NAME,KEY[,FOR]... [--descending NAME]... [--unique NAME]...\n"
    "  index TABLE --index-list FILE builds the production index (.mdx) with these tags\n"
    "  reindex TABLE                 rebuilds the production index with its present tags\n"
    "  find TABLE TAG KEY [--exact] [--all]\n"
    "                                the first record at KEY in the tag (N: a number,\n"
    "                                D: YYYY-MM-DD); exit 3 when there is none\n"
    "  check TABLE                   verifies the table, its memos and its production index\n"
    "                                without changing them: one JSON object {\"ok\", \"problems\"};\n"
    "                                exit 1 when it finds a problem\n"
    "\n"
    "Text is UTF-8. Tables store their text in the OEM code page (437), as Pinnix's own tables\n"
    "do; --ansi opens a table that stores Windows-1252. Dates are \"YYYY-MM-DD\".\n"
    "Exit codes: 0 success, 1 engine error, 2 usage error (nothing written), 3 not found.\n";

// A linear search by exact name; an empty command word gets its own message, and the true flag
// makes Fail add the --help hint.
const CommandSpec& FindCommand(const std::string& name) {
  for (const CommandSpec& spec : kCommands) {
    if (name == spec.name) return spec;
  }
  throw UsageError(name.empty() ? "no command given" : "unknown command \"" + name + "\"", true);
}

// Only counts and option names are checked here, not option values. For example "replace t.dbf 5
// 6" has 3 arguments against a maximum of 2, so the message quotes args[2], "6".
void CheckShape(const CommandSpec& spec, const Invocation& inv) {
  const std::string name = spec.name;
  if (inv.args.size() < spec.minArgs) throw UsageError(name + ": missing arguments", true);
  if (inv.args.size() > spec.maxArgs) {
    throw UsageError(name + ": unexpected argument \"" + inv.args[spec.maxArgs] + "\"", true);
  }
  for (const std::string& option : inv.options) {
    if (option != "--ansi" && spec.options.count(option) == 0) {
      throw UsageError(name + " takes no option " + option, true);
    }
  }
}

// Standard output is flushed before the message, so JSON lines already printed come ahead of the
// error when both streams share a terminal; the code is returned for main to keep.
int Fail(int code, const std::string& message, bool hint = false) {
  std::cout.flush();
  std::cerr << "pinnix-dbf: " << message << '\n';
  if (hint) std::cerr << "Try 'pinnix-dbf --help'.\n";
  return code;
}

// Help returns before the engine starts, and the command and its shape are checked before
// StartEngine, so a usage error never opens a table.
int Run(int argc, char** argv) {
  const Invocation inv = ParseArguments(argc, argv);
  if (inv.command == "help") {
    std::cout << kUsage;
    return kExitOk;
  }
  const CommandSpec& spec = FindCommand(inv.command);
  CheckShape(spec, inv);
  StartEngine(inv);
  const int code = spec.run(inv, std::cin, std::cout);
  CloseTables();
  std::cout.flush();
  // A failed standard output, such as a closed pipe, is reported after the tables are closed; code
  // 0 makes main print the message without an engine error text.
  if (!std::cout) throw EngineFailure(0, "cannot write the output");
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // All input and output in this file goes through cin, cout and cerr, so the C streams need not
  // be kept in step with them.
  std::ios::sync_with_stdio(false);
  int code = kExitOk;
  // Each failure maps to one exit code: UsageError 2, NotFound 3, EngineFailure and any other
  // std::exception 1. The specific catches come before std::exception so they are reached first.
  try {
    code = Run(argc, argv);
  } catch (const UsageError& e) {
    code = Fail(kExitUsage, e.what(), e.commandLine);
  } catch (const NotFound& e) {
    code = Fail(kExitNotFound, e.what());
  } catch (const EngineFailure& e) {
    // Engine messages are converted to UTF-8 first; a nonzero code puts the engine's text for that
    // code in front of the message.
    const std::string message = MessageToUtf8(e.what());
    code = Fail(kExitEngine,
                e.code != 0 ? pinnix::engine::ErrorText(e.code) + ": " + message : message);
  } catch (const std::exception& e) {
    code = Fail(kExitEngine, e.what());
  }
  // Tables are closed (and their headers brought up to date) on every path.
  if (code != kExitOk) pinnix::engine::CloseAll();
  return code;
}
