// The randomized model test of the index layer: thousands of random appends, replaces (keys
// changing, records entering and leaving FOR conditions), deletes, recalls and packs on a table
// with C, N (with decimals) and D tags, descending, unique and FOR tags, checked after every
// batch against an in-memory model: every record's contents, every tag's walk in key order,
// Find results, and the integrity check of the index.
//
// The seed is fixed; the length is bounded for CI and chosen by hand for a longer run:
//   PINNIX_INDEX_MODEL_OPS=200000 PINNIX_INDEX_MODEL_SEED=7
//   build/default/tests/engine_tests --gtest_filter='IndexModel*'
// (the two variables in the environment of the test run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/index/Index.h"
#include "engine/index/IndexCheck.h"
#include "engine/runtime/CheckReport.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "tests/engine/index/IndexAreaTestSupport.h"

namespace pinnix::engine::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long kDefaultOps = 1200;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kDefaultOps = 1200;
#else
constexpr long kDefaultOps = 4000;
#endif
#else
constexpr long kDefaultOps = 4000;
#endif

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtol(text, nullptr, 10);
}

constexpr int kNameWidth = 50;  // 18 keys per node: deep trees from a few hundred records
constexpr int kCodeWidth = 3;

// One record of the model. `year` 0 is a blank date.
struct ModelRow {
  std::string name;
  double qty = 0;  // a multiple of 0.25, so exact in binary and in two decimals
  int year = 0, month = 0, day = 0;
  std::string code;
  bool deleted = false;
};

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string UpperText(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A key of the model: text for C and D tags (D as YYYYMMDD, "~" for a blank date, which sorts
// after every date), a number for N tags.
struct ModelKey {
  std::string text;
  double number = 0;
};

struct ModelTag {
  TagDef def;
  char type;
  std::function<ModelKey(const ModelRow&)> key;
  std::function<bool(const ModelRow&)> meets;  // the FOR condition

  // Three-way comparison in the tag's order.
  int Compare(const ModelKey& a, const ModelKey& b) const {
    int c = 0;
    if (type == 'N') {
      c = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    } else {
      c = a.text.compare(b.text);
      c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return def.descending ? -c : c;
  }
};

bool Always(const ModelRow&) {
  return true;
}
bool Positive(const ModelRow& row) {
  return row.qty > 0;
}
ModelKey NameKey(const ModelRow& row) {
  return {Padded(row.name, kNameWidth)};
}
ModelKey UpperNameKey(const ModelRow& row) {
  return {Padded(UpperText(row.name), kNameWidth)};
}
ModelKey QtyKey(const ModelRow& row) {
  return {{}, row.qty};
}
ModelKey DayKey(const ModelRow& row) {
  if (row.year == 0) return {"~"};
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", row.year, row.month, row.day);
  return {text};
}
ModelKey LongKey(const ModelRow& row) {
  return {UpperNameKey(row).text + NameKey(row).text};
}
ModelKey CodeKey(const ModelRow& row) {
  return {Padded(row.code, kCodeWidth)};
}

std::vector<ModelTag> ModelTags() {
  return {
      {{"NAME", "NAME", "", false, false}, 'C', NameKey, Always},
      {{"NDOWN", "UPPER(NAME)", "", true, false}, 'C', UpperNameKey, Always},
      {{"QTY", "QTY", "", false, false}, 'N', QtyKey, Always},
      {{"QDOWN", "QTY", "", true, false}, 'N', QtyKey, Always},
      {{"DAY", "DAY", "", false, false}, 'D', DayKey, Always},
      {{"DDOWN", "DAY", "", true, false}, 'D', DayKey, Always},
      {{"UCODE", "CODE", "", false, true}, 'C', CodeKey, Always},
      {{"POS", "NAME", "QTY > 0", false, false}, 'C', NameKey, Positive},
      {{"UPOS", "CODE", "QTY > 0", false, true}, 'C', CodeKey, Positive},
      // 100-byte keys, 9 to a node: four levels from a few hundred records.
      {{"LONG", "UPPER(NAME)+NAME", "", false, false}, 'C', LongKey, Always},
  };
}

class IndexModelTest : public IndexAreaFixture {
 protected:
  void SetUp() override {
    IndexAreaFixture::SetUp();
    tags_ = ModelTags();
    holders_.resize(tags_.size());
    const std::string path = MakeTable("model.dbf", {},
                                       {{"NAME", 'C', kNameWidth, 0},
                                        {"QTY", 'N', 7, 2},
                                        {"DAY", 'D', 8, 0},
                                        {"CODE", 'C', kCodeWidth, 0}});
    USE(path + " EXCLUSIVE");
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    std::vector<TagDef> defs;
    for (const ModelTag& tag : tags_) defs.push_back(tag.def);
    ASSERT_TRUE(MakeIndex(defs)) << FullErrorText();
    SetIndexTo("");
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
  }

  // ---- Random values (small domains, so that keys repeat and change often)
  ModelRow RandomRow() {
    static const char* kParts[] = {"al", "Be", "ce", "DO", "eu", "Fi", "ga", "hu", "IX", "jo"};
    ModelRow row;
    const int parts = 1 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < parts; ++i) row.name += kParts[rng_() % 10];
    row.qty = (static_cast<int>(rng_() % 161) - 80) * 0.25;
    if (rng_() % 6 != 0) {
      row.year = 1990 + static_cast<int>(rng_() % 40);
      row.month = 1 + static_cast<int>(rng_() % 12);
      row.day = 1 + static_cast<int>(rng_() % 28);
    }
    row.code = std::string(1, static_cast<char>('A' + rng_() % 5)) +
               std::string(1, static_cast<char>('0' + rng_() % 6));
    return row;
  }

  static std::string DateText(const ModelRow& row) {
    if (row.year == 0) return "";
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", row.month, row.day, row.year % 100);
    return text;
  }

  static void Fill(const ModelRow& row) {
    TypedRecord* typed = CurrentRecord();
    ASSERT_NE(typed, nullptr);
    typed->SetDeleted(row.deleted);
    typed->SetText(1, row.name);
    typed->SetNumber(2, row.qty);
    typed->SetText(3, DateText(row));
    typed->SetText(4, row.code);
  }

  // ---- The model's unique tags: which record holds each key
  using Holders = std::vector<std::pair<ModelKey, uint32_t>>;

  Holders::iterator HolderOf(size_t t, const ModelKey& key) {
    return std::find_if(holders_[t].begin(), holders_[t].end(),
                        [&](const auto& h) { return tags_[t].Compare(h.first, key) == 0; });
  }

  void File(size_t t, uint32_t r) {
    const ModelRow& row = rows_[r - 1];
    if (!tags_[t].meets(row)) return;
    const ModelKey key = tags_[t].key(row);
    if (HolderOf(t, key) == holders_[t].end()) holders_[t].emplace_back(key, r);
  }

  void RebuildHolders() {
    for (size_t t = 0; t < tags_.size(); ++t) {
      holders_[t].clear();
      if (!tags_[t].def.unique) continue;
      for (uint32_t r = 1; r <= rows_.size(); ++r) File(t, r);
    }
  }

  // ---- Operations, on the engine and on the model
  void DoAppend() {
    const ModelRow row = RandomRow();
    Fill(row);
    Append();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    rows_.push_back(row);
    ASSERT_EQ(RecNo(), rows_.size());
    for (size_t t = 0; t < tags_.size(); ++t) {
      if (tags_[t].def.unique) File(t, static_cast<uint32_t>(rows_.size()));
    }
  }

  void DoReplace(uint32_t r) {
    GO(r);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    const ModelRow old = rows_[r - 1];
    ModelRow row = old;
    const ModelRow other = RandomRow();
    switch (rng_() % 5) {
      case 0:
        row.name = other.name;
        break;
      case 1:
        row.qty = other.qty;  // may cross the FOR conditions
        break;
      case 2:
        row.year = other.year, row.month = other.month, row.day = other.day;
        break;
      case 3:
        row.code = other.code;
        break;
      default:
        row = other;
        row.deleted = old.deleted;
        break;
    }
    Fill(row);
    Replace();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    rows_[r - 1] = row;
    for (size_t t = 0; t < tags_.size(); ++t) {
      const ModelTag& tag = tags_[t];
      if (!tag.def.unique) continue;
      const bool oldIn = tag.meets(old), newIn = tag.meets(row);
      const ModelKey oldKey = tag.key(old), newKey = tag.key(row);
      if (oldIn == newIn && (!newIn || tag.Compare(oldKey, newKey) == 0)) continue;
      const auto held = HolderOf(t, oldKey);
      if (oldIn && held != holders_[t].end() && held->second == r) {
        // The key goes to the lowest-numbered other record that gives it.
        holders_[t].erase(held);
        for (uint32_t n = 1; n <= rows_.size(); ++n) {
          if (n != r && tag.meets(rows_[n - 1]) &&
              tag.Compare(tag.key(rows_[n - 1]), oldKey) == 0) {
            holders_[t].emplace_back(oldKey, n);
            break;
          }
        }
      }
      if (newIn) File(t, r);
    }
  }

  void DoMark(uint32_t r, bool deleted) {
    GO(r);
    if (deleted) {
      DeleteRec();
    } else {
      RecallRec();
    }
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    rows_[r - 1].deleted = deleted;
  }

  void DoPack() {
    ASSERT_TRUE(Pack()) << FullErrorText();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    rows_.erase(
        std::remove_if(rows_.begin(), rows_.end(), [](const ModelRow& r) { return r.deleted; }),
        rows_.end());
    RebuildHolders();
  }

  // ---- Expectations
  struct Entry {
    ModelKey key;
    uint32_t rec;
  };

  std::vector<Entry> Entries(size_t t) const {
    const ModelTag& tag = tags_[t];
    std::vector<Entry> out;
    if (tag.def.unique) {
      for (const auto& [key, r] : holders_[t]) out.push_back({key, r});
    } else {
      for (uint32_t r = 1; r <= rows_.size(); ++r) {
        if (tag.meets(rows_[r - 1])) out.push_back({tag.key(rows_[r - 1]), r});
      }
    }
    std::stable_sort(out.begin(), out.end(), [&](const Entry& a, const Entry& b) {
      const int c = tag.Compare(a.key, b.key);
      return c < 0 || (c == 0 && a.rec < b.rec);
    });
    return out;
  }

  void ExpectContents() {
    ASSERT_EQ(RecCount(), rows_.size());
    for (uint32_t r = 1; r <= rows_.size(); ++r) {
      GO(r);
      ASSERT_EQ(DbfError(), 0) << FullErrorText();
      const ModelRow& row = rows_[r - 1];
      const TypedRecord* typed = CurrentRecord();
      ASSERT_EQ(std::string(typed->Text(1)), Padded(row.name, kNameWidth)) << "record " << r;
      ASSERT_EQ(typed->Number(2), row.qty) << "record " << r;
      const std::string day = DateText(row);
      ASSERT_EQ(std::string(typed->Text(3)), day.empty() ? BlankDate() : day) << "record " << r;
      ASSERT_EQ(std::string(typed->Text(4)), Padded(row.code, kCodeWidth)) << "record " << r;
      ASSERT_EQ(Deleted(), row.deleted) << "record " << r;
    }
  }

  void ExpectWalks(bool backwards) {
    for (size_t t = 0; t < tags_.size(); ++t) {
      ASSERT_TRUE(SetOrderToTag(tags_[t].def.name)) << FullErrorText();
      const bool hide = rng_() % 2 == 0;
      WorkAreas().HideDeleted = hide;
      std::vector<uint32_t> expected;
      for (const Entry& e : Entries(t)) {
        if (!(hide && rows_[e.rec - 1].deleted)) expected.push_back(e.rec);
      }
      ASSERT_EQ(Walk(false), expected) << "tag " << tags_[t].def.name << (hide ? " hiding" : "");
      if (backwards) {
        ASSERT_EQ(Walk(true), expected) << "tag " << tags_[t].def.name << " backwards";
      }
    }
    WorkAreas().HideDeleted = false;
  }

  // A search text and the model's search key: from an existing record's key most of the time,
  // else from a random row; C keys now and then as a prefix.
  void ExpectFinds() {
    for (size_t t = 0; t < tags_.size(); ++t) {
      const ModelTag& tag = tags_[t];
      ASSERT_TRUE(SetOrderToTag(tag.def.name)) << FullErrorText();
      const std::vector<Entry> entries = Entries(t);
      for (int i = 0; i < 3; ++i) {
        const ModelRow source =
            !rows_.empty() && rng_() % 4 != 0 ? rows_[rng_() % rows_.size()] : RandomRow();
        const bool hide = rng_() % 2 == 0;
        const bool exact = rng_() % 3 == 0;
        WorkAreas().HideDeleted = hide;
        std::string text;
        ModelKey search = tag.key(source);
        size_t match = 0;  // C keys: the bytes that must agree
        if (tag.type == 'C') {
          std::string value = search.text;
          while (!value.empty() && value.back() == ' ') value.pop_back();
          if (!exact && value.size() > 1 && rng_() % 2 == 0)
            value.resize(1 + rng_() % value.size());
          text = value;
          if (exact) {
            search.text = Padded(value, search.text.size());
            match = search.text.size();
          } else {
            search.text = value + std::string(search.text.size() - value.size(),
                                              tag.def.descending ? '\xFF' : '\0');
            match = value.size();
          }
        } else if (tag.type == 'N') {
          char number[32];
          std::snprintf(number, sizeof number, "%.2f", source.qty);
          text = number;
        } else {
          text = DateText(source);
        }
        if (text.empty()) continue;  // an empty key does nothing
        const bool oldExact = SetExact(exact);
        Find(text);
        SetExact(oldExact);
        ASSERT_EQ(DbfError(), 0) << FullErrorText();
        // The first visible entry not below the search key, and whether it matches.
        const Entry* hit = nullptr;
        for (const Entry& e : entries) {
          if (tag.Compare(e.key, search) < 0) continue;
          if (hide && rows_[e.rec - 1].deleted) continue;
          hit = &e;
          break;
        }
        bool found = hit != nullptr;
        if (found) {
          found = tag.type == 'C' ? hit->key.text.compare(0, match, search.text, 0, match) == 0
                                  : tag.Compare(hit->key, search) == 0;
        }
        const std::string what = "tag " + tag.def.name + " Find(\"" + text + "\")" +
                                 (exact ? " exact" : "") + (hide ? " hiding" : "");
        ASSERT_EQ(Found(), found) << what;
        if (found) {
          ASSERT_EQ(RecNo(), hit->rec) << what;
        } else {
          ASSERT_TRUE(dEOF()) << what;
          ASSERT_EQ(RecNo(), rows_.size() + 1) << what;
        }
      }
    }
    WorkAreas().HideDeleted = false;
  }

  void ExpectConsistentIndex() {
    CheckReport report;
    CheckIndex(report);
    std::string all;
    for (const std::string& p : report.problems) all += p + "\n";
    ASSERT_TRUE(report.Ok()) << all;
  }

  std::mt19937 rng_{static_cast<unsigned>(EnvNumber("PINNIX_INDEX_MODEL_SEED", 20261215))};
  std::vector<ModelTag> tags_;
  std::vector<ModelRow> rows_;
  std::vector<Holders> holders_;  // per tag; unique tags only
};

TEST_F(IndexModelTest, RandomChangesKeepEveryTagInStep) {
  const long total = EnvNumber("PINNIX_INDEX_MODEL_OPS", kDefaultOps);
  long done = 0;
  size_t largest = 0;
  int packs = 0;
  for (int batch = 0; done < total; ++batch) {
    // Maintenance runs under a changing controlling tag (or none), so that the cursor is kept
    // in step as well.
    const size_t order = rng_() % (tags_.size() + 1);
    if (order == 0) {
      Set_Order_To(0);
    } else {
      ASSERT_TRUE(SetOrderToTag(tags_[order - 1].def.name)) << FullErrorText();
    }
    SCOPED_TRACE("batch " + std::to_string(batch));
    const int ops = 1 + static_cast<int>(rng_() % 40);
    for (int i = 0; i < ops; ++i, ++done) {
      const uint32_t n = static_cast<uint32_t>(rows_.size());
      const unsigned pick = rng_() % 100;
      // The table stays below about a thousand records: the checks after each batch read it
      // all, and a long run must not slow down as it goes.
      if (n == 0 || (pick < 45 && n < 1000)) {
        ASSERT_NO_FATAL_FAILURE(DoAppend());
      } else if (pick < 45) {
        ASSERT_NO_FATAL_FAILURE(DoMark(1 + rng_() % n, true));
      } else if (pick < 80) {
        ASSERT_NO_FATAL_FAILURE(DoReplace(1 + rng_() % n));
      } else if (pick < 92) {
        ASSERT_NO_FATAL_FAILURE(DoMark(1 + rng_() % n, true));
      } else if (pick < 99) {
        ASSERT_NO_FATAL_FAILURE(DoMark(1 + rng_() % n, false));
      } else if (n > 700 || rng_() % 4 == 0) {
        ASSERT_NO_FATAL_FAILURE(DoPack());
        ++packs;
      }
      largest = std::max(largest, rows_.size());
    }
    SCOPED_TRACE(std::to_string(rows_.size()) + " records");
    ASSERT_NO_FATAL_FAILURE(ExpectConsistentIndex());
    ASSERT_NO_FATAL_FAILURE(ExpectContents());
    ASSERT_NO_FATAL_FAILURE(ExpectWalks(batch % 8 == 0));
    ASSERT_NO_FATAL_FAILURE(ExpectFinds());
  }
  std::printf("%ld changes, up to %zu records, %d packs\n", done, largest, packs);
  // The file closes and opens again as it was, and a rebuild gives the same walks.
  CloseIndexes();
  SetIndexTo("");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  ASSERT_NO_FATAL_FAILURE(ExpectConsistentIndex());
  ASSERT_NO_FATAL_FAILURE(ExpectWalks(true));
  Reindex();
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  RebuildHolders();
  ASSERT_NO_FATAL_FAILURE(ExpectConsistentIndex());
  ASSERT_NO_FATAL_FAILURE(ExpectWalks(true));
}

}  // namespace
}  // namespace pinnix::engine::testing
