// Text: the tool's character conversions. The tool speaks UTF-8; the engine speaks ANSI
// (Windows-1252) and converts to and from the table's stored character set itself. A character
// that the table cannot hold is refused here rather than written as a best fit.
#pragma once

#include <string>
#include <string_view>

namespace pinnix::tool {

// ANSI bytes as UTF-8. The five bytes Windows-1252 leaves undefined become the C1 control
// characters of the same number, so that every byte survives a round trip through the tool.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 as ANSI bytes. False (with a message naming the character) when the text is not valid
// UTF-8, holds a NUL, or holds a character that Windows-1252 lacks, or, when `oem` is set, one
// that the OEM code page (437) lacks.
bool Utf8ToAnsi(std::string_view utf8, bool oem, std::string* ansi, std::string* error);

// An engine message as UTF-8: it may hold ANSI text (values, expressions) and file paths (UTF-8
// on this system). A message that is valid UTF-8 stays as it is; any other is read as ANSI.
std::string MessageToUtf8(std::string_view message);

}  // namespace pinnix::tool
