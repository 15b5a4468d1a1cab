// The minute checks: the expiry walk, then the reminder walk, over the notes that expire or
// carry an active reminder (found through their tags, so the other notes cost nothing).
#include "core/DueRules.h"
#include "core/NoteMn.h"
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

}  // namespace

void TNoteMn::TimerCheckTimer() {
  if (!checkEnabled_) return;
  checkEnabled_ = false;
  // Whatever happens in the pass, the timer runs again afterwards (unless the program is
  // shutting down meanwhile).
  struct Reenable {
    TNoteMn& mn;
    ~Reenable() {
      if (!mn.ShuttingDown()) mn.checkEnabled_ = true;
    }
  } reenable{*this};
  try {
    CheckExpiredNotes(kExpiryOnTimer);
  } catch (const std::exception&) {
  }
  try {
    CheckReminders();
  } catch (const std::exception&) {
  }
}

bool TNoteMn::NoteHasExpired(TTzDbf& dataset) {
  const platform::LocalDateTime now = Now();
  try {
    return core::NoteHasExpired(
        engine::TrimRight(dataset.GetCField("EXPIRES")),
        engine::DateToDbf(dataset.GetDField("EXPIREDATE")), dataset.GetLongField("EXPIRETYPE"),
        engine::Trim(dataset.GetCField("EXPIRETIME")), DateOf(now), TimeOf(now));
  } catch (const EConvertError&) {
    return false;  // a damaged time names no moment: the note is not expired
  }
}

bool TNoteMn::ReminderIsDue(TTzDbf& dataset) {
  const platform::LocalDateTime now = Now();
  try {
    return core::ReminderIsDue(
        engine::TrimRight(dataset.GetCField("ALARMACT")), dataset.GetLongField("ALARMTYPE"),
        engine::DateToDbf(dataset.GetDField("ALARMDATE")),
        engine::Trim(dataset.GetCField("ALARMTIME")),
        engine::DateToDbf(dataset.GetDField("DATEALMACT")),
        engine::Trim(dataset.GetCField("TIMEALMACT")), DateOf(now), TimeOf(now));
  } catch (const EConvertError&) {
    return false;  // a damaged time names no moment: the reminder is not due
  }
}

void TNoteMn::CheckExpiredNotes(int mode) {
  EndHandleBulk();
  if (!notes_.Active() || !expiryView_.Active()) return;
  try {
    // Only the expired ones are visited (and tested again there: events run between visits).
    const std::vector<uint32_t> records = CollectYes(
        expiryView_, "EXPIREACT", "EXPIRES", [this] { return NoteHasExpired(expiryView_); });
    for (uint32_t recNo : records) {
      if (closing_) return;
      if (!GoLive(notes_, recNo) || !Flag(notes_, "EXPIRES") || !NoteHasExpired(notes_)) {
        Yield();
        continue;
      }
      if (Flag(notes_, "SHOWING")) {
        if (mode == kExpiryAtStartup) {
          ChangeNoteRecord(notes_, NoteChanges().C("SHOWING", "N"));
        } else {
          const TSendResult sent =
              SendToNoteWindow(recNo, notes_.GetLongField("HANDLE"), TNoteCommand::WM_HIDENOTE);
          Yield();
          if (closing_) return;
          // A dialog is open over the note: it goes to the trash in a later pass, once its
          // window has written the dialog's edits back.
          if (sent == TSendResult::Queued) continue;
          if (!GoLive(notes_, recNo)) continue;  // moved to the trash meanwhile
          // No window shows it (a stale handle): hiding the record loses nothing.
          if (sent == TSendResult::NoWindow && Flag(notes_, "SHOWING")) {
            ChangeNoteRecord(notes_, NoteChanges().C("SHOWING", "N"));
          }
        }
      }
      if (Flag(notes_, "EXPIRETRSH")) MoveNoteToTrash(notes_);
      Yield();
    }
  } catch (const engine::ERezudError&) {
    // A failed walk ends silently; the next pass tries again.
  }
}

void TNoteMn::FireReminder(uint32_t recNo) {
  TAlarmWindowData alarm;
  alarm.recNo = recNo;
  alarm.caption = engine::Trim(notes_.GetCField("DESC"));
  alarm.color = notes_.GetLongField("COLOR");
  if (auto in = notes_.CreateBlobStreamByName("MEMO", 0)) alarm.text = in->ReadAll();
  // A refused lock leaves the last-firing pair as it was: the reminder fires again next pass.
  ChangeNoteRecord(notes_, NoteChanges()
                               .D("DATEALMACT", DateToDbfText(DateOf(Now())))
                               .C("TIMEALMACT", notes_.GetCField("ALARMTIME")));
  port_.OpenAlarmWindow(alarm);
}

void TNoteMn::CheckReminders() {
  EndHandleBulk();
  if (!notes_.Active() || !reminderView_.Active()) return;
  try {
    const std::vector<uint32_t> records = CollectYes(
        reminderView_, "ALARMACT", "ALARMACT", [this] { return ReminderIsDue(reminderView_); });
    for (uint32_t recNo : records) {
      if (closing_) return;
      if (GoLive(notes_, recNo) && ReminderIsDue(notes_)) FireReminder(recNo);
      Yield();
    }
  } catch (const engine::ERezudError&) {
  }
}

}  // namespace pinnix::core
