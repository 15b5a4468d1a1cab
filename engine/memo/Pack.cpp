// Packing the memo file: a compacted copy holding only the memos the records refer to, swapped
// in so that a crash at any point leaves every record with a readable memo (see
// PackJournal.h).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/memo/AreaMemo.h"
#include "engine/memo/MemoState.h"
#include "engine/memo/PackJournal.h"
#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "platform/File.h"
#include "platform/Files.h"

namespace pinnix::engine {

namespace {

constexpr char kJournalMark[8] = {'P', 'N', 'X', 'M', 'P', 'A', 'C', 'K'};
constexpr uint32_t kJournalVersion = 1;
// A journal never lists more than this many fields; anything larger is not ours.
constexpr uint64_t kJournalMaxBytes = uint64_t{256} << 20;

uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

void PutU32(std::string& out, uint32_t v) {
  uint8_t b[4];
  PutLE32(b, v);
  out.append(reinterpret_cast<const char*>(b), 4);
}
void PutU64(std::string& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}
void PutText(std::string& out, const std::string& text) {
  out.push_back(static_cast<char>(std::min<size_t>(text.size(), 255)));
  out.append(text, 0, std::min<size_t>(text.size(), 255));
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool U8(uint8_t* v) {
    if (pos_ + 1 > bytes_.size()) return false;
    *v = static_cast<uint8_t>(bytes_[pos_++]);
    return true;
  }
  bool U32(uint32_t* v) {
    if (pos_ + 4 > bytes_.size()) return false;
    *v = GetLE32(reinterpret_cast<const uint8_t*>(bytes_.data() + pos_));
    pos_ += 4;
    return true;
  }
  bool U64(uint64_t* v) {
    uint32_t lo = 0, hi = 0;
    if (!U32(&lo) || !U32(&hi)) return false;
    *v = (uint64_t{hi} << 32) | lo;
    return true;
  }
  bool Text(std::string* text) {
    uint8_t n = 0;
    if (!U8(&n) || pos_ + n > bytes_.size()) return false;
    text->assign(bytes_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  size_t Remaining() const { return bytes_.size() - pos_; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Removes a file the pack no longer needs. A file that cannot be removed is what a crash at
// this point would leave behind, and the next open or pack settles it.
void DiscardFile(const std::string& path) {
  static_cast<void>(platform::RemoveFile(path));
}

// Makes a rename or a deletion in the folder durable. A folder that cannot be synced does not
// undo what has already happened, so the pack goes on.
void SyncFolder(const std::string& path) {
  static_cast<void>(platform::SyncFolderOf(path));
}

uint64_t SizeOf(const std::string& path) {
  uint64_t size = 0;
  return platform::FileSizeOf(path, &size) == 0 ? size : UINT64_MAX;
}

// The block number a memo field's stored text holds (blanks read as 0).
int64_t StoredBlock(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return 0;
  const std::string rest = text.substr(i);
  char* end = nullptr;
  const long long v = std::strtoll(rest.c_str(), &end, 10);
  if (end == rest.c_str()) return 0;
  return std::clamp<long long>(v, INT32_MIN, INT32_MAX);
}

// The block number right-aligned in the field's width; empty when it does not fit.
std::string FieldTextOf(int32_t block, size_t width) {
  const std::string digits = std::to_string(block);
  if (digits.size() > width) return {};
  return std::string(width - digits.size(), ' ') + digits;
}

// Writes the journal and makes it durable (the file and its name).
int WriteJournal(const std::string& path, const std::string& bytes) {
  platform::File file;
  int rc = file.Create(path, platform::FileShare::Shared);
  if (rc == 0) rc = file.WriteAt(0, bytes.data(), bytes.size());
  if (rc == 0) rc = file.Flush();
  file.Close();
  if (rc == 0) SyncFolder(path);
  return rc;
}

}  // namespace

std::string MemoPackNewPath(const std::string& memoPath) {
  return ForceExtension(memoPath, ".$$$");
}

std::string MemoPackJournalPath(const std::string& memoPath) {
  return ForceExtension(memoPath, ".$$J");
}

std::string EncodeMemoPackJournal(const MemoPackJournal& journal) {
  std::string out(kJournalMark, sizeof kJournalMark);
  PutU32(out, kJournalVersion);
  PutU32(out, journal.headerLength);
  PutU32(out, journal.recordLength);
  out.push_back(static_cast<char>(journal.form));
  PutU32(out, journal.blockSize);
  PutU64(out, journal.newMemoSize);
  PutU32(out, static_cast<uint32_t>(journal.entries.size()));
  for (const auto& e : journal.entries) {
    PutU32(out, e.record);
    PutU32(out, e.field);
    PutText(out, e.oldText);
    PutText(out, e.newText);
  }
  PutU64(out, Fnv1a(out));
  return out;
}

bool DecodeMemoPackJournal(std::string_view bytes, MemoPackJournal* journal) {
  *journal = MemoPackJournal{};
  if (bytes.size() < sizeof kJournalMark + 8 ||
      std::memcmp(bytes.data(), kJournalMark, sizeof kJournalMark) != 0) {
    return false;
  }
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  Reader tail(bytes.substr(bytes.size() - 8));
  uint64_t sum = 0;
  if (!tail.U64(&sum) || sum != Fnv1a(body)) return false;
  Reader r(body.substr(sizeof kJournalMark));
  uint32_t version = 0, count = 0, field = 0;
  if (!r.U32(&version) || version != kJournalVersion) return false;
  if (!r.U32(&journal->headerLength) || !r.U32(&journal->recordLength) || !r.U8(&journal->form) ||
      !r.U32(&journal->blockSize) || !r.U64(&journal->newMemoSize) || !r.U32(&count)) {
    return false;
  }
  if (count > r.Remaining() / 10) return false;  // each entry takes at least 10 bytes
  journal->entries.resize(count);
  for (auto& e : journal->entries) {
    if (!r.U32(&e.record) || !r.U32(&field) || field > 0xFFFF || !r.Text(&e.oldText) ||
        !r.Text(&e.newText)) {
      return false;
    }
    e.field = static_cast<uint16_t>(field);
  }
  return r.Remaining() == 0;
}

// ---------------------------------------------------------------------------------------------
// Recovery

namespace {

// Sets each listed field that still holds its old or its new text to `toNew` ? new : old,
// straight through the table file. False on a write failure (code set in *rc).
bool RewriteFields(platform::File& table, const DbfFile& dbf, const MemoPackJournal& journal,
                   bool toNew, int* rc) {
  uint64_t fileSize = 0;
  *rc = table.Size(&fileSize);
  if (*rc != 0) return false;
  for (const auto& e : journal.entries) {
    const DbfField* field = dbf.Field(e.field);
    if (!field || field->type != 'M' || e.record == 0) continue;
    if (e.oldText.size() != field->length || e.newText.size() != field->length) continue;
    const uint64_t at = dbf.RecordOffset(e.record) + field->offset;
    if (at + field->length > fileSize) continue;
    std::string stored(field->length, '\0');
    size_t got = 0;
    if (table.ReadAt(at, stored.data(), stored.size(), &got) != 0 || got != stored.size()) {
      continue;
    }
    const std::string& want = toNew ? e.newText : e.oldText;
    if (stored == want || (stored != e.oldText && stored != e.newText)) continue;
    *rc = table.WriteAt(at, want.data(), want.size());
    if (*rc != 0) return false;
  }
  *rc = table.Flush();
  return *rc == 0;
}

}  // namespace

bool FinishInterruptedPack(WorkArea& area, const std::string& memoPath, MemoForm form,
                           bool* reread) {
  *reread = false;
  const std::string journalPath = MemoPackJournalPath(memoPath);
  const std::string newPath = MemoPackNewPath(memoPath);
  const bool writable = area.table.FileHandle().Access() == platform::FileAccess::ReadWrite;
  if (!platform::FileExists(journalPath)) {
    // A pack that stopped before its journal changed nothing; its unfinished file goes.
    if (writable && platform::FileExists(newPath)) DiscardFile(newPath);
    return true;
  }
  const std::string failText = "Cannot finish the interrupted pack of " + memoPath + " [USE]";
  platform::File journalFile;
  int rc =
      journalFile.Open(journalPath, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
  if (rc == 2) return true;  // settled by another process meanwhile
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), failText);
    return false;
  }
  // One process settles the pack; others wait for it (briefly) and then find it done.
  bool locked = false;
  for (int attempt = 0; attempt < 200 && !locked; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    locked = journalFile.TryLock(0, 1);
  }
  if (!locked) {
    SetDbfError(1017, failText);
    return false;
  }
  if (!journalFile.IsSameFileAs(journalPath)) return true;  // settled meanwhile

  // A journal that cannot be measured is not judged incomplete: that would drop a pack that may
  // already have changed the table.
  uint64_t size = 0;
  rc = journalFile.Size(&size);
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), failText);
    return false;
  }
  MemoPackJournal journal;
  std::string bytes;
  bool valid = size <= kJournalMaxBytes;
  if (valid) {
    bytes.resize(static_cast<size_t>(size));
    size_t got = 0;
    valid = journalFile.ReadAt(0, bytes.data(), bytes.size(), &got) == 0 && got == bytes.size() &&
            DecodeMemoPackJournal(bytes, &journal) &&
            journal.headerLength == area.table.HeaderLength() &&
            journal.recordLength == area.table.RecordLength() &&
            journal.form == static_cast<uint8_t>(form);
  }
  if (!valid) {
    // Written only part way: the table was never changed.
    DiscardFile(newPath);
    DiscardFile(journalPath);
    SyncFolder(journalPath);
    return true;
  }

  // The table must be written: through its own handle, or a second one when it is read-only.
  platform::File second;
  platform::File* table = &area.table.FileHandle();
  if (!writable) {
    rc = second.Open(area.table.Path(), platform::FileAccess::ReadWrite,
                     platform::FileShare::Shared);
    if (rc != 0) {
      SetDbfError(static_cast<uint16_t>(rc), failText);
      return false;
    }
    table = &second;
  }
  const bool newBeside = platform::FileExists(newPath) && SizeOf(newPath) == journal.newMemoSize;
  const bool newInPlace = !platform::FileExists(newPath) && SizeOf(memoPath) == journal.newMemoSize;
  if (newBeside || newInPlace) {
    if (!RewriteFields(*table, area.table, journal, true, &rc)) {
      SetDbfError(static_cast<uint16_t>(rc), failText);
      return false;
    }
    if (newBeside) {
      rc = platform::RenameFile(newPath, memoPath);
      if (rc != 0) {
        SetDbfError(static_cast<uint16_t>(rc), failText);
        return false;
      }
      SyncFolder(memoPath);
    }
  } else {
    if (!RewriteFields(*table, area.table, journal, false, &rc)) {
      SetDbfError(static_cast<uint16_t>(rc), failText);
      return false;
    }
    // The journal goes before the unfinished file: were it left behind alone, an old memo file
    // that happens to have the new file's size would read as a pack already renamed into place.
    DiscardFile(journalPath);
    SyncFolder(journalPath);
    DiscardFile(newPath);
    *reread = true;
    return true;
  }
  DiscardFile(journalPath);
  SyncFolder(journalPath);
  *reread = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// PackMemofile

void PackMemofile() {
  MemoState* state = CurrentMemoState("PackMemofile");
  if (!state) return;
  WorkArea& area = CurrentWorkArea();
  MemoFile& memo = state->memo;
  auto probe = [state](const char* stage, int64_t n) {
    if (state->packProbe) state->packProbe(stage, n);
  };
  state->packLosses.clear();
  std::vector<MemoPackLoss> losses;
  const std::string memoPath = memo.Path();
  const MemoForm form = memo.Form();
  const uint32_t blockSize = memo.BlockSize();

  // 1. Room for a second copy.
  uint64_t oldSize = 0;
  if (int rc = memo.FileSize(&oldSize); rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc), memoPath + " [PackMemofile]");
    return;
  }
  const int64_t freeKB = platform::FreeDiskKB(memoPath);
  if (freeKB >= 0 && static_cast<uint64_t>(freeKB) < oldSize / 1024) {
    SetDbfError(1012, memoPath + " [PackMemofile]");
    return;
  }

  // 2. The new file beside the old one.
  const std::string newPath = MemoPackNewPath(memoPath);
  const std::string journalPath = MemoPackJournalPath(memoPath);
  if (!MemoFile::CreateMemofileAt(newPath, form, blockSize, "PackMemofile")) return;
  MemoFile target;
  if (!target.Open(newPath, form, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                   false, "PackMemofile")) {
    DiscardFile(newPath);
    return;
  }
  auto abandon = [&] {
    target.Close();
    DiscardFile(newPath);
  };

  // 3. Every memo the records refer to, in record and field order. The table is not changed
  // yet: the new block numbers are collected first.
  MemoPackJournal journal;
  journal.headerLength = area.table.HeaderLength();
  journal.recordLength = area.table.RecordLength();
  journal.form = static_cast<uint8_t>(form);
  journal.blockSize = blockSize;
  std::vector<int> memoFields;
  for (int f = 1; f <= area.table.FieldCount(); ++f) {
    if (area.table.Field(f)->type == 'M') memoFields.push_back(f);
  }
  const uint32_t count = area.table.RecCount();
  for (uint32_t r = 1; r <= count; ++r) {
    for (int f : memoFields) {
      std::string stored;
      try {
        stored = Peek(f, r);
      } catch (const EInOutError& e) {
        abandon();
        SetDbfError(static_cast<uint16_t>(e.code()), memoPath + " [PackMemofile]");
        return;
      }
      const int64_t block = StoredBlock(stored);
      if (block == 0) continue;
      probe("copy", r);
      int32_t newBlock = 0;
      bool inside = false;
      if (!memo.BlockInFile(static_cast<int32_t>(block), &inside)) {
        abandon();
        return;
      }
      if (!inside) {
        // No read ever found this memo: the field becomes empty rather than stopping every
        // pack of the table, and the caller learns which record lost what.
        losses.push_back({r, f, static_cast<int32_t>(block)});
      } else if (!memo.CopyMemoTo(target, static_cast<int32_t>(block), r, &newBlock)) {
        abandon();
        return;
      }
      const std::string newText = FieldTextOf(newBlock, stored.size());
      if (newText.empty()) {
        abandon();
        SetDbfError(1005, memoPath + " [PackMemofile]");
        return;
      }
      if (newText != stored) {
        journal.entries.push_back({r, static_cast<uint16_t>(f), stored, newText});
      }
    }
  }

  // 4. The new file complete and on disk.
  if (!target.FinishPackedFile()) {
    abandon();
    return;
  }
  // The journal names the new file's size, by which the next open tells a whole copy from a
  // torn one: without it, no journal.
  if (int rc = target.FileSize(&journal.newMemoSize); rc != 0) {
    abandon();
    SetDbfError(static_cast<uint16_t>(rc), newPath + " [PackMemofile]");
    return;
  }
  target.Close();
  probe("copied", static_cast<int64_t>(journal.entries.size()));

  // 5. The journal: from here on a crash is settled at the next open.
  int rc = WriteJournal(journalPath, EncodeMemoPackJournal(journal));
  if (rc != 0) {
    DiscardFile(journalPath);
    DiscardFile(newPath);
    SetDbfError(static_cast<uint16_t>(rc), memoPath + " [PackMemofile]");
    return;
  }
  probe("journal", 0);

  // 6. The new block numbers into the table.
  auto undo = [&](size_t upTo) {
    bool ok = true;
    for (size_t k = 0; k < upTo; ++k) {
      const auto& e = journal.entries[k];
      Poke(e.oldText, e.field, e.record);
      ok = ok && DbfError() == 0;
    }
    ok = ok && area.table.FlushFile();
    if (ok) {
      DiscardFile(journalPath);
      DiscardFile(newPath);
      SyncFolder(journalPath);
    }
    // Otherwise the journal stays, and the next open finishes the pack.
  };
  for (size_t k = 0; k < journal.entries.size(); ++k) {
    const auto& e = journal.entries[k];
    Poke(e.newText, e.field, e.record);
    if (DbfError() != 0) {
      const uint16_t code = DbfError();
      const std::string message = Engine().lastErrorMessage;
      undo(k + 1);
      SetDbfError(code, message);
      return;
    }
    probe("poke", static_cast<int64_t>(k + 1));
  }
  if (!area.table.FlushFile()) {
    const uint16_t code = DbfError();
    const std::string message = Engine().lastErrorMessage;
    undo(journal.entries.size());
    SetDbfError(code, message);
    return;
  }
  probe("poked", static_cast<int64_t>(journal.entries.size()));

  // 7. The new memo file replaces the old one in one step (no moment without a memo file).
  const platform::FileAccess access = memo.Access();
  const platform::FileShare share = memo.Share();
  const bool lockWrites = memo.LockWrites();
  memo.Close();
  rc = platform::RenameFile(newPath, memoPath);
  if (rc != 0) {
    undo(journal.entries.size());
    memo.Open(memoPath, form, access, share, lockWrites, "PackMemofile");
    SetDbfError(static_cast<uint16_t>(rc), memoPath + " [PackMemofile]");
    return;
  }
  SyncFolder(memoPath);
  probe("renamed", 0);

  // 8. Done: the journal goes.
  DiscardFile(journalPath);
  SyncFolder(journalPath);
  probe("done", 0);

  state->packLosses = std::move(losses);

  // 9. Reopen, and read the current record again (its memo numbers changed).
  if (!memo.Open(memoPath, form, access, share, lockWrites, "PackMemofile")) return;
  const uint32_t n = area.table.RecNo();
  if (n >= 1 && n <= area.table.RecCount()) Dbf4RawGo(n);
}

}  // namespace pinnix::engine
