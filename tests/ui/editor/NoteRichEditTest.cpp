// The note text control and its full editor window, on the offscreen platform.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextList>

#include <gtest/gtest.h>

#include "richtext/LinkDetector.h"
#include "richtext/RichTextFormat.h"
#include "richtext/RtfReader.h"
#include "tests/support/RichTextTestUtil.h"
#include "ui/editor/FindReplaceDialog.h"
#include "ui/editor/NoteRichEdit.h"
#include "ui/editor/ParagraphDialog.h"
#include "ui/editor/RichEditorWindow.h"
#include "ui/editor/TabsDialog.h"

namespace pinnix::qt {
namespace {

// One row of the detector table: the input text and, in order, each link expected as the exact
// substring found and the URL it would open.
struct LinkCase {
  const char* text;
  std::vector<std::pair<const char*, const char*>> links;  // found text, URL opened
};

TEST(LinkDetector, FindsWebAndMailAddresses) {
  const LinkCase cases[] = {
      {"see http://example.com/a?b=1&c=2.",
       {{"http://example.com/a?b=1&c=2", "http://example.com/a?b=1&c=2"}}},
      {"(www.example.org) and HTTPS://X.org/p",
       {{"www.example.org", "http://www.example.org"}, {"HTTPS://X.org/p", "https://x.org/p"}}},
      {"mail bob.smith+notes@mail.example.co.uk, thanks",
       {{"bob.smith+notes@mail.example.co.uk", "mailto:bob.smith+notes@mail.example.co.uk"}}},
      {"wiki https://en.wikipedia.org/wiki/Tab_(key) ok",
       {{"https://en.wikipedia.org/wiki/Tab_(key)", "https://en.wikipedia.org/wiki/Tab_(key)"}}},
      {"ftp://files.example.net/x.zip; mailto:ann@example.com",
       {{"ftp://files.example.net/x.zip", "ftp://files.example.net/x.zip"},
        {"mailto:ann@example.com", "mailto:ann@example.com"}}},
      {"not links: file:///etc/passwd javascript:alert(1) a@b x@y.z http:// user@localhost", {}},
  };
  for (const LinkCase& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    const QList<DetectedLink> found = DetectLinks(text);
    // The count is asserted before indexing, so found[i] below is always in range; streaming
    // c.text names the failing row.
    ASSERT_EQ(c.links.size(), static_cast<size_t>(found.size())) << c.text;
    for (size_t i = 0; i < c.links.size(); ++i) {
      // start and length are offsets into the same QString, so mid() gives back exactly the
      // characters the detector claimed.
      EXPECT_EQ(c.links[i].first, text.mid(found[i].start, found[i].length).toStdString());
      EXPECT_EQ(c.links[i].second, found[i].url.toString().toStdString());
    }
  }
}

class NoteRichEditTest : public ::testing::Test {
 protected:
  // A fixed size and font keep line positions stable, which PointOf and the click tests rely on.
  void SetUp() override {
    edit.resize(400, 200);
    edit.document()->setDefaultFont(QFont("DejaVu Sans", 10));
  }

  // A press then a release on the viewport, as a real left click arrives; the global position is
  // mapped from the same viewport point so both coordinates agree.
  void Click(QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, edit.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, edit.viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(edit.viewport(), &release);
  }

  // The viewport point in the middle of the character at a document position.
  QPoint PointOf(int position) {
    const QTextBlock block = edit.document()->findBlock(position);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    const QPointF origin = edit.document()->documentLayout()->blockBoundingRect(block).topLeft() +
                           block.layout()->position();
    // The caret x before and after the character are its left and right edges, so their average
    // lands mid-glyph (edges 30 and 38 give 34). The block's bounding rect plus the layout
    // position turn line coordinates into viewport coordinates.
    const qreal x = line.cursorToX(position - block.position());
    const qreal next = line.cursorToX(position - block.position() + 1);
    return QPoint(static_cast<int>(origin.x() + (x + next) / 2),
                  static_cast<int>(origin.y() + line.y() + line.height() / 2));
  }

  // Separators are always listed as "-", even when enabledOnly filters the other entries. Mnemonic
  // ampersands are removed so "&Copy" compares as "Copy".
  QStringList MenuTexts(QMenu* menu, bool enabledOnly) {
    QStringList texts;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator())
        texts << "-";
      else if (!enabledOnly || a->isEnabled())
        texts << a->text().remove('&');
    }
    return texts;
  }

  // Returns the first action whose text matches once ampersands are removed, or nullptr when none
  // does.
  QAction* MenuAction(QMenu* menu, const char* text) {
    for (QAction* a : menu->actions())
      if (a->text().remove('&') == QLatin1String(text)) return a;
    return nullptr;
  }

  NoteRichEdit edit;
};

TEST_F(NoteRichEditTest, LoadsAndSavesRtfAndLoadsPlainText) {
  edit.setPlainText("old");
  // PlainText joins paragraphs with CRLF, so \par becomes "\r\n", while the bold group contributes
  // only its text.
  EXPECT_TRUE(edit.LoadRichText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 one {\\b two}\\par three}"));
  EXPECT_EQ(u"one two\r\nthree", edit.PlainText());
  EXPECT_FALSE(edit.document()->isModified());
  EXPECT_FALSE(edit.document()->isUndoAvailable());  // loading is not an edit to undo

  NoteRichEdit other;
  // Describe covers both text and formatting, so this round trip checks that SaveRichText keeps
  // what LoadRichText read.
  EXPECT_TRUE(other.LoadRichText(edit.SaveRichText()));
  EXPECT_EQ(testing::Describe(*edit.document()), testing::Describe(*other.document()));

  // Input that is not RTF makes LoadRichText return false, yet its text still replaces the
  // document as plain text, with the single non-ASCII byte read as the character expected below.
  EXPECT_FALSE(edit.LoadRichText("caf\xe9\r\nline"));
  EXPECT_EQ(u"caf\u00e9\r\nline", edit.PlainText());
}

TEST_F(NoteRichEditTest, CaretPositionIsColumnAndParagraph) {
  edit.setPlainText("first\nsecond line\nthird");
  // Points are (column, paragraph). Paragraph 1 starts after "first\n", at 6, so column 3 is
  // document position 9.
  edit.SetCaretPos(QPoint(3, 1));
  EXPECT_EQ(QPoint(3, 1), edit.CaretPos());
  EXPECT_EQ(9, edit.textCursor().position());
  edit.SetCaretPos(QPoint(99, 99));  // clamped to the end of the last paragraph
  EXPECT_EQ(QPoint(5, 2), edit.CaretPos());
}

TEST_F(NoteRichEditTest, FindsAndReplacesText) {
  edit.setPlainText("Cat catalog cat. CAT");
  // Positions in the text are "Cat" 0, "catalog" 4, "cat" 12 and "CAT" 17. Starting at 1 skips the
  // case-insensitive match at 0, and a whole-word search skips "catalog".
  EXPECT_EQ(4, edit.FindText("cat", 1, 100, {}));
  EXPECT_EQ(12, edit.FindText("cat", 1, 100, QTextDocument::FindWholeWords));
  EXPECT_EQ(-1, edit.FindText("CAT", 1, 10, QTextDocument::FindCaseSensitively));  // outside range
  EXPECT_EQ(17, edit.FindText("CAT", 1, 20, QTextDocument::FindCaseSensitively));

  edit.SetCaretPos(QPoint(0, 0));
  // A case-sensitive search from the start passes over "Cat" and selects the "cat" inside
  // "catalog".
  ASSERT_TRUE(edit.FindNext("cat", QTextDocument::FindCaseSensitively));
  EXPECT_EQ(4, edit.textCursor().selectionStart());
  ASSERT_TRUE(edit.ReplaceNext("cat", "dog", QTextDocument::FindCaseSensitively));
  EXPECT_EQ(u"Cat dogalog cat. CAT", edit.toPlainText());
  EXPECT_EQ(12, edit.textCursor().selectionStart());  // the next one is selected

  // Without flags the matches are at 0, 12 and 17 ("dogalog" no longer holds one). The count stays
  // 3, so inserted text is not searched again.
  EXPECT_EQ(3, edit.ReplaceAll("cat", "a cat", {}));  // the replacement holds the text
  EXPECT_EQ(u"a cat dogalog a cat. a cat", edit.toPlainText());
  edit.undo();  // one undo step for them all
  EXPECT_EQ(u"Cat dogalog cat. CAT", edit.toPlainText());

  FindReplaceDialog dialog(&edit, true);
  dialog.SetFindText("zebra");
  // A miss returns false and leaves a non-empty status text for the user.
  EXPECT_FALSE(dialog.FindNext());
  EXPECT_FALSE(dialog.Status().isEmpty());
  dialog.SetFindText("cat");
  dialog.SetReplaceText("x");
  dialog.SetWholeWord(true);
  // With whole words, the three standalone forms of "cat" are replaced whatever their case, and
  // "dogalog" is left alone.
  EXPECT_EQ(3, dialog.ReplaceAll());
  EXPECT_EQ(u"x dogalog x. x", edit.toPlainText());
}

TEST_F(NoteRichEditTest, FormattingCommandsApplyToTheSelection) {
  edit.setPlainText("one two\nthree");
  QTextCursor c = edit.textCursor();
  c.setPosition(4);
  c.setPosition(7, QTextCursor::KeepAnchor);
  edit.setTextCursor(c);
  // The selection covers "two" only (positions 4 up to 7). The probe at 6 reads its last character
  // and the probe at 2 one outside it.
  edit.SetFontOfSelection(QFont("DejaVu Serif", 14));
  edit.SetBold(true);
  edit.SetItalic(true);
  edit.SetUnderline(true);
  QTextCursor probe(edit.document());
  probe.setPosition(6);
  EXPECT_GE(probe.charFormat().fontWeight(), QFont::Bold);
  EXPECT_TRUE(probe.charFormat().fontItalic());
  EXPECT_TRUE(probe.charFormat().fontUnderline());
  EXPECT_EQ(14, probe.charFormat().fontPointSize());
  EXPECT_EQ("DejaVu Serif",
            probe.charFormat().fontFamilies().toStringList().value(0).toStdString());
  probe.setPosition(2);
  EXPECT_FALSE(probe.charFormat().fontItalic());

  ParagraphSettings para;
  para.alignment = Qt::AlignRight;
  para.leftCm = 2.54;
  para.firstLineCm = -1.27;
  para.afterPt = 12;
  // Centimetres and points become pixels at 96 per inch: 2.54 cm is one inch, so 96; -1.27 cm
  // gives -48; 12 pt is 12/72 inch, so 16.
  edit.ApplyParagraph(para);
  const QTextBlockFormat bf = edit.document()->firstBlock().blockFormat();
  EXPECT_NEAR(96, bf.leftMargin(), 0.01);
  EXPECT_NEAR(-48, bf.textIndent(), 0.01);
  EXPECT_NEAR(16, bf.bottomMargin(), 0.01);
  EXPECT_EQ(Qt::AlignRight, bf.alignment() & Qt::AlignHorizontal_Mask);
  // CurrentParagraph converts back, so the values round-trip to within rounding.
  const ParagraphSettings back = edit.CurrentParagraph();
  EXPECT_NEAR(2.54, back.leftCm, 1e-9);
  EXPECT_NEAR(12, back.afterPt, 1e-9);
  // Only the paragraph holding the selection changed; "three" keeps left alignment.
  EXPECT_EQ(Qt::AlignLeft,
            edit.document()->lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask);

  // TabsDialog works on the current stops. SetTab at a position that already has a stop replaces
  // it, so three calls leave two stops, listed in position order.
  TabsDialog tabs(edit.CurrentTabs());
  tabs.SetTab(2.54, QTextOption::RightTab);
  tabs.SetTab(1.0, QTextOption::LeftTab);
  tabs.SetTab(2.54, QTextOption::CenterTab);  // replaces the stop at the same place
  edit.ApplyTabs(tabs.Tabs());
  const QList<QTextOption::Tab> got = edit.document()->firstBlock().blockFormat().tabPositions();
  ASSERT_EQ(2, got.size());
  EXPECT_EQ(QTextOption::LeftTab, got[0].type);
  EXPECT_NEAR(96, got[1].position, 0.01);
  EXPECT_EQ(QTextOption::CenterTab, got[1].type);
}

TEST_F(NoteRichEditTest, BulletTogglesOnSelectedParagraphsAndSurvivesSaving) {
  edit.setPlainText("a\nb\nc");
  QTextCursor c(edit.document());
  c.setPosition(0);
  // Position 3 lies inside "b", so the selection touches paragraphs a and b but not c.
  c.setPosition(3, QTextCursor::KeepAnchor);  // paragraphs a and b
  edit.setTextCursor(c);
  edit.SetBullet(true);
  EXPECT_TRUE(edit.IsBullet());
  QTextBlock a = edit.document()->firstBlock();
  ASSERT_NE(nullptr, a.textList());
  // Both bulleted paragraphs join one list rather than getting a list each.
  EXPECT_EQ(a.textList(), a.next().textList());
  EXPECT_EQ(nullptr, a.next().next().textList());

  NoteRichEdit copy;
  copy.LoadRichText(edit.SaveRichText());
  // The bullet labels in the reloaded copy show that the list survives RTF saving and loading.
  EXPECT_EQ(u"\u2022 a\n\u2022 b\nc", PlainTextWithListLabels(*copy.document()));

  edit.SetBullet(false);
  EXPECT_FALSE(edit.IsBullet());
  EXPECT_EQ(nullptr, edit.document()->firstBlock().textList());
  // Turning the bullet off also removes the list's indent.
  EXPECT_EQ(0, edit.document()->firstBlock().blockFormat().leftMargin());
}

TEST_F(NoteRichEditTest, ContextMenuOffersTheCommandsAndRespectsReadOnly) {
  edit.setPlainText("text");
  std::unique_ptr<QMenu> menu(edit.CreateNoteMenu());
  EXPECT_EQ(QStringList({"Edit Note Text...", "-", "Cut", "Copy", "Paste", "-", "Bold", "Italic",
                         "Underline", "Font...", "Bullet", "Paragraph...", "Tabs...", "-",
                         "Find...", "Replace..."}),
            MenuTexts(menu.get(), false));

  edit.selectAll();
  menu.reset(edit.CreateNoteMenu());
  // The menu is rebuilt after each change, because an entry's checked state reflects the selection
  // when the menu was created.
  MenuAction(menu.get(), "Bold")->trigger();
  QTextCursor probe(edit.document());
  probe.setPosition(2);
  EXPECT_GE(probe.charFormat().fontWeight(), QFont::Bold);
  menu.reset(edit.CreateNoteMenu());
  EXPECT_TRUE(MenuAction(menu.get(), "Bold")->isChecked());

  edit.setReadOnly(true);
  menu.reset(edit.CreateNoteMenu());
  // Read-only leaves only Copy and Find... enabled; the separators stay because MenuTexts never
  // filters them.
  EXPECT_EQ(QStringList({"-", "Copy", "-", "-", "Find..."}), MenuTexts(menu.get(), true));
}

TEST_F(NoteRichEditTest, CopyCarriesRtfAndPasteReadsIt) {
  edit.LoadRichText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 plain {\\b bold\\u8364?}}");
  edit.selectAll();
  edit.copy();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(u"plain bold\u20ac", data->text());
  ASSERT_TRUE(data->hasFormat("text/rtf"));
  // The clipboard carries both plain text and RTF under "text/rtf".
  EXPECT_TRUE(LooksLikeRtf(data->data("text/rtf")));

  NoteRichEdit target;
  target.setPlainText("<>");
  target.SetCaretPos(QPoint(1, 0));
  // The paste inserts the RTF at the caret, between "<" and ">". Position 9 falls inside "bold",
  // so the bold survives.
  target.paste();
  EXPECT_EQ(u"<plain bold\u20ac>", target.toPlainText());
  QTextCursor probe(target.document());
  probe.setPosition(9);
  EXPECT_GE(probe.charFormat().fontWeight(), QFont::Bold);
}

TEST_F(NoteRichEditTest, AddressesAreHighlightedAndOpenOnClick) {
  std::vector<QUrl> opened;
  edit.SetLinkOpener([&](const QUrl& url) { opened.push_back(url); });
  edit.setPlainText("write to ann@example.com today");
  // Showing the control and processing events lets the highlight be laid out before the layout's
  // formats are inspected.
  edit.show();
  QApplication::processEvents();

  // "write to " is 9 characters, so the 15-character address spans 9 to 23. The underline is
  // sought among the layout's extra formats, not the characters' own formats.
  auto linkMarked = [&] {
    for (const QTextLayout::FormatRange& r : edit.document()->firstBlock().layout()->formats()) {
      if (r.start == 9 && r.length == 15 && r.format.fontUnderline()) return true;
    }
    return false;
  };
  EXPECT_TRUE(linkMarked());
  // The marks are for the eye only: the saved text carries no underline.
  NoteRichEdit saved;
  saved.LoadRichText(edit.SaveRichText());
  QTextCursor probe(saved.document());
  probe.setPosition(12);
  EXPECT_FALSE(probe.charFormat().fontUnderline());

  // Position 3 is in "write"; positions 12 and 14 fall inside the address.
  Click(PointOf(3));  // on "write": no link
  EXPECT_TRUE(opened.empty());
  Click(PointOf(12));
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ("mailto:ann@example.com", opened[0].toString().toStdString());

  edit.setReadOnly(true);  // read-only notes open links too
  Click(PointOf(14));
  EXPECT_EQ(2u, opened.size());

  // Turning detection off removes the layout marks and stops clicks from opening anything.
  edit.SetAutoUrlDetect(false);
  EXPECT_FALSE(linkMarked());
  Click(PointOf(12));
  EXPECT_EQ(2u, opened.size());
}

TEST_F(NoteRichEditTest, BackgroundColourIsTheTextArea) {
  edit.SetBackgroundColor(QColor(255, 255, 128));
  EXPECT_EQ(QColor(255, 255, 128), edit.BackgroundColor());
  // The colour goes to the viewport's Base role, which fills the text area.
  EXPECT_EQ(QColor(255, 255, 128), edit.viewport()->palette().color(QPalette::Base));
}

class RichEditorWindowTest : public NoteRichEditTest {
 protected:
  // Each test starts from a note with an italic word and a background colour, then opens the full
  // editor on it.
  void SetUp() override {
    NoteRichEditTest::SetUp();
    edit.LoadRichText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 Note {\\i text}}");
    edit.SetBackgroundColor(QColor(200, 255, 200));
    window = edit.OpenFullEditor();
    watcher = window;
  }
  void TearDown() override {
    // Several tests close the window, which deletes it and turns the QPointer null; only a window
    // that is still alive is deleted here.
    if (watcher) delete window;
  }

  // Appends text at the end of the editor's document; the note control is not touched.
  void Type(const QString& text) {
    QTextCursor c = window->Editor()->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(text);
  }

  RichEditorWindow* window = nullptr;
  // Tracks whether window has been destroyed, which the raw pointer cannot tell.
  QPointer<RichEditorWindow> watcher;
};

TEST_F(RichEditorWindowTest, OpensOnACopyWithTheControlsColour) {
  EXPECT_EQ("Edit Note Text", window->windowTitle().toStdString());
  EXPECT_EQ(Qt::ApplicationModal, window->windowModality());
  EXPECT_EQ(u"Note text", window->Editor()->toPlainText());
  EXPECT_EQ(QColor(200, 255, 200), window->Editor()->BackgroundColor());
  Type(" more");
  EXPECT_EQ(u"Note text", edit.toPlainText());  // nothing reaches the note before saving
}

TEST_F(RichEditorWindowTest, SaveAndExitCopiesTheTextBack) {
  Type(" more");
  // SaveAndExit copies the text back. Processing events lets the deferred deletion run before
  // watcher is checked.
  window->SaveAndExit();
  QApplication::processEvents();
  EXPECT_TRUE(watcher.isNull());  // closed and deleted
  EXPECT_EQ(u"Note text more", edit.toPlainText());
  EXPECT_TRUE(edit.document()->isModified());
  QTextCursor probe(edit.document());
  probe.setPosition(7);
  // Position 7 is in "text", so formatting comes back along with the words.
  EXPECT_TRUE(probe.charFormat().fontItalic());
}

TEST_F(RichEditorWindowTest, EscapeClosesAndAsksAboutChanges) {
  int asked = 0;
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  window->SetCloseQuestion([&] {
    ++asked;
    return answer;
  });
  Type(" more");
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape is sent to the editor, and any window action bound to Escape is also triggered, so the
  // close path runs whichever of the two handles the key. The question may therefore be asked more
  // than once.
  QApplication::sendEvent(window->Editor(), &escape);
  for (QAction* a : window->actions()) {
    if (a->shortcut() == QKeySequence(Qt::Key_Escape)) a->trigger();
  }
  QApplication::processEvents();
  EXPECT_GE(asked, 1);
  ASSERT_FALSE(watcher.isNull());  // Cancel keeps the window open

  // No discards the changes: the window closes and the note keeps its old text.
  answer = QMessageBox::No;
  window->close();
  QApplication::processEvents();
  EXPECT_TRUE(watcher.isNull());
  EXPECT_EQ(u"Note text", edit.toPlainText());
}

TEST_F(RichEditorWindowTest, ClosingUnchangedAsksNothingAndKeepsTheNote) {
  // The question callback fails the test if it is called, since nothing was typed.
  window->SetCloseQuestion([] {
    ADD_FAILURE() << "asked without changes";
    return QMessageBox::No;
  });
  window->close();
  QApplication::processEvents();
  EXPECT_TRUE(watcher.isNull());
  EXPECT_EQ(u"Note text", edit.toPlainText());
  EXPECT_FALSE(edit.document()->isModified());
}

TEST_F(RichEditorWindowTest, SavesAndLoadsRtfAndPlainTextFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString rtf = dir.filePath("note.rtf");
  const QString txt = dir.filePath("note.txt");
  Type(QString::fromUtf8(" \u041f\u0440\u0438"));
  // The reloads below show the format follows the file's extension: the .rtf keeps the italic word
  // and the .txt holds only the characters.
  ASSERT_TRUE(window->SaveFile(rtf));
  ASSERT_TRUE(window->SaveFile(txt));
  QFile plain(txt);
  ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
  EXPECT_EQ("Note text \xd0\x9f\xd1\x80\xd0\xb8", plain.readAll().toStdString());

  window->Editor()->setPlainText("replaced");
  ASSERT_TRUE(window->LoadFile(rtf));
  EXPECT_EQ(u"Note text \u041f\u0440\u0438", window->Editor()->toPlainText());
  QTextCursor probe(window->Editor()->document());
  probe.setPosition(7);
  EXPECT_TRUE(probe.charFormat().fontItalic());
  ASSERT_TRUE(window->LoadFile(txt));
  EXPECT_EQ(u"Note text \u041f\u0440\u0438", window->Editor()->toPlainText());
  // Loading a file counts as a change to the editor's document.
  EXPECT_TRUE(window->Editor()->document()->isModified());
  EXPECT_FALSE(window->LoadFile(dir.filePath("missing.rtf")));
}

TEST_F(RichEditorWindowTest, PrintsAsPinnix) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // PDF output needs no printer, so both the document name and the written file can be checked.
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath("note.pdf"));
  window->PrintTo(&printer);
  EXPECT_EQ("Pinnix", printer.docName().toStdString());
  EXPECT_GT(QFileInfo(dir.filePath("note.pdf")).size(), 0);
}

}  // namespace
}  // namespace pinnix::qt
