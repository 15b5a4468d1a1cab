// pinnix-dbf check, run as a real process: a clean table passes, each kind of damage is found
// and named, and the check never changes a byte of the table, its memo file or its index.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace pinnix::tool::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// The check's exit codes: 0 when no problem is found, 1 once any problem is reported, including a
// table that cannot be opened.
constexpr int kOk = 0;
constexpr int kProblems = 1;

// The table: NAME C 10, QTY N 8 2, DUE D, NOTE M (record length 37, header 161 bytes).
constexpr size_t kHeader = 161;
// A record is a one-byte deleted mark plus the fields, 1 + 10 + 8 + 8 + 10 = 37; the header is 32
// bytes, 32 per field and one more byte, 32 + 128 + 1 = 161.
constexpr size_t kRecord = 37;
// Offsets inside a record, with the deleted mark at 0: QTY follows NAME's 10 bytes at 11, DUE
// follows QTY's 8 at 19, NOTE follows DUE's 8 at 27.
constexpr size_t kName = 1, kQty = 11, kDue = 19, kNote = 27;
// SetUp appends exactly this many records. The damage cases use the number both as the header's
// true count and as the number of entries in the one-leaf DUE tag.
constexpr int kRecords = 70;

// Reads four bytes at `at` as a little-endian number. The top byte is widened to uint32_t before
// its 24-bit shift, so a byte of 0x80 or more cannot land in an int's sign bit.
uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
         static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
// Writes v little-endian over four existing bytes; the string never grows, so at + 3 must already
// lie inside it.
void PutLe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void PutLe16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

// Where a tag's nodes are in an index file's bytes.
struct TagPlace {
  size_t root = 0;  // byte offset of the root node
  int item = 0;     // item length
};
// Walks the tag table. Byte 28 counts the tags, and entry i sits at 512 + 32 * i, so the first is
// at 544. The entry's name is NUL-ended text four bytes in, and its first four bytes give the
// block of the tag's header. That header yields the root block and the item length. An unknown
// name records a failure and returns a zero TagPlace, and the case still runs.
TagPlace FindTag(const std::string& mdx, const std::string& name) {
  for (int i = 1; i <= static_cast<uint8_t>(mdx[28]); ++i) {
    const size_t entry = 512 + 32 * static_cast<size_t>(i);
    // c_str() stops at the first NUL, so the compared name ends where the stored name's NUL is.
    if (std::string(mdx.c_str() + entry + 4) != name) continue;
    const size_t header = size_t{Le32(mdx, entry)} * 512;
    return {size_t{Le32(mdx, header)} * 512,
            static_cast<uint8_t>(mdx[header + 18]) | static_cast<uint8_t>(mdx[header + 19]) << 8};
  }
  ADD_FAILURE() << "no tag " << name;
  return {};
}
// Byte offset of entry i in the node at `node`: entries start 8 bytes in and are t.item bytes
// each, a four-byte pointer before the key. With an item of 12, entry 2 starts at node + 32.
size_t Entry(const TagPlace& t, size_t node, int i) {
  return node + 8 + static_cast<size_t>(i) * t.item;
}

class CheckTool : public ::testing::Test {
 protected:
  // Runs the tool in the temporary folder and fails the test if stderr carries a sanitizer or
  // undefined-behaviour report, which would otherwise pass for an ordinary exit code.
  RunResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
    RunResult r = RunProgram(PINNIX_DBF_TOOL, args, input, dir_.path());
    EXPECT_THAT(r.err, Not(HasSubstr("Sanitizer"))) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("runtime error"))) << r.err;
    return r;
  }

  // Records 1 to 70: NAME "K001".."K070" (record 3 repeats "K001"), QTY record - 2.5 (the
  // first two fail the QTY tag's FOR condition), DUE in January 2024, a memo in records 1-3.
  // Tags: NAME and U (unique) over NAME, two levels deep; QTY (FOR QTY > 0), two levels; DUE
  // descending, one leaf.
  void SetUp() override {
    // All three files share the base name t in one folder, so the table's memo file and production
    // index lie beside it.
    dbf_ = dir_.File("t.dbf");
    dbt_ = dir_.File("t.dbt");
    mdx_ = dir_.File("t.mdx");
    ASSERT_EQ(Tool({"create", dbf_, "--field", "NAME,C,10", "--field", "QTY,N,8,2", "--field",
                    "DUE,D", "--field", "NOTE,M"})
                  .exitCode,
              kOk);
    std::string lines;
    for (int i = 1; i <= kRecords; ++i) {
      char name[16];
      // Record 3 repeats K001, so NAME has a duplicate key and the unique tag U files only one
      // record under it.
      std::snprintf(name, sizeof name, "K%03d", i == 3 ? 1 : i);
      // QTY is i - 2.5: record 1 gets -1.5, record 2 -0.5, record 3 0.5, record 7 4.5. Only
      // records 1 and 2 fail QTY > 0.
      json row = {{"NAME", name}, {"QTY", i - 2.5}};
      char due[16];
      // i % 28 + 1 keeps the day in 1..28. Record 1 falls on 2024-01-02, record 27 on 01-28 and
      // record 28 on 01-01, so DUE keys repeat.
      std::snprintf(due, sizeof due, "2024-01-%02d", i % 28 + 1);
      row["DUE"] = due;
      if (i <= 3) row["NOTE"] = "memo " + std::to_string(i);
      lines += row.dump() + "\n";
    }
    ASSERT_EQ(Tool({"append", dbf_}, lines).exitCode, kOk);
    // One production index with four tags; QTY's third part is its FOR condition. DUE's 70 keys
    // fit a single leaf, which the key-count, order and missing-entry cases rely on.
    const RunResult r =
        Tool({"index", dbf_, "--tag", "NAME,NAME", "--tag", "QTY,QTY,QTY > 0", "--tag", "DUE,DUE",
              "--tag", "U,NAME", "--descending", "DUE", "--unique", "U"});
    ASSERT_EQ(r.exitCode, kOk) << r.err;
  }

  // Runs the check and makes sure it left every file as it was.
  json Check(int expectedExit) {
    // Snapshot of all three files as one string; a change to any of them breaks the comparison
    // after the run.
    const std::string before = ReadFileBytes(dbf_) + ReadFileBytes(dbt_) + ReadFileBytes(mdx_);
    const RunResult r = Tool({"check", dbf_});
    EXPECT_EQ(r.exitCode, expectedExit) << r.out << r.err;
    EXPECT_EQ(ReadFileBytes(dbf_) + ReadFileBytes(dbt_) + ReadFileBytes(mdx_), before)
        << "the check changed a file";
    // The report must be exactly one line: the first newline found is the last character.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one JSON line: " << r.out;
    return json::parse(r.out);
  }

  // Reads the whole file, lets `change` edit the bytes in memory and writes them back in one go.
  void Patch(const std::string& path, const std::function<void(std::string&)>& change) {
    std::string bytes = ReadFileBytes(path);
    change(bytes);
    WriteFileBytes(path, bytes);
  }

  TempDir dir_;
  std::string dbf_, dbt_, mdx_;
};

// Byte offset of a field in a 1-based record: Field(7, kQty) = 161 + 6 * 37 + 11 = 394.
size_t Field(int record, size_t offset) {
  return kHeader + static_cast<size_t>(record - 1) * kRecord + offset;
}

TEST_F(CheckTool, CleanTablePasses) {
  const json report = Check(kOk);
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["problems"], json::array());
}

TEST_F(CheckTool, NumbersOtherProgramsWriteAreNoProblem) {
  // Record 7 holds 4.50; other programs write it with an exponent or a plus sign.
  for (const char* text : {"  4.5E0 ", "+4.5    ", "4.500000"}) {
    // Each text is exactly 8 bytes, QTY's width, so nothing after it moves. Each pass overwrites
    // the text of the pass before.
    Patch(dbf_, [text](std::string& b) { b.replace(Field(7, kQty), 8, text); });
    EXPECT_EQ(Check(kOk)["problems"], json::array()) << text;
  }
}

// Replace, delete and append change the table, memo file and index. The check must find all three
// consistent before a pack renumbers the records and again after it.
TEST_F(CheckTool, TablesChangedByTheToolStayConsistent) {
  ASSERT_EQ(
      Tool({"replace", dbf_, "1"}, R"({"NAME":"A001","QTY":-1,"NOTE":"longer memo"})").exitCode,
      kOk);
  ASSERT_EQ(Tool({"delete", dbf_, "5", "6"}).exitCode, kOk);
  ASSERT_EQ(Tool({"append", dbf_}, R"({"NAME":"K071","QTY":4})"
                                   "\n")
                .exitCode,
            kOk);
  EXPECT_EQ(Check(kOk)["problems"], json::array());
  ASSERT_EQ(Tool({"pack", dbf_}).exitCode, kOk);
  EXPECT_EQ(Check(kOk)["problems"], json::array());
}

TEST_F(CheckTool, EachDamageIsFound) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string expected;
  };
  // Turns a byte change into a damage action that patches the table file when the case runs.
  const auto dbf = [this](std::function<void(std::string&)> f) {
    return [=, this] { Patch(dbf_, f); };
  };
  const auto put = [](size_t at, const std::string& text) {
    return [=](std::string& b) { b.replace(at, text.size(), text); };
  };
  // NOTE holds its memo's block number as ten ASCII digits, and stoul skips the leading blanks.
  // Times 512 gives the block's byte offset in t.dbt.
  const auto memoBlock = [this](int record) {
    const std::string b = ReadFileBytes(dbf_);
    return static_cast<size_t>(std::stoul(b.substr(Field(record, kNote), 10))) * 512;
  };
  const auto nameRoot = [this] { return FindTag(ReadFileBytes(mdx_), "NAME"); };
  const auto dueRoot = [this] { return FindTag(ReadFileBytes(mdx_), "DUE"); };

  // Bytes 4 to 7 of the table header count the records. 72 and 69 both disagree with the 70 whole
  // records, and the message differs by which side is larger.
  const std::vector<Case> cases = {
      {"header counts too many", dbf([](std::string& b) { PutLe32(b, 4, kRecords + 2); }),
       "the header counts 72 records, the file holds 70 whole records"},
      {"header counts too few", dbf([](std::string& b) { PutLe32(b, 4, kRecords - 1); }),
       "the file holds 70 whole records, the header counts 69"},
      {"stray bytes at the end", dbf([](std::string& b) { b += "xyz"; }),
       "bytes after the last whole record are not the end marker"},
      {"deleted mark", dbf(put(Field(2, 0), "X")),
       "record 2: the deleted mark \"X\" is neither a blank nor \"*\""},
      {"no calendar day", dbf(put(Field(4, kDue), "20240230")),
       "record 4, field DUE: \"20240230\" is no day of the calendar"},
      {"not a date", dbf(put(Field(4, kDue), "2024 1 5")),
       "record 4, field DUE: \"2024 1 5\" is not a date (YYYYMMDD)"},
      {"not a number", dbf(put(Field(6, kQty), "  1x.50 ")),
       "record 6, field QTY: \"  1x.50 \" is not a number"},
      {"memo past the end", dbf(put(Field(2, kNote), "      9999")),
       "record 2, field NOTE: the memo at block 9999 lies past the end of the memo file"},
      {"memo signature",
       [&] {
         const size_t at = memoBlock(2);
         Patch(dbt_, put(at, "AB"));
       },
       "record 2, field NOTE: block 2 does not start with the memo signature FF FF 08 00"},
      {"memo length",
       [&] {
         const size_t at = memoBlock(3);
         // Bytes 4 to 7 of a memo block give its length; 5000 bytes from record 3's block run past
         // the file's end.
         Patch(dbt_, [at](std::string& b) { PutLe32(b, at + 4, 5000); });
       },
       "bytes past the end of the memo file"},
      {"shared memo",
       [&] {
         // Copies record 1's ten-digit block number into record 2, so two fields point at one
         // block.
         const std::string b = ReadFileBytes(dbf_);
         Patch(dbf_, put(Field(2, kNote), b.substr(Field(1, kNote), 10)));
       },
       "record 1, field NOTE and record 2, field NOTE share memo block"},
      {"key count",
       [&] {
         const TagPlace t = dueRoot();
         // A node's first two bytes count its entries; 200 is more than the leaf's 70.
         Patch(mdx_, [t](std::string& b) { PutLe16(b, t.root, 200); });
       },
       "tag DUE: the node at block "},
      {"record number",
       [&] {
         const TagPlace t = dueRoot();
         Patch(mdx_, [t](std::string& b) { PutLe32(b, Entry(t, t.root, 0), 999); });
       },
       "has an entry for record 999, which does not exist"},
      {"keys out of order",
       [&] {
         const TagPlace t = dueRoot();
         // Swaps entries 0 and 69 of the leaf, so the lowest and highest keys trade places.
         Patch(mdx_, [t](std::string& b) {
           const std::string first = b.substr(Entry(t, t.root, 0), t.item);
           b.replace(Entry(t, t.root, 0), t.item, b.substr(Entry(t, t.root, kRecords - 1), t.item));
           b.replace(Entry(t, t.root, kRecords - 1), t.item, first);
         });
       },
       "tag DUE: keys out of order"},
      {"entry missing",
       [&] {
         const TagPlace t = dueRoot();
         Patch(mdx_, [t](std::string& b) {
           // The last entry goes; its pointer's place becomes the leaf's zero trailing pointer.
           PutLe16(b, t.root, kRecords - 1);
           PutLe32(b, Entry(t, t.root, kRecords - 1), 0);
         });
       },
       ") is missing"},
      {"key changed behind the index", dbf(put(Field(5, kName), "J005")),
       "tag NAME: record 5 is filed under \"K005\" but gives \"J005\" now"},
      {"record leaves the FOR condition", dbf(put(Field(4, kQty), "   -1.00")),
       "tag QTY: record 4 does not meet the FOR condition but is filed under"},
      {"separator",
       [&] {
         const TagPlace t = nameRoot();
         // The NAME root is an interior node. Its first entry's key, four bytes past the pointer,
         // becomes A000, lower than its subtree's keys.
         Patch(mdx_, put(Entry(t, t.root, 0) + 4, "A000"));
       },
       "carries \"A000\" for a subtree whose highest key is"},
      {"pointer loops",
       [&] {
         const TagPlace t = nameRoot();
         Patch(mdx_, [t](std::string& b) {
           // Entry 1 of the root now points back at the root's own block.
           PutLe32(b, Entry(t, t.root, 1), static_cast<uint32_t>(t.root / 512));
         });
       },
       "is reached more than once in the tree"},
      {"pointer past the end",
       [&] {
         const TagPlace t = nameRoot();
         Patch(mdx_, [t](std::string& b) { PutLe32(b, Entry(t, t.root, 0), 99998); });
       },
       "a pointer leads past the end of the file (block 99998)"},
      {"unique key twice",
       [&] {
         const TagPlace t = FindTag(ReadFileBytes(mdx_), "U");
         // The first entry of U's root leads to its first leaf. U files K001 once, so that leaf's
         // entry 1 is record 2's K002, and it becomes K001.
         const size_t leaf = size_t{Le32(ReadFileBytes(mdx_), Entry(t, t.root, 0))} * 512;
         Patch(mdx_, put(Entry(t, leaf, 1) + 4, "K001"));  // the entry of record 2
       },
       "tag U: key \"K001\" is held 2 times in a unique tag"},
      {"index missing", [&] { std::remove(mdx_.c_str()); },
       "the production index cannot be opened"},
      {"tag header damaged",
       [&] {
         const std::string b = ReadFileBytes(mdx_);
         // Le32 at 512 + 32 gives the first tag's header block. The unbalanced text NAME+( is
         // written 24 bytes into that header.
         Patch(mdx_, put(size_t{Le32(b, 512 + 32)} * 512 + 24, "NAME+("));
       },
       "the production index cannot be opened"},
  };
  // Clean copies taken once after SetUp. Each case first restores all three files, even the
  // removed index, so no damage carries into the next case.
  const std::string dbfClean = ReadFileBytes(dbf_), dbtClean = ReadFileBytes(dbt_),
                    mdxClean = ReadFileBytes(mdx_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dbf_, dbfClean);
    WriteFileBytes(dbt_, dbtClean);
    WriteFileBytes(mdx_, mdxClean);
    c.damage();
    // Check also proves the check left the damaged files as it found them.
    const json report = Check(kProblems);
    EXPECT_EQ(report["ok"], false);
    std::string all;
    // Joins every problem with newlines, so the expected text may be matched in any of them.
    for (const auto& p : report["problems"]) all += p.get<std::string>() + "\n";
    EXPECT_THAT(all, HasSubstr(c.expected));
  }
}

// Bytes that are no table still give a one-line JSON report and exit code 1.
TEST_F(CheckTool, UnopenableTableIsAReportToo) {
  WriteFileBytes(dbf_, "not a table at all, just some bytes");
  const RunResult r = Tool({"check", dbf_});
  EXPECT_EQ(r.exitCode, kProblems);
  const json report = json::parse(r.out);
  EXPECT_EQ(report["ok"], false);
  EXPECT_THAT(report["problems"][0].get<std::string>(), HasSubstr("the table cannot be opened"));
}

}  // namespace
}  // namespace pinnix::tool::test
