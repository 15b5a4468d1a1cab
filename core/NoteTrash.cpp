// Trash and compaction: notes move to the trash table and back as copies (the source record is
// marked deleted), the trash is emptied, and the trash table is compacted at shutdown.
#include "core/NoteMn.h"
#include "core/NoteTables.h"
#include "engine/runtime/EngineState.h"

namespace pinnix::core {

using engine::TTzDbf;

bool TNoteMn::MoveNoteToTrash(TTzDbf& notes) {
  EndHandleBulk();
  const uint32_t recNo = notes.RecNo();
  if (!GoLive(notes, recNo) || !trash_.Active()) return false;
  CopyNoteRecord(notes, trash_);
  if (!AddNoteRecord(trash_)) return false;  // the note stays where it is
  if (GoLive(notes, recNo) && DeleteNoteRecord(notes)) return true;
  // The note could not leave the notes table: take the copy back so that it lives in one
  // place only. Should that fail too, it is in both tables, and nothing is lost.
  DeleteNoteRecord(trash_);
  GoLive(notes, recNo);
  return false;
}

bool TNoteMn::RestoreTrashedNote(TTzDbf& trash, TTzDbf& notes) {
  EndHandleBulk();
  const uint32_t recNo = trash.RecNo();
  if (!GoLive(trash, recNo) || !notes.Active()) return false;
  CopyNoteRecord(trash, notes);
  notes.SetCField("SHOWING", "N");
  if (!AddNoteRecord(notes)) return false;
  const uint32_t restored = notes.RecNo();
  if (GoLive(trash, recNo) && DeleteNoteRecord(trash)) return true;
  if (GoLive(notes, restored)) DeleteNoteRecord(notes);
  GoLive(trash, recNo);
  return false;
}

void TNoteMn::DeleteAllTrash(TTzDbf& trash) {
  if (!trash.Active()) return;
  // Numbers first: a record whose lock is refused is passed over instead of being found first
  // again for ever.
  std::vector<uint32_t> records;
  for (trash.First(); !trash.Eof();) {
    records.push_back(trash.RecNo());
    if (trash.MoveBy(1) == 0) break;
  }
  for (uint32_t recNo : records) {
    if (GoLive(trash, recNo)) DeleteNoteRecord(trash);
    Yield();
  }
}

void TNoteMn::EmptyTrashTable(TTzDbf& trash) {
  if (!trash.Active()) return;
  const uint32_t count = trash.RecordCount();
  if (count < 1) return;
  port_.ShowProgress("Compacting", "Compacting Trash Bin", static_cast<int>(count));
  for (uint32_t done = 0; done < count; ++done) {
    Yield();
    trash.First();
    if (trash.Eof()) break;
    const uint32_t recNo = trash.RecNo();
    trash.Delete();
    // A refused delete would be found first again for ever: stop deleting instead.
    trash.Go(recNo);
    if (!trash.Deleted()) break;
    port_.StepProgress();
  }
  port_.ProcessEventsFor(100);
  trash.Pack();
  port_.HideProgress();
}

}  // namespace pinnix::core
