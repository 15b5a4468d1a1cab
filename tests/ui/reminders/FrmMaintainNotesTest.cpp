// The Notes & Reminders window over real tables, with fake note windows: the tabs and their
// rows, every command with its effect read back from the files, the previews, the search and
// the expression filter, and the lists following changes made while the window is open.
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QTableView>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <memory>

#include "core/Settings.h"
#include "tests/core/NoteMnFixture.h"
#include "ui/editor/NoteRichEdit.h"
#include "ui/reminders/FrmMaintainNotes.h"
#include "ui/reminders/NoteListModel.h"

namespace pinnix::ui {
namespace {

using core::NoteTable;
using core::TNoteCommand;
using core::testing::FieldList;
using core::testing::NoteMnTest;
using Captions = std::vector<std::string>;

// Types into a preview the way the user does (setPlainText would count as a load).
void TypeInto(qt::NoteRichEdit* edit, const QString& text) {
  // Selecting the whole document and inserting over it is an edit, not a load, so the document's
  // modified flag is set; the saving and refresh tests rely on that flag to tell a pending edit
  // apart from text read from the file.
  QTextCursor c(edit->document());
  c.select(QTextCursor::Document);
  c.insertText(text);
}

// Seeds two named templates, three live notes, one note deleted from the notes file and one trash
// record, then starts the notes engine. The window is built lazily by Window(), so a test can
// change the tables or the port before the window first reads them.
class FrmMaintainNotesTest : public NoteMnTest {
 protected:
  void SetUp() override {
    NoteMnTest::SetUp();
    // Only templates 1 and 10 get a DESC, so these two are the only template tabs; every other
    // template keeps its unset name and gets none.
    SeedTemplate(1, {{"DESC", "Blank Note"}});
    SeedTemplate(10, {{"DESC", "Shopping"}});
    // Groceries has an RTF memo with an escaped accent and a fixed creation date, which feed the
    // preview, the search and the Created column.
    groceries_ = Seed({{"DESC", "Groceries"},
                       {"NOTEBOARD", "1"},
                       {"MEMO", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 buy milk and caf\\'e9}"},
                       {"DATECREATE", D(2026, 6, 1)}});
    // Dentist alone has an active alarm and SHOWING Y. It is therefore the only row on Active
    // Reminders, and it sits on the Shopping tab through NOTEBOARD 10. It also has a window after
    // Start().
    dentist_ = Seed({{"DESC", "Dentist"},
                     {"NOTEBOARD", "10"},
                     {"ALARMACT", "Y"},
                     {"ALARMTYPE", "0"},
                     {"ALARMDATE", D(2026, 9, 1)},
                     {"ALARMTIME", "9:00"},
                     {"SHOWING", "Y"},
                     {"MEMO", "Call Dr. M\xfcller"}});
    project_ = Seed({{"DESC", "Project"}, {"NOTEBOARD", "1"}, {"MEMO", "plan"}});
    // Seeded and then deleted, so the notes file holds a deleted record that no list may show.
    const uint32_t gone = Seed({{"DESC", "Gone"}, {"NOTEBOARD", "1"}});
    DeleteSeeded(NoteTable::Notes, gone);
    // Added straight to the trash table rather than through the window, so the Trash Bin starts
    // with exactly one row.
    WithTable(NoteTable::Trash, [&](engine::TTzDbf& t) {
      oldIdea_ = AddRecord(t, {{"DESC", "Old idea"},
                               {"MEMO",
                                "forgotten \xc9"
                                "clair recipe"}});
    });
    // Note windows exist only after Start(), so the dentist window's id can be read only after
    // this call.
    Start();
    dentistWindow_ = port_.ForRecord(dentist_)->id;
  }
  void TearDown() override {
    // The window is destroyed first, while the fixture it was built over still stands.
    window_.reset();
    NoteMnTest::TearDown();
  }

  // Every question the window asks goes through the SetAsk callback. The callback logs the text
  // and buttons into asked_ and returns answer_, which a test sets before issuing the command.
  TFrmMaintainNotes& Window() {
    if (!window_) {
      window_ = std::make_unique<TFrmMaintainNotes>(Mn());
      window_->SetAsk([this](const QString& text, QMessageBox::StandardButtons buttons) {
        asked_.push_back({text.toStdString(), buttons});
        return answer_;
      });
    }
    return *window_;
  }
  // Tabs() captions carry no row count, unlike TabText while a search is set, so lookup by bare
  // caption still works during a search. A miss records a failure and returns -1.
  int TabNamed(const QString& caption) {
    const auto& tabs = Window().Tabs();
    for (size_t i = 0; i < tabs.size(); ++i) {
      if (tabs[i].caption == caption) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no tab " << caption.toStdString();
    return -1;
  }
  // Reads one column of a list model, top to bottom, as display strings; column 0 is the note
  // caption.
  static Captions Column(TNoteListModel& model, int column = 0) {
    Captions out;
    for (int r = 0; r < model.rowCount(); ++r) {
      out.push_back(model.data(model.index(r, column)).toString().toStdString());
    }
    return out;
  }
  Captions Notes() { return Column(Window().NotesModel()); }
  Captions Trash() { return Column(Window().TrashModel()); }
  // An ASSERT inside a void helper returns only from the helper, so a failed select records a
  // failure while the calling test carries on.
  void SelectNote(uint32_t recNo) { ASSERT_TRUE(Window().SelectRecord(recNo)) << recNo; }
  // The Trash Bin tab is made current first, so the record number is sought among the trash rows.
  void SelectTrash(uint32_t recNo) {
    Window().SetCurrentTab(TabNamed("Trash Bin"));
    ASSERT_TRUE(Window().SelectRecord(recNo)) << recNo;
  }
  // The trash records as the file holds them, live ones only.
  std::vector<core::testing::Record> TrashRecords() {
    std::vector<core::testing::Record> out;
    // Count with true includes deleted records, as the emptying test shows. Every record number is
    // visited, and records carrying the "*" deletion key are skipped.
    const uint32_t n = Count(NoteTable::Trash, true);
    for (uint32_t i = 1; i <= n; ++i) {
      auto r = Read(NoteTable::Trash, i);
      if (!r.count("*")) out.push_back(r);
    }
    return out;
  }

  // One question the window put: its text and the buttons it offered.
  struct Asked {
    std::string text;
    QMessageBox::StandardButtons buttons;
  };
  std::unique_ptr<TFrmMaintainNotes> window_;
  std::vector<Asked> asked_;
  // The answer given to every question; Yes by default, so commands that ask a question go ahead.
  QMessageBox::StandardButton answer_ = QMessageBox::Yes;
  uint32_t groceries_ = 0, dentist_ = 0, project_ = 0, oldIdea_ = 0;
  core::WindowId dentistWindow_ = 0;
};

// ---------------------------------------------------------------- tabs and rows

TEST_F(FrmMaintainNotesTest, TabsAreAllActiveEachNamedTemplateAndTrash) {
  // The shown tab texts are read, not the Tabs() captions, so this also checks that no count
  // suffix appears while no search is set.
  std::vector<std::string> captions;
  for (int i = 0; i < static_cast<int>(Window().Tabs().size()); ++i) {
    captions.push_back(Window().TabText(i).toStdString());
  }
  // Template 3 and the others keep their unset names: no tab.
  EXPECT_EQ(captions, (std::vector<std::string>{"All Notes", "Active Reminders", "Blank Note",
                                                "Shopping", "Trash Bin"}));
  EXPECT_EQ(Window().windowTitle(), "Notes & Reminders");
}

TEST_F(FrmMaintainNotesTest, EachTabListsItsNotes) {
  // One case per note tab, with its rows in list order; the trash has its own model and is checked
  // separately.
  const struct {
    const char* tab;
    Captions rows;
  } cases[] = {
      {"All Notes", {"Groceries", "Dentist", "Project"}},
      {"Active Reminders", {"Dentist"}},
      {"Blank Note", {"Groceries", "Project"}},  // template 1, not template 10
      {"Shopping", {"Dentist"}},
  };
  for (const auto& c : cases) {
    Window().SetCurrentTab(TabNamed(c.tab));
    EXPECT_EQ(Notes(), c.rows) << c.tab;
  }
  Window().SetCurrentTab(TabNamed("Trash Bin"));
  EXPECT_EQ(Trash(), Captions{"Old idea"});
}

// The headers are checked first, then the stored letters. Column 1 is SHOWING and column 3 the
// reminder flag, and in both only Dentist reads Y.
TEST_F(FrmMaintainNotesTest, ColumnsShowTheStoredLetters) {
  TNoteListModel& m = Window().NotesModel();
  std::vector<std::string> titles;
  for (int c = 0; c < m.columnCount(); ++c) {
    titles.push_back(m.headerData(c, Qt::Horizontal).toString().toStdString());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Note Caption", "Showing", "Created", "Reminder",
                                              "Alarm", "Expires", "Expire Date"}));
  EXPECT_EQ(Column(m, 1), (Captions{"N", "Y", "N"}));
  EXPECT_EQ(Column(m, 3), (Captions{"N", "Y", "N"}));
  // The Created cell is the trimmed DATECREATE text as the file holds it, not a reformatted date.
  EXPECT_EQ(Column(m, 2)[0], engine::Trim(Read(NoteTable::Notes, groceries_)["DATECREATE"]));
  // The caption column opens at a fixed width of 205.
  EXPECT_EQ(Window().NotesView()->columnWidth(0), 205);
}

// Ascending order puts the two N rows first, in list order, with Dentist's Y last. Descending
// order reverses the whole sequence, ties included: Dentist, Project, Groceries.
TEST_F(FrmMaintainNotesTest, SortingAColumnFollowsItsTag) {
  Window().NotesView()->sortByColumn(1, Qt::AscendingOrder);  // SHOWING tag
  EXPECT_EQ(Notes(), (Captions{"Groceries", "Project", "Dentist"}));
  Window().NotesView()->sortByColumn(1, Qt::DescendingOrder);
  EXPECT_EQ(Notes(), (Captions{"Dentist", "Project", "Groceries"}));
  // A column without a tag does not sort: the list's own order, and no sort mark.
  Window().NotesView()->sortByColumn(0, Qt::DescendingOrder);
  EXPECT_EQ(Notes(), (Captions{"Groceries", "Dentist", "Project"}));
  EXPECT_EQ(Window().NotesView()->horizontalHeader()->sortIndicatorSection(), -1);
  // The list is sorted again before the tab change, so the check below shows that the change
  // itself resets the order.
  Window().NotesView()->sortByColumn(1, Qt::DescendingOrder);
  // A tab change goes back to the tab's own order.
  Window().SetCurrentTab(TabNamed("Blank Note"));
  Window().SetCurrentTab(TabNamed("All Notes"));
  EXPECT_EQ(Notes(), (Captions{"Groceries", "Dentist", "Project"}));
}

// ---------------------------------------------------------------- commands

TEST_F(FrmMaintainNotesTest, PropertiesOfAHiddenNoteOpenItsWindowOnlyForTheDialog) {
  // Groceries is hidden, so the command creates a window just for the dialog. That window receives
  // WM_EDITNOTE, with WM_HIDENOTE queued behind it. HANDLE is written so the record points at the
  // window while the dialog is open.
  SelectNote(groceries_);
  Window().EditNoteProperties1Click();
  auto* w = port_.ForRecord(groceries_);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(port_.CommandsTo(w->id),
            (std::vector<TNoteCommand>{TNoteCommand::WM_EDITNOTE, TNoteCommand::WM_HIDENOTE}));
  EXPECT_EQ(Read(NoteTable::Notes, groceries_)["HANDLE"], std::to_string(w->id));
  // The dialog closes with OK: the note is written and its window goes.
  port_.CloseDialog(w->id, true, [](core::TNoteFields& f) { f.caption = "Groceries today"; });
  EXPECT_EQ(port_.ForRecord(groceries_), nullptr);
  EXPECT_EQ(Read(NoteTable::Notes, groceries_)["DESC"], "Groceries today");
  // SHOWING stays N, because the window existed only for the dialog.
  EXPECT_EQ(Read(NoteTable::Notes, groceries_)["SHOWING"], "N");
  // The caption list shows the new name only after RefreshLists re-reads it.
  Window().RefreshLists();
  EXPECT_EQ(Notes()[0], "Groceries today");
}

TEST_F(FrmMaintainNotesTest, PropertiesOfAShowingNoteGoToItsWindow) {
  // The count of created windows is taken before the command and compared afterwards. No window is
  // made; the existing window receives only the edit command.
  const size_t made = port_.created.size();
  SelectNote(dentist_);
  Window().EditNoteProperties1Click();
  EXPECT_EQ(port_.created.size(), made);
  EXPECT_EQ(port_.CommandsTo(dentistWindow_), std::vector<TNoteCommand>{TNoteCommand::WM_EDITNOTE});
  EXPECT_TRUE(port_.Find(dentistWindow_)->dialogOpen);
}

TEST_F(FrmMaintainNotesTest, PropertiesOfAShowingNoteWithoutAWindowGiveItOne) {
  port_.windows.erase(dentistWindow_);  // a HANDLE that names no window of this run
  SelectNote(dentist_);
  // No window matches the stored HANDLE, and the note is showing, so a shown window is made and
  // the dialog opens in it.
  Window().EditNoteProperties1Click();
  auto* w = port_.ForRecord(dentist_);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->shown);
  EXPECT_TRUE(w->dialogOpen);
  // Unlike the hidden case, OK leaves the window in place, because the note was showing before.
  port_.CloseDialog(w->id, true);
  EXPECT_NE(port_.ForRecord(dentist_), nullptr);  // it stays on the desktop
  EXPECT_EQ(Read(NoteTable::Notes, dentist_)["SHOWING"], "Y");
}

TEST_F(FrmMaintainNotesTest, DoubleClickOpensTheProperties) {
  SelectNote(dentist_);
  // Emitting doubleClicked on the current index acts as the user's double click on the selected
  // row.
  emit Window().NotesView()->doubleClicked(Window().NotesView()->currentIndex());
  EXPECT_EQ(port_.CommandsTo(dentistWindow_), std::vector<TNoteCommand>{TNoteCommand::WM_EDITNOTE});
}

TEST_F(FrmMaintainNotesTest, ShowNoteOnDesktopTogglesTheNote) {
  SelectNote(groceries_);
  // Action 2 of the notes menu is the show-on-desktop toggle; its check mark follows the selected
  // note's SHOWING field.
  EXPECT_FALSE(Window().NotesMenu()->actions()[2]->isChecked());
  Window().ShowNoteOnDesktop1Click();
  auto* w = port_.ForRecord(groceries_);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->shown);
  EXPECT_EQ(Read(NoteTable::Notes, groceries_)["SHOWING"], "Y");
  EXPECT_EQ(Read(NoteTable::Notes, groceries_)["HANDLE"], std::to_string(w->id));
  EXPECT_EQ(Column(Window().NotesModel(), 1)[0], "Y");
  EXPECT_TRUE(Window().NotesMenu()->actions()[2]->isChecked());

  // Typed text lives only in the window until it is written back. The MEMO read below shows that
  // hiding writes it back.
  port_.Type(w->id, "{\\rtf1 typed on the desktop}");
  // The id is kept because, once the note is hidden, ForRecord no longer finds the window.
  const core::WindowId id = w->id;
  Window().ShowNoteOnDesktop1Click();
  EXPECT_EQ(port_.ForRecord(groceries_), nullptr);
  EXPECT_EQ(port_.CommandsTo(id), std::vector<TNoteCommand>{TNoteCommand::WM_HIDENOTE});
  const auto r = Read(NoteTable::Notes, groceries_);
  EXPECT_EQ(r.at("SHOWING"), "N");
  EXPECT_EQ(r.at("MEMO"), "{\\rtf1 typed on the desktop}");
}

TEST_F(FrmMaintainNotesTest, HidingANoteWithoutAWindowWritesItHidden) {
  // A HANDLE from another run names no window: the toggle still hides the note.
  port_.windows.erase(dentistWindow_);
  SelectNote(dentist_);
  Window().ShowNoteOnDesktop1Click();
  EXPECT_EQ(Read(NoteTable::Notes, dentist_)["SHOWING"], "N");
}

TEST_F(FrmMaintainNotesTest, SendingAShowingNoteToTrashClosesItsWindowFirst) {
  // The typed text exists only in the window, yet the trash copy below must contain it. The
  // window's text is therefore saved before the copy is made.
  port_.Type(dentistWindow_, "{\\rtf1 latest words}");
  SelectNote(dentist_);
  Window().SendNoteToTrash1Click();
  EXPECT_EQ(port_.Find(dentistWindow_), nullptr);
  // The notes record is marked deleted with "*", and a copy is appended to the trash after Old
  // idea.
  EXPECT_EQ(Read(NoteTable::Notes, dentist_).count("*"), 1u);
  const auto trash = TrashRecords();
  ASSERT_EQ(trash.size(), 2u);
  EXPECT_EQ(trash[1].at("DESC"), "Dentist");
  EXPECT_EQ(trash[1].at("MEMO"), "{\\rtf1 latest words}");
  EXPECT_EQ(Notes(), (Captions{"Groceries", "Project"}));
  EXPECT_EQ(Trash(), (Captions{"Old idea", "Dentist"}));
  // Sending a note to the trash asks no question.
  EXPECT_TRUE(asked_.empty());
}

TEST_F(FrmMaintainNotesTest, TrashWaitsWhileADialogHoldsTheNotesWindow) {
  // A dialog open on the window holds off its hide.
  port_.OpenDialog(dentistWindow_);
  SelectNote(dentist_);
  Window().SendNoteToTrash1Click();
  // The hide is queued behind the dialog: the note stays, nothing is copied.
  EXPECT_EQ(Read(NoteTable::Notes, dentist_).count("*"), 0u);
  EXPECT_EQ(TrashRecords().size(), 1u);
  // Once the dialog closes with OK, the queued hide runs and the note is written hidden; only the
  // hidden state is checked here.
  port_.CloseDialog(dentistWindow_, true);
  EXPECT_EQ(Read(NoteTable::Notes, dentist_)["SHOWING"], "N");
}

TEST_F(FrmMaintainNotesTest, CtrlDeleteSendsTheNoteToTrash) {
  SelectNote(groceries_);
  QShortcut* shortcut = nullptr;
  // The shortcut is found among the notes view's children by its key sequence, so it has to be
  // parented to that view.
  for (auto* s : Window().NotesView()->findChildren<QShortcut*>()) {
    if (s->key() == QKeySequence(Qt::CTRL | Qt::Key_Delete)) shortcut = s;
  }
  ASSERT_NE(shortcut, nullptr);
  emit shortcut->activated();
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(Read(NoteTable::Notes, groceries_).count("*"), 1u);
  const auto trash = TrashRecords();
  ASSERT_EQ(trash.size(), 2u);
  EXPECT_EQ(trash[1].at("DESC"), "Groceries");
  EXPECT_EQ(Notes(), (Captions{"Dentist", "Project"}));
}

TEST_F(FrmMaintainNotesTest, RestoreAsksAndBringsTheNoteBackHidden) {
  SelectTrash(oldIdea_);
  // No and Cancel both leave the trash untouched. Each answer is still logged, which makes three
  // questions once the final Yes is given.
  for (auto no : {QMessageBox::No, QMessageBox::Cancel}) {
    answer_ = no;
    Window().RestoreNote1Click();
    EXPECT_EQ(TrashRecords().size(), 1u);
  }
  answer_ = QMessageBox::Yes;
  Window().RestoreNote1Click();
  ASSERT_EQ(asked_.size(), 3u);
  EXPECT_EQ(asked_[2].text, "Restore this trashed note?");
  EXPECT_EQ(asked_[2].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_TRUE(TrashRecords().empty());
  // The restored note is appended, so it is the last record of the notes file.
  const uint32_t restored = Count(NoteTable::Notes, true);
  const auto r = Read(NoteTable::Notes, restored);
  EXPECT_EQ(r.at("DESC"), "Old idea");
  EXPECT_EQ(r.at("SHOWING"), "N");
  // The note comes back hidden, so no window is made for it.
  EXPECT_EQ(port_.ForRecord(restored), nullptr);
  EXPECT_TRUE(Trash().empty());
  Window().SetCurrentTab(TabNamed("All Notes"));
  EXPECT_EQ(Notes(), (Captions{"Groceries", "Dentist", "Project", "Old idea"}));
}

TEST_F(FrmMaintainNotesTest, EmptyingTheTrashAsksThenDeletesEveryTrashedNote) {
  // A second trash record, so that emptying has more than one record to delete.
  WithTable(NoteTable::Trash, [&](engine::TTzDbf& t) { AddRecord(t, {{"DESC", "Second"}}); });
  Window().SetCurrentTab(TabNamed("Trash Bin"));
  ASSERT_EQ(Trash().size(), 2u);
  answer_ = QMessageBox::Cancel;
  Window().EmptyTrashBin1Click();
  EXPECT_EQ(TrashRecords().size(), 2u);
  answer_ = QMessageBox::Yes;
  Window().EmptyTrashBin1Click();
  EXPECT_EQ(asked_.back().text, "Permanently delete all notes contained in the Trash Bin?");
  EXPECT_TRUE(TrashRecords().empty());
  EXPECT_EQ(Count(NoteTable::Trash, true), 2u);  // marked, not yet packed
  EXPECT_TRUE(Trash().empty());
  // After the deletion the window is enabled again and no override cursor is left on the
  // application.
  EXPECT_TRUE(Window().isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // An empty trash: the question, then nothing.
  Window().EmptyTrashBin1Click();
  // One question per click makes three in all, and no further record is marked in the trash file.
  EXPECT_EQ(asked_.size(), 3u);
  EXPECT_EQ(Count(NoteTable::Trash, true), 2u);
}

// ---------------------------------------------------------------- previews

TEST_F(FrmMaintainNotesTest, PreviewShowsTheSelectedNote) {
  // The RTF memo appears as plain text, with its escaped accent shown as a letter.
  SelectNote(groceries_);
  EXPECT_EQ(Window().NotesPreview()->toPlainText(), QString::fromUtf8("buy milk and café"));
  // A hidden note can be edited in its preview, and no hint is shown.
  EXPECT_FALSE(Window().NotesPreview()->isReadOnly());
  EXPECT_FALSE(Window().ShowingHint()->isVisibleTo(&Window()));
  SelectTrash(oldIdea_);
  // The trash preview shows a memo stored as plain text rather than RTF.
  EXPECT_EQ(Window().TrashPreview()->toPlainText(), QString::fromUtf8("forgotten Éclair recipe"));
}

TEST_F(FrmMaintainNotesTest, AShowingNotesPreviewIsReadOnlyWithAHint) {
  // A showing note is edited in its desktop window, so its preview is read-only and a hint
  // mentioning the window appears.
  SelectNote(dentist_);
  EXPECT_TRUE(Window().NotesPreview()->isReadOnly());
  EXPECT_TRUE(Window().ShowingHint()->isVisibleTo(&Window()));
  EXPECT_NE(Window().ShowingHint()->text().indexOf("window"), -1);
}

TEST_F(FrmMaintainNotesTest, AnEditedPreviewIsSavedWithoutRevertingOtherFields) {
  SelectNote(groceries_);
  // The edit is not written yet; the save comes only when the selection moves to another note.
  TypeInto(Window().NotesPreview(), "buy bread");
  // Meanwhile the minute check writes the reminder's last firing.
  WithTable(NoteTable::Notes, [&](engine::TTzDbf& t) {
    t.Go(groceries_);
    // Only the two alarm-firing fields change, and they change behind the window's back.
    ASSERT_TRUE(core::ChangeNoteRecord(
        t, core::NoteChanges().D("DATEALMACT", D(2026, 6, 15)).C("TIMEALMACT", "10:30")));
  });
  // Moving the selection saves the edit. The checks below show that the save wrote MEMO while
  // keeping the fields changed meanwhile and the caption.
  SelectNote(project_);
  const auto r = Read(NoteTable::Notes, groceries_);
  EXPECT_NE(r.at("MEMO").find("buy bread"), std::string::npos) << r.at("MEMO");
  EXPECT_EQ(r.at("DATEALMACT"), engine::Trim(D(2026, 6, 15)));
  EXPECT_EQ(r.at("TIMEALMACT"), "10:30");
  EXPECT_EQ(r.at("DESC"), "Groceries");
}

TEST_F(FrmMaintainNotesTest, ARefreshWhileTypingLeavesTheEditAndTheCaret) {
  SelectNote(groceries_);
  TypeInto(Window().NotesPreview(), "half typed");
  const int caret = Window().NotesPreview()->textCursor().position();
  // The minute check writes the selected note and another one meanwhile.
  WithTable(NoteTable::Notes, [&](engine::TTzDbf& t) {
    for (uint32_t rec : {groceries_, project_}) {
      t.Go(rec);
      ASSERT_TRUE(core::ChangeNoteRecord(t, core::NoteChanges().C("TIMEALMACT", "10:31")));
    }
  });
  // Both calls run over records that changed on disk. Neither may reload the modified preview or
  // save it, so the typed text, the caret and the modified flag all survive.
  Window().CheckForChanges();
  Window().RefreshLists();
  EXPECT_EQ(Window().NotesPreview()->toPlainText(), "half typed");
  EXPECT_EQ(Window().NotesPreview()->textCursor().position(), caret);
  EXPECT_TRUE(Window().NotesPreview()->document()->isModified());
  // The typed text is not in the file yet.
  EXPECT_EQ(Read(NoteTable::Notes, groceries_)["MEMO"].find("half typed"), std::string::npos);
  // Moving on saves it, with the minute check's field kept.
  SelectNote(project_);
  const auto r = Read(NoteTable::Notes, groceries_);
  EXPECT_NE(r.at("MEMO").find("half typed"), std::string::npos);
  EXPECT_EQ(r.at("TIMEALMACT"), "10:31");
}

TEST_F(FrmMaintainNotesTest, APreviewFollowsATextWrittenByItsWindow) {
  SelectNote(dentist_);
  // The window types new text and then the user hides it, so the file now holds the new text and
  // SHOWING N.
  port_.Type(dentistWindow_, "{\\rtf1 new from the window}");
  port_.UserHide(dentistWindow_);
  // The unmodified preview is reloaded from the file, and since the note is now hidden it becomes
  // editable.
  Window().CheckForChanges();
  EXPECT_EQ(Window().NotesPreview()->toPlainText(), "new from the window");
  EXPECT_FALSE(Window().NotesPreview()->isReadOnly());  // hidden now
}

TEST_F(FrmMaintainNotesTest, AnEditedPreviewSurvivesTabChangeAndClose) {
  SelectNote(groceries_);
  TypeInto(Window().NotesPreview(), "kept over the tab change");
  // The Shopping tab does not list Groceries, yet the tab change still saves the pending edit.
  Window().SetCurrentTab(TabNamed("Shopping"));
  EXPECT_NE(Read(NoteTable::Notes, groceries_)["MEMO"].find("kept over the tab change"),
            std::string::npos);
  SelectTrash(oldIdea_);
  TypeInto(Window().TrashPreview(), "kept over the close");
  // Closing and destroying the window saves the trash preview's edit into the trash file.
  Window().close();
  window_.reset();
  EXPECT_NE(Read(NoteTable::Trash, oldIdea_)["MEMO"].find("kept over the close"),
            std::string::npos);
}

// ---------------------------------------------------------------- search and filter

TEST_F(FrmMaintainNotesTest, SearchFindsWordsOfCaptionsAndTextsInNotesAndTrash) {
  // Case and accents are folded on both sides, and every typed word must start a word of a caption
  // or a text. For example, "ilk" lies inside "milk" but starts no word, so it matches nothing,
  // and "old" matches the caption Old idea. An empty search lists everything.
  const struct {
    const char* typed;
    Captions notes;
    Captions trash;
  } cases[] = {
      {"cafe", {"Groceries"}, {}},
      {"ECLAIR", {}, {"Old idea"}},
      {"müller", {"Dentist"}, {}},
      {"mil caf", {"Groceries"}, {}},  // every word, each the start of a word
      {"ilk", {}, {}},
      {"old", {}, {"Old idea"}},
      {"", {"Groceries", "Dentist", "Project"}, {"Old idea"}},
  };
  for (const auto& c : cases) {
    Window().SearchField()->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(Notes(), c.notes) << c.typed;
    EXPECT_EQ(Trash(), c.trash) << c.typed;
  }
  // With a search set, each tab text gains the count of its matching rows, including tabs that are
  // not current.
  Window().SearchField()->setText("eclair");
  EXPECT_EQ(Window().TabText(TabNamed("Trash Bin")), "Trash Bin (1)");
  EXPECT_EQ(Window().TabText(TabNamed("All Notes")), "All Notes (0)");
}

TEST_F(FrmMaintainNotesTest, SearchTextsAreReadyBeforeTheFirstKeystroke) {
  TNoteListModel& notes = Window().NotesModel();
  TNoteListModel& trash = Window().TrashModel();
  // Folding runs from the event loop, so events are pumped at most 50 times, until each model has
  // folded every row it walked.
  for (int i = 0; i < 50 && (notes.FoldedRows() < notes.WalkedRows() ||
                             trash.FoldedRows() < trash.WalkedRows());
       ++i) {
    QCoreApplication::processEvents();
  }
  // Three live notes and one trash record; the deleted note is not counted.
  EXPECT_EQ(notes.FoldedRows(), 3);
  EXPECT_EQ(trash.FoldedRows(), 1);
  Window().SearchField()->setText("plan");
  EXPECT_EQ(Notes(), Captions{"Project"});
}

TEST_F(FrmMaintainNotesTest, SearchFollowsAChangedText) {
  // Nothing matches yet. The new text comes from the window and is written when the user hides it.
  Window().SearchField()->setText("dentures");
  EXPECT_TRUE(Notes().empty());
  port_.Type(dentistWindow_, "{\\rtf1 bring dentures}");
  port_.UserHide(dentistWindow_);
  // RefreshLists picks up the changed body, so its search text is folded again.
  Window().RefreshLists();
  EXPECT_EQ(Notes(), Captions{"Dentist"});
}

TEST_F(FrmMaintainNotesTest, FilterExpressionNarrowsBothLists) {
  // Dentist is the one note with ALARMACT Y, and DTOS gives its alarm date as YYYYMMDD, which
  // falls before 2027. No trash row passes.
  EXPECT_TRUE(
      Window().SetFilterExpression("ALARMACT == \"Y\" .AND. DTOS(ALARMDATE) < \"20270101\""));
  EXPECT_EQ(Notes(), Captions{"Dentist"});
  EXPECT_TRUE(Trash().empty());
  EXPECT_TRUE(Window().FilterError().isEmpty());
  // With a tab's own filter.
  Window().SetCurrentTab(TabNamed("Blank Note"));
  EXPECT_TRUE(Notes().empty());
  // $ tests for a substring, so "idea" keeps Old idea in the trash, while NOTEBOARD 1 brings back
  // both template 1 notes.
  EXPECT_TRUE(Window().SetFilterExpression("\"idea\" $ LOWER(DESC) .OR. NOTEBOARD = \"1\""));
  EXPECT_EQ(Notes(), (Captions{"Groceries", "Project"}));
  Window().SetCurrentTab(TabNamed("Trash Bin"));
  EXPECT_EQ(Trash(), Captions{"Old idea"});
}

TEST_F(FrmMaintainNotesTest, ABadExpressionShowsItsErrorAndFiltersNothing) {
  // The bad forms are an unfinished expression, a non-logical one and an unknown field. Each is
  // rejected and reported, the lists stay unfiltered, and no table error is left behind.
  for (const char* bad : {"ALARMACT ==", "DESC", "NOSUCHFIELD == \"Y\""}) {
    EXPECT_FALSE(Window().SetFilterExpression(bad)) << bad;
    EXPECT_FALSE(Window().FilterError().isEmpty()) << bad;
    EXPECT_EQ(Notes(), (Captions{"Groceries", "Dentist", "Project"})) << bad;
    EXPECT_EQ(engine::DbfError(), 0) << bad;
  }
  Window().SetFilterExpression("DESC");
  // A non-logical expression's error mentions "logical", and an unfinished expression's error
  // quotes the expression.
  EXPECT_NE(Window().FilterError().indexOf("logical"), -1);
  Window().SetFilterExpression("ALARMACT ==");
  EXPECT_NE(Window().FilterError().indexOf("ALARMACT =="), -1)
      << Window().FilterError().toStdString();
  // An empty expression is accepted and clears both the filter and the error.
  EXPECT_TRUE(Window().SetFilterExpression(""));
  EXPECT_TRUE(Window().FilterError().isEmpty());
}

// ---------------------------------------------------------------- following changes

TEST_F(FrmMaintainNotesTest, ListsFollowChangesMadeWhileOpen) {
  // The window is built before the changes, so it has to notice them itself through
  // CheckForChanges.
  Window();
  // A note window hides its note, and a new note is made from a template.
  port_.UserHide(dentistWindow_);
  // The new note from template 10 is appended and showing, while Dentist now reads N, so the
  // SHOWING column ends in a single Y.
  Mn().NewNoteFromTemplate(10);
  Window().CheckForChanges();
  EXPECT_EQ(Column(Window().NotesModel(), 1), (Captions{"N", "N", "N", "Y"}));
  EXPECT_EQ(Notes().size(), 4u);
  // A note trashed from its window leaves the list and appears in the trash list.
  auto* w = port_.ForRecord(Count(NoteTable::Notes, true));
  ASSERT_NE(w, nullptr);
  port_.UserTrash(w->id);
  Window().CheckForChanges();
  // Three notes remain, and the trash now holds Old idea plus the note trashed from its window.
  EXPECT_EQ(Notes().size(), 3u);
  EXPECT_EQ(Trash().size(), 2u);
}

TEST_F(FrmMaintainNotesTest, ItsPlacementIsKeptInTheScreensSection) {
  // The placement lies inside the primary screen's usable area, so it can be restored exactly as
  // it was set.
  const QRect s = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect moved(s.left() + 60, s.top() + 50, 520, 410);
  Window().show();
  Window().setGeometry(moved);
  Window().close();
  window_.reset();
  // The stored text for this window's name in folder_ contains the left,top pair that was set.
  const auto stored = core::ReadScreenPlacement(folder_, "FrmMaintainNotes");
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->find(std::to_string(s.left() + 60) + "," + std::to_string(s.top() + 50)),
            std::string::npos)
      << *stored;
  // A fresh window reads the stored placement back when it is shown.
  Window().show();
  EXPECT_EQ(Window().geometry(), moved);
}

TEST_F(FrmMaintainNotesTest, TheSelectionStaysOnItsNoteOverARefresh) {
  // The new note is appended after Project, and the selection stays on the record rather than on a
  // row position.
  SelectNote(project_);
  Mn().NewNoteFromTemplate(1);
  Window().RefreshLists();
  EXPECT_EQ(Window().SelectedNote(), project_);
}

}  // namespace
}  // namespace pinnix::ui
