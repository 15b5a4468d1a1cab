/*
 * Checks the current work area's open index against its table and writes each problem it finds to
 * a CheckReport. CheckIndex first re-reads the tag headers inside a read bracket, then checks tag
 * names and key types. It builds one TagChecker per tag, and each checker walks its tree from the
 * root, collecting the leaf entries in tree order and checking pointers, node counts, separators
 * and key order. The stored records are then made current one by one so each checker can compare
 * the keys they give now with the entries filed under them. Finish settles unique tags, and the
 * record that was current is restored.
 */
#include "engine/index/IndexCheck.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

#include "engine/index/IndexArea.h"
#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/TableCheck.h"
#include "engine/workarea/CommandSteps.h"
#include "platform/CodePage.h"

namespace pinnix::engine {

using namespace index;

namespace {

using Key = std::vector<uint8_t>;

// Problems listed per tag; a badly damaged tag would drown the rest of the report.
constexpr int kTagProblemLimit = 50;

// Checks one tag. CheckTree must run first because it fills entries_. Then Record is called once
// per record in rising record order, and Finish is called last.
class TagChecker {
 public:
  TagChecker(IndexArea& ix, OpenTag& tag, uint32_t count, const std::set<uint32_t>& headers,
             CheckReport& report)
      : ix_(ix),
        tag_(tag),
        count_(count),
        headers_(headers),
        report_(report),
        wanted_(KeyLess{&tag.tree.Order()}) {}

  void CheckTree() {
    Key highest;
    // The highest key of the whole tree is not needed. CheckOrder runs after the walk because it
    // needs every entry in tree order.
    Subtree(tag_.tree.Root(), 0, &highest);
    CheckOrder();
  }

  // Compares the entries with the keys the records give now. Call once per record, in order,
  // with the record current in the area; `key` empty when the record cannot give a key.
  void Record(uint32_t r, bool meetsFor, const Key* key) {
    // The sort runs lazily on the first call. When the tree held no entries, byRecord_ stays empty
    // and both loops below do nothing.
    if (byRecord_.empty() && !entries_.empty()) SortByRecord();
    std::vector<const Key*> filed;
    // Records arrive in rising order, so the cursor only moves forward. For entries at records 3,
    // 3 and 5, Record(3) collects both 3s, Record(4) finds none and Record(5) finds one.
    while (nextByRecord_ < byRecord_.size() && entries_[byRecord_[nextByRecord_]].second < r) {
      ++nextByRecord_;
    }
    while (nextByRecord_ < byRecord_.size() && entries_[byRecord_[nextByRecord_]].second == r) {
      filed.push_back(&entries_[byRecord_[nextByRecord_]].first);
      ++nextByRecord_;
    }
    const std::string rec = "record " + std::to_string(r);
    // A record outside the FOR condition should have no entry. Only the first key it is filed
    // under is shown.
    if (!meetsFor) {
      if (!filed.empty()) {
        Add(rec + " does not meet the FOR condition but is filed under " + Shown(*filed[0]));
      }
      return;
    }
    // A null key means MakeKey failed, which happens for a C key of the wrong length.
    if (key == nullptr) {
      Add(rec + " gives a key of another length than the tag's " + std::to_string(tag_.keyLength) +
          " characters");
      return;
    }
    // emplace keeps the first record that gives a key. In a unique tag only one record per key is
    // filed, so a record without an entry is not itself a problem here; Finish judges it by key.
    if (tag_.unique) wanted_.emplace(*key, r);
    if (filed.size() > 1) {
      Add(rec + " is filed " + std::to_string(filed.size()) + " times");
    } else if (filed.size() == 1) {
      // Keys are compared with the tag's key order, not byte by byte.
      if (tag_.tree.Order().Compare(filed[0]->data(), key->data()) != 0) {
        Add(rec + " is filed under " + Shown(*filed[0]) + " but gives " + Shown(*key) + " now");
      }
    } else if (!tag_.unique) {
      Add(rec + " (key " + Shown(*key) + ") is missing");
    }
  }

  // After the last record: a unique tag holds every key wanted exactly once.
  void Finish() {
    if (!tag_.unique) return;
    const KeyLess less{&tag_.tree.Order()};
    std::map<Key, int, KeyLess> held(less);
    // Counts the entries per key under the tag's key order.
    for (const auto& [key, r] : entries_) ++held[key];
    for (const auto& [key, first] : wanted_) {
      const auto it = held.find(key);
      const int n = it == held.end() ? 0 : it->second;
      if (n == 0) {
        Add("key " + Shown(key) + " (record " + std::to_string(first) + ") is missing");
      } else if (n > 1) {
        Add("key " + Shown(key) + " is held " + std::to_string(n) + " times in a unique tag");
      }
    }
  }

 private:
  struct KeyLess {
    const mdx::KeyOrder* order;
    bool operator()(const Key& a, const Key& b) const {
      return order->Compare(a.data(), b.data()) < 0;
    }
  };

  // Every problem is counted. The first 50 are listed, the 51st adds a single "more problems"
  // line, and later ones add nothing.
  void Add(const std::string& text) {
    if (++problems_ <= kTagProblemLimit) {
      report_.Add("tag " + tag_.name + ": " + text);
    } else if (problems_ == kTagProblemLimit + 1) {
      report_.Add("tag " + tag_.name + ": more problems, not listed");
    }
  }

  // Trailing blanks of C keys are dropped. Bytes outside printable ASCII, and also the quote and
  // backslash, appear as \xHH; for example, byte 0x0A is shown as "\x0A".
  std::string Shown(const Key& key) const {
    std::string text = mdx::KeyText(tag_.type, key.data(), static_cast<int>(key.size()));
    if (tag_.type == 'C') {
      while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char ch : text) {
      const auto c = static_cast<uint8_t>(ch);
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        out += ch;
      } else {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    return out + "\"";
  }

  // Walks the subtree at `block`; `highest` gets its highest key (empty when it holds none).
  void Subtree(uint32_t block, int depth, Key* highest) {
    // Cleared first so that every early return leaves an empty highest key. The checks run in
    // order, and visited_ stops cycles and nodes shared by two parents.
    highest->clear();
    const std::string at = "block " + std::to_string(block);
    if (depth >= mdx::kMaxDepth) {
      Add("the tree is deeper than " + std::to_string(mdx::kMaxDepth) + " levels at " + at);
      return;
    }
    if (block < mdx::kFirstDataBlock) {
      Add("a pointer leads into the file header (" + at + ")");
      return;
    }
    if (block % mdx::kBlocksPerNode != 0) {
      Add("a pointer leads to " + at + ", where no node can start");
      return;
    }
    if (headers_.count(block) != 0) {
      Add("a pointer leads to the tag header at " + at);
      return;
    }
    if (!visited_.insert(block).second) {
      Add(at + " is reached more than once in the tree");
      return;
    }
    if (!ix_.file.BlockInFile(block)) {
      Add("a pointer leads past the end of the file (" + at + ")");
      return;
    }
    mdx::NodeBytes node{};
    size_t got = 0;
    if (ix_.file.ReadAt(block, node.data(), node.size(), &got) != 0 || got != node.size()) {
      Add("the node at " + at + " cannot be read");
      return;
    }
    const mdx::NodeShape& shape = tag_.tree.Shape();
    const int n = mdx::NodeCount(node.data());
    // The count is checked before any key is read, so NodeKey stays inside the node.
    if (n < 0 || n > shape.maxKeys) {
      Add("the node at " + at + " gives " + std::to_string(n) + " keys, at most " +
          std::to_string(shape.maxKeys) + " fit");
      return;
    }
    const auto keyAt = [&](int i) {
      const uint8_t* k = mdx::NodeKey(node.data(), shape, i);
      return Key(k, k + shape.keyLength);
    };
    if (mdx::NodeIsLeaf(node.data(), shape)) {
      for (int i = 0; i < n; ++i) {
        const uint32_t r = mdx::NodePointer(node.data(), shape, i);
        // A record number outside 1 to count_ is reported, but the entry is still kept for the
        // order checks.
        if (r < 1 || r > count_) {
          Add("the leaf at " + at + " has an entry for record " + std::to_string(r) +
              ", which does not exist");
        }
        entries_.emplace_back(keyAt(i), r);
      }
      if (n > 0) *highest = keyAt(n - 1);
      return;
    }
    // A branch node with n keys has n + 1 pointers. Key i must equal the highest key of subtree i,
    // and the last pointer has no key. Empty subtrees are skipped, and highest ends as that of the
    // last non-empty subtree.
    for (int i = 0; i <= n; ++i) {
      Key below;
      Subtree(mdx::NodePointer(node.data(), shape, i), depth + 1, &below);
      if (!below.empty()) *highest = below;
      if (i == n || below.empty()) continue;
      const Key separator = keyAt(i);
      if (tag_.tree.Order().Compare(separator.data(), below.data()) != 0) {
        Add("the node at " + at + " carries " + Shown(separator) + " for a subtree whose " +
            "highest key is " + Shown(below));
      }
    }
  }

  // Adjacent entries must not descend. Equal keys must also rise by record number, except in
  // unique tags.
  void CheckOrder() {
    const mdx::KeyOrder& order = tag_.tree.Order();
    for (size_t i = 1; i < entries_.size(); ++i) {
      const auto& [a, ra] = entries_[i - 1];
      const auto& [b, rb] = entries_[i];
      const int c = order.Compare(a.data(), b.data());
      if (c > 0) {
        Add("keys out of order: " + Shown(a) + " (record " + std::to_string(ra) +
            ") comes before " + Shown(b) + " (record " + std::to_string(rb) + ")");
      } else if (c == 0 && ra > rb && !tag_.unique) {
        Add("equal keys " + Shown(a) + " out of record order: record " + std::to_string(ra) +
            " comes before record " + std::to_string(rb));
      }
    }
  }

  void SortByRecord() {
    byRecord_.resize(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) byRecord_[i] = i;
    // A stable sort keeps tree order among entries of the same record.
    std::stable_sort(byRecord_.begin(), byRecord_.end(),
                     [&](size_t a, size_t b) { return entries_[a].second < entries_[b].second; });
  }

  IndexArea& ix_;
  OpenTag& tag_;
  uint32_t count_;
  const std::set<uint32_t>& headers_;
  CheckReport& report_;
  int problems_ = 0;
  std::unordered_set<uint32_t> visited_;
  std::vector<std::pair<Key, uint32_t>> entries_;  // in tree order
  // Indexes into entries_, sorted by record number.
  std::vector<size_t> byRecord_;
  size_t nextByRecord_ = 0;
  // Unique tags: every key the records give, with the first record that gives it.
  std::map<Key, uint32_t, KeyLess> wanted_;
};

// F and N key types count as the same.
char TypeLetter(char letter) {
  return letter == 'F' ? 'N' : letter;
}

}  // namespace

void CheckIndex(CheckReport& report) {
  WorkArea& area = CurrentWorkArea();
  IndexArea* ix = IndexOf(area);
  // Without an open index nothing is reported.
  if (ix == nullptr) return;
  ReadBracket bracket(*ix);
  // The bracket is held for the whole check, and the tags are brought up to date with changes made
  // by other processes.
  if (!TakeUpChanges(*ix)) {
    report.Add("the tag headers of the index cannot be read");
    return;
  }
  DbfFile& table = area.table;
  // Taking the lower count keeps reads inside the file when the header claims more records than
  // the file holds.
  const uint32_t count = std::min(table.RecCount(), WholeRecordsInFile(table));

  std::set<uint32_t> headers;
  std::set<std::string> names;
  for (auto& tag : ix->tags) {
    // The tree walk uses these blocks to catch pointers into tag headers.
    headers.insert(tag->headerBlock);
    if (!names.insert(tag->name).second) {
      report.Add("tag " + tag->name + ": the name is given to more than one tag");
    }
    const char listed = TypeLetter(ix->file.TagKeyType(tag->number));
    const char stored = TypeLetter(static_cast<char>(tag->anchor[mdx::kKeyTypeOffset]));
    // Both the tag table letter and the tag header letter must match the type the key expression
    // gives.
    if (listed != tag->type || stored != tag->type) {
      report.Add("tag " + tag->name + ": the file gives key type \"" + std::string(1, listed) +
                 "\" (tag table) and \"" + std::string(1, stored) +
                 "\" (tag header), the key expression gives \"" + std::string(1, tag->type) + "\"");
    }
  }
  std::vector<std::unique_ptr<TagChecker>> checkers;
  for (auto& tag : ix->tags) {
    checkers.push_back(std::make_unique<TagChecker>(*ix, *tag, count, headers, report));
    // Every tree is walked before any record is read.
    checkers.back()->CheckTree();
  }

  // The keys the records give now, each record made current in turn as a build does it.
  const uint32_t current = table.RecNo();
  const size_t length = table.RecordLength();
  std::vector<uint8_t> key;
  // Each stored record is copied into the area's buffer and OEM-translated after the first byte,
  // so MeetsFor and MakeKey see it as a read would.
  const bool read = ForEachStoredRecord(table, count, [&](uint32_t r, const uint8_t* stored) {
    uint8_t* record = table.Record();
    std::memcpy(record, stored, length);
    if (table.OemTranslation() && length > 1) {
      platform::OemToAnsiInPlace(reinterpret_cast<char*>(record) + 1, length - 1);
    }
    table.SetRecNo(r);
    for (size_t i = 0; i < ix->tags.size(); ++i) {
      OpenTag& tag = *ix->tags[i];
      const bool meets = MeetsFor(tag);
      const bool made = meets && MakeKey(area, *ix, tag, key, "CheckIndex");
      // A failed MakeKey sets DbfError. It is cleared here because the problem goes to the report
      // instead.
      if (meets && !made) ClearDbfError();
      checkers[i]->Record(r, meets, made ? &key : nullptr);
    }
  });
  if (!read) report.Add("the records of the table file cannot be read");
  for (auto& checker : checkers) checker->Finish();

  // A valid record number is read again. Otherwise the number is set back and the record buffer
  // cleared, as at the end position.
  if (current >= 1 && current <= table.RecCount()) {
    dbf4::ReadRecord(area, current);
  } else {
    table.SetRecNo(current);
    dbf4::ClearRecordOf(area);
  }
  // Leaves no error from the check behind.
  ClearDbfError();
}

}  // namespace pinnix::engine
