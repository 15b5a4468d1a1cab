// PackJournal: how a memo pack survives a crash. The pack builds the compacted memo file
// beside the old one (extension $$$) without touching the table. Only when that file is
// complete and on disk does it write the journal (extension $$J): every memo field it is about
// to change, with the field's stored text before and after. Then it writes the new block
// numbers into the table, renames the new memo file over the old one and deletes the journal.
//
// A journal found when the table is opened again means the pack stopped somewhere in between.
// If the new memo file is complete (still beside the old one, or already renamed), the pack is
// finished: every listed field is set to its new text. Otherwise it is undone: every listed
// field gets its old text back and the old memo file stays. A journal that is incomplete (the
// crash came while it was written) means the table was never touched; it is deleted with the
// unfinished new file. Either way each record refers to a memo file that holds its text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/memo/MemoFile.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine {

struct MemoPackJournal {
  uint32_t headerLength = 0;  // of the table, to recognise it
  uint32_t recordLength = 0;
  uint8_t form = 0;
  uint32_t blockSize = 0;
  uint64_t newMemoSize = 0;  // size of the complete new memo file
  struct Entry {
    uint32_t record = 0;
    uint16_t field = 0;
    std::string oldText;  // the field's stored bytes before the pack
    std::string newText;  // and after it
  };
  std::vector<Entry> entries;
};

std::string EncodeMemoPackJournal(const MemoPackJournal& journal);
// False when the bytes are not a complete journal (wrong mark, short, bad checksum).
bool DecodeMemoPackJournal(std::string_view bytes, MemoPackJournal* journal);

// Run by OpenMemofile before the memo file is opened: finishes or undoes a pack that an earlier
// process left half done (see above). *reread is set when records of the open table changed,
// so that the area reads its current record again. False with DbfError set when the pack could
// not be settled (the table then stays without its memo file).
bool FinishInterruptedPack(WorkArea& area, const std::string& memoPath, MemoForm form,
                           bool* reread);

}  // namespace pinnix::engine
