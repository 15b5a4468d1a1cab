// FrmMaintainNotes: the "Notes & Reminders" window. Tabs list all notes, the notes with an
// active reminder, the notes of each named template and the trash; below each list a preview
// shows the selected note's text. Its commands open a note's properties, show or hide a note,
// send a note to the trash, restore a trashed note and empty the trash, each through the note
// manager core. A search field finds notes by the words of their caption or text in the notes
// lists and the trash as the user types; a filter field narrows both lists by an expression of
// the table engine's language.
//
// The window works on two datasets of its own over the notes and trash tables and follows what
// note windows and the minute check write while it is open: it reads the lists again when it
// becomes active and whenever the table files change.
//
// Opened modally: TFrmMaintainNotes(core, parent).exec().
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/NoteMn.h"
#include "engine/dataset/DataSet.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTableView;
class QTimer;

namespace pinnix::qt {
class NoteRichEdit;
}

namespace pinnix::ui {

class TNoteListModel;

class TFrmMaintainNotes : public QDialog {
  Q_OBJECT

 public:
  // What a tab lists.
  enum class TabKind { AllNotes, ActiveReminders, Template, Trash };
  struct TabInfo {
    TabKind kind;
    int templateNo = 0;  // for Template tabs: 1-10
    QString caption;
  };

  // Opens the window's own datasets on the notes and trash tables of the core's program folder
  // and makes one tab per named template.
  explicit TFrmMaintainNotes(core::TNoteMn& mn, QWidget* parent = nullptr);
  ~TFrmMaintainNotes() override;

  // The confirmations ask through this; by default a message box. Tests answer for the user.
  using AskFn = std::function<QMessageBox::StandardButton(const QString& text,
                                                          QMessageBox::StandardButtons buttons)>;
  void SetAsk(AskFn ask) { ask_ = std::move(ask); }

  // ---- Tabs
  const std::vector<TabInfo>& Tabs() const { return tabs_; }
  int CurrentTab() const;
  void SetCurrentTab(int index);
  // The caption the tab shows now (with the number of hits while a search runs).
  QString TabText(int index) const;

  // ---- Lists and previews
  TNoteListModel& NotesModel() { return *notesModel_; }
  TNoteListModel& TrashModel() { return *trashModel_; }
  QTableView* NotesView() const { return TzGrid1; }
  QTableView* TrashView() const { return TzGridTrash; }
  qt::NoteRichEdit* NotesPreview() const { return RichEdit1; }
  qt::NoteRichEdit* TrashPreview() const { return RichEditTrash; }
  QLabel* ShowingHint() const { return LblShowingHint; }
  // Selects the row of a record in the list of the current tab; false when it is not listed.
  bool SelectRecord(uint32_t recNo);
  // The record of the selected row of the notes list / the trash list (0: none).
  uint32_t SelectedNote() const;
  uint32_t SelectedTrash() const;
  // The notes popup menu, with "Show Note on Desktop" checked as the selected note says.
  QMenu* NotesMenu();
  QMenu* TrashMenu() const { return PupMenuTrash; }

  // ---- Search and filter
  QLineEdit* SearchField() const { return EdSearch; }
  QLineEdit* FilterField() const { return EdFilter; }
  void SetSearchText(const QString& text);
  // Applies an expression as the filter of both lists; an expression the engine refuses leaves
  // the lists unfiltered by it and shows the engine's message beside the field. Answers
  // whether it was taken.
  bool SetFilterExpression(const QString& text);
  QString FilterError() const;

 public slots:
  // The commands of the menus.
  void EditNoteProperties1Click();
  void ShowNoteOnDesktop1Click();
  void SendNoteToTrash1Click();
  void RestoreNote1Click();
  void EmptyTrashBin1Click();
  // Ctrl+Delete in the trash list: the trashed note is deleted for good after a confirmation.
  void DeleteTrashedNote();
  // Reads both lists again, keeping the selections; an edit in progress in a preview is left
  // as it is (it is saved when the selection moves, the tab changes, a command runs or the
  // window closes).
  void RefreshLists();
  // Reads the lists again when a table file changed since the last reading.
  void CheckForChanges();

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void done(int result) override;

 private:
  void OpenDataSets();
  void MakeTemplateTabs();
  void PageControl1Change();
  void ApplyNotesFilter();
  std::string TabFilter() const;
  std::string TabOrder() const;
  void ReloadNotes();
  void ReloadTrash();
  void Reselect(QTableView* view, TNoteListModel& model, uint32_t recNo, int oldRow);
  void NotesRowChanged();
  void TrashRowChanged();
  // The preview of a list shows the text of record recNo (0 clears it).
  void LoadPreview(bool trash, uint32_t recNo);
  // Writes a preview's edited text into its record (only the memo field).
  void SavePreview(bool trash);
  void SavePreviews();
  // Hides a showing note (its window writes it back as hidden). False when the note is still
  // showing afterwards (a dialog over its window holds the command back).
  bool HideShowingNote(uint32_t recNo);
  void UpdateTabTexts();
  QMessageBox::StandardButton Ask(const QString& text, QMessageBox::StandardButtons buttons);
  // Marks a command as running for its whole length (its dialogs and events included).
  struct CommandScope {
    explicit CommandScope(TFrmMaintainNotes* w) : window(w) { ++window->commands_; }
    ~CommandScope() { --window->commands_; }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;
    TFrmMaintainNotes* window;
  };
  struct FileStamp {
    long long time = 0;
    long long size = -1;
    bool operator==(const FileStamp&) const = default;
  };
  std::vector<FileStamp> Stamps() const;

  core::TNoteMn& mn_;
  engine::TTzDbf TzNotesMaint, TzTrashMaint;
  std::vector<TabInfo> tabs_;
  AskFn ask_;

  QLineEdit* EdSearch = nullptr;
  QLineEdit* EdFilter = nullptr;
  QLabel* LblFilterError = nullptr;
  QTabBar* PageControl1 = nullptr;
  QStackedWidget* Pages = nullptr;
  QSplitter* Splitter1 = nullptr;
  QSplitter* Splitter3 = nullptr;
  QTableView* TzGrid1 = nullptr;
  QTableView* TzGridTrash = nullptr;
  qt::NoteRichEdit* RichEdit1 = nullptr;
  qt::NoteRichEdit* RichEditTrash = nullptr;
  QLabel* LblShowingHint = nullptr;
  QMenu* PupMenuNotes = nullptr;
  QMenu* PupMenuTrash = nullptr;
  QAction* ShowNoteOnDesktop1 = nullptr;
  QTimer* FilesTimer = nullptr;
  QTimer* FilterTimer = nullptr;
  QTimer* FoldTimer = nullptr;

  TNoteListModel* notesModel_ = nullptr;
  TNoteListModel* trashModel_ = nullptr;
  std::string userFilter_;  // the accepted filter expression
  QString filterError_;
  uint32_t previewRec_[2] = {0, 0};   // the record each preview shows: notes, trash
  int32_t previewBlock_[2] = {0, 0};  // and the memo block its text came from
  bool previewShowing_ = false;       // the notes preview's note was showing
  bool loading_ = false;
  int commands_ = 0;  // commands running
  std::vector<FileStamp> stamps_;
};

}  // namespace pinnix::ui
