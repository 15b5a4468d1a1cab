// The pinnix-dbf tool, run as a real process on tables in a temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ToolRunner.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/File.h"

namespace pinnix::tool::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Exit codes: 0 success, 1 an engine error with its number on stderr, 2 refused input or arguments
// with nothing written, 3 nothing found.
constexpr int kOk = 0;
constexpr int kEngine = 1;
constexpr int kUsage = 2;
constexpr int kNotFound = 3;

// Parses each newline-separated line as JSON. A missing final newline is accepted, and empty text
// gives no lines.
std::vector<json> JsonLines(const std::string& text) {
  std::vector<json> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(json::parse(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

uint16_t Le16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// The stored bytes of a field (at offset `offset`, `width` long) of record n of a table file.
std::string StoredField(const std::string& file, uint32_t n, size_t offset, size_t width) {
  const size_t start = Le16(file, 8) + static_cast<size_t>(n - 1) * Le16(file, 10) + offset;
  return file.substr(start, width);
}

std::string Padded(const std::string& bytes, size_t width) {
  // Pads with blanks to width, as character fields are stored; bytes must not be longer than
  // width.
  return bytes + std::string(width - bytes.size(), ' ');
}

class PinnixDbfTool : public ::testing::Test {
 protected:
  RunResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
    RunResult r = RunProgram(PINNIX_DBF_TOOL, args, input, dir_.path());
    // A sanitizer report also ends the tool with exit code 1, which some tests expect.
    EXPECT_THAT(r.err, Not(HasSubstr("Sanitizer"))) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("runtime error"))) << r.err;
    return r;
  }

  // NAME C 20 (offset 1), QTY N 5 (21), PRICE N 8.2 (26), DUE D (34), OK L (42); with `memo`
  // also BODY M (43).
  std::string CreateTable(const std::string& name, bool memo = false) {
    // Without the memo a record is 1 + 20 + 5 + 8 + 8 + 1 = 43 bytes, and BODY adds ten bytes at
    // offset 43. The joined --field= form is accepted as well.
    const std::string path = dir_.File(name);
    std::vector<std::string> args = {"create",  path,      "--field",     "NAME,C,20",
                                     "--field", "QTY,N,5", "--field",     "PRICE,N,8,2",
                                     "--field", "DUE,D",   "--field=OK,L"};
    if (memo) args.insert(args.end(), {"--field", "BODY,M"});
    const RunResult r = Tool(args);
    EXPECT_EQ(r.exitCode, kOk) << r.err;
    return path;
  }

  // The three records most tests start from.
  std::string CreateFilledTable(const std::string& name = "notes.dbf") {
    const std::string path = CreateTable(name);
    // Field names match regardless of case, the empty line between records is skipped and fields
    // left out stay blank. append prints each new record number on a line of its own.
    const RunResult r =
        Tool({"append", path},
             R"({"NAME":"Crème brûlée","QTY":3,"PRICE":12.5,"DUE":"2024-02-29","OK":true})"
             "\n"
             R"({"name":"Straße","qty":-7})"
             "\n\n"
             R"({"Name":"Ça"})"
             "\n");
    EXPECT_EQ(r.exitCode, kOk) << r.err;
    EXPECT_EQ(r.out, "1\n2\n3\n");
    return path;
  }

  static json Record(int recno, bool deleted, const json& fields) {
    return json{{"recno", recno}, {"deleted", deleted}, {"fields", fields}};
  }
  static json Rec1() {
    return Record(1, false,
                  {{"NAME", "Crème brûlée"},
                   {"QTY", 3},
                   {"PRICE", 12.5},
                   {"DUE", "2024-02-29"},
                   {"OK", true}});
  }
  static json Rec2() {
    // Fields left blank read back as 0 for numbers, null for the date and false for the logical.
    return Record(2, false,
                  {{"NAME", "Straße"}, {"QTY", -7}, {"PRICE", 0}, {"DUE", nullptr}, {"OK", false}});
  }
  static json Rec3() {
    return Record(3, false,
                  {{"NAME", "Ça"}, {"QTY", 0}, {"PRICE", 0}, {"DUE", nullptr}, {"OK", false}});
  }

  TempDir dir_;
};

// ---------------------------------------------------------------------------------------------
// Create, append, list, replace, delete, recall, pack

TEST_F(PinnixDbfTool, RoundTripStoresOemAndReadsBackUtf8) {
  const std::string table = CreateFilledTable();

  // Accented letters are stored in code page 437: e-grave 0x8A, u-circumflex 0x96, e-acute
  // 0x82, sharp s 0xE1, C-cedilla 0x80.
  std::string file = ReadFileBytes(table);
  // Version byte 0x03 marks a table without memo; the memo table further down gets 0x8B.
  EXPECT_EQ(static_cast<uint8_t>(file[0]), 0x03);
  EXPECT_EQ(StoredField(file, 1, 1, 20), Padded("Cr\x8Ame br\x96l\x82"
                                                "e",
                                                20));
  EXPECT_EQ(StoredField(file, 2, 1, 20), Padded("Stra\xE1"
                                                "e",
                                                20));
  EXPECT_EQ(StoredField(file, 3, 1, 20), Padded("\x80"
                                                "a",
                                                20));
  // Numbers are right-aligned in their width, and PRICE keeps its two decimals.
  EXPECT_EQ(StoredField(file, 1, 21, 5), "    3");
  EXPECT_EQ(StoredField(file, 1, 26, 8), "   12.50");
  EXPECT_EQ(StoredField(file, 1, 34, 8), "20240229");
  EXPECT_EQ(StoredField(file, 1, 42, 1), "T");
  // A blank date is stored as eight blanks.
  EXPECT_EQ(StoredField(file, 2, 34, 8), "        ");

  RunResult r = Tool({"list", table});
  ASSERT_EQ(r.exitCode, kOk) << r.err;
  EXPECT_EQ(JsonLines(r.out), (std::vector<json>{Rec1(), Rec2(), Rec3()}));

  // replace accepts field names in any case and leaves fields it does not name as they were; rec2
  // below is what list should give next.
  r = Tool({"replace", table, "2"}, R"({"price": 1.25, "DUE": "1999-12-31", "ok": true})");
  ASSERT_EQ(r.exitCode, kOk) << r.err;
  json rec2 = Rec2();
  rec2["fields"]["PRICE"] = 1.25;
  rec2["fields"]["DUE"] = "1999-12-31";
  rec2["fields"]["OK"] = true;

  // delete takes several record numbers; the first byte of record 1, its deleted mark, becomes *.
  ASSERT_EQ(Tool({"delete", table, "1", "3"}).exitCode, kOk);
  file = ReadFileBytes(table);
  EXPECT_EQ(file[Le16(file, 8)], '*');
  r = Tool({"list", table});
  // list hides deleted records; --all shows them with deleted set to true.
  EXPECT_EQ(JsonLines(r.out), (std::vector<json>{rec2}));
  json rec1 = Rec1();
  rec1["deleted"] = true;
  json rec3 = Rec3();
  rec3["deleted"] = true;
  r = Tool({"list", table, "--all"});
  EXPECT_EQ(JsonLines(r.out), (std::vector<json>{rec1, rec2, rec3}));

  // recall clears record 3's mark, so it reads back exactly as created.
  ASSERT_EQ(Tool({"recall", table, "3"}).exitCode, kOk);
  r = Tool({"list", table});
  EXPECT_EQ(JsonLines(r.out), (std::vector<json>{rec2, Rec3()}));

  // pack drops record 1 and renumbers: record 2 becomes 1 and record 3 becomes 2.
  r = Tool({"pack", table});
  ASSERT_EQ(r.exitCode, kOk) << r.err;
  rec2["recno"] = 1;
  json packed3 = Rec3();
  packed3["recno"] = 2;
  r = Tool({"list", table, "--all"});
  EXPECT_EQ(JsonLines(r.out), (std::vector<json>{rec2, packed3}));
  file = ReadFileBytes(table);
  // The file ends right after the two records, with one end-of-file byte 0x1A.
  EXPECT_EQ(file.size(), Le16(file, 8) + 2u * Le16(file, 10) + 1u);
  EXPECT_EQ(file.back(), '\x1A');
  r = Tool({"info", table});
  ASSERT_EQ(r.exitCode, kOk);
  EXPECT_EQ(json::parse(r.out)["records"], 2);
}

TEST_F(PinnixDbfTool, InfoDescribesTheHeader) {
  const std::string table = CreateFilledTable();
  const RunResult r = Tool({"info", table});
  ASSERT_EQ(r.exitCode, kOk) << r.err;
  const json info = json::parse(r.out);
  EXPECT_EQ(info["version"], 3);
  EXPECT_EQ(info["records"], 3);
  // 32 header bytes, 32 for each of five descriptors and one more byte: 193. The record is 43
  // bytes.
  EXPECT_EQ(info["header_length"], 32 + 5 * 32 + 1);
  EXPECT_EQ(info["record_length"], 1 + 20 + 5 + 8 + 8 + 1);
  EXPECT_EQ(info["production_index"], false);
  EXPECT_THAT(info["last_update"].get<std::string>(),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}"));
  EXPECT_EQ(info["fields"][2],
            (json{{"name", "PRICE"}, {"type", "N"}, {"width", 8}, {"decimals", 2}}));
  EXPECT_EQ(info["fields"][3],
            (json{{"name", "DUE"}, {"type", "D"}, {"width", 8}, {"decimals", 0}}));
  // A table without a memo field has no memo entry in info.
  EXPECT_FALSE(info.contains("memo"));
}

// Each row runs on the three-record table; expected output lines are JSON records.
struct CommandCase {
  std::vector<std::string> args;  // "T" stands for the table
  int exitCode;
  std::vector<int> records;  // the records printed (1 to 3), in order
};

TEST_F(PinnixDbfTool, LocateAndListCommands) {
  const std::string table = CreateFilledTable();
  // Without options locate matches a field that begins with the value, case-sensitively. --nocase
  // ignores case, accented letters included, and --contained matches anywhere. --exact compares
  // the whole stored field, so Straße needs its 14 trailing blanks to fill 20. After --, --x is
  // taken as a value.
  const CommandCase cases[] = {
      {{"locate", "T", "NAME", "Cr"}, kOk, {1}},
      {{"locate", "T", "NAME", "cr"}, kNotFound, {}},
      {{"locate", "T", "NAME", "cR", "--nocase"}, kOk, {1}},
      {{"locate", "T", "NAME", "ça", "--nocase"}, kOk, {3}},
      {{"locate", "T", "name", "brûlée", "--contained"}, kOk, {1}},
      {{"locate", "T", "NAME", "brûlée"}, kNotFound, {}},
      {{"locate", "T", "NAME", "Straße", "--exact"}, kNotFound, {}},
      {{"locate", "T", "NAME", "Straße              ", "--exact"}, kOk, {2}},
      {{"locate", "T", "QTY", "-7"}, kOk, {2}},
      {{"locate", "T", "DUE", "2024-02-29"}, kOk, {1}},
      {{"locate", "T", "OK", "false"}, kOk, {2}},
      {{"locate", "T", "--", "NAME", "--x"}, kNotFound, {}},
      {{"list", "T", "--filter", "QTY > 0 .OR. NAME = \"Ç\""}, kOk, {1, 3}},
      {{"list", "T", "--filter", "UPPER(NAME) = \"CRÈME\""}, kOk, {1}},
      {{"list", "T", "--filter", "QTY > 100"}, kOk, {}},
  };
  // Expected lines come from the three record builders, picked by number.
  const std::vector<json> all = {Rec1(), Rec2(), Rec3()};
  for (const CommandCase& c : cases) {
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      // Only an argument that is exactly T is replaced by the table's path.
      if (a == "T") a = table;
    }
    const RunResult r = Tool(args);
    std::vector<json> expected;
    for (int n : c.records) expected.push_back(all[static_cast<size_t>(n) - 1]);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
    EXPECT_EQ(JsonLines(r.out), expected) << what;
  }
}

// locate skips a deleted record unless --all, which then prints it marked deleted.
TEST_F(PinnixDbfTool, LocateSkipsDeletedRecordsUnlessAll) {
  const std::string table = CreateFilledTable();
  ASSERT_EQ(Tool({"delete", table, "2"}).exitCode, kOk);
  EXPECT_EQ(Tool({"locate", table, "QTY", "-7"}).exitCode, kNotFound);
  const RunResult r = Tool({"locate", table, "QTY", "-7", "--all"});
  EXPECT_EQ(r.exitCode, kOk);
  json rec2 = Rec2();
  rec2["deleted"] = true;
  EXPECT_EQ(JsonLines(r.out), std::vector<json>{rec2});
}

// ---------------------------------------------------------------------------------------------
// Refused input: exit 2, nothing written

struct RefusedCase {
  std::vector<std::string> args;  // "T" stands for the table
  std::string input;
};

TEST_F(PinnixDbfTool, BadInputIsRefusedBeforeAnythingIsWritten) {
  const std::string table = CreateFilledTable();
  const std::string before = ReadFileBytes(table);
  // Refused appends: an unknown field, a bad second line (so the good first one is not written
  // either), values too wide or with decimals for QTY N 5, PRICE too wide for N 8.2, characters
  // the code page lacks, 21 characters for NAME, a NUL, a number for text, impossible or wrongly
  // written dates, year 0050, text for a logical, one field named twice in different case, and
  // input that is not one JSON object.
  const RefusedCase cases[] = {
      {{"append", "T"}, R"({"NOPE":1})"},
      {{"append", "T"}, "{\"NAME\":\"fine\"}\n{\"QTY\":\"3\"}\n"},  // second line is wrong
      {{"append", "T"}, R"({"QTY":123456})"},
      {{"append", "T"}, R"({"QTY":1.5})"},
      {{"append", "T"}, R"({"QTY":-10000})"},
      {{"append", "T"}, R"({"PRICE":123456.78})"},
      {{"append", "T"}, R"({"NAME":"costs 5 €"})"},  // not in code page 437
      {{"append", "T"}, R"({"NAME":"日本"})"},       // not in Windows-1252
      {{"append", "T"}, R"({"NAME":"123456789012345678901"})"},
      {{"append", "T"}, R"({"NAME":"nul\u0000"})"},
      {{"append", "T"}, R"({"NAME":3})"},
      {{"append", "T"}, R"({"DUE":"2023-02-29"})"},
      {{"append", "T"}, R"({"DUE":"29.02.2024"})"},
      {{"append", "T"}, R"({"DUE":"0050-01-01"})"},
      {{"append", "T"}, R"({"OK":"yes"})"},
      {{"append", "T"}, R"({"NAME":"a","name":"b"})"},
      {{"append", "T"}, "not json"},
      {{"append", "T"}, "[1,2]"},
      {{"replace", "T", "1"}, R"({"QTY":"x"})"},
      {{"replace", "T", "1"}, ""},
      {{"replace", "T", "1"}, "{\"QTY\":1}\n{\"QTY\":2}\n"},
      {{"replace", "T", "4"}, R"({"QTY":1})"},
      {{"replace", "T", "0"}, R"({"QTY":1})"},
      {{"delete", "T", "1", "4"}, ""},
      {{"delete", "T", "x"}, ""},
      {{"recall", "T"}, ""},
      {{"pack", "T", "extra"}, ""},
      {{"list", "T", "--exact"}, ""},
      {{"list", "T", "--filter"}, ""},
      {{"list", "T", "--bogus"}, ""},
      {{"locate", "T", "NOPE", "x"}, ""},
      {{"locate", "T", "QTY", "abc"}, ""},
      {{"locate", "T", "DUE", "2024-13-01"}, ""},
      {{"eval", "T", "QTY", "--recno", "9"}, ""},
      {{"frobnicate", "T"}, ""},
      {{}, ""},
  };
  // Every refusal must exit 2, print nothing on stdout, begin its message with the tool's name and
  // leave the table byte for byte as it was.
  for (const RefusedCase& c : cases) {
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "T") a = table;
    }
    const RunResult r = Tool(args, c.input);
    const std::string what = ::testing::PrintToString(c.args) + " < " + c.input;
    EXPECT_EQ(r.exitCode, kUsage) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_THAT(r.err, HasSubstr("pinnix-dbf: ")) << what;
    EXPECT_EQ(ReadFileBytes(table), before) << what;
  }
}

// Input the JSON parser alone would take in part: it stops at a NUL byte as if the text ended
// there, and of two equal keys it keeps the last.
TEST_F(PinnixDbfTool, InputItWouldReadOnlyInPartIsRefusedWithAMessage) {
  const std::string table = CreateFilledTable();
  const std::string before = ReadFileBytes(table);
  // A one-character string holding NUL; concatenating a literal would stop at it.
  const std::string nul(1, '\0');
  // Columns count from 1: {"NAME":"c"} is 12 bytes, so a NUL right after it is at column 13; after
  // {"QTY":1}, 9 bytes, it is at column 10.
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  } cases[] = {
      {{"append", "T"}, R"({"NAME":"a","NAME":"b"})", "line 1: the key \"NAME\" is given twice"},
      {{"append", "T"},
       "{\"NAME\":\"a\"}\n{\"QTY\":1,\"OK\":true,\"QTY\":2}",
       "line 2: the key \"QTY\" is given twice"},
      {{"append", "T"},
       "{\"NAME\":\"c\"}" + nul + "{\"NAME\":\"zz\"}",
       "line 1: a NUL byte at column 13"},
      {{"append", "T"}, "{\"NAME\":\"c\"}\n " + nul + "\n", "line 2: a NUL byte at column 2"},
      {{"replace", "T", "1"}, R"({"QTY":1,"QTY":2})", "the key \"QTY\" is given twice"},
      {{"replace", "T", "1"}, "{\"QTY\":1}" + nul + "junk", "a NUL byte at column 10"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "T") a = table;
    }
    const RunResult r = Tool(args, c.input);
    EXPECT_EQ(r.exitCode, kUsage) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(ReadFileBytes(table), before) << c.message;
  }
}

// A replace writes the whole record again; fields it would not keep are refused unless the
// same replace gives them new values.
TEST_F(PinnixDbfTool, ReplaceRefusesToLoseFieldsItDoesNotChange) {
  // NAME C 4 at offset 1, BIG N 12 at offset 5, BOX C 3 at offset 17.
  const std::string table = dir_.File("odd.dbf");
  ASSERT_EQ(
      Tool({"create", table, "--field", "NAME,C,4", "--field", "BIG,N,12", "--field", "BOX,C,3"})
          .exitCode,
      kOk);
  ASSERT_EQ(Tool({"append", table}, R"({"NAME":"a","BIG":1,"BOX":"abc"})").exitCode, kOk);
  // Written by another program: a whole number beyond 32 bits, and box-drawing characters that
  // code page 437 has and Windows-1252 lacks.
  std::string file = ReadFileBytes(table);
  // record is the start of record 1; the offsets below add the field positions to it.
  const size_t record = Le16(file, 8);
  file.replace(record + 5, 12, "  5000000000");
  file.replace(record + 17, 3, "\xB3\xC4\xB3");
  WriteFileBytes(table, file);

  RunResult r = Tool({"list", table});
  ASSERT_EQ(r.exitCode, kOk);
  // list reads the whole number beyond 32 bits as it stands.
  EXPECT_EQ(JsonLines(r.out).at(0)["fields"]["BIG"], 5000000000LL);

  // Each replace names some fields but not BIG or BOX. The message names a field left unnamed that
  // cannot be kept, and the file stays untouched.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"NAME":"b"})", "field BIG"},
      {R"({"BIG":7})", "field BOX"},
      {R"({"BOX":"xyz"})", "field BIG"},
  };
  for (const auto& [input, message] : refused) {
    r = Tool({"replace", table, "1"}, input);
    EXPECT_EQ(r.exitCode, kUsage) << input;
    EXPECT_THAT(r.err, HasSubstr(message)) << input;
    EXPECT_EQ(ReadFileBytes(table), file) << input;
  }
  // Naming all three fields gives each one a new value, so the replace goes through. The 4 + 12 +
  // 3 = 19 bytes hold b padded, 7 right-aligned, then xyz.
  r = Tool({"replace", table, "1"}, R"({"BIG":7,"BOX":"xyz","NAME":"b"})");
  ASSERT_EQ(r.exitCode, kOk) << r.err;
  EXPECT_EQ(StoredField(ReadFileBytes(table), 1, 1, 19), "b              7xyz");
}

TEST_F(PinnixDbfTool, CreateRefusesBadFieldsAndExistingTables) {
  // Refused in turn: no type, unknown type X, C without width, widths 0 and 256, a name starting
  // with a digit, an eleven-character name, N 5 with 4 decimals, N of width 21, D of width 9,
  // decimals on C, two names equal but for case, and no fields at all.
  const std::vector<std::vector<std::string>> bad = {
      {"NAME"},    {"NAME,X,5"},        {"NAME,C"},  {"NAME,C,0"}, {"NAME,C,256"},
      {"1AB,C,5"}, {"ELEVENCHARS,C,5"}, {"N,N,5,4"}, {"N,N,21"},   {"D,D,9"},
      {"A,C,5,1"}, {"A,C,5", "a,N,3"},  {},
  };
  for (const auto& fields : bad) {
    std::vector<std::string> args = {"create", dir_.File("bad.dbf")};
    for (const std::string& f : fields) args.insert(args.end(), {"--field", f});
    const RunResult r = Tool(args);
    EXPECT_EQ(r.exitCode, kUsage) << ::testing::PrintToString(fields);
    // A refused create leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("bad.dbf"))) << ::testing::PrintToString(fields);
  }

  const std::string table = CreateFilledTable();
  const std::string before = ReadFileBytes(table);
  // An existing table is kept unless --force, which replaces it with an empty table of the new
  // fields.
  EXPECT_EQ(Tool({"create", table, "--field", "X,C,1"}).exitCode, kUsage);
  EXPECT_EQ(ReadFileBytes(table), before);
  ASSERT_EQ(Tool({"create", table, "--field", "X,C,1", "--force"}).exitCode, kOk);
  const json info = json::parse(Tool({"info", table}).out);
  EXPECT_EQ(info["records"], 0);
  EXPECT_EQ(info["fields"].size(), 1u);
}

TEST_F(PinnixDbfTool, CreateWithoutExtensionMakesDbf) {
  // A name without extension gets .dbf, both on create and on open.
  ASSERT_EQ(Tool({"create", dir_.File("plain"), "--field", "A,C,3"}).exitCode, kOk);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("plain.dbf")));
  EXPECT_EQ(Tool({"info", dir_.File("plain")}).exitCode, kOk);
}

// ---------------------------------------------------------------------------------------------
// Engine errors: exit 1 with the engine's code and message

TEST_F(PinnixDbfTool, EngineErrorsExitOneWithCodeAndMessage) {
  // A missing file gives engine error 2 and a file under 32 bytes gives error 210; each message
  // carries the number and its text.
  RunResult r = Tool({"info", dir_.File("missing.dbf")});
  EXPECT_EQ(r.exitCode, kEngine);
  EXPECT_THAT(r.err, HasSubstr("Error # 2 "));
  EXPECT_THAT(r.err, HasSubstr("Failure to open"));

  WriteFileBytes(dir_.File("short.dbf"), "0123456789");
  r = Tool({"list", dir_.File("short.dbf")});
  EXPECT_EQ(r.exitCode, kEngine);
  EXPECT_THAT(r.err, HasSubstr("Error # 210 "));
  EXPECT_THAT(r.err, HasSubstr("Prolog is less than 32 bytes"));
}

TEST_F(PinnixDbfTool, PackFailsWhileAnotherUserHasTheTableOpen) {
  const std::string table = CreateFilledTable();
  ASSERT_EQ(Tool({"delete", table, "1"}).exitCode, kOk);
  const std::string before = ReadFileBytes(table);
  {
    // A second handle opened for reading and writing in shared mode makes pack fail with an engine
    // error and leave the file unchanged. Once the block has ended, the same pack succeeds and
    // keeps two of the three records.
    platform::File other;
    ASSERT_EQ(other.Open(table, platform::FileAccess::ReadWrite, platform::FileShare::Shared), 0);
    const RunResult r = Tool({"pack", table});
    EXPECT_EQ(r.exitCode, kEngine);
    EXPECT_THAT(r.err, HasSubstr("[Pack]"));
    EXPECT_EQ(ReadFileBytes(table), before);
  }
  EXPECT_EQ(Tool({"pack", table}).exitCode, kOk);
  EXPECT_EQ(JsonLines(Tool({"list", table, "--all"}).out).size(), 2u);
}

TEST_F(PinnixDbfTool, ReplaceWaitsForTheRecordLockAndGivesUp) {
  const std::string table = CreateFilledTable();
  const std::string before = ReadFileBytes(table);
  // The test process opens the table through the engine itself, with halting on error turned off,
  // and checks the open through DbfError before it locks record 2.
  engine::ResetEngine();
  engine::SetHaltOnError(false);
  engine::USE(table);
  ASSERT_EQ(engine::DbfError(), 0);
  engine::GO(2);
  ASSERT_TRUE(engine::RLock());

  // The tool's replace of the locked record gives up with an engine error naming the lock.
  RunResult r = Tool({"replace", table, "2"}, R"({"QTY":5})");
  EXPECT_EQ(r.exitCode, kEngine);
  EXPECT_THAT(r.err, HasSubstr("record 2 is locked"));
  // Another record is free.
  r = Tool({"replace", table, "3"}, R"({"QTY":5})");
  EXPECT_EQ(r.exitCode, kOk) << r.err;

  // The engine's tables are closed and its state reset before the bytes are read. Record 2's QTY
  // is unchanged, and record 3's now holds 5.
  engine::CloseAll();
  engine::ResetEngine();
  EXPECT_EQ(StoredField(ReadFileBytes(table), 2, 21, 5), StoredField(before, 2, 21, 5));
  EXPECT_EQ(StoredField(ReadFileBytes(table), 3, 21, 5), "    5");
}

TEST_F(PinnixDbfTool, TwoAppendingProcessesLoseNoRecord) {
  const std::string table = CreateTable("shared.dbf");
  std::string a;
  std::string b;
  constexpr int kEach = 500;
  // Each process appends 500 records whose QTY counts 0 to 499 and whose NAME starts with a or b.
  for (int i = 0; i < kEach; ++i) {
    a += "{\"NAME\":\"a" + std::to_string(i) + "\",\"QTY\":" + std::to_string(i) + "}\n";
    b += "{\"NAME\":\"b" + std::to_string(i) + "\",\"QTY\":" + std::to_string(i) + "}\n";
  }
  // Both children are created before either is waited on.
  Child first(PINNIX_DBF_TOOL, {"append", table}, a, dir_.path());
  Child second(PINNIX_DBF_TOOL, {"append", table}, b, dir_.path());
  const RunResult ra = first.Wait();
  const RunResult rb = second.Wait();
  ASSERT_EQ(ra.exitCode, kOk) << ra.err;
  ASSERT_EQ(rb.exitCode, kOk) << rb.err;

  // Indexed 1 to 1000, with slot 0 unused. Every number either process printed must lie in range
  // and appear once.
  std::vector<bool> seen(2 * kEach + 1, false);
  for (const std::string* out : {&ra.out, &rb.out}) {
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
      const int n = std::stoi(line);
      ASSERT_TRUE(n >= 1 && n <= 2 * kEach);
      EXPECT_FALSE(seen[static_cast<size_t>(n)]) << n;
      seen[static_cast<size_t>(n)] = true;
    }
  }
  const json info = json::parse(Tool({"info", table}).out);
  EXPECT_EQ(info["records"], 2 * kEach);
  // Both counts from info must be 1000, so no append overwrote another's record.
  EXPECT_EQ(info["records_in_file"], 2 * kEach);
  std::vector<int> lastQty(2, -1);
  for (const json& rec : JsonLines(Tool({"list", table}).out)) {
    const std::string name = rec["fields"]["NAME"];
    // The first letter of NAME tells which process wrote the record.
    const int who = name[0] == 'a' ? 0 : 1;
    // Each process's records keep their order.
    EXPECT_EQ(rec["fields"]["QTY"].get<int>(), lastQty[static_cast<size_t>(who)] + 1);
    lastQty[static_cast<size_t>(who)] = rec["fields"]["QTY"];
  }
  // Each process's last record carries QTY 499, so none of its records is missing.
  EXPECT_EQ(lastQty, (std::vector<int>{kEach - 1, kEach - 1}));
}

// ---------------------------------------------------------------------------------------------
// ANSI tables

TEST_F(PinnixDbfTool, AnsiTablesStoreWindows1252) {
  const std::string table = CreateTable("ansi.dbf");
  // The euro sign, the en dash and é; with --ansi they are stored as bytes 0x80, 0x96 and 0xE9.
  const std::string text = "5 € – café";
  const std::string input = json{{"NAME", text}}.dump() + "\n";
  // The euro sign and the en dash have no place in code page 437.
  EXPECT_EQ(Tool({"append", table}, input).exitCode, kUsage);
  RunResult r = Tool({"append", "--ansi", table}, input);
  ASSERT_EQ(r.exitCode, kOk) << r.err;
  EXPECT_EQ(StoredField(ReadFileBytes(table), 1, 1, 20), Padded("5 \x80 \x96 caf\xE9", 20));

  r = Tool({"list", table, "--ansi"});
  ASSERT_EQ(r.exitCode, kOk);
  EXPECT_EQ(JsonLines(r.out).at(0)["fields"]["NAME"], text);
  // With --ansi, CAFÉ is found inside the name, case ignored.
  r = Tool({"locate", table, "NAME", "CAFÉ", "--contained", "--nocase", "--ansi"});
  EXPECT_EQ(r.exitCode, kOk) << r.err;
  // Read as OEM, byte 0x80 is C-cedilla.
  r = Tool({"list", table});
  ASSERT_EQ(r.exitCode, kOk);
  // Ç takes two bytes in UTF-8, so the first four bytes are 5, a blank and Ç.
  EXPECT_EQ(JsonLines(r.out).at(0)["fields"]["NAME"].get<std::string>().substr(0, 4), "5 Ç");
}

// ---------------------------------------------------------------------------------------------
// Cross-check with an independent reader

std::string PythonDump(const std::string& table, const std::string& dir) {
  // The script reads the table with dbfread in code page 437, writes dates as ISO text and prints
  // one JSON object of field values per record.
  const std::string script =
      "import sys, json, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding='cp437', load=True)\n"
      "def value(v):\n"
      "    if hasattr(v, 'isoformat'): return v.isoformat()\n"
      // dbfread takes the length in a dBASE IV memo's block header for the text's length
      // alone and so reads 8 bytes of the zero padding after the text.
      "    if isinstance(v, str): return v.rstrip('\\0')\n"
      "    return v\n"
      "for r in t.records:\n"
      "    print(json.dumps({k: value(v) for k, v in r.items()}, ensure_ascii=False))\n";
  const RunResult r = RunProgram(PINNIX_PYTHON, {"-c", script, table}, "", dir);
  // On failure the error text comes back instead, and JsonLines cannot parse it.
  if (r.exitCode != 0) return "error: " + r.err;
  return r.out;
}

// dbfread is used only if the Python named by PINNIX_PYTHON exists and can import it.
bool HaveDbfread(const std::string& dir) {
  return std::filesystem::exists(PINNIX_PYTHON) &&
         RunProgram(PINNIX_PYTHON, {"-c", "import dbfread"}, "", dir).exitCode == 0;
}

TEST_F(PinnixDbfTool, DbfreadReadsWhatTheToolWrote) {
  // The test is skipped, not failed, where dbfread is missing.
  if (!HaveDbfread(dir_.path())) GTEST_SKIP() << "python3-dbfread is not installed";
  const std::string table = CreateFilledTable();
  ASSERT_EQ(Tool({"delete", table, "2"}).exitCode, kOk);
  ASSERT_EQ(Tool({"replace", table, "3"}, R"({"PRICE": -3.75, "DUE": "2000-01-01"})").exitCode,
            kOk);
  // dbfread's records leave out the deleted record 2, as list does, so both give records 1 and 3;
  // only the field values are compared.
  const std::vector<json> theirs = JsonLines(PythonDump(table, dir_.path()));
  std::vector<json> ours;
  for (const json& rec : JsonLines(Tool({"list", table}).out)) ours.push_back(rec["fields"]);
  EXPECT_EQ(theirs, ours);
}

// ---------------------------------------------------------------------------------------------
// Memo fields

TEST_F(PinnixDbfTool, MemoTextsGoThroughStreams) {
  const std::string table = CreateTable("memo.dbf", true);
  RunResult r = Tool({"append", table}, R"({"NAME":"a","BODY":"Über straße"})"
                                        "\n"
                                        R"({"NAME":"b","BODY":""})"
                                        "\n"
                                        R"({"NAME":"c","BODY":"line 1\r\nline 2"})"
                                        "\n");
  ASSERT_EQ(r.exitCode, kOk) << r.err;
  // 0x8B marks a table with a memo file.
  EXPECT_EQ(static_cast<uint8_t>(ReadFileBytes(table)[0]), 0x8B);

  // The memo command gives the stream's (ANSI) bytes; the file holds OEM (U-umlaut 0x9A, sharp
  // s 0xE1).
  r = Tool({"memo", table, "1", "body"});
  ASSERT_EQ(r.exitCode, kOk) << r.err;
  EXPECT_EQ(r.out,
            "\xDC"
            "ber stra\xDF"
            "e");
  EXPECT_EQ(Tool({"memo", table, "1", "BODY", "--utf8"}).out, "Über straße");
  EXPECT_THAT(ReadFileBytes(dir_.File("memo.dbt")), HasSubstr("\x9A"
                                                              "ber stra\xE1"
                                                              "e"));

  // An empty text leaves the record without a memo and disturbs no other memo.
  EXPECT_EQ(std::atoi(StoredField(ReadFileBytes(table), 2, 43, 10).c_str()), 0);
  r = Tool({"list", table});
  std::vector<json> records = JsonLines(r.out);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1]["fields"]["BODY"], "");
  EXPECT_EQ(records[2]["fields"]["BODY"], "line 1\r\nline 2");

  ASSERT_EQ(Tool({"replace", table, "1"}, R"({"BODY":"new text"})").exitCode, kOk);
  // null clears the memo as well, back to block 0.
  ASSERT_EQ(Tool({"replace", table, "3"}, R"({"BODY":null})").exitCode, kOk);
  EXPECT_EQ(std::atoi(StoredField(ReadFileBytes(table), 3, 43, 10).c_str()), 0);
  records = JsonLines(Tool({"list", table}).out);
  EXPECT_EQ(records[0]["fields"]["BODY"], "new text");
  EXPECT_EQ(records[2]["fields"]["BODY"], "");

  // locate also searches memo text and finds record 1's new text.
  r = Tool({"locate", table, "BODY", "TEXT", "--nocase"});
  EXPECT_EQ(r.exitCode, kOk) << r.err;
  EXPECT_EQ(JsonLines(r.out).at(0)["recno"], 1);

  const json info = json::parse(Tool({"info", table}).out);
  // The memo file is of dBASE IV form with 512-byte blocks.
  EXPECT_EQ(info["memo"]["form"], "dbase4");
  EXPECT_EQ(info["memo"]["block_size"], 512);

  // memo refuses a field that is not a memo and a record that does not exist.
  EXPECT_EQ(Tool({"memo", table, "1", "NAME"}).exitCode, kUsage);
  EXPECT_EQ(Tool({"memo", table, "4", "BODY"}).exitCode, kUsage);
  const std::string before = ReadFileBytes(dir_.File("memo.dbt"));
  // The euro sign has no OEM byte, so the replace is refused and the memo file stays as it was.
  EXPECT_EQ(Tool({"replace", table, "1"}, R"({"BODY":"5 €"})").exitCode, kUsage);
  EXPECT_EQ(ReadFileBytes(dir_.File("memo.dbt")), before);

  // Where dbfread is present, it must read the replaced memo as well.
  if (HaveDbfread(dir_.path())) {
    const std::vector<json> theirs = JsonLines(PythonDump(table, dir_.path()));
    ASSERT_EQ(theirs.size(), 3u);
    EXPECT_EQ(theirs[0]["BODY"], "new text");
  }
}

TEST_F(PinnixDbfTool, PackKeepsTheMemosOfKeptRecords) {
  const std::string table = CreateTable("memo.dbf", true);
  std::string input;
  // Record i gets 700 * i copies of the letter 'a' + i, b to f; even the shortest, 700 bytes,
  // spans more than one 512-byte block.
  for (int i = 1; i <= 5; ++i) {
    input +=
        json{{"NAME", "n" + std::to_string(i)}, {"BODY", std::string(700 * i, 'a' + i)}}.dump() +
        "\n";
  }
  ASSERT_EQ(Tool({"append", table}, input).exitCode, kOk);
  // After records 2 and 4 are deleted and the table is packed, records 1, 3 and 5 must keep their
  // own memos as the new records 1 to 3.
  ASSERT_EQ(Tool({"delete", table, "2", "4"}).exitCode, kOk);
  ASSERT_EQ(Tool({"pack", table}).exitCode, kOk);
  const std::vector<json> records = JsonLines(Tool({"list", table, "--all"}).out);
  ASSERT_EQ(records.size(), 3u);
  const int kept[] = {1, 3, 5};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(records[k]["fields"]["BODY"], std::string(700 * kept[k], 'a' + kept[k]));
  }
}

// ---------------------------------------------------------------------------------------------
// Expressions

struct EvalCase {
  std::string expr;
  std::string recno;  // empty: the default (the first record)
  std::string type;
  int width;  // -1: not checked
  // Also -1 when not checked.
  int decimals;
  json value;
};

TEST_F(PinnixDbfTool, EvalPrintsTypeWidthDecimalsAndValue) {
  const std::string table = CreateFilledTable();
  // Character values keep their blanks to the field width, and a blank date gives null. A
  // comparison gives L of width 1, and DUE + 1 carries 2024-02-29 into March.
  const EvalCase cases[] = {
      {"NAME", "", "C", 20, 0, "Crème brûlée        "},
      {"QTY", "", "N", 5, 0, 3},
      {"PRICE", "", "N", 8, 2, 12.5},
      {"DUE", "", "D", 8, 0, "2024-02-29"},
      {"OK", "", "L", 1, 0, true},
      {"DUE", "2", "D", 8, 0, nullptr},
      {"NAME", "2", "C", 20, 0, "Straße              "},
      {"TRIM(NAME) + \"!\"", "3", "C", -1, 0, "Ça!"},
      {"UPPER(NAME) = \"CRÈME\"", "", "L", 1, 0, true},
      {"QTY * 2", "2", "N", -1, -1, -14},
      {"DUE + 1", "", "D", 8, 0, "2024-03-01"},
  };
  for (const EvalCase& c : cases) {
    std::vector<std::string> args = {"eval", table, c.expr};
    if (!c.recno.empty()) args.insert(args.end(), {"--recno", c.recno});
    const RunResult r = Tool(args);
    ASSERT_EQ(r.exitCode, kOk) << c.expr << "\n" << r.err;
    const json result = json::parse(r.out);
    EXPECT_EQ(result["type"], c.type) << c.expr;
    if (c.width >= 0) {
      EXPECT_EQ(result["width"], c.width) << c.expr;
    }
    if (c.decimals >= 0) {
      EXPECT_EQ(result["decimals"], c.decimals) << c.expr;
    }
    EXPECT_EQ(result["value"], c.value) << c.expr;
  }
}

TEST_F(PinnixDbfTool, ExpressionErrorsAreEngineErrors) {
  const std::string table = CreateFilledTable();
  // A broken expression gives engine error 351.
  RunResult r = Tool({"eval", table, "QTY +"});
  EXPECT_EQ(r.exitCode, kEngine);
  EXPECT_THAT(r.err, HasSubstr("Error # 351 "));
  // Engine messages holding ANSI text reach the terminal as UTF-8.
  r = Tool({"eval", table, "NAME $ \"é\" +"});
  EXPECT_EQ(r.exitCode, kEngine);
  EXPECT_THAT(r.err, HasSubstr("\"é\""));
  // Dividing by zero is an engine error, not a value.
  r = Tool({"eval", table, "QTY / 0"});
  EXPECT_EQ(r.exitCode, kEngine);
  EXPECT_THAT(r.err, HasSubstr("Divide by 0"));
  // A filter naming an unknown field fails before any record is printed.
  r = Tool({"list", table, "--filter", "NOSUCHFIELD = 1"});
  EXPECT_EQ(r.exitCode, kEngine);
  EXPECT_EQ(r.out, "");
  r = Tool({"list", table, "--filter", "QTY"});  // not logical
  EXPECT_EQ(r.exitCode, kEngine);
}

TEST_F(PinnixDbfTool, HelpExitsZero) {
  const RunResult r = Tool({"--help"});
  EXPECT_EQ(r.exitCode, kOk);
  // The help text carries the usage line of locate.
  EXPECT_THAT(r.out, HasSubstr("locate TABLE FIELD VALUE"));
}

}  // namespace
}  // namespace pinnix::tool::test
