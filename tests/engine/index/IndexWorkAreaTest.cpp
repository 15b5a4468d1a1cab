#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <random>

#include "engine/index/IndexKey.h"
#include "engine/index/MdxFile.h"
#include "engine/index/TagTree.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "tests/engine/index/IndexAreaTestSupport.h"
#include "tests/engine/index/IndexTestSupport.h"

namespace pinnix::engine::testing {
namespace {

class IndexWorkAreaTest : public IndexAreaFixture {};

const std::vector<IndexRow> kRows = {
    {"pear", 30, 2.5, "03/01/24", true},  {"apple", 10, -1.25, "01/15/25", false},
    {"Fig", 20, 100, "", true},           {"banana", 10, 0, "12/31/23", false},
    {"apple", 5, 7.75, "01/15/25", true}, {"cherry", -3, 2.5, "06/30/24", true},
};

const std::vector<TagDef> kTags = {
    {"NAME", "UPPER(NAME)", "", false, false}, {"NUM", "NUM", "", false, false},
    {"AMTDOWN", "AMT", "", true, false},       {"DAY", "DAY", "", false, false},
    {"FLAGGED", "NAME", "FLAG", false, false}, {"UNAME", "UPPER(NAME)", "", false, true},
};

// The expected order of a tag: the rows that meet its condition sorted by a key (equal keys by
// record number); a unique tag keeps the first record of each key.
template <typename Key>
std::vector<uint32_t> Expected(const std::vector<IndexRow>& rows,
                               std::function<Key(const IndexRow&)> key, bool descending = false,
                               std::function<bool(const IndexRow&)> keep = nullptr,
                               bool unique = false) {
  std::vector<uint32_t> out;
  for (uint32_t r = 1; r <= rows.size(); ++r) {
    if (!keep || keep(rows[r - 1])) out.push_back(r);
  }
  std::stable_sort(out.begin(), out.end(), [&](uint32_t a, uint32_t b) {
    return descending ? key(rows[b - 1]) < key(rows[a - 1]) : key(rows[a - 1]) < key(rows[b - 1]);
  });
  if (unique) {
    std::vector<uint32_t> firsts;
    for (uint32_t r : out) {
      if (firsts.empty() || key(rows[firsts.back() - 1]) != key(rows[r - 1])) firsts.push_back(r);
    }
    std::sort(firsts.begin(), firsts.end(),
              [&](uint32_t a, uint32_t b) { return key(rows[a - 1]) < key(rows[b - 1]); });
    out = firsts;
  }
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  s.resize(10, ' ');
  return s;
}

double DayNumber(const IndexRow& row) {
  if (row.day.empty()) return 1e100;
  const int m = std::stoi(row.day.substr(0, 2)), d = std::stoi(row.day.substr(3, 2)),
            yy = std::stoi(row.day.substr(6, 2));
  const int y = yy < 56 ? 2000 + yy : 1900 + yy;  // the century window of the test clock
  return y * 10000.0 + m * 100 + d;
}

// Every tag's order, forwards and backwards, against the rows. `uniqueOrder` replaces the
// expected order of the unique tag when given.
void ExpectOrders(const std::vector<IndexRow>& rows,
                  const std::vector<uint32_t>* uniqueOrder = nullptr) {
  struct Case {
    const char* tag;
    std::vector<uint32_t> order;
  };
  const Case cases[] = {
      {"NAME", Expected<std::string>(rows, [](const IndexRow& r) { return Upper(r.name); })},
      {"NUM", Expected<int>(rows, [](const IndexRow& r) { return r.num; })},
      {"AMTDOWN", Expected<double>(
                      rows, [](const IndexRow& r) { return r.amt; }, true)},
      {"DAY", Expected<double>(rows, DayNumber)},
      {"FLAGGED", Expected<std::string>(
                      rows, [](const IndexRow& r) { return r.name; }, false,
                      [](const IndexRow& r) { return r.flag; })},
      {"UNAME", uniqueOrder != nullptr ? *uniqueOrder
                                       : Expected<std::string>(
                                             rows, [](const IndexRow& r) { return Upper(r.name); },
                                             false, nullptr, true)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetOrderToTag(c.tag)) << FullErrorText();
    EXPECT_EQ(IndexAreaFixture::Walk(), c.order) << c.tag;
    EXPECT_EQ(IndexAreaFixture::Walk(true), c.order) << c.tag << " backwards";
  }
}

TEST_F(IndexWorkAreaTest, BuiltTagsWalkInKeyOrder) {
  OpenTable(kRows);
  ASSERT_TRUE(MakeIndex(kTags)) << FullErrorText();
  SetIndexTo("");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_EQ(CurrentTag(), "NAME");
  EXPECT_EQ(RecNo(), 2u);  // first in tag 1: APPLE, record 2
  ExpectOrders(kRows);
  Set_Order_To(0);
  EXPECT_EQ(CurrentTag(), "");
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(IndexWorkAreaTest, AppendsAndReplacesKeepEveryTag) {
  OpenTable({});
  ASSERT_TRUE(MakeIndex(kTags)) << FullErrorText();
  SetIndexTo("");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  std::vector<IndexRow> rows;
  std::mt19937 rng(3);
  const char* names[] = {"ant", "Bee", "cat", "dog", "eel", "fox", "gnu"};
  const char* days[] = {"", "01/01/24", "02/29/24", "12/31/99", "07/04/26"};
  auto randomRow = [&] {
    IndexRow row;
    row.name = std::string(names[rng() % 7]) + std::to_string(rng() % 40);
    row.num = static_cast<int>(rng() % 200) - 100;
    row.amt = (static_cast<int>(rng() % 20000) - 10000) / 100.0;
    row.day = days[rng() % 5];
    row.flag = rng() % 3 == 0;
    return row;
  };
  // Enough keys to split leaves and make new roots in every tag (18 to 126 keys per node).
  for (int i = 0; i < 400; ++i) {
    rows.push_back(randomRow());
    AppendRow(rows.back());
    ASSERT_EQ(RecNo(), rows.size());
  }
  ExpectOrders(rows);
  // Replaces: some keys change, some records leave or enter the FOR tag. The unique tag keeps
  // the entry that came first: a key stays with its holder, and a key its holder gives up goes
  // to the lowest-numbered other record that still gives it (it leaves the tag only when none
  // does).
  std::map<std::string, uint32_t> holders;
  for (uint32_t r = static_cast<uint32_t>(rows.size()); r >= 1; --r)
    holders[Upper(rows[r - 1].name)] = r;
  for (int i = 0; i < 300; ++i) {
    const uint32_t r = 1 + rng() % rows.size();
    GO(r);
    IndexRow row = rows[r - 1];
    switch (rng() % 4) {
      case 0:
        row.name = randomRow().name;
        break;
      case 1:
        row.flag = !row.flag;
        break;
      case 2:
        row.num = randomRow().num;
        break;
      default:
        row = randomRow();
        break;
    }
    FillIndexRow(row);
    Replace();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    const std::string oldKey = Upper(rows[r - 1].name), newKey = Upper(row.name);
    rows[r - 1] = row;
    if (oldKey != newKey) {
      if (holders.count(oldKey) && holders[oldKey] == r) {
        holders.erase(oldKey);
        for (uint32_t other = 1; other <= rows.size(); ++other) {
          if (Upper(rows[other - 1].name) == oldKey) {
            holders[oldKey] = other;
            break;
          }
        }
      }
      holders.emplace(newKey, r);
    }
  }
  std::vector<uint32_t> uniqueOrder;
  for (const auto& [key, r] : holders) uniqueOrder.push_back(r);
  ExpectOrders(rows, &uniqueOrder);
  // Closed and opened again, the file reads the same.
  CloseIndexes();
  SetIndexTo("");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  ExpectOrders(rows, &uniqueOrder);
  // A rebuild gives the same walks, except that the unique tag takes each key's first record.
  Reindex();
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_EQ(CurrentTag(), "UNAME");
  ExpectOrders(rows);
}

TEST_F(IndexWorkAreaTest, FindSeeksInTheControllingTag) {
  OpenTable(kRows);
  ASSERT_TRUE(MakeIndex(kTags)) << FullErrorText();
  SetIndexTo("");
  struct Case {
    const char* tag;
    const char* key;
    bool exact;
    bool found;
    uint32_t recNo;  // where the area stands (7: end position)
  };
  const Case cases[] = {
      {"NAME", "APP", false, true, 2},      {"NAME", "APPLE", false, true, 2},
      {"NAME", "APP", true, false, 7},      {"NAME", "APPLE", true, true, 2},
      {"NAME", "BANANAS", false, false, 7}, {"NAME", "ZZZ", false, false, 7},
      {"NUM", "10", false, true, 2},        {"NUM", "-3", false, true, 6},
      {"NUM", "11", false, false, 7},       {"DAY", "01/15/25", false, true, 2},
      {"DAY", "01/16/25", false, false, 7}, {"AMTDOWN", "100", false, true, 3},
      {"FLAGGED", "apple", false, true, 5}, {"FLAGGED", "banana", false, false, 7},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetOrderToTag(c.tag));
    SetExact(c.exact);
    Find(c.key);
    SetExact(false);
    EXPECT_EQ(DbfError(), 0) << FullErrorText();
    EXPECT_EQ(Found(), c.found) << c.tag << " " << c.key;
    EXPECT_EQ(RecNo(), c.recNo) << c.tag << " " << c.key;
    EXPECT_EQ(dEOF(), !c.found) << c.tag << " " << c.key;
    if (c.found) {
      SKIP(1);  // the walk goes on in key order from the found record
      EXPECT_EQ(DbfError(), 0);
    }
  }
  // A deleted record is passed over while deleted records are hidden.
  ASSERT_TRUE(SetOrderToTag("NAME"));
  GO(2);
  DeleteRec();
  WorkAreas().HideDeleted = true;
  Find("APPLE");
  EXPECT_TRUE(Found());
  EXPECT_EQ(RecNo(), 5u);
  WorkAreas().HideDeleted = false;

  // An empty key does nothing; record order refuses Find.
  GO(3);
  Find("");
  EXPECT_FALSE(Found());
  EXPECT_EQ(RecNo(), 3u);
  Set_Order_To(0);
  Find("APPLE");
  EXPECT_EQ(DbfError(), 254);
  EXPECT_EQ(RecNo(), 3u);
}

TEST_F(IndexWorkAreaTest, NavigationHidesDeletedAndFilteredRecords) {
  OpenTable(kRows);
  ASSERT_TRUE(MakeIndex(kTags)) << FullErrorText();
  SetIndexTo("");
  ASSERT_TRUE(SetOrderToTag("NUM"));  // 6 (-3), 5 (5), 2 (10), 4 (10), 3 (20), 1 (30)
  GO(2);
  DeleteRec();
  WorkAreas().HideDeleted = true;
  Set_Filter_To("NUM < 30");
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{6, 5, 4, 3}));
  EXPECT_EQ(Walk(true), (std::vector<uint32_t>{6, 5, 4, 3}));
  GoTop();
  SKIP(2);
  EXPECT_EQ(RecNo(), 4u);
  SKIP(-1);
  EXPECT_EQ(RecNo(), 5u);
  SKIP(10);
  EXPECT_TRUE(dEOF());
  EXPECT_EQ(RecNo(), 7u);
  SKIP(-1);  // from the end position: the last visible key
  EXPECT_EQ(RecNo(), 3u);
  SKIP(-10);
  EXPECT_TRUE(dBOF());
  EXPECT_EQ(RecNo(), 6u);
  Set_Filter_To("NUM > 100");
  GoTop();
  EXPECT_TRUE(dEOF());
  GoBottom();
  EXPECT_TRUE(dEOF());
}

TEST_F(IndexWorkAreaTest, EmptyTableIndexFileAndFirstAppends) {
  OpenTable({});
  ASSERT_TRUE(MakeIndex(kTags)) << FullErrorText();
  EXPECT_EQ(ReadFileBytes(PathOf("t.mdx")).size(), 2048u + kTags.size() * 2048u);
  SetIndexTo("");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  GoTop();
  EXPECT_TRUE(dEOF());
  EXPECT_TRUE(dBOF());
  AppendRow({"one", 1, 1, "", true});
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{1}));
  ASSERT_TRUE(SetOrderToTag("FLAGGED"));
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{1}));
}

TEST_F(IndexWorkAreaTest, PackRebuildsTheIndex) {
  OpenTable(kRows);
  ASSERT_TRUE(MakeIndex(kTags)) << FullErrorText();
  SetIndexTo("");
  ASSERT_TRUE(SetOrderToTag("NUM"));
  for (uint32_t r : {1u, 4u}) {
    GO(r);
    DeleteRec();
  }
  ASSERT_TRUE(Pack()) << FullErrorText();
  EXPECT_EQ(CurrentTag(), "NUM");
  std::vector<IndexRow> kept = {kRows[1], kRows[2], kRows[4], kRows[5]};
  ExpectOrders(kept);
}

TEST_F(IndexWorkAreaTest, TagNamesSelectExactlyAndTagsAreLimited) {
  OpenTable(kRows);
  // ALARM after ALARMACT leaves ALARMACT alone, and each name selects its own tag.
  std::vector<TagDef> tags = {{"ALARMACT", "NUM", "", false, false},
                              {"ALARM", "UPPER(NAME)", "", false, false}};
  ASSERT_TRUE(MakeIndex(tags)) << FullErrorText();
  SetIndexTo("");
  ASSERT_EQ(IndexTags().size(), 2u);
  ASSERT_TRUE(SetOrderToTag("alarm"));
  EXPECT_EQ(CurrentTag(), "ALARM");
  ASSERT_TRUE(SetOrderToTag("ALARMACT"));
  EXPECT_EQ(CurrentTag(), "ALARMACT");
  ASSERT_TRUE(SetOrderToTag("ALARMA"));  // a prefix where no name matches exactly
  EXPECT_EQ(CurrentTag(), "ALARMACT");
  EXPECT_THROW(SetOrderToTag("NOSUCH"), ERezudError);
  EXPECT_EQ(DbfError(), 220);

  // 48 tags: the 48th is refused with a clear error, the file keeps 47 usable tags.
  tags.clear();
  for (int i = 1; i <= 48; ++i) tags.push_back({"T" + std::to_string(i), "NUM", "", false, false});
  EXPECT_FALSE(MakeIndex(tags));
  EXPECT_EQ(DbfError(), 254);
  EXPECT_NE(Engine().lastErrorMessage.find("at most 47"), std::string::npos);
  SetIndexTo("");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_EQ(IndexTags().size(), 47u);
  ASSERT_TRUE(SetOrderToTag("T47"));
  EXPECT_EQ(Walk().size(), kRows.size());
}

TEST_F(IndexWorkAreaTest, TagErrorsAreReported) {
  OpenTable(kRows);
  struct Case {
    TagDef tag;
    uint16_t code;
  };
  const Case cases[] = {
      {{"L", "FLAG", "", false, false}, 254},       // logical key
      {{"F", "NAME", "NUM +", false, false}, 0},    // FOR text does not compile
      {{"F2", "NAME", "NAME", false, false}, 0},    // FOR not logical
      {{"X", "NOSUCHFIELD", "", false, false}, 0},  // key does not compile
      {{"LONG", "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME", "", false, false}, 266},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(MakeIndex({c.tag, {"OK", "NUM", "", false, false}})) << c.tag.name;
    EXPECT_NE(DbfError(), 0) << c.tag.name;
    if (c.code != 0) {
      EXPECT_EQ(DbfError(), c.code) << c.tag.name;
    }
    SetIndexTo("");
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    EXPECT_EQ(IndexTags().size(), 1u) << "the good tag stays";
  }
}

// A damaged node is reported with code 222 (the dataset rebuilds on it); nothing loops or
// reads outside a node.
TEST_F(IndexWorkAreaTest, DamagedNodesReport222) {
  std::vector<IndexRow> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({"n" + std::to_string(i), i, 0, "", false});
  OpenTable(rows);
  ASSERT_TRUE(MakeIndex({{"NUM", "NUM", "", false, false}})) << FullErrorText();
  SetIndexTo("");
  ASSERT_EQ(DbfError(), 0);
  CloseIndexes();
  // The tag's root is the node just before its header; its first child pointer is made to point
  // at the root itself.
  std::vector<uint8_t> bytes = ReadFileBytes(PathOf("t.mdx"));
  const uint32_t header = bytes[512 + 32] | (bytes[512 + 33] << 8);
  const uint32_t root = bytes[header * 512] | (bytes[header * 512 + 1] << 8);
  const size_t at = root * 512 + 8;
  bytes[at] = static_cast<uint8_t>(root);
  bytes[at + 1] = static_cast<uint8_t>(root >> 8);
  WriteFileBytes(PathOf("t.mdx"), bytes);
  SetIndexTo("");
  EXPECT_EQ(DbfError(), 222);
  GoTop();
  EXPECT_EQ(DbfError(), 222);
  Find("5");
  EXPECT_EQ(DbfError(), 222);
  EXPECT_FALSE(Found());
  // A key count beyond the node's room.
  bytes[root * 512] = 200;
  WriteFileBytes(PathOf("t.mdx"), bytes);
  CloseIndexes();
  SetIndexTo("");
  EXPECT_EQ(DbfError(), 222);
  GoBottom();
  EXPECT_EQ(DbfError(), 222);
}

TEST_F(IndexWorkAreaTest, OpeningChecksRefuseBadFiles) {
  OpenTable(kRows);
  ASSERT_TRUE(MakeIndex(kTags)) << FullErrorText();
  const std::vector<uint8_t> good = ReadFileBytes(PathOf("t.mdx"));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint16_t code;
  };
  const Case cases[] = {
      {"short file", [](auto& b) { b.resize(3000); }, 222},
      {"bad key text",
       [](auto& b) {
         const uint32_t h = b[512 + 32] | (b[512 + 33] << 8);
         std::memcpy(&b[h * 512 + 24], "NAME +\0", 7);
       },
       222},
      {"key length zero",
       [](auto& b) {
         const uint32_t h = b[512 + 32] | (b[512 + 33] << 8);
         b[h * 512 + 12] = 0;
       },
       222},
      {"root outside the file",
       [](auto& b) {
         const uint32_t h = b[512 + 32] | (b[512 + 33] << 8);
         b[h * 512 + 3] = 0x7F;
       },
       222},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    WriteFileBytes(PathOf("t.mdx"), bytes);
    EXPECT_THROW(SetIndexTo(""), ERezudError) << c.what;
    EXPECT_EQ(DbfError(), c.code) << c.what;
    EXPECT_FALSE(IndexOpen()) << c.what;
  }
  std::filesystem::remove(PathOf("t.mdx"));
  SetIndexTo("");
  EXPECT_EQ(DbfError(), 2);
}

TEST_F(IndexWorkAreaTest, TagListAndProductionIndex) {
  OpenTable(kRows);
  ASSERT_TRUE(MakeIndex(kTags)) << FullErrorText();
  const std::vector<std::string> list = IndexTagList(PathOf("t.mdx"));
  EXPECT_EQ(list, (std::vector<std::string>{
                      "NAME,F,F,UPPER(NAME)", "", "NUM,F,F,NUM", "", "AMTDOWN,T,F,AMT", "",
                      "DAY,F,F,DAY", "", "FLAGGED,F,F,NAME", "FLAG", "UNAME,F,T,UPPER(NAME)", ""}));
  SetProductionIndexFlag(true);
  USE("");
  USE(path_);
  EXPECT_FALSE(IndexOpen());
  ASSERT_TRUE(OpenProductionIndex()) << FullErrorText();
  EXPECT_TRUE(IndexOpen());
  EXPECT_EQ(CurrentTag(), "NAME");
}

}  // namespace
}  // namespace pinnix::engine::testing

namespace pinnix::engine::testing {
namespace {

TEST_F(IndexWorkAreaTest, DescendingPrefixSearchAndProgressTicks) {
  std::vector<IndexRow> rows;
  for (int i = 0; i < 500; ++i) rows.push_back({i % 2 ? "apple" : "apricot", i, 0, "", false});
  rows.push_back({"banana", 1, 0, "", false});
  OpenTable(rows);
  int ticks = 0;
  SetIndexProgress([&ticks] { ++ticks; }, 10);
  ASSERT_TRUE(MakeIndex(
      {{"DOWN", "UPPER(NAME)", "", true, false}, {"UP", "UPPER(NAME)", "", false, false}}));
  SetIndexProgress(nullptr, 0);
  EXPECT_EQ(ticks, 20);  // the registered number for each tag
  SetIndexTo("");
  ASSERT_TRUE(SetOrderToTag("DOWN"));
  EXPECT_EQ(Walk().front(), 501u);  // BANANA first
  Find("APR");
  EXPECT_TRUE(Found());
  EXPECT_EQ(RecNo(), 1u);  // APRICOT, the lowest record number among equal keys
  Find("APP");
  EXPECT_TRUE(Found());
  EXPECT_EQ(RecNo(), 2u);
  Find("AQ");
  EXPECT_FALSE(Found());
}

// One root-to-leaf path per search, one node read per leaf change when walking.
TEST_F(IndexWorkAreaTest, NodeReadsStayWithinOnePathAndOneReadPerLeaf) {
  std::vector<IndexRow> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back({"k" + std::to_string(i), i, 0, "", false});
  OpenTable(rows);
  ASSERT_TRUE(MakeIndex({{"NAME", "NAME", "", false, false}}));  // 63 keys per node
  SetIndexTo("");
  const uint64_t leaves = (3000 + 62) / 63;
  uint64_t before = IndexNodeReads();
  Find("k1234");
  EXPECT_TRUE(Found());
  EXPECT_LE(IndexNodeReads() - before, 3u);  // root, one interior level, leaf
  before = IndexNodeReads();
  EXPECT_EQ(Walk().size(), 3000u);
  EXPECT_LE(IndexNodeReads() - before, leaves + 2);  // the first path, then one read a leaf
  // An append reads one path (and the seek that puts the cursor on the new entry).
  before = IndexNodeReads();
  AppendRow({"k5000", 1, 0, "", false});
  EXPECT_LE(IndexNodeReads() - before, 6u);
}

TEST_F(IndexWorkAreaTest, AppendsToALongRunOfEqualKeysReadOnePath) {
  // 4000 records under two keys: runs of equal keys over many leaves, some ending where a leaf
  // ends. An appended key goes after its run without walking it.
  std::vector<IndexRow> rows;
  for (int i = 0; i < 4000; ++i) rows.push_back({i % 2 ? "N" : "Y", i, 0, "", false});
  OpenTable(rows);
  ASSERT_TRUE(MakeIndex({{"FLAG", "LEFT(NAME,1)", "", false, false}}));  // 126 keys per node
  SetIndexTo("");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  uint64_t most = 0;
  for (int i = 0; i < 600; ++i) {
    const uint64_t before = IndexNodeReads();
    AppendRow({i % 3 ? "N" : "Y", i, 0, "", false});
    most = std::max(most, IndexNodeReads() - before);
  }
  // The path down, one step back into the leaf before, and the seek that puts the cursor on the
  // new entry.
  EXPECT_LE(most, 10u);
  std::vector<uint32_t> expected;
  for (const char key : {'N', 'Y'}) {
    for (uint32_t r = 1; r <= 4600; ++r) {
      const char k = r <= 4000 ? ((r - 1) % 2 ? 'N' : 'Y') : ((r - 4001) % 3 ? 'N' : 'Y');
      if (k == key) expected.push_back(r);
    }
  }
  EXPECT_EQ(Walk(), expected);
}

TEST_F(IndexWorkAreaTest, EveryTagTakesItsKeyLengthFromTheCurrentRecord) {
  // TRIM keys take the length of the current record's value; a tag built after another must
  // not take it from the last record that build read.
  OpenTable({{"abc", 1, 0, "", false}, {"defgh", 2, 0, "", false}});
  GO(1);
  ASSERT_TRUE(MakeIndex({{"NUM", "NUM", "", false, false},
                         {"TNAME", "TRIM(NAME)", "", false, false},
                         {"TNAME2", "TRIM(NAME)", "", false, false}}))
      << FullErrorText();
  EXPECT_EQ(RecNo(), 1u);
  SetIndexTo("");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  const std::vector<TagInfo> tags = IndexTags();
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[1].keyLength, 3);
  EXPECT_EQ(tags[2].keyLength, 3);
}

}  // namespace
}  // namespace pinnix::engine::testing
