// NoteMn: the controller of the hidden main window. It owns the three tables, opens them at
// start-up and shows the showing notes, runs the minute checks (expiry, then reminders), makes
// new notes from templates, moves notes to and from the trash, compacts the tables, and shuts
// down with the write-back of every open note, the backup and the Status update. Windows are
// reached only through the TWindowPort; time comes from the injected clock.
//
// Walks over the notes table let events run after each record, and a note window writes its
// record back during those events, which moves the table's current record. So every walk first
// collects the record numbers it will visit and then goes to each one by number, checking again
// that the record still qualifies; nothing a window does in between can make a walk skip,
// repeat or mistake a record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/NoteTemplates.h"
#include "core/Settings.h"
#include "core/WindowPort.h"
#include "engine/dataset/DataSet.h"
#include "platform/Clock.h"

namespace pinnix::core {

// FShowMode values of a note window's write-back.
inline constexpr int kShowModeHide = 1;   // SHOWING := "N"
inline constexpr int kShowModeShow = 2;   // SHOWING := "Y"
inline constexpr int kShowModeKeep = 99;  // SHOWING unchanged

// Modes of CheckExpiredNotes.
inline constexpr int kExpiryAtStartup = 1;  // no note window exists yet
inline constexpr int kExpiryOnTimer = 2;

// Intervals of the main window's timers (the windows run them).
inline constexpr int kTimerInitializeMs = 250;
inline constexpr int kTimerCheckMs = 60000;

// The engine date text of a date; empty for the zero date.
std::string DateToDbfText(const Date& d);

class TNoteMn {
 public:
  // programDir ends in '/'. Without a clock the platform's current clock is used.
  TNoteMn(TWindowPort& port, std::string programDir,
          std::shared_ptr<const platform::Clock> clock = nullptr);
  ~TNoteMn();
  TNoteMn(const TNoteMn&) = delete;
  TNoteMn& operator=(const TNoteMn&) = delete;

  // ---- Start-up
  // Engine modes, cached settings and the Status decision; the windows then start
  // TimerInitialize.
  void FormCreate();
  // Opens the tables, runs the start-up expiry check, shows the showing notes and enables the
  // minute check. False when a table could not be opened (the program then ends, without the
  // shutdown sequence).
  bool TimerInitializeTimer();
  void ReadSettings();
  bool OpenNotesFiles();
  void DisplayOpenNotes();
  // Creates and shows a note window for the current record of dataset (TzNotes or another
  // dataset on the notes file). Returns the window's id, 0 when none was made.
  WindowId OpenNoteWindow(engine::TTzDbf& dataset);
  void HideAllNotes1Click();

  // ---- Minute checks
  bool CheckTimerEnabled() const { return checkEnabled_; }
  // The minute timer's tick; does nothing while the timer is disabled.
  void TimerCheckTimer();
  void CheckExpiredNotes(int mode);
  void CheckReminders();
  // The due rules on the current record; a damaged time text makes neither true.
  bool NoteHasExpired(engine::TTzDbf& dataset);
  bool ReminderIsDue(engine::TTzDbf& dataset);

  // ---- New notes
  std::vector<TTemplateMenuItem> TemplateMenuItems();
  // Makes note n (1-10) from its template: record and window. 0 when the template does not
  // exist or the record could not be added (then no window is made).
  WindowId NewNoteFromTemplate(int n);

  // ---- What note windows call
  // Positions TzNotes on a window's record; false for 0, a missing or a deleted record (a
  // note that went to the trash takes no more edits).
  bool MoveToNoteRecord(uint32_t recNo);
  // A window's write-back (showMode: kShowModeHide, kShowModeShow, kShowModeKeep).
  bool UpdateNote(uint32_t recNo, const TNoteFields& fields, int showMode);
  // "Trash Note": the write-back with SHOWING unchanged, then MoveNoteToTrash. False when the
  // note stays (the window then stays open).
  bool TrashNote(uint32_t recNo, const TNoteFields& fields);
  // Sends a command to the window of record recNo whose id the record holds. A HANDLE that is
  // stale (from an earlier run, or of a window that showed another record) reaches no window.
  TSendResult SendToNoteWindow(uint32_t recNo, WindowId id, TNoteCommand command);

  // ---- Trash and compaction
  bool MoveNoteToTrash(engine::TTzDbf& notes);
  bool RestoreTrashedNote(engine::TTzDbf& trash, engine::TTzDbf& notes);
  void DeleteAllTrash(engine::TTzDbf& trash);
  void EmptyTrashTable(engine::TTzDbf& trash);

  // ---- Shutdown
  // The shutdown sequence; afterwards the windows end the application.
  void FormClose();
  bool BackupNotes();

  // ---- State
  engine::TTzDbf& TzNotes() { return notes_; }
  engine::TTzDbf& TzTrash() { return trash_; }
  engine::TTzDbf& TzDefaults() { return defaults_; }
  const std::string& ProgramDir() const { return programDir_; }
  const CachedSettings& Settings() const { return settings_; }
  bool PackOnOpen() const { return packOnOpen_; }
  bool ShuttingDown() const { return closing_; }
  platform::LocalDateTime Now() const;

 private:
  // The record numbers a tag holds under the key "Y" (upper-cased field "Y"), in key order;
  // with keep, only those of the records it keeps (tested as the walk passes them, so the
  // records that need nothing are read once).
  std::vector<uint32_t> CollectYes(engine::TTzDbf& dataset, const std::string& tag,
                                   const std::string& field,
                                   const std::function<bool()>& keep = {});
  // Reads a note record into window terms.
  TNoteFields ReadNoteFields(engine::TTzDbf& dataset);
  bool GoLive(engine::TTzDbf& dataset, uint32_t recNo);
  void FireReminder(uint32_t recNo);
  // The handles the start-up writes are flushed together: a handle means something only during
  // this run, so it needs no sync of its own. Any other write to the notes table ends that bulk
  // first, so that a change a window saves is on disk when it is reported done.
  void EndHandleBulk();
  void Yield();

  TWindowPort& port_;
  std::string programDir_;
  std::shared_ptr<const platform::Clock> clock_;
  engine::TTzDbf notes_, trash_, defaults_;
  // Two more views of the notes table, each kept in the order of the tag one minute walk seeks
  // in, so that a pass neither switches TzNotes's order nor puts it back (which costs a walk
  // over every note with the same key).
  engine::TTzDbf expiryView_, reminderView_;
  CachedSettings settings_;
  bool packOnOpen_ = false;
  bool resetPackCount_ = false;
  bool started_ = false;
  bool checkEnabled_ = false;
  bool closing_ = false;
  bool handleBulk_ = false;
  // The windows this run made, with the record each was made for.
  std::unordered_map<WindowId, uint32_t> windows_;
};

}  // namespace pinnix::core
