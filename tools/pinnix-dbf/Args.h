// Args: the command line. `pinnix-dbf COMMAND ARG... [OPTION...]`; options may stand anywhere
// after the command, and "--" ends them (so a value may start with "--").
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pinnix::tool {

struct Invocation {
  std::string command;
  std::vector<std::string> args;  // the positional arguments after the command
  std::set<std::string> options;  // every option given, as "--name"
  bool ansi = false;              // the table stores ANSI text (not OEM)
  bool all = false;               // deleted records too
  bool nocase = false;
  bool exact = false;
  bool contained = false;
  bool force = false;  // create over an existing table
  bool utf8 = false;   // memo text as UTF-8 instead of the stream's bytes
  std::optional<std::string> filter;
  std::optional<std::string> recno;
  std::vector<std::string> fields;        // --field NAME,TYPE[,WIDTH[,DEC]]
  std::vector<std::string> tags;          // --tag NAME,KEY[,FOR]
  std::vector<std::string> descending;    // --descending NAME
  std::vector<std::string> unique;        // --unique NAME
  std::optional<std::string> indexList;   // --index-list FILE
  std::optional<std::string> fieldsFile;  // --fields-file FILE (DbfFields lines)
  std::optional<std::string> order;       // --order TAG
};

// Throws UsageError for an unknown option or an option without its value. An empty command
// means none was given; "--help" anywhere gives the command "help".
Invocation ParseArguments(int argc, const char* const* argv);

// A record number: a whole number from 1 to 4294967295. Throws UsageError.
uint32_t ParseRecno(const std::string& text);

}  // namespace pinnix::tool
