// Index files written by the engine, read by an independent reader: Perl XBase's `index_dump`
// (Debian libdbd-xbase-perl) prints every key of a tag as stored, with its record number. The
// keys it reads must be exactly those of the table's records, in the tag's order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/index/IndexKey.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::engine::testing {
namespace {

// `SetUp` skips every test when nothing executable is at this path, so the reader is never run
// from anywhere else.
constexpr const char* kIndexDump = "/usr/bin/index_dump";

using Entries = std::vector<std::pair<std::string, uint32_t>>;

// Runs the oracle on one tag; the output is key bytes (key length), a blank, the record number
// and a line break per entry.
bool DumpTag(const std::string& mdx, const std::string& tag, int keyLength, Entries* out) {
  // Only the .mdx path is quoted, because tag names are plain identifiers. Stderr is dropped so
  // that nothing but the dump lines reaches the parser below.
  const std::string cmd = std::string(kIndexDump) + " '" + mdx + "' " + tag + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // A nonzero exit status fails the dump even when some output was read, so a reader that chokes
  // halfway is not mistaken for a short tag.
  if (pclose(p) != 0) return false;
  size_t at = 0;
  while (at < text.size()) {
    // Keys may hold blanks or any byte, so each entry is cut by length instead of split on
    // whitespace. With keyLength 12, bytes 0 to 11 are the key, byte 12 must be the blank, and the
    // record number runs from byte 13 to the line break.
    if (at + keyLength + 2 > text.size() || text[at + keyLength] != ' ') return false;
    const std::string key = text.substr(at, static_cast<size_t>(keyLength));
    const size_t end = text.find('\n', at + keyLength + 1);
    if (end == std::string::npos) return false;
    out->emplace_back(key, std::stoul(text.substr(at + keyLength + 1, end - at - keyLength - 1)));
    at = end + 1;
  }
  return true;
}

// The test's own model of each record, kept in record-number order, from which every tag's
// expected contents are worked out.
struct Item {
  std::string name;  // ANSI
  double qty;        // N 9.2
  std::string due;   // MM/DD/YYYY or ""
  bool flag;
};

// UPPER(NAME) of a NAME C 12 field, as stored: OEM bytes padded with blanks.
std::string OemKey(const std::string& ansi) {
  // The name is padded to the field width before conversion, so it must not exceed 12 bytes; the
  // longest name made here, a seven-letter stem plus "149", is 10. Upper-casing works on the ANSI
  // bytes, and the OEM conversion comes after it.
  std::string upper = ansi + std::string(12 - ansi.size(), ' ');
  for (char& c : upper) c = platform::AnsiUpperChar(c);
  return platform::AnsiToOemString(upper);
}

std::string DecimalKey(double v) {
  uint8_t k[12];
  // Two decimals and 12 bytes match the QTY field's N 9.2 and the key length the QTY tags are
  // dumped with.
  mdx::EncodeDecimal(v, 2, k);
  return std::string(reinterpret_cast<char*>(k), 12);
}

std::string DateKey(const std::string& due) {
  uint8_t k[8];
  // An empty due date is keyed as `kBlankJulian`, so records without a date still have an entry in
  // the DUE tag.
  mdx::EncodeDate(due.empty() ? kBlankJulian : DateToJulian(due), k);
  return std::string(reinterpret_cast<char*>(k), 8);
}

// The entries a tag must hold: keys of the records that meet `keep`, in the tag's order with
// equal keys by record number.
Entries Expected(const std::vector<Item>& items, const mdx::KeyOrder& order,
                 std::string (*key)(const Item&), bool (*keep)(const Item&) = nullptr) {
  Entries out;
  for (uint32_t r = 1; r <= items.size(); ++r) {
    if (!keep || keep(items[r - 1])) out.emplace_back(key(items[r - 1]), r);
  }
  // `out` is filled in ascending record order, so the stable sort keeps records with equal keys by
  // record number.
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    return order.Compare(reinterpret_cast<const uint8_t*>(a.first.data()),
                         reinterpret_cast<const uint8_t*>(b.first.data())) < 0;
  });
  return out;
}

class IndexInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kIndexDump, X_OK) != 0) {
      GTEST_SKIP() << "Perl XBase's index_dump is not installed (Debian package "
                      "libdbd-xbase-perl; scripts/bootstrap installs it)";
    }
    scratch_ = std::make_unique<test_support::ScratchFolder>("mdx-interop");
    dir_ = scratch_->Path();
    platform::SetClock(
        std::make_shared<platform::FixedClock>(platform::LocalDateTime{2026, 6, 15, 10, 30}));
    ResetEngine();
    SetHaltOnError(false);
    SetDateFormat(0);
    // Four-digit years, so `DateFrom` and `DateToJulian` agree on the MM/DD/YYYY text that
    // `Item::due` holds.
    SetCentury(true);
    StartExpressionLanguage();
    StartIndexLayer();
  }
  void TearDown() override {
    CloseAll();
    ResetEngine();
    platform::SetClock(nullptr);
    scratch_.reset();
  }

  std::unique_ptr<test_support::ScratchFolder> scratch_;
  std::string dir_;
};

TEST_F(IndexInteropTest, IndexDumpReadsEveryTagWeWrite) {
  const std::string path = dir_ + "/items.dbf";
  DbfFile file;
  ASSERT_TRUE(file.CreateDbf(
      path, {{"NAME", 'C', 12, 0}, {"QTY", 'N', 9, 2}, {"DUE", 'D', 8, 0}, {"FLAG", 'L', 1, 0}}));
  USE(path + " EXCLUSIVE");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();

  // A fixed seed gives the same 2000 records and 400 replaces on every run.
  std::mt19937 rng(17);
  // Some stems carry bytes above 0x7F, so their keys pass through both the ANSI upper-casing and
  // the OEM conversion.
  const char* stems[] = {"\xC4pfel",
                         "Birne",
                         "caf\xE9",
                         "Zitrone",
                         "\xFC"
                         "ber",
                         "Kiwi"};
  auto randomItem = [&] {
    Item item;
    item.name = std::string(stems[rng() % 6]) + std::to_string(rng() % 150);
    // `rng() % 2000001` gives 0 to 2000000. After subtracting 1000000 and dividing by 100 the
    // value lies between -10000.00 and 10000.00, and "-10000.00" is exactly 9 characters wide.
    item.qty = (static_cast<int>(rng() % 2000001) - 1000000) / 100.0;
    if (rng() % 7 == 0) item.qty = 0;
    // Days stop at 28, so every month is valid; about one record in five gets a blank date.
    item.due = rng() % 5 == 0 ? "" : DateFrom(1990 + rng() % 60, 1 + rng() % 12, 1 + rng() % 28);
    item.flag = rng() % 3 == 0;
    return item;
  };
  auto put = [](const Item& item) {
    TypedRecord* t = CurrentRecord();
    t->SetText(1, item.name);
    t->SetNumber(2, item.qty);
    t->SetText(3, item.due);
    t->SetLogical(4, item.flag);
  };
  std::vector<Item> items;
  // `emplace` leaves an existing entry alone, so each key stays with the first record that gave
  // it.
  std::map<std::string, uint32_t> holders;  // the unique tag's record for each key
  for (int i = 0; i < 1200; ++i) {
    items.push_back(randomItem());
    put(items.back());
    Append();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    holders.emplace(OemKey(items.back().name), static_cast<uint32_t>(items.size()));
  }
  // The fourth flag makes QTYDOWN descending, the fifth makes UNAME unique, and FLAGGED is
  // filtered on FLAG, matching the cases checked below.
  const std::vector<TagDef> tags = {
      {"NAME", "UPPER(NAME)", "", false, false}, {"QTY", "QTY", "", false, false},
      {"DUE", "DUE", "", false, false},          {"QTYDOWN", "QTY", "", true, false},
      {"UNAME", "UPPER(NAME)", "", false, true}, {"FLAGGED", "UPPER(NAME)", "FLAG", false, false},
  };
  ASSERT_TRUE(MakeIndex(tags)) << FullErrorText();
  SetIndexTo("");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  // Maintenance after the build: appends split nodes, replaces move keys.
  for (int i = 0; i < 800; ++i) {
    items.push_back(randomItem());
    put(items.back());
    Append();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    holders.emplace(OemKey(items.back().name), static_cast<uint32_t>(items.size()));
  }
  for (int i = 0; i < 400; ++i) {
    // The chosen record may be one appended after the index was built.
    const uint32_t r = 1 + rng() % items.size();
    GO(r);
    Item item = randomItem();
    const std::string oldKey = OemKey(items[r - 1].name), newKey = OemKey(item.name);
    put(item);
    Replace();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    // The model must be updated before the scan below, so that record r, which now holds its new
    // key, is not found again as a giver of the old key.
    items[r - 1] = item;
    // A key its holder gives up goes to the lowest-numbered other record that gives it.
    if (oldKey != newKey) {
      if (holders.count(oldKey) && holders[oldKey] == r) {
        holders.erase(oldKey);
        for (uint32_t other = 1; other <= items.size(); ++other) {
          if (OemKey(items[other - 1].name) == oldKey) {
            holders[oldKey] = other;
            break;
          }
        }
      }
      // If another record already holds the new key, it keeps it, even when r is lower-numbered.
      holders.emplace(newKey, r);
    }
  }
  // The work area is closed before the oracle reads the .mdx.
  USE("");

  Entries unique;
  // A std::map yields its keys in byte order, and the UNAME case compares against that order
  // directly.
  for (const auto& [key, r] : holders) unique.emplace_back(key, r);
  struct Case {
    const char* tag;
    int keyLength;
    Entries expected;
  };
  const Case cases[] = {
      {"NAME", 12, Expected(items, {'C', 12, false}, [](const Item& i) { return OemKey(i.name); })},
      {"QTY", 12,
       Expected(items, {'N', 12, false}, [](const Item& i) { return DecimalKey(i.qty); })},
      {"DUE", 8, Expected(items, {'D', 8, false}, [](const Item& i) { return DateKey(i.due); })},
      {"QTYDOWN", 12,
       Expected(items, {'N', 12, true}, [](const Item& i) { return DecimalKey(i.qty); })},
      {"UNAME", 12, unique},
      {"FLAGGED", 12,
       Expected(
           items, {'C', 12, false}, [](const Item& i) { return OemKey(i.name); },
           [](const Item& i) { return i.flag; })},
  };
  for (const Case& c : cases) {
    Entries dumped;
    ASSERT_TRUE(DumpTag(dir_ + "/items.mdx", c.tag, c.keyLength, &dumped)) << c.tag;
    EXPECT_EQ(dumped.size(), c.expected.size()) << c.tag;
    // Counting the leading entries that agree lets the failure message name the first entry that
    // differs, while the size check above reports any missing or extra entries.
    size_t first = 0;
    while (first < dumped.size() && first < c.expected.size() &&
           dumped[first] == c.expected[first]) {
      ++first;
    }
    EXPECT_EQ(first, c.expected.size()) << c.tag << ": first difference at entry " << first;
  }
}

}  // namespace
}  // namespace pinnix::engine::testing
