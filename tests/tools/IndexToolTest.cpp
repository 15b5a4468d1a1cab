// The pinnix-dbf index commands, run as a real process: building the production index, walks in
// key order, key searches, and the index kept up to date by the writing commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace pinnix::tool::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Exit codes: 0 success, 2 for refused arguments such as an unknown tag or a malformed value, 3
// when find finds no key.
constexpr int kOk = 0;
constexpr int kUsage = 2;
constexpr int kNotFound = 3;

class IndexTool : public ::testing::Test {
 protected:
  RunResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
    RunResult r = RunProgram(PINNIX_DBF_TOOL, args, input, dir_.path());
    EXPECT_THAT(r.err, Not(HasSubstr("Sanitizer"))) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("runtime error"))) << r.err;
    return r;
  }

  // NAME C 10, QTY N 5, DUE D; four records; the production index with three tags.
  void SetUp() override {
    path_ = dir_.File("stock.dbf");
    ASSERT_EQ(
        Tool({"create", path_, "--field", "NAME,C,10", "--field", "QTY,N,5", "--field", "DUE,D"})
            .exitCode,
        kOk);
    ASSERT_EQ(Tool({"append", path_}, R"({"NAME":"pear","QTY":30,"DUE":"2024-03-01"})"
                                      "\n"
                                      R"({"NAME":"Äpfel","QTY":10,"DUE":"2025-01-15"})"
                                      "\n"
                                      R"({"NAME":"fig","QTY":20})"
                                      "\n"
                                      R"({"NAME":"apple","QTY":10,"DUE":"2023-12-31"})"
                                      "\n")
                  .exitCode,
              kOk);
    // QTY keeps only records with QTY > 10, that is record 1 (30) and record 3 (20), and
    // --descending walks it from the highest key.
    const RunResult r = Tool({"index", path_, "--tag", "NAME,UPPER(NAME)", "--tag",
                              "QTY,QTY,QTY > 10", "--tag", "DUE,DUE", "--descending", "QTY"});
    ASSERT_EQ(r.exitCode, kOk) << r.err;
  }

  // Record numbers of `list --order TAG`.
  std::vector<int> Order(const std::string& tag) {
    // Each output line is one record's JSON; only its recno is kept, in the order the tag walks.
    const RunResult r = Tool({"list", path_, "--order", tag});
    EXPECT_EQ(r.exitCode, kOk) << r.err;
    std::vector<int> out;
    size_t start = 0;
    while (start < r.out.size()) {
      const size_t end = r.out.find('\n', start);
      out.push_back(json::parse(r.out.substr(start, end - start))["recno"].get<int>());
      start = end + 1;
    }
    return out;
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(IndexTool, InfoListsTheTags) {
  const RunResult r = Tool({"info", path_});
  ASSERT_EQ(r.exitCode, kOk) << r.err;
  const json info = json::parse(r.out);
  EXPECT_EQ(info["production_index"], true);
  const json expected =
      json::parse(R"j([{"name":"NAME","key":"UPPER(NAME)","for":"","type":"C","key_length":10,)j"
                  R"j("descending":false,"unique":false},)j"
                  R"j({"name":"QTY","key":"QTY","for":"QTY > 10","type":"N","key_length":12,)j"
                  R"j("descending":true,"unique":false},)j"
                  R"j({"name":"DUE","key":"DUE","for":"","type":"D","key_length":8,)j"
                  R"j("descending":false,"unique":false}])j");
  EXPECT_EQ(info["tags"], expected);
}

TEST_F(IndexTool, ListInKeyOrderAndFind) {
  // "Ä" is 0x8E in code page 437, above every ASCII letter.
  EXPECT_EQ(Order("NAME"), (std::vector<int>{4, 3, 1, 2}));
  // The tag name matches regardless of case. 30 comes before 20 because the tag is descending.
  EXPECT_EQ(Order("qty"), (std::vector<int>{1, 3}));
  // Record 3 has no DUE and comes last, after 2023-12-31, 2024-03-01 and 2025-01-15.
  EXPECT_EQ(Order("DUE"), (std::vector<int>{4, 1, 2, 3}));
  struct Case {
    std::vector<std::string> args;
    int exit;
    int recno;
  };
  // Without --exact a key matches any key it begins, so AP finds APPLE (record 4) before ÄPFEL;
  // with --exact AP finds nothing. A date as DD.MM.YYYY, a word for QTY and an unknown tag are
  // refused with exit 2.
  const Case cases[] = {
      {{"NAME", "AP"}, kOk, 4},
      {{"NAME", "ÄPFEL"}, kOk, 2},
      {{"NAME", "AP", "--exact"}, kNotFound, 0},
      {{"NAME", "APPLE", "--exact"}, kOk, 4},
      {{"NAME", "KIWI"}, kNotFound, 0},
      {{"QTY", "20"}, kOk, 3},
      {{"QTY", "10"}, kNotFound, 0},  // outside the FOR condition
      {{"DUE", "2025-01-15"}, kOk, 2},
      {{"DUE", "2025-01-16"}, kNotFound, 0},
      {{"DUE", "15.01.2025"}, kUsage, 0},
      {{"QTY", "many"}, kUsage, 0},
      {{"NOSUCH", "x"}, kUsage, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find", path_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Tool(args);
    EXPECT_EQ(r.exitCode, c.exit) << c.args[0] << " " << c.args[1] << ": " << r.err;
    if (c.exit == kOk) {
      EXPECT_EQ(json::parse(r.out)["recno"], c.recno) << c.args[1];
    }
  }
}

// After banana (50) is appended and record 1 becomes zucchini (5), NAME runs APPLE 4, BANANA 5,
// FIG 3, ZUCCHINI 1, ÄPFEL 2, and record 1 drops out of QTY.
TEST_F(IndexTool, WritingCommandsKeepTheIndex) {
  ASSERT_EQ(Tool({"append", path_}, R"({"NAME":"banana","QTY":50})"
                                    "\n")
                .exitCode,
            kOk);
  ASSERT_EQ(Tool({"replace", path_, "1"}, R"({"NAME":"zucchini","QTY":5})").exitCode, kOk);
  EXPECT_EQ(Order("NAME"), (std::vector<int>{4, 5, 3, 1, 2}));
  EXPECT_EQ(Order("QTY"), (std::vector<int>{5, 3}));
  ASSERT_EQ(Tool({"delete", path_, "3"}).exitCode, kOk);
  EXPECT_EQ(Order("NAME"), (std::vector<int>{4, 5, 1, 2}));  // deleted records are hidden
  ASSERT_EQ(Tool({"pack", path_}).exitCode, kOk);
  // Records 4 and 5 are now 3 and 4.
  EXPECT_EQ(Order("NAME"), (std::vector<int>{3, 4, 1, 2}));
  // After the pack only banana, now record 4 with 50, still meets QTY > 10.
  EXPECT_EQ(Order("QTY"), (std::vector<int>{4}));
  EXPECT_EQ(Order("DUE"), (std::vector<int>{3, 1, 2, 4}));  // the replace kept the date
  ASSERT_EQ(Tool({"reindex", path_}).exitCode, kOk);
  EXPECT_EQ(Order("NAME"), (std::vector<int>{3, 4, 1, 2}));
  // The search is written in upper case because the NAME key is UPPER(NAME).
  const RunResult r = Tool({"find", path_, "NAME", "ZUC"});
  ASSERT_EQ(r.exitCode, kOk) << r.err;
  EXPECT_EQ(json::parse(r.out)["recno"], 1);
}

TEST_F(IndexTool, IndexListFileAndBadTagOptions) {
  // Each tag takes two lines: name, two T/F flags and the key, then its FOR condition, empty for
  // none. BYQTY has both flags set; BYNAME has neither and keeps QTY below 30.
  WriteFileBytes(dir_.File("tags.txt"), "BYQTY,T,T,QTY\n\nBYNAME,F,F,upper(name)\nQTY < 30\n");
  const RunResult r = Tool({"index", path_, "--index-list", dir_.File("tags.txt")});
  ASSERT_EQ(r.exitCode, kOk) << r.err;
  // Quantities run 30, 20, 10, and of records 2 and 4, both at 10, only record 2 remains.
  EXPECT_EQ(Order("BYQTY"), (std::vector<int>{1, 3, 2}));  // unique: one record per quantity
  // QTY < 30 leaves out record 1; the others go APPLE 4, FIG 3, ÄPFEL 2.
  EXPECT_EQ(Order("BYNAME"), (std::vector<int>{4, 3, 2}));
  // Each is refused with exit 2: a tag without key, --unique naming a tag not built, an
  // eleven-character tag name, an index with no tags, and ordering by a tag that does not exist.
  const std::vector<std::vector<std::string>> bad = {
      {"index", path_, "--tag", "NOKEY"},
      {"index", path_, "--tag", "A,QTY", "--unique", "B"},
      {"index", path_, "--tag", "ELEVENCHARS,QTY"},
      {"index", path_},
      {"list", path_, "--order", "MISSING"},
  };
  for (const auto& args : bad) EXPECT_EQ(Tool(args).exitCode, kUsage) << args[3];
  // The index is still the one built from the list.
  EXPECT_EQ(Order("BYQTY"), (std::vector<int>{1, 3, 2}));
}

}  // namespace
}  // namespace pinnix::tool::test
