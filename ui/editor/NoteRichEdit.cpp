/*
 * Extends QTextEdit into the note text control, with RTF in and out, clickable detected links,
 * character and paragraph formatting, bullets, tabs, find and replace, a context menu and RTF on
 * the clipboard. LoadRichText and SaveRichText pass the document through the RTF reader and
 * writer, and the clipboard overrides use the same writer and ReadRtf. Links are never stored:
 * LinkHighlighter colours them in the layout, and LinkAt finds them again by rerunning DetectLinks
 * on the block under the mouse. Paragraph geometry lives in block formats in pixels, with a
 * hanging indent kept in twips in a custom property that CurrentParagraph, ApplyParagraph and
 * SetBullet all share.
 */
#include "ui/editor/NoteRichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFontDialog>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextList>

#include <algorithm>

#include "richtext/LinkDetector.h"
#include "richtext/RichTextFormat.h"
#include "richtext/RtfWriter.h"
#include "ui/editor/FindReplaceDialog.h"
#include "ui/editor/ParagraphDialog.h"
#include "ui/editor/RichEditorWindow.h"
#include "ui/editor/TabsDialog.h"

namespace pinnix::qt {

namespace {

constexpr double kPixelsPerCm = 96.0 / 2.54;
// 12 points is 16 pixels.
constexpr double kPixelsPerPoint = 96.0 / 72.0;
constexpr double kBulletIndent = 24;  // pixels a bullet adds to the left indent
// In twips, at 15 to a pixel at 96 dpi: -360 twips is minus the 24 pixels of kBulletIndent, a hang
// of about 0.635 cm.
constexpr int kBulletHangTwips = -360;
// Clipboard data is written under both names, and pasting reads whichever is present first, in
// this order.
const char* const kRtfMimeTypes[] = {"text/rtf", "application/rtf"};

// The blocks a command on the selection applies to.
QList<QTextBlock> SelectedBlocks(const QTextCursor& c) {
  QList<QTextBlock> blocks;
  const QTextDocument* doc = c.document();
  // Includes the block holding the selection end; with no selection only the caret's block is
  // returned.
  const QTextBlock last = doc->findBlock(c.selectionEnd());
  for (QTextBlock b = doc->findBlock(c.selectionStart()); b.isValid(); b = b.next()) {
    blocks.append(b);
    if (b == last) break;
  }
  return blocks;
}

}  // namespace

// Shows detected addresses underlined in blue. The marks are layout formats only: the document,
// and so the saved RTF, never carries them.
class LinkHighlighter : public QSyntaxHighlighter {
 public:
  explicit LinkHighlighter(QTextDocument* doc) : QSyntaxHighlighter(doc) {}

  void SetEnabled(bool on) {
    // Rehighlights only on a real change, since rehighlight reformats every block.
    if (on_ == on) return;
    on_ = on;
    rehighlight();
  }

 protected:
  void highlightBlock(const QString& text) override {
    if (!on_) return;
    QTextCharFormat link;
    link.setForeground(QColor(0, 0, 255));
    link.setFontUnderline(true);
    for (const DetectedLink& l : DetectLinks(text)) setFormat(l.start, l.length, link);
  }

 private:
  bool on_ = true;
};

NoteRichEdit::NoteRichEdit(QWidget* parent) : QTextEdit(parent) {
  // Tab inserts a tab character instead of moving focus.
  setTabChangesFocus(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Without mouse tracking on the viewport, moves with no button pressed would not reach
  // mouseMoveEvent and the hand cursor would never show.
  viewport()->setMouseTracking(true);
  highlighter_ = new LinkHighlighter(document());
  // By default a clicked link goes to the desktop's handler for its scheme.
  linkOpener_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

NoteRichEdit::~NoteRichEdit() = default;

bool NoteRichEdit::LoadRichText(const QByteArray& bytes, PlainTextEncoding encoding) {
  const bool rtf = LoadRichOrPlainText(bytes, document(), encoding);
  // Loading is not an undoable edit and leaves the document unmodified, so a freshly loaded note
  // counts as unchanged.
  document()->clearUndoRedoStacks();
  document()->setModified(false);
  moveCursor(QTextCursor::Start);
  return rtf;
}

QByteArray NoteRichEdit::SaveRichText() const {
  return WriteRtf(*document());
}

void NoteRichEdit::CopyTextFrom(const NoteRichEdit& other) {
  // Goes through RTF, so only what WriteRtf writes carries over, and the load resets this
  // control's undo history.
  LoadRichText(other.SaveRichText());
}

QString NoteRichEdit::PlainText() const {
  QString text = toPlainText();
  // Line breaks come out as CR LF, e.g. "a\nb" becomes "a\r\nb".
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return text;
}

QPoint NoteRichEdit::CaretPos() const {
  const QTextCursor c = textCursor();
  // x is the column in the paragraph and y the paragraph number, not pixels.
  return QPoint(c.positionInBlock(), c.blockNumber());
}

void NoteRichEdit::SetCaretPos(QPoint pos) {
  // Out-of-range values are clamped rather than rejected. A row past the end goes to the last
  // paragraph, and in a paragraph "abc" (length 4 with its separator) a column of 10 becomes 3,
  // just after the c.
  const QTextBlock block =
      document()->findBlockByNumber(std::clamp(pos.y(), 0, document()->blockCount() - 1));
  QTextCursor c(document());
  c.setPosition(block.position() + std::clamp(pos.x(), 0, block.length() - 1));
  setTextCursor(c);
}

int NoteRichEdit::FindText(const QString& text, int start, int length,
                           QTextDocument::FindFlags flags) const {
  if (text.isEmpty() || start < 0 || length <= 0) return -1;
  // Always searches forward from start, and a match counts only if it ends within start + length:
  // with start 10, length 5 and a match over 13-16, the result is -1.
  const QTextCursor found = document()->find(text, start, flags & ~QTextDocument::FindBackward);
  if (found.isNull() || found.selectionEnd() > start + length) return -1;
  return found.selectionStart();
}

bool NoteRichEdit::FindNext(const QString& text, QTextDocument::FindFlags flags) {
  if (text.isEmpty()) return false;
  // Starts at the current cursor and does not wrap; on a miss the cursor stays where it was.
  const QTextCursor found = document()->find(text, textCursor(), flags);
  if (found.isNull()) return false;
  setTextCursor(found);
  return true;
}

bool NoteRichEdit::ReplaceNext(const QString& text, const QString& with,
                               QTextDocument::FindFlags flags) {
  if (text.isEmpty() || isReadOnly()) return false;
  QTextCursor c = textCursor();
  const Qt::CaseSensitivity cs =
      flags & QTextDocument::FindCaseSensitively ? Qt::CaseSensitive : Qt::CaseInsensitive;
  bool replaced = false;
  // Only an existing selection that equals the search text, with case as the flags say, is
  // replaced; otherwise this call just finds the next match.
  if (c.hasSelection() && c.selectedText().compare(text, cs) == 0) {
    c.insertText(with);
    setTextCursor(c);
    replaced = true;
  }
  // Replacing and finding the next match happen in one call, so repeated clicks walk through the
  // text.
  return FindNext(text, flags) || replaced;
}

int NoteRichEdit::ReplaceAll(const QString& text, const QString& with,
                             QTextDocument::FindFlags flags) {
  if (text.isEmpty() || isReadOnly()) return 0;
  // Always runs forward from the start of the document, whatever the search direction.
  flags &= ~QTextDocument::FindBackward;
  QTextCursor edit(document());
  // All the replacements form one undo step.
  edit.beginEditBlock();
  int count = 0;
  for (QTextCursor c = document()->find(text, 0, flags); !c.isNull();
       c = document()->find(text, c, flags)) {
    c.insertText(with);
    ++count;
  }
  edit.endEditBlock();
  return count;
}

void NoteRichEdit::SetBackgroundColor(const QColor& color) {
  QPalette p = palette();
  // Base is the role QTextEdit paints behind the text.
  p.setColor(QPalette::Base, color);
  setPalette(p);
}

QColor NoteRichEdit::BackgroundColor() const {
  return palette().color(QPalette::Base);
}

void NoteRichEdit::SetAutoUrlDetect(bool on) {
  autoUrlDetect_ = on;
  highlighter_->SetEnabled(on);
  // Leaves no hand cursor behind when detection is switched off.
  if (!on) viewport()->unsetCursor();
}

QUrl NoteRichEdit::LinkAt(QPoint viewportPos) const {
  if (!autoUrlDetect_) return {};
  // Viewport positions are shifted by the scroll offsets into document coordinates before the hit
  // test.
  const QPoint docPos =
      viewportPos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
  // ExactHit gives -1 when the point is not on text, so clicks in empty space find no link.
  const int pos = document()->documentLayout()->hitTest(docPos, Qt::ExactHit);
  if (pos < 0) return {};
  const QTextBlock block = document()->findBlock(pos);
  const int column = pos - block.position();
  // Links are found again from the block's text, since the document holds no link marks.
  for (const DetectedLink& l : DetectLinks(block.text())) {
    if (column >= l.start && column < l.start + l.length) return l.url;
  }
  return {};
}

void NoteRichEdit::SetBold(bool on) {
  QTextCharFormat f;
  f.setFontWeight(on ? QFont::Bold : QFont::Normal);
  // Merged into the selection, or into the typing format when nothing is selected.
  mergeCurrentCharFormat(f);
}

void NoteRichEdit::SetItalic(bool on) {
  QTextCharFormat f;
  f.setFontItalic(on);
  mergeCurrentCharFormat(f);
}

void NoteRichEdit::SetUnderline(bool on) {
  QTextCharFormat f;
  f.setFontUnderline(on);
  mergeCurrentCharFormat(f);
}

void NoteRichEdit::SetFontOfSelection(const QFont& font) {
  QTextCharFormat f;
  f.setFontFamilies(QStringList{font.family()});
  // Fonts sized in pixels report -1 points, and the selection then keeps its size.
  if (font.pointSizeF() > 0) f.setFontPointSize(font.pointSizeF());
  f.setFontWeight(font.weight());
  f.setFontItalic(font.italic());
  f.setFontUnderline(font.underline());
  f.setFontStrikeOut(font.strikeOut());
  mergeCurrentCharFormat(f);
}

bool NoteRichEdit::IsBullet() const {
  const QTextList* list = textCursor().currentList();
  // Numbered lists do not count as bullets.
  return list && !IsNumberedListStyle(list->format().style());
}

void NoteRichEdit::SetBullet(bool on) {
  // The test looks only at the caret's paragraph, so a mixed selection is left alone when that
  // paragraph already matches.
  if (isReadOnly() || on == IsBullet()) return;
  QTextCursor edit = textCursor();
  edit.beginEditBlock();
  QTextList* list = nullptr;
  for (const QTextBlock& block : SelectedBlocks(edit)) {
    QTextCursor c(block);
    QTextBlockFormat bf = block.blockFormat();
    if (QTextList* old = block.textList()) {
      // Removing a block from its old list keeps the block, so its format is read again after the
      // removal.
      old->remove(block);
      bf = block.blockFormat();
      bf.clearProperty(richprop::kHangingIndent);
      // Takes back the indent a former bullet added, so that the line below adds it only once.
      if (on) bf.setLeftMargin(bf.leftMargin() - kBulletIndent);
    }
    if (on) {
      bf.setLeftMargin(bf.leftMargin() + kBulletIndent);
      bf.setProperty(richprop::kHangingIndent, kBulletHangTwips);
    } else {
      // A bulleted 24 px goes back to 0, and paragraphs with less indent stop at 0.
      bf.setLeftMargin(std::max(0.0, bf.leftMargin() - kBulletIndent));
    }
    c.setBlockFormat(bf);
    if (!on) continue;
    // The first block creates the list with a disc bullet and U+2022 as its text; later blocks
    // join that same list.
    if (!list) {
      QTextListFormat lf;
      lf.setStyle(QTextListFormat::ListDisc);
      lf.setIndent(0);
      lf.setProperty(richprop::kListLevel, 0);
      lf.setProperty(richprop::kBulletText, QString(QChar(0x2022)));
      list = c.createList(lf);
    } else {
      list->add(block);
    }
  }
  edit.endEditBlock();
}

ParagraphSettings NoteRichEdit::CurrentParagraph() const {
  const QTextBlockFormat bf = textCursor().blockFormat();
  ParagraphSettings s;
  s.alignment = bf.alignment() & Qt::AlignHorizontal_Mask;
  // Left alone, left combined with other horizontal flags, and no alignment all read as left.
  if (s.alignment & Qt::AlignLeft || !s.alignment) s.alignment = Qt::AlignLeft;
  s.leftCm = bf.leftMargin() / kPixelsPerCm;
  s.rightCm = bf.rightMargin() / kPixelsPerCm;
  // A stored hang wins over the text indent: -360 twips / 15 = -24 px, and -24 / 37.8 is about
  // -0.635 cm.
  s.firstLineCm = bf.hasProperty(richprop::kHangingIndent)
                      ? bf.intProperty(richprop::kHangingIndent) / 15.0 / kPixelsPerCm
                      : bf.textIndent() / kPixelsPerCm;
  // Pixels go back to points, e.g. 16 px gives 12.
  s.beforePt = bf.topMargin() / kPixelsPerPoint;
  s.afterPt = bf.bottomMargin() / kPixelsPerPoint;
  return s;
}

void NoteRichEdit::ApplyParagraph(const ParagraphSettings& s) {
  if (isReadOnly()) return;
  QTextCursor edit = textCursor();
  edit.beginEditBlock();
  for (const QTextBlock& block : SelectedBlocks(edit)) {
    QTextBlockFormat bf = block.blockFormat();
    bf.setAlignment(s.alignment);
    bf.setLeftMargin(s.leftCm * kPixelsPerCm);
    bf.setRightMargin(s.rightCm * kPixelsPerCm);
    const double first = s.firstLineCm * kPixelsPerCm;
    // A negative first line in a list paragraph is stored as a hang in twips with no text indent,
    // the form SetBullet writes: -0.635 cm is -24 px, which is -360 twips. Other paragraphs use a
    // plain text indent and drop any hang.
    if (block.textList() && first < 0) {
      bf.setTextIndent(0);
      bf.setProperty(richprop::kHangingIndent, static_cast<int>(std::lround(first * 15)));
    } else {
      bf.clearProperty(richprop::kHangingIndent);
      bf.setTextIndent(first);
    }
    bf.setTopMargin(s.beforePt * kPixelsPerPoint);
    bf.setBottomMargin(s.afterPt * kPixelsPerPoint);
    QTextCursor(block).setBlockFormat(bf);
  }
  edit.endEditBlock();
}

QList<QTextOption::Tab> NoteRichEdit::CurrentTabs() const {
  return textCursor().blockFormat().tabPositions();
}

void NoteRichEdit::ApplyTabs(const QList<QTextOption::Tab>& tabs) {
  if (isReadOnly()) return;
  QTextBlockFormat f;
  // Only tab stops are merged, so other paragraph settings stay, and the merge covers every
  // paragraph in the selection.
  f.setTabPositions(tabs);
  textCursor().mergeBlockFormat(f);
}

QMenu* NoteRichEdit::CreateNoteMenu() {
  // Built fresh each time from the state at that moment; contextMenuEvent deletes it after use.
  auto* menu = new QMenu(this);
  const bool editable = !isReadOnly();
  const bool selection = textCursor().hasSelection();
  const QTextCharFormat current = currentCharFormat();
  auto add = [menu](const QString& text, bool enabled, auto slot) {
    QAction* a = menu->addAction(text);
    a->setEnabled(enabled);
    QObject::connect(a, &QAction::triggered, menu, slot);
    return a;
  };
  auto toggle = [&](const QString& text, bool checked, auto set) {
    // Toggles are enabled only when the text is editable, whatever their checked state.
    QAction* a = add(text, editable, [set](bool on) { set(on); });
    a->setCheckable(true);
    a->setChecked(checked);
  };
  add(tr("&Edit Note Text..."), editable, [this] { OpenFullEditor(); });
  menu->addSeparator();
  add(tr("Cu&t"), editable && selection, [this] { cut(); });
  add(tr("&Copy"), selection, [this] { copy(); });
  add(tr("&Paste"), editable && canPaste(), [this] { paste(); });
  menu->addSeparator();
  // Checked from DemiBold upwards, so semi-bold text shows as bold.
  toggle(tr("&Bold"), current.fontWeight() >= QFont::DemiBold, [this](bool on) { SetBold(on); });
  toggle(tr("&Italic"), current.fontItalic(), [this](bool on) { SetItalic(on); });
  toggle(tr("&Underline"), current.fontUnderline(), [this](bool on) { SetUnderline(on); });
  add(tr("&Font..."), editable, [this] { ChooseFont(); });
  toggle(tr("B&ullet"), IsBullet(), [this](bool on) { SetBullet(on); });
  add(tr("P&aragraph..."), editable, [this] { EditParagraph(); });
  add(tr("Ta&bs..."), editable, [this] { EditTabs(); });
  menu->addSeparator();
  // Find stays enabled in read-only text, since it changes nothing.
  add(tr("Fi&nd..."), true, [this] { ShowFind(); });
  add(tr("&Replace..."), editable, [this] { ShowReplace(); });
  return menu;
}

RichEditorWindow* NoteRichEdit::OpenFullEditor() {
  // Parented to this control, shown without blocking, and returned to the caller.
  auto* window = new RichEditorWindow(this);
  window->show();
  return window;
}

void NoteRichEdit::ChooseFont() {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, currentFont(), this, tr("Font"));
  if (ok) SetFontOfSelection(font);
}

void NoteRichEdit::EditParagraph() {
  ParagraphDialog dialog(CurrentParagraph(), this);
  if (dialog.exec() == QDialog::Accepted) ApplyParagraph(dialog.Settings());
}

void NoteRichEdit::EditTabs() {
  TabsDialog dialog(CurrentTabs(), this);
  if (dialog.exec() == QDialog::Accepted) ApplyTabs(dialog.Tabs());
}

void NoteRichEdit::ShowFind() {
  auto* dialog = new FindReplaceDialog(this, false, this);
  // Modeless and deleted when closed, so several find dialogs may be open at once.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

void NoteRichEdit::ShowReplace() {
  auto* dialog = new FindReplaceDialog(this, true, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

void NoteRichEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = CreateNoteMenu();
  // exec blocks until the menu closes, so the menu can be deleted right after.
  menu->exec(event->globalPos());
  delete menu;
}

void NoteRichEdit::mousePressEvent(QMouseEvent* event) {
  // The link under a left press is recorded before the base handler moves the caret or starts a
  // selection.
  pressedLink_ = event->button() == Qt::LeftButton ? LinkAt(event->position().toPoint()) : QUrl();
  QTextEdit::mousePressEvent(event);
}

void NoteRichEdit::mouseMoveEvent(QMouseEvent* event) {
  QTextEdit::mouseMoveEvent(event);
  if (!autoUrlDetect_) return;
  // The hand shows only while the mouse is over a link with no button held; otherwise the cursor
  // is the usual one for editable or read-only text.
  if (event->buttons() == Qt::NoButton && !LinkAt(event->position().toPoint()).isEmpty()) {
    viewport()->setCursor(Qt::PointingHandCursor);
  } else {
    viewport()->setCursor(isReadOnly() ? Qt::ArrowCursor : Qt::IBeamCursor);
  }
}

void NoteRichEdit::mouseReleaseEvent(QMouseEvent* event) {
  QTextEdit::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || pressedLink_.isEmpty()) return;
  const QUrl url = pressedLink_;
  // Cleared first, so a later release without a new press on a link does nothing.
  pressedLink_ = QUrl();
  // A drag that selected text is not a click.
  if (textCursor().hasSelection() || LinkAt(event->position().toPoint()) != url) return;
  emit linkActivated(url);
  // The signal goes out first, and then the opener, if one is set, opens the link.
  if (linkOpener_) linkOpener_(url);
}

QMimeData* NoteRichEdit::createMimeDataFromSelection() const {
  const QTextDocumentFragment fragment = textCursor().selection();
  QTextDocument selected;
  // The selection is copied into its own document with the same default font, so the RTF writer
  // sees only the selected text.
  selected.setDefaultFont(document()->defaultFont());
  QTextCursor(&selected).insertFragment(fragment);
  const QByteArray rtf = WriteRtf(selected);
  auto* data = new QMimeData;
  data->setText(fragment.toPlainText());
  data->setHtml(fragment.toHtml());
  // Plain text and HTML are offered too, for targets that do not read RTF.
  for (const char* type : kRtfMimeTypes) data->setData(QLatin1String(type), rtf);
  return data;
}

bool NoteRichEdit::canInsertFromMimeData(const QMimeData* source) const {
  for (const char* type : kRtfMimeTypes) {
    // RTF data is accepted even when the base class would not accept the rest of the data.
    if (source->hasFormat(QLatin1String(type))) return true;
  }
  return QTextEdit::canInsertFromMimeData(source);
}

void NoteRichEdit::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly()) return;
  for (const char* type : kRtfMimeTypes) {
    if (!source->hasFormat(QLatin1String(type))) continue;
    QTextDocument pasted;
    pasted.setDefaultFont(document()->defaultFont());
    // If one type fails to parse, the next RTF type is tried, and after that the base class's
    // handling.
    if (ReadRtf(source->data(QLatin1String(type)), &pasted)) {
      textCursor().insertFragment(QTextDocumentFragment(&pasted));
      ensureCursorVisible();
      return;
    }
  }
  QTextEdit::insertFromMimeData(source);
}

}  // namespace pinnix::qt
