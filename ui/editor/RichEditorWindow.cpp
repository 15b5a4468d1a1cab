/*
 * Runs the full editor window around its own NoteRichEdit, which starts as a copy of the source
 * control's text, default font, background and URL setting. BuildActions wires the menus, tool bar
 * and format bar to the editor's commands, and editor signals drive UpdateFormatControls and
 * UpdateStatus, which only mirror editor state back into the widgets. The source control is
 * written only by SaveAndExit or by a Yes answer in closeEvent; both copy the text back and set
 * savedBack_. One printer, created on first use, is shared by Print and PageSetup, so page
 * settings carry over to printing.
 */
#include "ui/editor/RichEditorWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolBar>

#include "ui/editor/NoteRichEdit.h"

namespace pinnix::qt {

RichEditorWindow::RichEditorWindow(NoteRichEdit* source)
    : QMainWindow(source ? source->window() : nullptr, Qt::Window), source_(source) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(tr("Edit Note Text"));
  editor_ = new NoteRichEdit(this);
  if (source) {
    // The default font is set before the copy so that text without an explicit font looks as it
    // does in the source.
    editor_->document()->setDefaultFont(source->document()->defaultFont());
    editor_->CopyTextFrom(*source);
    editor_->SetBackgroundColor(source->BackgroundColor());
    editor_->SetAutoUrlDetect(source->AutoUrlDetect());
  }
  setCentralWidget(editor_);
  BuildActions();
  connect(editor_, &QTextEdit::currentCharFormatChanged, this,
          &RichEditorWindow::UpdateFormatControls);
  // Caret moves also refresh the controls because alignment and bullet are paragraph state, which
  // currentCharFormatChanged does not report.
  connect(editor_, &QTextEdit::cursorPositionChanged, this, [this] {
    UpdateFormatControls();
    UpdateStatus();
  });
  connect(editor_->document(), &QTextDocument::modificationChanged, this,
          &RichEditorWindow::UpdateStatus);
  // Called once here so the controls and status bar show the starting state before any signal
  // arrives.
  UpdateFormatControls();
  UpdateStatus();
  // The default close question; SetCloseQuestion can replace it, and closeEvent skips asking when
  // it is empty.
  closeQuestion_ = [this] {
    return QMessageBox::question(this, windowTitle(), tr("Keep the changes to the note text?"),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  };
  resize(640, 440);
}

RichEditorWindow::~RichEditorWindow() = default;

void RichEditorWindow::BuildActions() {
  NoteRichEdit* e = editor_;
  // Each action is owned by the window, gets a shortcut only when keys is not empty, and is
  // connected with the window as context.
  auto action = [this](const QString& text, QKeySequence keys, auto slot) {
    auto* a = new QAction(text, this);
    if (!keys.isEmpty()) a->setShortcut(keys);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  // Checkable actions pass their new checked state through triggered, which is the bool the bold,
  // italic, underline and bullet lambdas take.
  auto toggle = [&](const QString& text, QKeySequence keys, auto set) {
    QAction* a = action(text, keys, set);
    a->setCheckable(true);
    return a;
  };

  QAction* load = action(tr("&Load..."), QKeySequence::Open, [this] { OpenFileDialog(); });
  QAction* saveAs = action(tr("Save &As..."), QKeySequence::SaveAs, [this] { SaveFileDialog(); });
  QAction* print = action(tr("&Print..."), QKeySequence::Print, [this] { Print(); });
  QAction* pageSetup = action(tr("Page Set&up..."), {}, [this] { PageSetup(); });
  QAction* saveExit = action(tr("&Save and Exit"), QKeySequence::Save, [this] { SaveAndExit(); });
  QAction* exit = action(tr("E&xit"), {}, [this] { close(); });
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addActions({load, saveAs});
  file->addSeparator();
  file->addActions({print, pageSetup});
  file->addSeparator();
  file->addActions({saveExit, exit});

  QAction* undo = action(tr("&Undo"), QKeySequence::Undo, [e] { e->undo(); });
  QAction* redo = action(tr("&Redo"), QKeySequence::Redo, [e] { e->redo(); });
  QAction* cut = action(tr("Cu&t"), QKeySequence::Cut, [e] { e->cut(); });
  QAction* copy = action(tr("&Copy"), QKeySequence::Copy, [e] { e->copy(); });
  QAction* paste = action(tr("&Paste"), QKeySequence::Paste, [e] { e->paste(); });
  QAction* selectAll = action(tr("Select &All"), QKeySequence::SelectAll, [e] { e->selectAll(); });
  QAction* find = action(tr("&Find..."), QKeySequence::Find, [e] { e->ShowFind(); });
  QAction* replace = action(tr("R&eplace..."), QKeySequence::Replace, [e] { e->ShowReplace(); });
  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  edit->addActions({undo, redo});
  edit->addSeparator();
  edit->addActions({cut, copy, paste, selectAll});
  edit->addSeparator();
  edit->addActions({find, replace});

  bold_ = toggle(tr("&Bold"), QKeySequence::Bold, [e](bool on) { e->SetBold(on); });
  italic_ = toggle(tr("&Italic"), QKeySequence::Italic, [e](bool on) { e->SetItalic(on); });
  underline_ =
      toggle(tr("&Underline"), QKeySequence::Underline, [e](bool on) { e->SetUnderline(on); });
  bullet_ = toggle(tr("B&ullet"), {}, [e](bool on) { e->SetBullet(on); });
  QAction* font = action(tr("&Font..."), {}, [e] { e->ChooseFont(); });
  QAction* colour = action(tr("Text &Colour..."), {}, [this] {
    const QColor c = QColorDialog::getColor(editor_->textColor(), this, tr("Text Colour"));
    if (c.isValid()) editor_->setTextColor(c);
  });
  QAction* paragraph = action(tr("P&aragraph..."), {}, [e] { e->EditParagraph(); });
  QAction* tabs = action(tr("&Tabs..."), {}, [e] { e->EditTabs(); });
  // Each alignment action reads the current paragraph settings and replaces only the alignment, so
  // indents and spacing stay as they were.
  auto align = [&](const QString& text, Qt::Alignment a) {
    QAction* act = toggle(text, {}, [e, a] {
      ParagraphSettings s = e->CurrentParagraph();
      s.alignment = a;
      e->ApplyParagraph(s);
    });
    return act;
  };
  alignLeft_ = align(tr("Align &Left"), Qt::AlignLeft);
  alignCenter_ = align(tr("Cent&re"), Qt::AlignHCenter);
  alignRight_ = align(tr("Align &Right"), Qt::AlignRight);
  QMenu* format = menuBar()->addMenu(tr("F&ormat"));
  format->addActions({font, bold_, italic_, underline_, colour});
  format->addSeparator();
  format->addActions({bullet_, paragraph, tabs});

  QToolBar* tools = addToolBar(tr("Tool Bar"));
  tools->setObjectName("ToolBar");
  tools->addActions({load, saveAs, print});
  tools->addSeparator();
  tools->addActions({cut, copy, paste, undo});
  tools->addSeparator();
  tools->addAction(find);

  addToolBarBreak();
  QToolBar* bar = addToolBar(tr("Format Bar"));
  bar->setObjectName("FormatBar");
  fontBox_ = new QFontComboBox;
  // Only the family is merged, so the size, weight and other properties of the selection are kept.
  connect(fontBox_, &QFontComboBox::currentFontChanged, this, [e](const QFont& f) {
    QTextCharFormat fmt;
    fmt.setFontFamilies(QStringList{f.family()});
    e->mergeCurrentCharFormat(fmt);
  });
  sizeBox_ = new QComboBox;
  sizeBox_->setEditable(true);
  // Standard sizes are offered as choices, and the box is editable so other sizes can be typed.
  for (int size : QFontDatabase::standardSizes()) sizeBox_->addItem(QString::number(size));
  connect(sizeBox_, &QComboBox::textActivated, this, [e](const QString& text) {
    bool ok = false;
    const double size = text.toDouble(&ok);
    // Only numbers in (0, 1638] are applied; any other text leaves the font unchanged.
    if (ok && size > 0 && size <= 1638) e->setFontPointSize(size);
  });
  bar->addWidget(fontBox_);
  bar->addWidget(sizeBox_);
  bar->addActions({bold_, italic_, underline_, colour});
  bar->addSeparator();
  bar->addActions({alignLeft_, alignCenter_, alignRight_, bullet_});

  position_ = new QLabel;
  modified_ = new QLabel;
  statusBar()->addWidget(position_);
  statusBar()->addPermanentWidget(modified_);

  // The Escape action is added to the window so its shortcut works anywhere in it; it closes
  // through closeEvent, so changed text still triggers the question.
  auto* escape = new QAction(this);
  escape->setShortcut(Qt::Key_Escape);
  connect(escape, &QAction::triggered, this, &QWidget::close);
  addAction(escape);
}

void RichEditorWindow::UpdateFormatControls() {
  const QTextCharFormat f = editor_->currentCharFormat();
  // Blocking signals stops the font and size boxes from firing their handlers while they follow
  // the caret, which would otherwise apply a font to the selection.
  const QSignalBlocker blockFont(fontBox_);
  const QSignalBlocker blockSize(sizeBox_);
  fontBox_->setCurrentFont(editor_->currentFont());
  sizeBox_->setEditText(QString::number(editor_->currentFont().pointSizeF()));
  // DemiBold or heavier counts as bold: weight 600 checks the action, Medium (500) does not.
  bold_->setChecked(f.fontWeight() >= QFont::DemiBold);
  italic_->setChecked(f.fontItalic());
  underline_->setChecked(f.fontUnderline());
  bullet_->setChecked(editor_->IsBullet());
  // Each button is checked only on an exact match, so a justified paragraph leaves all three
  // unchecked.
  const Qt::Alignment a = editor_->CurrentParagraph().alignment;
  alignLeft_->setChecked(a == Qt::AlignLeft);
  alignCenter_->setChecked(a == Qt::AlignHCenter);
  alignRight_->setChecked(a == Qt::AlignRight);
}

void RichEditorWindow::UpdateStatus() {
  const QPoint caret = editor_->CaretPos();
  position_->setText(tr("Line %1, Col %2").arg(caret.y() + 1).arg(caret.x() + 1));
  modified_->setText(editor_->document()->isModified() ? tr("Modified") : QString());
}

bool RichEditorWindow::LoadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // The result of LoadRichText is ignored because bytes that are not RTF still load, as plain
  // text.
  editor_->LoadRichText(file.readAll(), PlainTextEncoding::Utf8OrWindows1252);
  // Marking the text modified also makes closeEvent ask before discarding it and the status bar
  // show "Modified".
  editor_->document()->setModified(true);  // the text is no longer the note's
  return true;
}

bool RichEditorWindow::SaveFile(const QString& path) {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves any existing file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // The suffix is compared case-insensitively: "note.RTF" is written as RTF, while "note.txt" or a
  // name without suffix is written as UTF-8 plain text.
  const bool rtf = QFileInfo(path).suffix().compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0;
  file.write(rtf ? editor_->SaveRichText() : editor_->toPlainText().toUtf8());
  return file.commit();
}

void RichEditorWindow::PrintTo(QPrinter* printer) const {
  printer->setDocName(QStringLiteral("Pinnix"));
  editor_->document()->print(printer);
}

// When the source control is already gone, the QPointer is null and the text is not copied back,
// but the window still closes.
void RichEditorWindow::SaveAndExit() {
  if (source_) {
    source_->CopyTextFrom(*editor_);
    source_->document()->setModified(true);
  }
  // Set before close() so that closeEvent does not ask the keep-changes question.
  savedBack_ = true;
  close();
}

void RichEditorWindow::closeEvent(QCloseEvent* event) {
  // Asks only when the text was not copied back, the editor text is modified and a question is
  // set.
  if (!savedBack_ && editor_->document()->isModified() && closeQuestion_) {
    switch (closeQuestion_()) {
      case QMessageBox::Yes:
        if (source_) {
          source_->CopyTextFrom(*editor_);
          source_->document()->setModified(true);
        }
        savedBack_ = true;
        break;
      case QMessageBox::No:
        break;
      // Cancel, or any answer other than Yes or No, ignores the event, and the window stays open.
      default:
        event->ignore();
        return;
    }
  }
  event->accept();
}

void RichEditorWindow::OpenFileDialog() {
  const QString path = QFileDialog::getOpenFileName(
      this, tr("Load"), QString(), tr("Rich Text (*.rtf);;Text (*.txt);;All Files (*)"));
  if (!path.isEmpty() && !LoadFile(path))
    QMessageBox::warning(this, windowTitle(), tr("Unable to open %1").arg(path));
}

void RichEditorWindow::SaveFileDialog() {
  QString filter;
  const QString path = QFileDialog::getSaveFileName(this, tr("Save As"), QString(),
                                                    tr("Rich Text (*.rtf);;Text (*.txt)"), &filter);
  if (path.isEmpty()) return;
  QString target = path;
  // A name without a suffix gets one from the chosen filter: "memo" with the Text filter becomes
  // "memo.txt", and any other filter gives ".rtf".
  if (QFileInfo(path).suffix().isEmpty())
    target +=
        filter.contains(QLatin1String("*.txt")) ? QLatin1String(".txt") : QLatin1String(".rtf");
  if (!SaveFile(target))
    QMessageBox::warning(this, windowTitle(), tr("Unable to save %1").arg(target));
}

void RichEditorWindow::Print() {
  // The printer is created at high resolution on first use and kept, so choices made in Page Setup
  // apply to later prints.
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrintDialog dialog(printer_.get(), this);
  if (dialog.exec() == QDialog::Accepted) PrintTo(printer_.get());
}

void RichEditorWindow::PageSetup() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPageSetupDialog dialog(printer_.get(), this);
  dialog.exec();
}

}  // namespace pinnix::qt
