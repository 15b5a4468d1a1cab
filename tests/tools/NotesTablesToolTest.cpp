// pinnix-dbf making tables the way Pinnix makes its own: from DbfFields and IndexList files, and
// the three note tables of a first start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace pinnix::tool::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// The field descriptors of a table file (from byte 32 to the header's end).
std::string Descriptors(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  // Bytes 8 and 9 hold the header length, little-endian. The descriptors run from byte 32 up to
  // it, so tables with equal fields compare equal whatever records they hold.
  const size_t header = static_cast<uint8_t>(bytes[8]) | (static_cast<uint8_t>(bytes[9]) << 8);
  return bytes.substr(32, header - 32);
}

class NotesTablesTool : public ::testing::Test {
 protected:
  // Unlike the other tool tests, stderr is not searched for sanitizer reports here.
  RunResult Tool(const std::vector<std::string>& args) {
    return RunProgram(PINNIX_DBF_TOOL, args, "", dir_.path());
  }
  TempDir dir_;
};

TEST_F(NotesTablesTool, NotesTablesCreatesTheThreeTablesWithTheirIndexes) {
  const RunResult r = Tool({"notes-tables", dir_.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Each of notes, Trash and defaults must come with its memo file and production index.
  for (const char* f : {"notes", "Trash", "defaults"}) {
    for (const char* ext : {".dbf", ".dbt", ".mdx"}) {
      EXPECT_TRUE(std::filesystem::exists(dir_.File(std::string(f) + ext))) << f << ext;
    }
  }
  const RunResult info = Tool({"info", dir_.File("notes.dbf")});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  const json j = json::parse(info.out);
  EXPECT_EQ(j["fields"].size(), 37u);
  EXPECT_TRUE(j["production_index"].get<bool>());
  // notes and defaults carry the same field descriptors byte for byte.
  EXPECT_EQ(Descriptors(dir_.File("notes.dbf")), Descriptors(dir_.File("defaults.dbf")));
  // Running it again keeps what is there.
  EXPECT_EQ(Tool({"notes-tables", dir_.path()}).exitCode, 0);
  // A folder that does not exist is refused with exit code 2.
  EXPECT_EQ(Tool({"notes-tables", dir_.File("missing")}).exitCode, 2);
}

TEST_F(NotesTablesTool, CreateAndIndexTakeDbfFieldsAndIndexListFiles) {
  ASSERT_EQ(Tool({"notes-tables", dir_.path()}).exitCode, 0);
  // Lines may end in CRLF or LF, blanks may surround the commas and an empty line is skipped. The
  // N field of width 25 is narrowed to 20 with a warning.
  WriteFileBytes(dir_.File("fields.txt"),
                 "desc, C, 50, 0\r\nmemo, M, 10, 0\ncolor,N,10,0\n\nwide, N, 25, 3\n");
  RunResult r = Tool({"create", dir_.File("mine"), "--fields-file", dir_.File("fields.txt")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("warning: Invalid field definition for mine: wide,N,25,3. Will use "
                               "corrected definition: wide,N,20,3"));
  const json j = json::parse(Tool({"info", dir_.File("mine.dbf")}).out);
  ASSERT_EQ(j["fields"].size(), 4u);
  // Field names are stored in upper case.
  EXPECT_EQ(j["fields"][0]["name"], "DESC");
  EXPECT_EQ(j["fields"][3]["width"], 20);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("mine.dbt")));
  // An existing table is kept unless --force; a bad line is named.
  EXPECT_EQ(Tool({"create", dir_.File("mine"), "--fields-file", dir_.File("fields.txt")}).exitCode,
            2);
  WriteFileBytes(dir_.File("bad.txt"), "desc, C, 50, 0\nmemo, M, 10\n");
  r = Tool({"create", dir_.File("bad"), "--fields-file", dir_.File("bad.txt")});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, HasSubstr("line 2"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("bad.dbf")));

  // DESC has no FOR condition, given by the empty line; COLOR has the flags T and F and the
  // condition color > 0.
  WriteFileBytes(dir_.File("tags.txt"), "DESC,F,F,upper(desc)\n\nCOLOR,T,F,color\ncolor > 0\n");
  r = Tool({"index", dir_.File("mine.dbf"), "--index-list", dir_.File("tags.txt")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir_.File("mine.mdx")));
}

}  // namespace
}  // namespace pinnix::tool::test
