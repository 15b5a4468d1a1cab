// New notes from the ten templates.
#include "core/NoteMn.h"
#include "core/NoteTables.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"

namespace pinnix::core {

// Template n is the nth record of the defaults table in its current order. A record whose trimmed
// DESC still equals UnsetTemplateName(n) is left out, so with only templates 1 and 3 named the
// list holds two items, numbered 1 and 3. The list is empty when the defaults table is not open.
std::vector<TTemplateMenuItem> TNoteMn::TemplateMenuItems() {
  std::vector<TTemplateMenuItem> items;
  if (!defaults_.Active()) return items;
  int n = 1;
  for (defaults_.First(); !defaults_.Eof() && n <= kTemplateCount; ++n) {
    const std::string name = engine::Trim(defaults_.GetCField("DESC"));
    if (name != UnsetTemplateName(n)) items.push_back({n, name});
    // A MoveBy that moves no record means the last record was read; without the break it would be
    // read again under the next number.
    if (defaults_.MoveBy(1) == 0) break;
  }
  return items;
}

WindowId TNoteMn::NewNoteFromTemplate(int n) {
  if (!started_ || closing_ || n < 1 || n > kTemplateCount) return 0;
  EndHandleBulk();
  // Template n is record number n of the defaults table.
  if (!GoLive(defaults_, static_cast<uint32_t>(n))) return 0;  // no such template
  const platform::LocalDateTime now = Now();
  const Date today = DateOf(now);
  const std::string created = DateToDbfText(today);

  CopyNoteRecord(defaults_, notes_);
  std::string text;
  if (auto in = defaults_.CreateBlobStreamByName("MEMO", 0)) text = in->ReadAll();
  const int32_t width = notes_.GetLongField("WIDTH");
  const int32_t height = notes_.GetLongField("HEIGHT");
  const TPoint at = TemplatePosition(notes_.GetLongField("LEFT"), width, height,
                                     port_.ScreenWidth(), port_.ScreenHeight());
  // The copy brought the template's HANDLE along; it stays zero until the new window's id is
  // written at the end.
  notes_.SetLongField("HANDLE", 0);
  notes_.SetDField("DATECREATE", created);
  notes_.SetLongField("LEFT", at.left);
  notes_.SetLongField("TOP", at.top);
  notes_.SetCField("SHOWING", "Y");
  // NOTEBOARD records the template number as text, e.g. "3" for template 3.
  notes_.SetCField("NOTEBOARD", std::to_string(n));
  const bool stayOnTop = engine::TrimRight(notes_.GetCField("STAYONTOP")) == "Y";
  const int32_t color = notes_.GetLongField("COLOR");
  // The record comes first, so the window is made for a record that exists and is its own.
  if (!AddNoteRecord(notes_)) return 0;
  const uint32_t recNo = notes_.RecNo();

  TNoteWindowData data;
  data.recNo = recNo;
  TNoteFields& f = data.note;
  f.left = at.left;
  f.top = at.top;
  f.width = width;
  f.height = height;
  f.color = color;
  f.stayOnTop = stayOnTop;
  f.text = text;
  // The window's defaults: caption and its font are the window's own, not the template's.
  f.caption.clear();
  f.capFontName = "MS Sans Serif";
  f.capFontSize = 8;
  f.capFontColor = kWindowTextColor;
  f.alarmActive = false;
  f.alarmType = 0;
  f.alarmDate = today;
  f.alarmTime = TimeOf(now);
  f.expires = false;
  f.expireType = 1;
  f.expireDate = today;
  f.expireTime = TimeOf(now);
  f.expireToTrash = true;
  data.dateCreated = created;
  data.enableURL = settings_.EnableURL;
  data.enableSounds = settings_.EnableSounds;

  const WindowId id = port_.CreateNoteWindow(data);
  if (id == 0) return 0;  // the record stays and shows at the next start
  windows_[id] = recNo;
  // Making the window can run events that move the notes table's current record, so the new record
  // is sought again by number before its HANDLE is written. If the record is gone, the window is
  // closed and no id is returned.
  if (!GoLive(notes_, recNo)) {
    port_.SendNoteCommand(id, TNoteCommand::WM_CLOSENOTE);
    return 0;
  }
  ChangeNoteRecord(notes_, NoteChanges().Long("HANDLE", id));
  const TPlaceholderValues values = PlaceholderValuesAt(now, platform::CurrentLocale());
  port_.ShowNoteWindow(id, &values);
  return id;
}

}  // namespace pinnix::core
