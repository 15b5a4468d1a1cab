// Commands: one function per tool command. Each gets the parsed command line, the tool's input
// and output, and returns the exit code; failures are thrown (Failure.h).
#pragma once

#include <iosfwd>

#include "tools/pinnix-dbf/Args.h"

namespace pinnix::tool {

using CommandFn = int (*)(const Invocation&, std::istream&, std::ostream&);

// Reading commands.
int RunInfo(const Invocation& inv, std::istream& in, std::ostream& out);
int RunList(const Invocation& inv, std::istream& in, std::ostream& out);
int RunLocate(const Invocation& inv, std::istream& in, std::ostream& out);
int RunMemo(const Invocation& inv, std::istream& in, std::ostream& out);
int RunEval(const Invocation& inv, std::istream& in, std::ostream& out);

// Writing commands.
int RunCreate(const Invocation& inv, std::istream& in, std::ostream& out);
int RunAppend(const Invocation& inv, std::istream& in, std::ostream& out);
int RunReplace(const Invocation& inv, std::istream& in, std::ostream& out);
int RunDelete(const Invocation& inv, std::istream& in, std::ostream& out);
int RunRecall(const Invocation& inv, std::istream& in, std::ostream& out);
int RunPack(const Invocation& inv, std::istream& in, std::ostream& out);

// Tables from DbfFields lines, and Pinnix's own three tables (TableCommands.cpp).
int RunCreateFromFieldsFile(const Invocation& inv, std::istream& in, std::ostream& out);
int RunNotesTables(const Invocation& inv, std::istream& in, std::ostream& out);

// Index commands.
int RunIndex(const Invocation& inv, std::istream& in, std::ostream& out);
int RunReindex(const Invocation& inv, std::istream& in, std::ostream& out);
int RunFind(const Invocation& inv, std::istream& in, std::ostream& out);

// The integrity check (CheckCommand.cpp).
int RunCheck(const Invocation& inv, std::istream& in, std::ostream& out);

}  // namespace pinnix::tool
