// Memo streams of the dataset: a read or write stream over one memo field of the active row.
#include "engine/dataset/DataSet.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"

namespace pinnix::engine {

std::unique_ptr<TTzBlobStream> TTzFileDataSet::CreateBlobStreamByName(const std::string& name,
                                                                      int mode) {
  if (!Active()) {
    SetDbfError(1103, "DataSet must be active. " + Name);
    return nullptr;
  }
  const int f = CheckField("CreateBlobStream", name, Expect::Memo);
  if (f == 0) return nullptr;
  // A write belongs to an edit of the active row: the new block stays in the row until the next
  // direct edit or post carries it into the record.
  if (mode != 0 && state_ == TDataSetState::dsBrowse) BeginDirectEdit();
  if (row_.values.empty()) row_ = BlankRow();
  const int32_t block = std::get<int32_t>(row_.values[static_cast<size_t>(f) - 1]);
  const int32_t result =
      CreateBlobDescriptor(TableLanguage == TTzTableLanguage::tlOem, block, mode == 0 ? 1 : 2);
  if (DbfError() != 0) return nullptr;
  if (mode != 0) row_.values[static_cast<size_t>(f) - 1] = result;
  std::unique_ptr<TTzBlobStream> stream(new TTzBlobStream(*this, f, mode));
  stream->open_ = true;
  return stream;
}

int64_t TTzBlobStream::Read(void* buffer, int64_t count) {
  if (!open_ || !owner_.SelectArea("ReadBlobStream")) return 0;
  return ReadBlobStream(buffer, count);
}

int64_t TTzBlobStream::Write(const void* buffer, int64_t count) {
  if (!open_ || mode_ == 0 || !owner_.SelectArea("WriteBlobStream")) return 0;
  const int64_t n = WriteBlobStream(buffer, count);
  if (n > 0) wrote_ = true;
  return n;
}

int64_t TTzBlobStream::Seek(int64_t offset, int origin) {
  if (!open_ || !owner_.SelectArea("SeekBlobStream")) return 0;
  return SeekBlob(offset, origin);
}

std::string TTzBlobStream::ReadAll() {
  std::string text;
  char chunk[4096];
  for (;;) {
    const int64_t n = Read(chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

TTzBlobStream::~TTzBlobStream() {
  if (!open_ || !owner_.SelectArea("DestroyBlobStream")) return;
  const int32_t block = DestroyBlobDescriptor();
  if (mode_ == 0) return;
  // The memo layer tells which block the record must hold now (the new memo, 0 when nothing
  // was written, the old one when the write failed).
  owner_.row_.values[static_cast<size_t>(field_) - 1] = block;
  if (mode_ == 1) owner_.WriteRowAll(owner_.row_);
  owner_.modified_ = true;
  if (!owner_.ControlsDisabled() && owner_.OnDataChange) owner_.OnDataChange(owner_);
}

}  // namespace pinnix::engine
