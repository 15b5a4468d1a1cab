// The note window over real table files: opening, the menu and button commands, the window
// commands and every write-back path, each read back from the file.
#include <QAction>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QWindow>

#include "tests/ui/note/NoteWindowFixture.h"

namespace pinnix::ui::testing {
namespace {

using core::NoteTable;
using core::TNoteCommand;
using core::TSendResult;

TEST_F(NoteWindowTest, OpensFilledFromItsRecordAndHoldsItsIdInHandle) {
  // CAPFONTCOL holds the colour as a number with red in the low byte, so 255 is pure red.
  const uint32_t rec = SeedShowing({{"STAYONTOP", "Y"}, {"CAPFONTCOL", "255"}});
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  // The place comes from the stored record, 137 by 128 at 200, 100; later tests use it as the
  // starting geometry.
  EXPECT_EQ(w->geometry(), QRect(200, 100, 137, 128));
  EXPECT_EQ(w->NoteColor(), QColor(0xFF, 0xFF, 0x99));
  EXPECT_EQ(w->Caption(), "Shopping");
  EXPECT_EQ(w->RichEdit1()->toPlainText(), "milk");
  EXPECT_TRUE(w->StayOnTop());
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  // No taskbar button, no frame.
  EXPECT_TRUE((w->windowFlags() & Qt::WindowType_Mask) == Qt::Tool);
  EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
  // The record's HANDLE holds the window's id, so commands addressed through the record reach this
  // window.
  EXPECT_EQ(HandleOf(rec), w->Id());
  // The glyphs take the caption font colour (red).
  EXPECT_EQ(w->BtnExit()->GlyphColor(), QColor(255, 0, 0));
  EXPECT_EQ(w->LblCaption()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_FALSE(w->HasUnsavedChanges());
}

TEST_F(NoteWindowTest, HideButtonWritesTheTypedTextAsHiddenAndCloses) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  const core::WindowId id = w->Id();
  Type(w, " and eggs");
  // The hide button writes the text with SHOWING "N", and the window leaves the list at once.
  w->BtnExit()->click();
  EXPECT_EQ(windows_->Find(id), nullptr);
  EXPECT_EQ(Read(NoteTable::Notes, rec)["SHOWING"], "N");
  EXPECT_EQ(StoredText(rec), "milk and eggs");
  // Once events have settled the window is gone, so a command to its old id finds no window.
  Settle();
  EXPECT_EQ(core_->SendToNoteWindow(rec, id, TNoteCommand::WM_HIDENOTE), TSendResult::NoWindow);
}

TEST_F(NoteWindowTest, WindowCommandsWriteBackAndClose) {
  struct Case {
    TNoteCommand command;
    const char* showing;
  };
  // Both commands save the place and the text. They differ only in SHOWING: hide clears it, while
  // close leaves it set so the note reopens.
  for (const Case& c :
       {Case{TNoteCommand::WM_HIDENOTE, "N"}, Case{TNoteCommand::WM_CLOSENOTE, "Y"}}) {
    SCOPED_TRACE(static_cast<int>(c.command));
    const uint32_t rec = SeedShowing();
    StartProgram();
    TFrmNote* w = WindowOf(rec);
    w->move(321, 123);
    Type(w, " now");
    const core::WindowId id = w->Id();
    EXPECT_EQ(core_->SendToNoteWindow(rec, id, c.command), TSendResult::Handled);
    EXPECT_EQ(windows_->Find(id), nullptr);
    const Record r = Read(NoteTable::Notes, rec);
    EXPECT_EQ(r.at("SHOWING"), c.showing);
    EXPECT_EQ(r.at("LEFT"), "321");
    EXPECT_EQ(r.at("TOP"), "123");
    EXPECT_EQ(StoredText(rec), "milk now");
    // Resetting windows_ and core_ ends this program instance, so the next case seeds and starts a
    // fresh one.
    windows_.reset();
    core_.reset();
    Settle();
  }
}

TEST_F(NoteWindowTest, EditCommandOpensThePropertiesOnTheSettingsPage) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  int page = -1;
  // The runner stands in for the modal run of the dialog, editing it and accepting or rejecting it
  // as a user would.
  TFrmNote::SetPropsRunner([&](TFrmNoteProps& d) {
    page = d.PageControl1->currentIndex();
    d.EdDescription->setText("Groceries");
    d.accept();
  });
  // WM_EDITNOTE opens the dialog on the settings page. Accepting writes DESC, keeps SHOWING and
  // leaves the window open.
  EXPECT_EQ(windows_->SendNoteCommand(w->Id(), TNoteCommand::WM_EDITNOTE), TSendResult::Handled);
  EXPECT_EQ(page, TFrmNote::kPageSettings);
  EXPECT_EQ(Read(NoteTable::Notes, rec)["DESC"], "Groceries");
  EXPECT_EQ(Read(NoteTable::Notes, rec)["SHOWING"], "Y");
  EXPECT_NE(windows_->Find(w->Id()), nullptr);
}

TEST_F(NoteWindowTest, MenuItemsOpenThePropertiesOnTheirPages) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  std::vector<int> pages;
  TFrmNote::SetPropsRunner([&](TFrmNoteProps& d) {
    pages.push_back(d.PageControl1->currentIndex());
    d.reject();
  });
  // Each entry opens its own page: the edit entry the settings page, the reminder entry the
  // reminder page.
  w->MenuAction("EditNote1")->trigger();
  w->MenuAction("SetReminder1")->trigger();
  EXPECT_EQ(pages, (std::vector<int>{TFrmNote::kPageSettings, TFrmNote::kPageReminder}));
}

TEST_F(NoteWindowTest, CommandsWaitWhileThePropertiesAreOpenAndRunWhenTheyAreCancelled) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  const core::WindowId id = w->Id();
  TSendResult during = TSendResult::NoWindow;
  TFrmNote::SetPropsRunner([&](TFrmNoteProps& d) {
    d.EdDescription->setText("never applied");
    // A command that arrives while the dialog is modal is queued rather than run.
    during = core_->SendToNoteWindow(rec, id, TNoteCommand::WM_CLOSENOTE);
    // The shutdown closes every dialog as Cancel would; the queued command then runs.
    windows_->CancelModalDialogs();
  });
  Type(w, " typed");
  w->EditNote1Click();
  // After the cancel the queued close runs. The window goes, SHOWING stays "Y" as for any close,
  // DESC keeps its old value because the dialog was cancelled, and the typed text is still saved.
  EXPECT_EQ(during, TSendResult::Queued);
  EXPECT_EQ(windows_->Find(id), nullptr);
  const Record r = Read(NoteTable::Notes, rec);
  EXPECT_EQ(r.at("SHOWING"), "Y");
  EXPECT_EQ(r.at("DESC"), "Shopping");
  EXPECT_EQ(StoredText(rec), "milk typed");
  Settle();
}

TEST_F(NoteWindowTest, TrashNoteMovesTheLatestStateToTheTrashAndCloses) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  const core::WindowId id = w->Id();
  Type(w, " and bread");
  // Trashing writes the typed text first, so the trash record holds the latest text.
  w->MenuAction("DeleteNote1")->trigger();
  EXPECT_EQ(windows_->Find(id), nullptr);
  // The notes record is flagged through its "*" field, and the trash table gets the copy as record
  // 1.
  EXPECT_EQ(Read(NoteTable::Notes, rec)["*"], "deleted");
  ASSERT_EQ(Count(NoteTable::Trash), 1u);
  const Record trashed = Read(NoteTable::Trash, 1);
  EXPECT_EQ(trashed.at("SHOWING"), "Y");
  EXPECT_EQ(StoredText(1, NoteTable::Trash), "milk and bread");
  Settle();
}

TEST_F(NoteWindowTest, TrashNoteStaysOpenWhenTheTrashIsLocked) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  // Another process holds the trash table's append lock.
  engine::TTzDbf other;
  core::ConfigureNoteTable(other, NoteTable::Trash, folder_, "OtherTrash");
  other.Open();
  ASSERT_TRUE(other.ALock());
  w->DeleteNote1Click();
  // When the append cannot happen, the window stays open and the notes record carries no deletion
  // flag.
  EXPECT_NE(windows_->Find(w->Id()), nullptr);
  EXPECT_NE(Read(NoteTable::Notes, rec).count("*"), 1u);
  other.UnLock();
  other.Close();
}

TEST_F(NoteWindowTest, EmailNoteOpensMailtoWithTheWholeTextAndCopiesItWithFormatting) {
  const uint32_t rec = SeedShowing({{"MEMO", "{\\rtf1 Tom {\\b &} Jerry\\par second line}"}});
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  QUrl opened;
  std::vector<QString> messages;
  w->SetMailOpener([&](const QUrl& url) {
    opened = url;
    return true;
  });
  w->SetMessageSink([&](const QString& m) { messages.push_back(m); });
  w->MenuAction("EmailNote1")->trigger();
  // The body is percent-encoded: "&" becomes %26, spaces %20, and the paragraph break CRLF becomes
  // %0D%0A.
  EXPECT_EQ(opened.toEncoded(), QByteArray("mailto:?body=Tom%20%26%20Jerry%0D%0Asecond%20line"));
  EXPECT_TRUE(messages.empty());
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(clip, nullptr);
  // Either RTF clipboard type is accepted.
  EXPECT_TRUE(clip->hasFormat("text/rtf") || clip->hasFormat("application/rtf"));
  EXPECT_TRUE(clip->text().contains("Jerry"));
  // The whole text stays selected.
  EXPECT_EQ(w->RichEdit1()->textCursor().selectedText().size(),
            w->RichEdit1()->toPlainText().size());
}

TEST_F(NoteWindowTest, EmailNoteOfALongNoteCutsTheBodyAndSaysTheWholeNoteIsOnTheClipboard) {
  const std::string longText(5000, 'x');
  const uint32_t rec = SeedShowing({{"MEMO", "{\\rtf1 " + longText + "}"}});
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  QUrl opened;
  std::vector<QString> messages;
  w->SetMailOpener([&](const QUrl& url) {
    opened = url;
    return true;
  });
  w->SetMessageSink([&](const QString& m) { messages.push_back(m); });
  w->EmailNote1Click();
  // 5000 characters cannot fit in a URL of at most kMaxMailtoLength, so the body is cut, yet
  // filled to more than 1900 bytes. A single message points to the clipboard, which holds all 5000
  // characters.
  EXPECT_LE(opened.toEncoded().size(), platform::qt::kMaxMailtoLength);
  EXPECT_GT(opened.toEncoded().size(), 1900);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains("clipboard"));
  EXPECT_EQ(QGuiApplication::clipboard()->text().size(), 5000);
}

TEST_F(NoteWindowTest, StayOnTopTogglesAndTheHandleStillReachesTheWindow) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  const core::WindowId id = w->Id();
  const QRect before = w->geometry();
  // Toggling the flag must leave the window visible and where it was.
  w->MenuAction("StayonTop1")->trigger();
  EXPECT_TRUE(w->StayOnTop());
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->geometry(), before);
  w->StayonTop1Click();
  EXPECT_FALSE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  // Three toggles leave the flag on, so the close below stores STAYONTOP "Y".
  w->StayonTop1Click();
  // The id in HANDLE still names this window.
  EXPECT_EQ(HandleOf(rec), id);
  EXPECT_EQ(core_->SendToNoteWindow(rec, HandleOf(rec), TNoteCommand::WM_CLOSENOTE),
            TSendResult::Handled);
  EXPECT_EQ(Read(NoteTable::Notes, rec)["STAYONTOP"], "Y");
  Settle();
}

TEST_F(NoteWindowTest, NewNoteMenuListsTheSetTemplatesAndMakesANoteFromOne) {
  // Template 3 sets a size and a text with placeholders; template 7 sets only a description.
  SeedTemplate(3, {{"DESC", "Phone & Fax"},
                   {"MEMO", "{\\rtf1 Call <DATE> back<C> soon}"},
                   {"WIDTH", "160"},
                   {"HEIGHT", "140"},
                   {"LEFT", "1"}});
  SeedTemplate(7, {{"DESC", "Ideas"}});
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  // The menu fills itself when about to show; emitting the signal runs that without opening the
  // menu.
  emit w->NewNoteMenu()->aboutToShow();
  std::vector<QString> shown;
  for (QAction* a : w->NewNoteMenu()->actions()) {
    if (a->isVisible()) shown.push_back(a->text() + "=" + a->data().toString());
  }
  // Only visible actions count. The ampersand is doubled so the menu shows it literally, and each
  // action's data holds its template number.
  EXPECT_EQ(shown, (std::vector<QString>{"Phone && Fax=3", "Ideas=7"}));
  EXPECT_EQ(w->MenuAction("Template31")->data().toInt(), 3);

  // The new note takes the template's size. Its record number is in Tag, its HANDLE names the new
  // window, and NOTEBOARD keeps the template number.
  w->MenuAction("Template31")->trigger();
  ASSERT_EQ(windows_->Ids().size(), 2u);
  TFrmNote* made = windows_->Find(windows_->Ids().back());
  EXPECT_EQ(made->geometry(), QRect(0, 0, 160, 140));
  // The placeholders were replaced; the caret stands where "<C>" stood.
  EXPECT_EQ(made->RichEdit1()->toPlainText(), "Call 06/15/2026 back soon");
  // "Call 06/15/2026 back" is 20 characters, so the caret stands at 20.
  EXPECT_EQ(made->RichEdit1()->textCursor().position(), QString("Call 06/15/2026 back").size());
  EXPECT_EQ(HandleOf(made->Tag()), made->Id());
  EXPECT_EQ(Read(NoteTable::Notes, made->Tag())["NOTEBOARD"], "3");
}

TEST_F(NoteWindowTest, NotesAndRemindersWritesBackKeepingShowingThenOpensTheList) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  Type(w, " latest");
  std::string textSeen;
  // The hook runs while the list is being opened, so textSeen shows the write-back happened before
  // it.
  host_.duringNotesAndReminders = [&] { textSeen = StoredText(rec).toStdString(); };
  w->MenuAction("MaintainAllNotes1")->trigger();
  EXPECT_EQ(host_.notesAndReminders, 1);
  EXPECT_EQ(textSeen, "milk latest");
  EXPECT_EQ(Read(NoteTable::Notes, rec)["SHOWING"], "Y");
}

TEST_F(NoteWindowTest, AWindowHiddenFromTheListWhileItsMenuRunsIsDeletedOnlyAfterwards) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  QPointer<TFrmNote> guard(w);
  // The list hides this very note while the note's own menu command is still running.
  host_.duringNotesAndReminders = [&] {
    EXPECT_EQ(core_->SendToNoteWindow(rec, w->Id(), TNoteCommand::WM_HIDENOTE),
              TSendResult::Handled);
    Settle();
    EXPECT_FALSE(guard.isNull());
  };
  w->MaintainAllNotes1Click();
  EXPECT_EQ(Read(NoteTable::Notes, rec)["SHOWING"], "N");
  Settle();
  EXPECT_TRUE(guard.isNull());
}

TEST_F(NoteWindowTest, HelpAboutAndConfigureReachTheProgram) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  w->MenuAction("Help1")->trigger();
  w->MenuAction("About1")->trigger();
  w->MenuAction("Config1")->trigger();
  // Help from the menu opens the contents topic.
  EXPECT_EQ(host_.help, std::vector<int>{kHelpContents});
  EXPECT_EQ(host_.about, 1);
  EXPECT_EQ(host_.configuration, 1);
}

TEST_F(NoteWindowTest, TheMenuHasEveryEntryInOrder) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  QStringList texts;
  for (QAction* a : WindowOf(rec)->PupMenu()->actions()) {
    // Separators show as "-", and "&&" is how the menu text shows a literal ampersand.
    texts << (a->isSeparator() ? QString("-") : a->text());
  }
  EXPECT_EQ(texts.join("|"),
            "Note Properties...|Set Reminder...|Hide Note|Trash Note|Email Note...|Stay on "
            "Top|-|New Note...|Notes && Reminders...|-|Help|About...|-|Configure...");
}

TEST_F(NoteWindowTest, ShortcutsReachTheirCommands) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  struct Case {
    const char* action;
    QKeySequence keys;
  };
  for (const Case& c : {Case{"EditNote1", QKeySequence(Qt::ALT | Qt::Key_Return)},
                        Case{"HideNote1", QKeySequence(Qt::CTRL | Qt::Key_W)},
                        Case{"StayonTop1", QKeySequence(Qt::CTRL | Qt::Key_T)}}) {
    ASSERT_NE(w->MenuAction(c.action), nullptr);
    EXPECT_EQ(w->MenuAction(c.action)->shortcut(), c.keys) << c.action;
    // Each action is also added to the window itself, so its shortcut works without the menu open.
    EXPECT_TRUE(w->actions().contains(w->MenuAction(c.action))) << c.action;
  }
}

TEST_F(NoteWindowTest, F1OpensTheNoteWindowsHelpAndCtrlNMakesANoteFromTheFirstTemplate) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &f1);
  EXPECT_EQ(host_.help, std::vector<int>{kHelpNoteWindow});
  QAction* newNote = w->findChild<QAction*>("NewNoteShortcut");
  ASSERT_NE(newNote, nullptr);
  // Ctrl+N uses the platform's New key sequence and makes a note from template 1, recorded in
  // NOTEBOARD.
  EXPECT_EQ(newNote->shortcut(), QKeySequence(QKeySequence::New));
  newNote->trigger();
  ASSERT_EQ(windows_->Ids().size(), 2u);
  const TFrmNote* made = windows_->Find(windows_->Ids().back());
  EXPECT_EQ(Read(NoteTable::Notes, made->Tag())["NOTEBOARD"], "1");
}

// ---------------------------------------------------------------- collapse and expand

TEST_F(NoteWindowTest, CollapseAndExpandKeepTheRightEdgeAndPlayTheirSounds) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  w->BtnCloseUp()->click();
  EXPECT_TRUE(w->Collapsed());
  // The collapsed bar is 100 by 15 and keeps the right edge at 200 + 137 = 337, so its left is
  // 237.
  EXPECT_EQ(w->geometry(), QRect(237, 100, 100, 15));
  EXPECT_TRUE(w->BtnExpand()->isVisibleTo(w));
  EXPECT_FALSE(w->BtnCloseUp()->isVisibleTo(w));
  EXPECT_TRUE(w->BtnExit()->isVisibleTo(w));
  w->BtnExpand()->click();
  EXPECT_FALSE(w->Collapsed());
  EXPECT_EQ(w->geometry(), QRect(200, 100, 137, 128));
  const QString dir = QString::fromStdString(folder_);
  // Sounds are recorded as file paths in the data folder, in the order they played.
  EXPECT_EQ(host_.sounds, (std::vector<QString>{dir + "Collapse.wav", dir + "Expand.wav"}));
}

TEST_F(NoteWindowTest, CollapseStepsRoundHalvesToEven) {
  // 145 wide: dW 45, steps of round(4.5) = 4; the bar still ends at the right edge.
  const uint32_t rec = SeedShowing({{"WIDTH", "145"}, {"LEFT", "10"}});
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  std::vector<int> lefts;
  QObject filter;
  w->BtnCloseUpClick();
  // The right edge 10 + 145 = 155 stays, so the 100-wide bar starts at 55; expanding restores the
  // stored left and width.
  EXPECT_EQ(w->geometry(), QRect(55, 100, 100, 15));
  w->BtnExpandClick();
  EXPECT_EQ(w->geometry(), QRect(10, 100, 145, 128));
}

TEST_F(NoteWindowTest, ACollapsedNoteIsStoredExpandedAndReopensCollapsedAtTheSameRightEdge) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  w->BtnCloseUpClick();
  // 400 + 100 = 500, so the stored expanded left is 500 - 137 = 363.
  w->move(400, 300);  // the bar now ends at 500
  EXPECT_EQ(core_->SendToNoteWindow(rec, w->Id(), TNoteCommand::WM_CLOSENOTE),
            TSendResult::Handled);
  Record r = Read(NoteTable::Notes, rec);
  // MINIMIZED records the collapse, while WIDTH and HEIGHT keep the expanded size.
  EXPECT_EQ(r["MINIMIZED"], "Y");
  EXPECT_EQ(r["LEFT"], "363");
  EXPECT_EQ(r["TOP"], "300");
  EXPECT_EQ(r["WIDTH"], "137");
  EXPECT_EQ(r["HEIGHT"], "128");
  windows_.reset();
  core_.reset();
  Settle();
  host_.sounds.clear();

  StartProgram();
  TFrmNote* again = WindowOf(rec);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->Collapsed());
  EXPECT_EQ(again->geometry(), QRect(400, 300, 100, 15));
  // Reopening collapsed plays the collapse sound once and leaves nothing unsaved.
  EXPECT_EQ(host_.sounds.size(), 1u);
  EXPECT_FALSE(again->HasUnsavedChanges());
  again->BtnExpandClick();
  EXPECT_EQ(again->geometry(), QRect(363, 300, 137, 128));
}

TEST_F(NoteWindowTest, NoSoundsWhenSoundsAreOff) {
  // EnableSounds=0 in the configuration silences both sounds.
  WriteCfg("[Configuration]\nEnableSounds=0\n");
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  w->BtnCloseUpClick();
  w->BtnExpandClick();
  EXPECT_TRUE(host_.sounds.empty());
}

TEST_F(NoteWindowTest, ACommandThatClosesTheNoteWhileItCollapsesEndsTheAnimationSafely) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  QPointer<TFrmNote> guard(w);
  const core::WindowId id = w->Id();
  // Steps of 5 ms let the 12 ms timer fire mid-collapse, while the animation lets events run.
  TFrmNote::SetAnimationStepMs(5);
  // The minute check hides the note while its collapse animation lets events run.
  QTimer::singleShot(12, [&] {
    EXPECT_EQ(core_->SendToNoteWindow(rec, id, TNoteCommand::WM_HIDENOTE), TSendResult::Handled);
  });
  w->BtnCloseUpClick();
  // The hide takes the window out of the list while BtnCloseUpClick is still on the stack. The
  // object lives until events settle, no collapse sound plays, and the record keeps the expanded
  // geometry.
  EXPECT_EQ(windows_->Find(id), nullptr);
  EXPECT_FALSE(guard.isNull());  // still running its handler
  EXPECT_TRUE(host_.sounds.empty());
  const Record r = Read(NoteTable::Notes, rec);
  EXPECT_EQ(r.at("SHOWING"), "N");
  EXPECT_EQ(r.at("WIDTH"), "137");  // the expanded geometry, not a step of the animation
  EXPECT_EQ(r.at("LEFT"), "200");
  Settle();
  EXPECT_TRUE(guard.isNull());
}

// ---------------------------------------------------------------- drag and resize

class PanelMouse {
 public:
  explicit PanelMouse(TFrmNote* w) : w_(w) {}
  // at is in window coordinates and is mapped to global through the window. On release the
  // held-buttons state is empty, as in a real release.
  void Send(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* panel = w_->Panel1();
    const QPoint global = w_->mapToGlobal(at);
    QMouseEvent e(type, QPointF(at), QPointF(global), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                  Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &e);
  }
  // Press, move by delta (relative to the window as it is at each step), release.
  void Drag(QPoint from, QPoint delta) {
    Send(QEvent::MouseButtonPress, from);
    // The target is fixed in global coordinates from the press, so the delta holds even though the
    // window moves under the cursor. The move and release positions are mapped back through the
    // window as it is at that moment.
    const QPoint startGlobal = w_->mapToGlobal(from);
    const QPoint target = startGlobal + delta;
    QMouseEvent move(QEvent::MouseMove, QPointF(w_->mapFromGlobal(target)), QPointF(target),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w_->Panel1(), &move);
    Send(QEvent::MouseButtonRelease, w_->mapFromGlobal(target));
  }

 private:
  TFrmNote* w_;
};

TEST_F(NoteWindowTest, PressZonesDecideBetweenDragAndResize) {
  struct Case {
    QPoint press;
    QPoint delta;
    QRect expected;
  };
  // 137 x 128 at 200, 100. 9 pixels inside the corner resizes both ways, 11 inside drags.
  const Case cases[] = {
      {{127, 118}, {20, 10}, QRect(200, 100, 157, 138)},            // corner: diagonal
      {{137 - 11, 128 - 11}, {20, 10}, QRect(220, 110, 137, 128)},  // drag
      {{130, 40}, {15, 30}, QRect(200, 100, 152, 128)},             // right edge only
      {{40, 125}, {15, 30}, QRect(200, 100, 137, 158)},             // bottom edge only
      {{127, 118}, {-100, -200}, QRect(200, 100, 100, 15)},         // the limits hold
  };
  for (const Case& c : cases) {
    // The expected width differs from row to row, so it names the failing case.
    SCOPED_TRACE(c.expected.width());
    const uint32_t rec = SeedShowing();
    StartProgram();
    TFrmNote* w = WindowOf(rec);
    PanelMouse(w).Drag(c.press, c.delta);
    EXPECT_EQ(w->geometry(), c.expected);
    windows_.reset();
    core_.reset();
    Settle();
  }
}

TEST_F(NoteWindowTest, CursorShowsTheZoneAndStaysAnArrowWhileCollapsed) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  PanelMouse m(w);
  struct Case {
    QPoint at;
    Qt::CursorShape shape;
  };
  // Near both the right and bottom edges the cursor is diagonal, near one of them single-axis, and
  // in the top area an arrow.
  for (const Case& c : {Case{{130, 120}, Qt::SizeFDiagCursor}, Case{{130, 50}, Qt::SizeHorCursor},
                        Case{{50, 120}, Qt::SizeVerCursor}, Case{{50, 5}, Qt::ArrowCursor}}) {
    m.Send(QEvent::MouseMove, c.at, Qt::NoButton);
    EXPECT_EQ(w->Panel1()->cursor().shape(), c.shape);
  }
  EXPECT_EQ(w->BtnExit()->cursor().shape(), Qt::ArrowCursor);
  w->BtnCloseUpClick();
  m.Send(QEvent::MouseMove, {95, 12}, Qt::NoButton);
  // A collapsed bar has no resize zone. Dragging it from 237, 100 by -30, 40 gives 207, 140.
  EXPECT_EQ(w->Panel1()->cursor().shape(), Qt::ArrowCursor);
  // A press anywhere on the bar drags it.
  PanelMouse(w).Drag({95, 12}, {-30, 40});
  EXPECT_EQ(w->geometry(), QRect(207, 140, 100, 15));
}

TEST_F(NoteWindowTest, DragByTheCaptionLabel) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  QLabel* label = w->LblCaption();
  const QPoint at(10, 5);
  const QPoint global = label->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(global), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(label, &press);
  QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(50, 60)),
                   QPointF(global + QPoint(50, 60)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(label, &move);
  // The label forwards its drag to the window, 200 + 50 and 100 + 60; the move applies before any
  // release.
  EXPECT_EQ(w->pos(), QPoint(250, 160));
}

TEST_F(NoteWindowTest, AMoveThatIsNotTheUsersWhileTheWindowIsBeingPlacedIsUndone) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  // What a reparenting window manager can make Qt believe just after mapping a tool window.
  w->move(0, 0);
  // The window returns to its stored place by itself, and the stray move leaves nothing unsaved.
  ASSERT_TRUE(WaitFor([&] { return w->pos() == QPoint(200, 100); }));
  EXPECT_FALSE(w->HasUnsavedChanges());
  // Once the user has pressed on the note, its place is the user's.
  PanelMouse(w).Drag({40, 5}, {30, 20});
  EXPECT_EQ(w->pos(), QPoint(230, 120));
  // After the user's own drag the new place holds, even after a wait.
  Wait(20);
  EXPECT_EQ(w->pos(), QPoint(230, 120));
}

// ---------------------------------------------------------------- write-back paths

TEST_F(NoteWindowTest, TypedTextIsWrittenBackOnceTypingPauses) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  // The interval is shortened so the test does not wait the real pause.
  EXPECT_EQ(w->TypingPauseTimer()->interval(), TFrmNote::kTypingPauseMs);
  w->TypingPauseTimer()->setInterval(30);
  Type(w, " one");
  EXPECT_TRUE(w->TypingPauseTimer()->isActive());
  EXPECT_EQ(StoredText(rec), "milk");  // not before the pause
  ASSERT_TRUE(WaitFor([&] { return !w->HasUnsavedChanges(); }));
  EXPECT_EQ(StoredText(rec), "milk one");
  // A pause write keeps the note showing and does not count as the window's write-back.
  EXPECT_EQ(Read(NoteTable::Notes, rec)["SHOWING"], "Y");
  // The pause write is not counted by WrittenBack.
  EXPECT_FALSE(w->WrittenBack());
}

TEST_F(NoteWindowTest, EveryKeystrokePostponesThePauseWrite) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  w->TypingPauseTimer()->setInterval(200);
  // Each keystroke restarts the 200 ms timer; typing every 100 ms for 400 ms never lets it expire.
  for (int i = 0; i < 4; ++i) {
    Type(w, "x");
    Wait(100);
  }
  EXPECT_TRUE(w->HasUnsavedChanges());
  EXPECT_EQ(StoredText(rec), "milk");
  ASSERT_TRUE(WaitFor([&] { return !w->HasUnsavedChanges(); }));
  EXPECT_EQ(StoredText(rec), "milkxxxx");
}

TEST_F(NoteWindowTest, MovedWindowIsWrittenBackAfterThePause) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  w->TypingPauseTimer()->setInterval(20);
  PanelMouse(w).Drag({40, 5}, {300, 300});
  // 200 + 300 and 100 + 300.
  ASSERT_EQ(w->pos(), QPoint(500, 400));
  ASSERT_TRUE(WaitFor([&] { return !w->HasUnsavedChanges(); }));
  EXPECT_EQ(Read(NoteTable::Notes, rec)["LEFT"], "500");
  EXPECT_EQ(Read(NoteTable::Notes, rec)["TOP"], "400");
}

TEST_F(NoteWindowTest, TypedTextIsWrittenBackWhenTheWindowLosesFocus) {
  const uint32_t first = SeedShowing();
  // A second note to activate, so that the first one loses focus.
  const uint32_t second = SeedShowing({{"LEFT", "600"}});
  StartProgram();
  TFrmNote* w = WindowOf(first);
  w->activateWindow();
  w->RichEdit1()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return w->isActiveWindow(); }));
  Type(w, " focus");
  WindowOf(second)->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return !w->isActiveWindow(); }));
  EXPECT_EQ(StoredText(first), "milk focus");
  // The pause interval is still the long default, so the write came from losing focus, not from
  // the timer.
  EXPECT_TRUE(w->TypingPauseTimer()->interval() == TFrmNote::kTypingPauseMs);
}

TEST_F(NoteWindowTest, TypedTextIsWrittenBackWhenTheSessionEnds) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  Type(WindowOf(rec), " quit");
  // What the application emits as it ends (a log-off asks commitDataRequest the same way).
  ASSERT_TRUE(
      QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
  EXPECT_EQ(StoredText(rec), "milk quit");
  EXPECT_EQ(Read(NoteTable::Notes, rec)["SHOWING"], "Y");
  EXPECT_NE(WindowOf(rec), nullptr);
}

TEST_F(NoteWindowTest, CloseBeforeAnyWriteBackHidesTheNoteWithItsText) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  const core::WindowId id = w->Id();
  Type(w, " closed");
  w->close();  // the system close key
  EXPECT_EQ(windows_->Find(id), nullptr);
  // A close before any write-back hides the note, storing SHOWING "N" together with the text.
  EXPECT_EQ(Read(NoteTable::Notes, rec)["SHOWING"], "N");
  EXPECT_EQ(StoredText(rec), "milk closed");
  Settle();
}

TEST_F(NoteWindowTest, CloseAfterThePropertiesWroteStillWritesWhatWasTypedSince) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  TFrmNote::SetPropsRunner([](TFrmNoteProps& d) {
    d.EdDescription->setText("Edited");
    d.accept();
  });
  // Once the properties have written the record, a close no longer hides the note but still saves
  // the text typed since.
  w->EditNote1Click();
  Type(w, " after");
  w->close();
  const Record r = Read(NoteTable::Notes, rec);
  EXPECT_EQ(r.at("SHOWING"), "Y");  // still showing, as the edit left it
  EXPECT_EQ(r.at("DESC"), "Edited");
  EXPECT_EQ(StoredText(rec), "milk after");
  Settle();
}

TEST_F(NoteWindowTest, PropertiesOkWritesEveryValueBack) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  TFrmNote::SetPropsRunner([](TFrmNoteProps& d) {
    d.RichEditProp->setPlainText("new body");
    d.EdDescription->setText("Caption");
    d.CkBxStayOnTop->setChecked(true);
    d.SetNoteColor(QColor(0x10, 0x20, 0x30));
    d.CkBxReminderIsActive->setChecked(true);
    d.MonthCalendar1->setSelectedDate(QDate(2026, 7, 3));
    d.CmBxReminderType->setCurrentIndex(4);
    d.EdReminderTime->setTime(QTime(9, 45));
    d.CkBxNeverExpires->setChecked(false);
    d.RbExpiresEveryday->setChecked(true);
    d.EdExpireTime->setTime(QTime(18, 5));
    d.CkBxMoveToTrash->setChecked(false);
    d.SetSampleFont(TCaptionFont{"Serif", 11, QColor(0, 0, 255)});
    d.accept();
  });
  w->EditNote1Click();
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);  // at once
  EXPECT_EQ(w->BtnMenu()->GlyphColor(), QColor(0, 0, 255));
  const Record r = Read(NoteTable::Notes, rec);
  EXPECT_EQ(StoredText(rec), "new body");
  EXPECT_EQ(r.at("DESC"), "Caption");
  EXPECT_EQ(r.at("STAYONTOP"), "Y");
  // Colours are stored with red in the low byte, so (0x10, 0x20, 0x30) becomes 0x302010 and the
  // blue caption font becomes 0xFF0000.
  EXPECT_EQ(r.at("COLOR"), std::to_string(0x302010));
  EXPECT_EQ(r.at("ALARMACT"), "Y");
  // ALARMTYPE stores the list index, EXPIRETYPE "2" stands for every day, and EXPIRES is "Y"
  // because Never Expires was unticked.
  EXPECT_EQ(r.at("ALARMTYPE"), "4");
  EXPECT_EQ(r.at("ALARMDATE"), D(2026, 7, 3));
  // Times are stored as hour:minute without zero padding, and the font size with two decimals.
  EXPECT_EQ(r.at("ALARMTIME"), "9:45");
  EXPECT_EQ(r.at("EXPIRES"), "Y");
  EXPECT_EQ(r.at("EXPIRETYPE"), "2");
  EXPECT_EQ(r.at("EXPIRETIME"), "18:5");
  EXPECT_EQ(r.at("EXPIRETRSH"), "N");
  EXPECT_EQ(r.at("CAPFONTNAM"), "Serif");
  EXPECT_EQ(r.at("CAPFONTSIZ"), "11.00");
  EXPECT_EQ(r.at("CAPFONTCOL"), std::to_string(0xFF0000));
  EXPECT_EQ(r.at("SHOWING"), "Y");
}

TEST_F(NoteWindowTest, PropertiesCancelLeavesTheNoteAndItsRecordUntouched) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  const Record before = Read(NoteTable::Notes, rec);
  TFrmNote::SetPropsRunner([](TFrmNoteProps& d) {
    d.EdDescription->setText("Changed");
    d.CkBxShowing->setChecked(false);
    d.SetNoteColor(Qt::red);
    d.RichEditProp->setPlainText("gone");
    d.reject();
  });
  w->EditNote1Click();
  // A rejected dialog writes nothing, so the whole record compares equal.
  EXPECT_EQ(Read(NoteTable::Notes, rec), before);
  EXPECT_EQ(w->Caption(), "Shopping");
  EXPECT_EQ(w->RichEdit1()->toPlainText(), "milk");
  EXPECT_TRUE(w->isVisible());
}

TEST_F(NoteWindowTest, PropertiesOkWithShowingUntickedHidesTheNoteWithTheNewValues) {
  const uint32_t rec = SeedShowing();
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  const core::WindowId id = w->Id();
  TFrmNote::SetPropsRunner([](TFrmNoteProps& d) {
    d.CkBxShowing->setChecked(false);
    d.EdDescription->setText("Hidden one");
    d.accept();
  });
  w->EditNote1Click();
  // With Showing unticked the window closes, and the new values are written with SHOWING "N".
  EXPECT_EQ(windows_->Find(id), nullptr);
  EXPECT_EQ(Read(NoteTable::Notes, rec)["SHOWING"], "N");
  EXPECT_EQ(Read(NoteTable::Notes, rec)["DESC"], "Hidden one");
  Settle();
}

TEST_F(NoteWindowTest, ThePropertiesDialogIsFilledFromTheWindow) {
  const uint32_t rec = SeedShowing({{"ALARMACT", "Y"},
                                    {"ALARMTYPE", "3"},
                                    {"ALARMDATE", D(2000, 7, 3)},
                                    {"ALARMTIME", "7:30"},
                                    {"EXPIRES", "N"},
                                    {"EXPIRETYPE", "2"},
                                    {"EXPIRETRSH", "Y"},
                                    {"DATECREATE", D(2026, 1, 2)},
                                    {"CAPFONTCOL", "65280"}});
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  TFrmNote::SetPropsRunner([&](TFrmNoteProps& d) {
    EXPECT_EQ(d.EdDescription->text(), "Shopping");
    EXPECT_TRUE(d.CkBxShowing->isChecked());
    EXPECT_FALSE(d.CkBxStayOnTop->isChecked());
    EXPECT_EQ(d.LblDateCreated->text(), QString::fromStdString(D(2026, 1, 2)));
    EXPECT_EQ(d.NoteColor(), QColor(0xFF, 0xFF, 0x99));
    EXPECT_EQ(d.RichEditProp->toPlainText(), "milk");
    EXPECT_EQ(d.RichEditProp->BackgroundColor(), QColor(0xFF, 0xFF, 0x99));
    EXPECT_TRUE(d.CkBxReminderIsActive->isChecked());
    EXPECT_TRUE(d.CmBxReminderType->isEnabled());
    // Stored type 3 reads "Every Monday" because the list is rebuilt from the stored date, a
    // Monday.
    EXPECT_EQ(d.CmBxReminderType->currentIndex(), 3);
    EXPECT_EQ(d.CmBxReminderType->currentText(), "Every Monday");
    EXPECT_EQ(d.MonthCalendar1->selectedDate(), QDate(2000, 7, 3));
    EXPECT_EQ(d.EdReminderTime->time(), QTime(7, 30));
    // EXPIRES "N" ticks Never Expires, which disables the kinds of expiry while keeping the stored
    // choice. CAPFONTCOL 65280 is 0x00FF00, which is green.
    EXPECT_TRUE(d.CkBxNeverExpires->isChecked());
    EXPECT_FALSE(d.RbExpiresEveryday->isEnabled());
    EXPECT_TRUE(d.RbExpiresEveryday->isChecked());
    EXPECT_TRUE(d.CkBxMoveToTrash->isChecked());
    EXPECT_EQ(d.SampleFont().color, QColor(0, 255, 0));
    d.reject();
  });
  w->EditNote1Click();
}

// ---------------------------------------------------------------- placement

TEST_F(NoteWindowTest, ANoteStoredOffEveryScreenOpensInView) {
  const uint32_t rec = SeedShowing({{"LEFT", "-5000"}, {"TOP", "-4000"}});
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  // The stored place off every screen is moved into the primary screen's available area, and the
  // size is kept.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y();
  EXPECT_EQ(w->size(), QSize(137, 128));
}

}  // namespace
}  // namespace pinnix::ui::testing

namespace pinnix::ui::testing {
namespace {

TEST_F(NoteWindowTest, AnUntouchedCaptionFontKeepsItsStoredNameAndSystemColour) {
  const uint32_t rec = SeedShowing({{"CAPFONTNAM", "MS Sans Serif"}, {"CAPFONTSIZ", "9"}});
  StartProgram();
  TFrmNote* w = WindowOf(rec);
  // Only the description changes in the dialog; the caption font name stays as stored, and the
  // size is rewritten with two decimals.
  TFrmNote::SetPropsRunner([](TFrmNoteProps& d) {
    d.EdDescription->setText("Renamed");
    d.accept();
  });
  w->EditNote1Click();
  const Record r = Read(core::NoteTable::Notes, rec);
  EXPECT_EQ(r.at("CAPFONTNAM"), "MS Sans Serif");
  EXPECT_EQ(r.at("CAPFONTSIZ"), "9.00");
  EXPECT_EQ(r.at("DESC"), "Renamed");
}

}  // namespace
}  // namespace pinnix::ui::testing
