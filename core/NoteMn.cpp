// The main window's start-up, note display, "Hide All", the window side of the write-back, and
// the shutdown sequence.
#include "core/NoteMn.h"

#include <cmath>
#include <utility>

#include "core/Backup.h"
#include "core/EngineStart.h"
#include "core/NoteTables.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"

namespace pinnix::core {

using engine::TTzDbf;

namespace {

bool Flag(TTzDbf& dataset, const char* field) {
  return engine::TrimRight(dataset.GetCField(field)) == "Y";
}

const char* YesNo(bool on) {
  return on ? "Y" : "N";
}

// A D field as a date; today when it holds no date.
Date DateField(TTzDbf& dataset, const char* field, const Date& today) {
  const Date d = DtosToDate(engine::DateToDbf(dataset.GetDField(field)));
  return d.IsZero() ? today : d;
}

// A stored time text; midnight for a damaged one (the window's next write-back repairs it).
TimeOfDay TimeField(TTzDbf& dataset, const char* field) {
  try {
    return HMToTime(engine::Trim(dataset.GetCField(field)));
  } catch (const EConvertError&) {
    return TimeOfDay{};
  }
}

}  // namespace

std::string DateToDbfText(const Date& d) {
  if (!IsValidDate(d.year, d.month, d.day)) return {};
  return engine::DateFrom(d.year, d.month, d.day);
}

TNoteMn::TNoteMn(TWindowPort& port, std::string programDir,
                 std::shared_ptr<const platform::Clock> clock)
    : port_(port), programDir_(std::move(programDir)), clock_(std::move(clock)) {
  if (!programDir_.empty() && programDir_.back() != '/') programDir_ += '/';
}

TNoteMn::~TNoteMn() {
  expiryView_.Close();
  reminderView_.Close();
  notes_.Close();
  trash_.Close();
  defaults_.Close();
}

platform::LocalDateTime TNoteMn::Now() const {
  return clock_ ? clock_->Now() : platform::CurrentClock().Now();
}

void TNoteMn::Yield() {
  port_.ProcessEvents();
}

// ---------------------------------------------------------------- start-up

void TNoteMn::FormCreate() {
  StartNoteEngine();
  ReadSettings();
  const StatusDecision status = ReadStatus(programDir_);
  packOnOpen_ = status.packOnOpen;
  resetPackCount_ = status.resetPackCount;
}

void TNoteMn::ReadSettings() {
  settings_ = core::ReadSettings(programDir_);
}

bool TNoteMn::TimerInitializeTimer() {
  if (started_ || closing_) return started_;
  if (!OpenNotesFiles()) return false;
  started_ = true;
  // One damaged record must not keep the notes from showing or the minute check from starting.
  try {
    CheckExpiredNotes(kExpiryAtStartup);
  } catch (const std::exception&) {
  }
  try {
    DisplayOpenNotes();
  } catch (const std::exception&) {
  }
  if (!closing_) checkEnabled_ = true;
  return true;
}

bool TNoteMn::OpenNotesFiles() {
  struct Table {
    TTzDbf& dataset;
    NoteTable table;
    const char* name;
  };
  Table tables[] = {{notes_, NoteTable::Notes, "TzNotes"},
                    {trash_, NoteTable::Trash, "TzTrash"},
                    {defaults_, NoteTable::Defaults, "TzDefaults"}};
  bool ok = true;
  bool packed = true;
  for (Table& t : tables) {
    bool opened = false;
    try {
      ConfigureNoteTable(t.dataset, t.table, programDir_, t.name);
      t.dataset.Open();
      t.dataset.SetIndexTo("");
      opened = t.dataset.Active() && engine::DbfError() == 0;
      if (opened && t.table == NoteTable::Defaults) {
        // A first start (or a damaged defaults table) gets the missing templates, reset.
        for (uint32_t n = t.dataset.RecordCount() + 1; n <= kTemplateCount; ++n) {
          FillResetTemplate(t.dataset, static_cast<int>(n));
          if (!AddNoteRecord(t.dataset)) break;
        }
        t.dataset.First();
      }
      if (opened && packOnOpen_) {
        // Only an empty table has nothing to pack. A failed pack leaves the table as it was
        // and usable; the start goes on and the next start packs again.
        if (t.dataset.RecordCount() > 0 && !t.dataset.Pack()) packed = false;
      }
    } catch (const engine::ERezudError&) {
      opened = false;
    }
    if (!opened) {
      ok = false;
      port_.ShowMessage("Unable to open " + t.dataset.DbfFileName());
    }
  }
  if (ok && packOnOpen_ && packed && resetPackCount_) (void)WritePackDone(programDir_);
  if (ok) {
    Table views[] = {{expiryView_, NoteTable::Notes, "TzNotesExpiry"},
                     {reminderView_, NoteTable::Notes, "TzNotesReminders"}};
    for (Table& v : views) {
      try {
        ConfigureNoteTable(v.dataset, v.table, programDir_, v.name);
        v.dataset.Open();
        v.dataset.SetIndexTo("");
      } catch (const engine::ERezudError&) {
        // The checks then find nothing in it; the next start tries again.
      }
    }
  }
  return ok;
}

std::vector<uint32_t> TNoteMn::CollectYes(TTzDbf& dataset, const std::string& tag,
                                          const std::string& field,
                                          const std::function<bool()>& keep) {
  std::vector<uint32_t> records;
  if (dataset.CurrentTag() != tag && !dataset.SetOrderToTag(tag)) return records;
  if (!dataset.Find("Y")) return records;
  while (!dataset.Eof()) {
    if (engine::UpperAscii(engine::TrimRight(dataset.GetCField(field))) != "Y") break;
    if (!keep || keep()) records.push_back(dataset.RecNo());
    if (dataset.MoveBy(1) == 0) break;
  }
  return records;
}

bool TNoteMn::GoLive(TTzDbf& dataset, uint32_t recNo) {
  if (recNo == 0 || !dataset.Active()) return false;
  dataset.Go(recNo);
  return engine::DbfError() == 0 && dataset.RecNo() == recNo && !dataset.Deleted();
}

void TNoteMn::EndHandleBulk() {
  if (!handleBulk_) return;
  handleBulk_ = false;
  notes_.EndBulkWrite();
}

void TNoteMn::DisplayOpenNotes() {
  // The SHOWING order stays selected afterwards.
  std::vector<uint32_t> records;
  try {
    records = CollectYes(notes_, "SHOWING", "SHOWING");
  } catch (const engine::ERezudError&) {
    return;
  }
  struct EndBulk {
    TNoteMn& mn;
    ~EndBulk() { mn.EndHandleBulk(); }
  } endBulk{*this};
  for (uint32_t recNo : records) {
    if (closing_) return;
    if (!GoLive(notes_, recNo) || !Flag(notes_, "SHOWING")) continue;
    if (!handleBulk_) {
      notes_.BeginBulkWrite();
      handleBulk_ = true;
    }
    OpenNoteWindow(notes_);
    Yield();
  }
}

TNoteFields TNoteMn::ReadNoteFields(TTzDbf& dataset) {
  const Date today = DateOf(Now());
  TNoteFields f;
  f.left = dataset.GetLongField("LEFT");
  f.top = dataset.GetLongField("TOP");
  f.width = dataset.GetLongField("WIDTH");
  f.height = dataset.GetLongField("HEIGHT");
  f.minimized = Flag(dataset, "MINIMIZED");
  f.color = dataset.GetLongField("COLOR");
  f.stayOnTop = Flag(dataset, "STAYONTOP");
  f.caption = engine::Trim(dataset.GetCField("DESC"));
  if (auto in = dataset.CreateBlobStreamByName("MEMO", 0)) f.text = in->ReadAll();
  f.alarmActive = Flag(dataset, "ALARMACT");
  f.alarmType = dataset.GetLongField("ALARMTYPE");
  f.alarmDate = DateField(dataset, "ALARMDATE", today);
  f.alarmTime = TimeField(dataset, "ALARMTIME");
  f.expires = Flag(dataset, "EXPIRES");
  f.expireType = dataset.GetLongField("EXPIRETYPE");
  f.expireToTrash = Flag(dataset, "EXPIRETRSH");
  f.expireDate = DateField(dataset, "EXPIREDATE", today);
  f.expireTime = TimeField(dataset, "EXPIRETIME");
  f.capFontName = engine::Trim(dataset.GetCField("CAPFONTNAM"));
  f.capFontSize = static_cast<int>(std::lround(dataset.GetRealField("CAPFONTSIZ")));
  f.capFontColor = dataset.GetLongField("CAPFONTCOL");
  return f;
}

WindowId TNoteMn::OpenNoteWindow(TTzDbf& dataset) {
  // Everything the window needs is read before it exists: making it may let events run (a
  // collapsed note plays its sound), and a write-back or a new note then moves the dataset.
  const uint32_t recNo = dataset.RecNo();
  if (!GoLive(dataset, recNo)) return 0;
  TNoteWindowData data;
  data.recNo = recNo;
  data.note = ReadNoteFields(dataset);
  data.dateCreated = dataset.GetDField("DATECREATE");
  data.enableURL = settings_.EnableURL;
  data.enableSounds = settings_.EnableSounds;
  const WindowId id = port_.CreateNoteWindow(data);
  if (id == 0) return 0;
  windows_[id] = recNo;
  // Back to the window's own record before writing its handle.
  if (!GoLive(dataset, recNo)) {
    // The note left the table meanwhile: the window takes no edits and goes.
    port_.SendNoteCommand(id, TNoteCommand::WM_CLOSENOTE);
    return 0;
  }
  ChangeNoteRecord(dataset, NoteChanges().Long("HANDLE", id));
  port_.ShowNoteWindow(id, nullptr);
  return id;
}

TSendResult TNoteMn::SendToNoteWindow(uint32_t recNo, WindowId id, TNoteCommand command) {
  const auto it = windows_.find(id);
  if (id == 0 || it == windows_.end() || it->second != recNo) return TSendResult::NoWindow;
  const TSendResult result = port_.SendNoteCommand(id, command);
  // A hidden or closed window is gone; a window that is not there will not come back.
  if ((result == TSendResult::Handled && command != TNoteCommand::WM_EDITNOTE) ||
      result == TSendResult::NoWindow) {
    windows_.erase(id);
  }
  return result;
}

void TNoteMn::HideAllNotes1Click() {
  if (!started_ || closing_) return;
  try {
    const std::string tag = notes_.CurrentTag();
    const std::vector<uint32_t> records = CollectYes(notes_, "SHOWING", "SHOWING");
    notes_.SetOrderToTag(tag);
    for (uint32_t recNo : records) {
      if (closing_) return;
      if (!GoLive(notes_, recNo) || !Flag(notes_, "SHOWING")) continue;
      SendToNoteWindow(recNo, notes_.GetLongField("HANDLE"), TNoteCommand::WM_HIDENOTE);
      Yield();
    }
  } catch (const engine::ERezudError&) {
    // A failed walk ends silently.
  }
}

// ---------------------------------------------------------------- the window side

bool TNoteMn::MoveToNoteRecord(uint32_t recNo) {
  return started_ && GoLive(notes_, recNo);
}

bool TNoteMn::UpdateNote(uint32_t recNo, const TNoteFields& f, int showMode) {
  EndHandleBulk();
  if (!MoveToNoteRecord(recNo)) return false;
  NoteChanges changes;
  if (showMode == kShowModeShow) changes.C("SHOWING", "Y");
  if (showMode == kShowModeHide) changes.C("SHOWING", "N");
  changes.Long("COLOR", f.color)
      .C("MINIMIZED", YesNo(f.minimized))
      .Long("LEFT", f.left)
      .Long("WIDTH", f.width)
      .Long("HEIGHT", f.height)
      .Long("TOP", f.top)
      .Memo("MEMO", f.text)
      .C("DESC", f.caption.substr(0, 50))
      .C("STAYONTOP", YesNo(f.stayOnTop))
      .C("ALARMACT", YesNo(f.alarmActive))
      .D("ALARMDATE", DateToDbfText(f.alarmDate))
      .Long("ALARMTYPE", f.alarmType)
      .C("ALARMTIME", TimeToHM(f.alarmTime))
      .C("EXPIRES", YesNo(f.expires))
      .D("EXPIREDATE", DateToDbfText(f.expireDate))
      .Long("EXPIRETYPE", f.expireType)
      .C("EXPIRETIME", TimeToHM(f.expireTime))
      .C("EXPIRETRSH", YesNo(f.expireToTrash))
      .C("CAPFONTNAM", engine::TrimRight(f.capFontName))
      .Real("CAPFONTSIZ", f.capFontSize)
      .Long("CAPFONTCOL", f.capFontColor);
  return ChangeNoteRecord(notes_, changes);
}

bool TNoteMn::TrashNote(uint32_t recNo, const TNoteFields& fields) {
  if (!MoveToNoteRecord(recNo)) return false;
  UpdateNote(recNo, fields, kShowModeKeep);
  if (!MoveToNoteRecord(recNo)) return false;
  return MoveNoteToTrash(notes_);
}

// ---------------------------------------------------------------- shutdown

bool TNoteMn::BackupNotes() {
  port_.ShowProgress("Back Up", "Backing up notes file", 6);
  const bool ok = BackupNotesFiles(programDir_, [this] {
    port_.StepProgress();
    port_.ProcessEvents();
    port_.ProcessEventsFor(40);
  });
  port_.HideProgress();
  return ok;
}

void TNoteMn::FormClose() {
  if (closing_) return;
  EndHandleBulk();
  closing_ = true;
  checkEnabled_ = false;
  if (!started_) return;  // a failed start-up ends without the shutdown sequence
  // A dialog over a note would hold back its window's close: cancel them all first.
  port_.CancelModalDialogs();
  try {
    const std::vector<uint32_t> records = CollectYes(notes_, "SHOWING", "SHOWING");
    for (uint32_t recNo : records) {
      if (!GoLive(notes_, recNo) || !Flag(notes_, "SHOWING")) continue;
      SendToNoteWindow(recNo, notes_.GetLongField("HANDLE"), TNoteCommand::WM_CLOSENOTE);
      Yield();
    }
  } catch (const engine::ERezudError&) {
  }
  // A window whose record no longer says it shows still holds text: let it write back too.
  const std::unordered_map<WindowId, uint32_t> windows = windows_;
  for (const auto& [id, recNo] : windows) {
    port_.SendNoteCommand(id, TNoteCommand::WM_CLOSENOTE);
  }
  Yield();
  expiryView_.Close();
  reminderView_.Close();
  notes_.Close();
  defaults_.Close();
  if (settings_.BackupFiles) BackupNotes();
  if (settings_.EmptyTrash) EmptyTrashTable(trash_);
  trash_.Close();
  // Last: only a run whose tables are closed, backed up and emptied counts as a clean end.
  (void)WriteShutdownStatus(programDir_);
  Yield();
}

}  // namespace pinnix::core
