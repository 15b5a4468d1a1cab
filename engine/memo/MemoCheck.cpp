/*
 * Checks every memo reference of a table's stored records against the memo file and writes only to
 * the report. For each memo field it parses the stored block number and reads that block's header
 * as the file's form requires. It works out the byte after the memo, reporting starts past the
 * end, missing signatures, bad lengths and memos running past the end. Each accepted reference
 * becomes a block range. Sorting the ranges by first block and sweeping with the furthest-reaching
 * one so far reports blocks shared by two memos.
 */
#include "engine/memo/MemoCheck.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/runtime/ByteCoding.h"
#include "engine/table/TableCheck.h"

namespace pinnix::engine {

namespace {

// A half-open block range [first, end) used by one reference, with the record and field that name
// it in reports.
struct MemoUse {
  uint64_t first = 0;  // block
  uint64_t end = 0;    // block after the last one used
  uint32_t record = 0;
  std::string field;
};

// A memo field's block number; false when the text is not one (the table check reports that).
bool StoredBlock(const uint8_t* p, size_t n, int64_t* block) {
  // Leading blanks are skipped, so an all-blank field parses as 0, which the caller treats as no
  // memo.
  size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  bool negative = false;
  if (i < n && p[i] == '-') negative = true, ++i;
  int64_t value = 0;
  for (; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    value = value * 10 + (p[i] - '0');
    // Stops before any overflow: a number above 0xFFFFFFFF is reported as not a block number.
    if (value > 0xFFFFFFFFll) return false;
  }
  *block = negative ? -value : value;
  return true;
}

std::string Where(uint32_t record, const std::string& field) {
  return "record " + std::to_string(record) + ", field " + field;
}

// The end of a dBASE III text memo: the first 0x1A, or the end of the file.
uint64_t TextEnd(platform::File& file, uint64_t start, uint64_t size) {
  std::vector<uint8_t> piece(64 * 1024);
  for (uint64_t at = start; at < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
    size_t got = 0;
    if (file.ReadAt(at, piece.data(), want, &got) != 0 || got == 0) return at;
    const auto hit = std::find(piece.begin(), piece.begin() + got, kMemoTerminator);
    if (hit != piece.begin() + got) return at + (hit - piece.begin());
    at += got;
  }
  return size;
}

}  // namespace

void CheckMemoReferences(DbfFile& table, MemoFile& memo, CheckReport& report) {
  platform::File& file = memo.Handle();
  uint64_t size = 0;
  if (memo.FileSize(&size) != 0) {
    report.Add("the size of the memo file cannot be learnt");
    return;
  }
  const uint64_t bs = memo.BlockSize();
  if (bs == 0) return;
  // Rounded up, e.g. 1030 bytes with 512-byte blocks gives 3; used only in the message.
  const uint64_t blocks = (size + bs - 1) / bs;
  std::vector<const DbfField*> memoFields;
  for (const DbfField& f : table.Fields()) {
    if (f.type == 'M') memoFields.push_back(&f);
  }
  if (memoFields.empty()) return;
  // Only records both counted by the header and wholly present in the file are read.
  const uint32_t count = std::min(HeaderRecordCount(table), WholeRecordsInFile(table));
  std::vector<MemoUse> uses;
  ForEachStoredRecord(table, count, [&](uint32_t r, const uint8_t* record) {
    for (const DbfField* f : memoFields) {
      int64_t stored = 0;
      if (!StoredBlock(record + f->offset, f->length, &stored) || stored == 0) continue;
      // The magnitude is the block; in dBASE III the sign chooses the layout with a length header.
      const uint64_t block = static_cast<uint64_t>(stored < 0 ? -stored : stored);
      const std::string where = Where(r, f->name);
      const uint64_t start = block * bs;
      if (start >= size) {
        report.Add(where + ": the memo at block " + std::to_string(block) +
                   " lies past the end of the memo file (" + std::to_string(blocks) + " blocks)");
        continue;
      }
      uint8_t head[8] = {};
      size_t got = 0;
      if (file.ReadAt(start, head, sizeof head, &got) != 0) {
        report.Add(where + ": the memo at block " + std::to_string(block) + " cannot be read");
        continue;
      }
      const bool signature =
          got == 8 && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00;
      uint64_t end = 0;  // byte after the memo
      switch (memo.Form()) {
        case MemoForm::DBase4:
          if (!signature) {
            report.Add(where + ": block " + std::to_string(block) +
                       " does not start with the memo signature FF FF 08 00");
            continue;
          }
          if (GetLE32(head + 4) < 8) {
            report.Add(where + ": the memo at block " + std::to_string(block) +
                       " gives a length below its own header");
            continue;
          }
          // The dBASE IV length includes the 8-byte header, whereas FoxPro's excludes it, hence
          // its added 8.
          end = start + GetLE32(head + 4);
          break;
        case MemoForm::FoxPro:
          if (got != 8) {
            report.Add(where + ": the memo at block " + std::to_string(block) +
                       " has no whole header");
            continue;
          }
          end = start + 8 + GetBE32(head + 4);
          break;
        case MemoForm::DBase3:
          if (stored < 0) {
            if (!signature) {
              report.Add(where + ": block " + std::to_string(block) +
                         " does not start with the memo signature FF FF 08 00");
              continue;
            }
            // The length is raised to at least 8 so the range always covers the header itself.
            end = start + std::max<uint32_t>(GetLE32(head + 4), 8);
          } else {
            end = TextEnd(file, start, size);
          }
          break;
      }
      if (end > size) {
        report.Add(where + ": the memo at block " + std::to_string(block) + " runs " +
                   std::to_string(end - size) + " bytes past the end of the memo file");
        end = size;
      }
      // The end is rounded up to whole blocks and kept past the first block, e.g. start 1024, end
      // 1030, 512-byte blocks: range [2, 3).
      uses.push_back({block, std::max<uint64_t>((end + bs - 1) / bs, block + 1), r, f->name});
    }
  });
  // Ties on the first block fall back to record order, so the report lists shared blocks in a
  // fixed order.
  std::sort(uses.begin(), uses.end(), [](const MemoUse& a, const MemoUse& b) {
    return a.first != b.first ? a.first < b.first : a.record < b.record;
  });
  // Each memo against the one reaching furthest among those before it.
  const MemoUse* reach = nullptr;
  for (const MemoUse& u : uses) {
    // Because the ranges are sorted, overlapping any earlier range means overlapping the one
    // reaching furthest, so only that one is compared.
    if (reach != nullptr && u.first < reach->end) {
      const uint64_t shared = u.first;
      report.Add(Where(reach->record, reach->field) + " and " + Where(u.record, u.field) +
                 " share memo block " + std::to_string(shared));
    }
    // The pointer refers into uses, which is not resized during the sweep.
    if (reach == nullptr || u.end > reach->end) reach = &u;
  }
}

}  // namespace pinnix::engine
