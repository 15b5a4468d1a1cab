// Building an index file from a tag list (MakeIndex), and rebuilding the open one (Reindex, also
// run after PACK). Each tag's keys are collected from the table read in large blocks, sorted in
// memory by key and record number, and written bottom-up with every node filled.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/index/IndexArea.h"
#include "engine/index/TagBuilder.h"
#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/workarea/CommandSteps.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

namespace pinnix::engine {

using namespace index;

namespace {

// Each read from the table asks for whole records filling at most this many bytes.
constexpr size_t kReadBlock = 256 * 1024;

// Calls the registered tick procedure `ticks` times over one tag's build.
class Progress {
 public:
  // Ticks happen only when a tick procedure is registered. The step is doubled because Step is
  // called once per record while collecting keys and once per key while writing them.
  explicit Progress(uint32_t count) : ticks_(Layer().tick ? Layer().ticks : 0) {
    if (ticks_ > 0) {
      // Example: 1000 records and 10 ticks give a step of 200. Fewer records than ticks would give
      // 0, which is raised to 2.
      step_ = count / static_cast<uint32_t>(ticks_) * 2;
      if (step_ == 0) step_ = 2;
    }
  }
  void Step() {
    if (ticks_ <= 0 || ++since_ < step_) return;
    since_ = 0;
    if (made_ < ticks_) {
      ++made_;
      Layer().tick();
    }
  }
  // Makes up the ticks that Step did not reach, for instance when the FOR condition left records
  // out, so that each build ends with exactly `ticks` calls.
  void Finish() {
    while (made_ < ticks_) {
      ++made_;
      Layer().tick();
    }
  }

 private:
  int ticks_ = 0;
  int made_ = 0;
  uint32_t step_ = 2;
  uint32_t since_ = 0;
};

// One tag's definition after checking, with parsed key and FOR expressions, as BuildTree consumes
// it.
struct BuildTag {
  std::string name;
  ExprPtr keyExpr;
  ExprPtr forExpr;
  char type = 'C';
  int keyLength = 0;
  int decimals = 0;
  bool descending = false;
  bool unique = false;
};

// Records the error and returns false, so that callers can fail in a single return statement.
bool Fail(uint16_t code, const std::string& message) {
  SetDbfError(code, message);
  return false;
}

// Collects, sorts and writes one tag's tree; `root` receives its block.
bool BuildTree(WorkArea& area, mdx::MdxFile& file, BuildTag& tag, const mdx::NodeShape& shape,
               bool* forMet, uint32_t* root) {
  DbfFile& table = area.table;
  // The larger of the header's record count and the count the file size gives, so that records
  // beyond the header count are indexed too.
  const uint32_t count =
      table.CountFromFileSize() < table.RecCount() ? table.RecCount() : table.CountFromFileSize();
  const size_t keyLength = static_cast<size_t>(tag.keyLength);

  // Room for the sorted keys and the nodes of every level.
  uint64_t needed = (keyLength + 4) * uint64_t{count};
  // Estimates one node per key for each level, dividing by the keys per node until a level is
  // empty, plus one spare node per level. The build is refused when the folder's free space is
  // below this total.
  for (uint64_t level = count; level > 0; level /= static_cast<uint64_t>(shape.maxKeys)) {
    needed += level * mdx::kNodeSize + mdx::kNodeSize;
  }
  const int64_t freeKB = DiskFreeKB(SplitPath(file.Path()).folder);
  if (freeKB < static_cast<int64_t>(needed / 1024)) {
    return Fail(227, "Available disk space: " + std::to_string(freeKB) + " KBytes;" +
                         "needed: " + std::to_string(needed / 1024) + " KBytes [MakeIndex]");
  }

  Progress progress(count);
  std::vector<uint8_t> keys;
  std::vector<uint32_t> recs;
  keys.reserve(keyLength * count);
  recs.reserve(count);
  const size_t recordLength = table.RecordLength();
  // At least one record per read, even when a record is longer than the block.
  const size_t perRead = std::max<size_t>(1, kReadBlock / std::max<size_t>(recordLength, 1));
  std::vector<uint8_t> buffer(perRead * recordLength);
  const uint32_t savedCount = table.RecCount();
  // The table's record count is raised to `count` for the reads and is put back after the loop,
  // also when a read fails.
  table.SetRecCount(count);
  std::vector<uint8_t> key(keyLength);
  bool ok = true;
  for (uint32_t first = 1; ok && first <= count;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(perRead, count - first + 1));
    size_t got = 0;
    int rc =
        table.FileHandle().ReadAt(table.RecordOffset(first), buffer.data(), n * recordLength, &got);
    // A short read counts as a read error with code 100.
    if (rc == 0 && got < n * recordLength) rc = 100;
    if (rc != 0) {
      ok = Fail(static_cast<uint16_t>(rc), "Error reading " + table.Path() + " [MakeIndex]");
      break;
    }
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* record = table.Record();
      std::memcpy(record, buffer.data() + i * recordLength, recordLength);
      // Each record is translated to ANSI in the buffer, as the expressions expect, while the
      // stored key is converted back to OEM below.
      if (table.OemTranslation() && recordLength > 1) {
        platform::OemToAnsiInPlace(reinterpret_cast<char*>(record) + 1, recordLength - 1);
      }
      table.SetRecNo(first + i);
      progress.Step();
      if (tag.forExpr) {
        const ExprValue met = EvaluateValue(tag.forExpr.get());
        // A FOR result that is not a true logical value leaves the record out. forMet records that
        // at least one record was kept.
        if (met.type != 'L' || !met.logical) continue;
        *forMet = true;
      }
      const ExprValue value = EvaluateValue(tag.keyExpr.get());
      if (tag.type == 'C') {
        // A key of another length is cut or padded here; maintenance refuses it (code 266).
        std::fill(key.begin(), key.end(), ' ');
        // The key is blank-padded to keyLength and the value cut to fit. In this way every stored
        // key has the same size.
        std::memcpy(key.data(), value.text.data(), std::min(value.text.size(), keyLength));
        if (table.OemTranslation()) {
          platform::AnsiToOemInPlace(reinterpret_cast<char*>(key.data()), key.size());
        }
      } else if (tag.type == 'D') {
        mdx::EncodeDate(value.number, key.data());
      } else {
        mdx::EncodeDecimal(value.number, tag.decimals, key.data());
      }
      keys.insert(keys.end(), key.begin(), key.end());
      recs.push_back(first + i);
    }
    first += n;
  }
  table.SetRecCount(savedCount);
  if (!ok) return false;

  const mdx::KeyOrder order{tag.type, tag.keyLength, tag.descending};
  // Indexes are sorted instead of the keys themselves. Equal keys are ordered by ascending record
  // number even in a descending tag, because only the key comparison is reversed.
  std::vector<uint32_t> sorted(recs.size());
  std::iota(sorted.begin(), sorted.end(), 0u);
  const uint8_t* base = keys.data();
  std::sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
    const int c = order.Compare(base + a * keyLength, base + b * keyLength);
    return c < 0 || (c == 0 && recs[a] < recs[b]);
  });
  // The builder receives the entries in sorted order and decides on duplicates in a unique tag.
  mdx::TagBuilder builder(&file, shape, order, tag.unique);
  for (uint32_t i : sorted) {
    progress.Step();
    const int rc = builder.Add(base + i * keyLength, recs[i]);
    if (rc != 0) return Fail(static_cast<uint16_t>(rc), " [MakeIndex]");
  }
  const int rc = builder.Finish(root);
  if (rc != 0) return Fail(static_cast<uint16_t>(rc), " [MakeIndex]");
  progress.Finish();
  return true;
}

bool AddIndexTag(WorkArea& area, mdx::MdxFile& file, const TagDef& def) {
  ClearDbfError();
  const std::string suffix = " [AddIndexTag()]";
  BuildTag tag;
  // The tag name is trimmed, upper-cased and cut to the maximum tag name length.
  tag.name = UpperAscii(Trim(def.name)).substr(0, mdx::kMaxTagName);
  tag.descending = def.descending;
  tag.unique = def.unique;
  const std::string forText = TrimRight(def.forExpr);
  if (!forText.empty()) {
    if (forText.size() > mdx::kMaxExprText) {
      return Fail(300, "Expression length exceeds 100 bytes" + suffix);
    }
    const int code = CheckForExpr(forText);
    if (code != 0) {
      return Fail(static_cast<uint16_t>(code), "Invalid FOR expression for " + tag.name + suffix);
    }
  }
  if (def.key.size() > mdx::kMaxExprText) {
    return Fail(300, "Expression length exceeds 100 bytes" + suffix);
  }
  tag.keyExpr.reset(AssignExpr(def.key));
  if (!tag.keyExpr) return false;
  // A float key is stored as a numeric key.
  char type = ExprResultType(tag.keyExpr.get());
  if (type == 'F') type = 'N';
  if (type != 'C' && type != 'N' && type != 'D') {
    return Fail(254, "Wrong parser return type" + suffix);
  }
  tag.type = type;
  tag.decimals = ExprDecimals(tag.keyExpr.get());
  if (type == 'C') {
    // A C key's length is the length of the key value for the current record. MakeIndex therefore
    // puts the area back on its original record before each tag.
    tag.keyLength = static_cast<int>(EvaluateValue(tag.keyExpr.get()).text.size());
  } else {
    tag.keyLength = type == 'N' ? mdx::kNumericKeyLength : mdx::kDateKeyLength;
  }
  if (tag.keyLength < 1 || tag.keyLength > mdx::kMaxKeyLength) {
    return Fail(266, "Incorrect key length: Must be 1 to 100." + suffix);
  }
  // A full file refuses only a new name. AddTagEntry below can still refuse the tag.
  if (file.TagCount() >= mdx::kMaxTags && file.FindTag(tag.name) == 0) {
    return Fail(254, "Too many tags: an index file holds at most 47; " + tag.name +
                         " was not added" + suffix);
  }
  const int item = mdx::ItemLength(type, tag.keyLength);
  const mdx::NodeShape shape{tag.keyLength, item, mdx::KeysPerNode(item)};
  if (!forText.empty()) {
    tag.forExpr.reset(AssignExpr(forText));
    if (!tag.forExpr) return false;
  }

  // forMet is written to the tag header so that readers know whether any record met the FOR
  // condition.
  bool forMet = false;
  uint32_t root = 0;
  if (!BuildTree(area, file, tag, shape, &forMet, &root)) return false;

  mdx::NodeBytes header{};
  uint8_t* h = header.data();
  PutLE32(h + mdx::kRootOffset, root);
  h[mdx::kFlagsOffset] =
      static_cast<uint8_t>(mdx::kFlagAlways | (tag.descending ? mdx::kFlagDescending : 0) |
                           (tag.unique ? mdx::kFlagUnique : 0));
  h[mdx::kKeyTypeOffset] = static_cast<uint8_t>(type);
  PutLE16(h + mdx::kKeyLengthOffset, static_cast<uint16_t>(tag.keyLength));
  PutLE16(h + mdx::kKeysPerNodeOffset, static_cast<uint16_t>(shape.maxKeys));
  // The numeric mark is 0 for C keys and 1 for N and D keys.
  PutLE16(h + mdx::kNumericMarkOffset, type == 'C' ? 0 : 1);
  PutLE16(h + mdx::kItemLengthOffset, static_cast<uint16_t>(item));
  h[mdx::kUniqueOffset] = tag.unique ? 1 : 0;
  std::memcpy(h + mdx::kKeyTextOffset, def.key.data(), def.key.size());
  if (!forText.empty()) {
    h[mdx::kHasForOffset] = 1;
    h[mdx::kForMetOffset] = forMet ? 1 : 0;
    std::memcpy(h + mdx::kForTextOffset, forText.data(), forText.size());
  }
  uint32_t block = 0;
  int rc = file.AllocateBlock(&block);
  if (rc == 0) rc = file.WriteAt(block, h, header.size());
  if (rc != 0) return Fail(static_cast<uint16_t>(rc), " [MakeIndex]");
  if (!file.AddTagEntry(tag.name, block, type)) {
    return Fail(254, "Too many tags: an index file holds at most 47; " + tag.name +
                         " was not added" + suffix);
  }
  file.SetBlockCounter(root + 2);
  return true;
}

}  // namespace

// Closes the area's index, replaces the file at the resolved path, and adds each tag until the
// first blank name. A failed tag does not stop the later ones: the first error is kept and set at
// the end, after the header is written and the file closed.
bool MakeIndex(const std::vector<TagDef>& tags, const std::string& path) {
  WorkArea* area = dbf4::EnterCommand("MakeIndex");
  if (area == nullptr) return false;
  DbfFile& table = area->table;
  const std::string resolved = ResolveIndexPath(*area, path);
  CloseIndexOf(*area);
  ClearDbfError();

  bool reopened = false;
  if (!area->exclusive && platform::FileExists(resolved)) {
    // An index another process has open is replaced only while the table is ours alone.
    platform::File probe;
    const int rc =
        probe.Open(resolved, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
    probe.Close();
    // Only a probe failing with code 5 or 32 leads to the area being reopened exclusively. Any
    // other result goes on directly.
    if (rc == 5 || rc == 32) {
      if (dbf4::ReopenArea(*area, true) != 0) {
        SetDbfError(225, table.Path() + " MakeIndex(" + resolved + ")");
        return false;
      }
      reopened = true;
    }
  }
  if (platform::FileExists(resolved)) {
    const int rc = platform::RemoveFile(resolved);
    if (rc != 0) {
      SetDbfError(static_cast<uint16_t>(rc), "Error erasing " + resolved + " [MakeIndex]");
      // On every failure after an exclusive reopen, the area is reopened shared again.
      if (reopened) dbf4::ReopenArea(*area, false);
      return false;
    }
  }
  const platform::LocalDateTime today = platform::CurrentClock().Now();
  mdx::MdxFile file;
  int rc =
      file.Create(resolved, SplitPath(table.Path()).name.substr(0, mdx::kTableNameSize), today.year,
                  today.month, today.day,
                  area->exclusive ? platform::FileShare::Exclusive : platform::FileShare::Shared);
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), "Error creating " + resolved + " [CreateMdxHeader]");
    if (reopened) dbf4::ReopenArea(*area, false);
    return false;
  }

  // Kept so that every tag, and the area afterwards, starts from this record; a number outside the
  // table clears the record buffer.
  const uint32_t current = table.RecNo();
  bool result = true;
  uint16_t firstCode = 0;
  std::string firstMessage;
  // A build makes each record current in turn; every tag starts from the record the area stood
  // on (a C key takes its length from it).
  const auto restoreCurrent = [&] {
    if (current >= 1 && current <= table.RecCount()) {
      dbf4::ReadRecord(*area, current);
    } else {
      table.SetRecNo(current);
      dbf4::ClearRecordOf(*area);
    }
  };
  for (const TagDef& def : tags) {
    if (Trim(def.name).empty()) break;
    restoreCurrent();
    if (!AddIndexTag(*area, file, def)) {
      result = false;
      if (firstCode == 0) {
        // A tag that failed without setting an error code is reported as 254.
        firstCode = DbfError() != 0 ? DbfError() : 254;
        firstMessage = Engine().lastErrorMessage;
      }
    }
  }
  // The area's record is the one it stood on before the keys were collected.
  restoreCurrent();
  rc = file.WriteHeader();
  file.Close();
  if (rc != 0 && firstCode == 0) {
    firstCode = static_cast<uint16_t>(rc);
    firstMessage = " [MakeIndex]";
  }
  // A failed shared reopen is reported with code 32 only when no earlier error was recorded.
  if (reopened && dbf4::ReopenArea(*area, false) != 0 && firstCode == 0) {
    firstCode = 32;
    firstMessage = "Cannot_Reopen_Database_Sharable MakeIndex(" + resolved + ")";
  }
  if (firstCode != 0) {
    SetDbfError(firstCode, firstMessage);
    return false;
  }
  return result;
}

// Rebuilds every open tag from its own definition at the same path, then reopens the index and
// makes the previously controlling tag current again.
void Reindex() {
  WorkArea* area = dbf4::EnterCommand("Reindex()");
  if (area == nullptr) return;
  IndexArea* ix = IndexOf(*area);
  // With no index open, or one without tags, error 221 is reported and nothing is rebuilt.
  if (ix == nullptr || ix->tags.empty()) {
    Report(221, "Index not open. (DBF=" + area->table.Path() + ") [Reindex()]", true);
    return;
  }
  // Read before MakeIndex, because MakeIndex closes the index and its tags.
  const std::string controlling = CurrentTag();
  const std::string path = ix->file.Path();
  std::vector<TagDef> defs;
  for (auto& tag : ix->tags) {
    defs.push_back(TagDef{tag->name, tag->KeyText(), tag->ForText(), tag->descending, tag->unique});
  }
  if (!MakeIndex(defs, path)) return;
  SetIndexTo(path);
  // The order is restored only when reopening set no error.
  if (DbfError() != 0) return;
  SetOrderToTag(controlling);
}

namespace index {

// An ERezudError thrown during the rebuild is caught and not passed on to the caller.
void ReindexHook() {
  try {
    Reindex();
  } catch (const ERezudError&) {
  }
}

}  // namespace index

}  // namespace pinnix::engine
