/*
 * Turns argv into an Invocation in one pass. The first word not starting with "--" becomes the
 * command and later ones become positional arguments. Each "--name" or "--name=value" fills its
 * field or throws a UsageError flagged as a command-line mistake. ParseRecno separately checks the
 * text of a record number.
 */
#include "tools/pinnix-dbf/Args.h"

#include <cstdint>

#include "tools/pinnix-dbf/Failure.h"

namespace pinnix::tool {

Invocation ParseArguments(int argc, const char* const* argv) {
  Invocation inv;
  bool optionsEnded = false;
  bool commandSeen = false;
  // Starts at 1 to skip the program name.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Anything after "--", a single character such as "-", or a word without the "--" prefix is
    // positional; "info t.dbf --all" gives command info, args [t.dbf] and all set.
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (!commandSeen) {
        inv.command = arg;
        commandSeen = true;
      } else {
        inv.args.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // The split is at the first '=', so "--filter=a=b" gives the value "a=b".
    const size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // Takes the inline value, or else consumes the next argument and advances i so the loop skips
    // it; a trailing "--order" with nothing after it throws.
    const auto takeValue = [&]() -> std::string {
      if (value) return *value;
      if (i + 1 >= argc) throw UsageError("option " + name + " needs a value", true);
      return argv[++i];
    };
    const auto flag = [&](bool& target) {
      if (value) throw UsageError("option " + name + " takes no value", true);
      target = true;
    };
    // Returns at once, so arguments after --help are never checked.
    if (name == "--help") {
      inv.command = "help";
      return inv;
    } else if (name == "--ansi") {
      flag(inv.ansi);
    } else if (name == "--all") {
      flag(inv.all);
    } else if (name == "--nocase") {
      flag(inv.nocase);
    } else if (name == "--exact") {
      flag(inv.exact);
    } else if (name == "--contained") {
      flag(inv.contained);
    } else if (name == "--force") {
      flag(inv.force);
    } else if (name == "--utf8") {
      flag(inv.utf8);
    } else if (name == "--filter") {
      // Single-valued options reject a second use, while --field, --tag, --descending and --unique
      // accumulate.
      if (inv.filter) throw UsageError("option --filter is given twice", true);
      inv.filter = takeValue();
    } else if (name == "--recno") {
      if (inv.recno) throw UsageError("option --recno is given twice", true);
      inv.recno = takeValue();
    } else if (name == "--field") {
      inv.fields.push_back(takeValue());
    } else if (name == "--tag") {
      inv.tags.push_back(takeValue());
    } else if (name == "--descending") {
      inv.descending.push_back(takeValue());
    } else if (name == "--unique") {
      inv.unique.push_back(takeValue());
    } else if (name == "--index-list") {
      if (inv.indexList) throw UsageError("option --index-list is given twice", true);
      inv.indexList = takeValue();
    } else if (name == "--fields-file") {
      if (inv.fieldsFile) throw UsageError("option --fields-file is given twice", true);
      inv.fieldsFile = takeValue();
    } else if (name == "--order") {
      if (inv.order) throw UsageError("option --order is given twice", true);
      inv.order = takeValue();
    } else {
      throw UsageError("unknown option " + name, true);
    }
    inv.options.insert(name);
  }
  return inv;
}

uint32_t ParseRecno(const std::string& text) {
  // At most ten digits keeps n within uint64_t (9999999999 fits), so the bound check below cannot
  // overflow.
  if (text.empty() || text.size() > 10) throw UsageError("not a record number: \"" + text + "\"");
  uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') throw UsageError("not a record number: \"" + text + "\"");
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  // "0" and "4294967296" are rejected; "0005" is accepted as 5.
  if (n < 1 || n > UINT32_MAX) throw UsageError("not a record number: \"" + text + "\"");
  return static_cast<uint32_t>(n);
}

}  // namespace pinnix::tool
