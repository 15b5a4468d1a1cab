// pinnix-rtf-editor: opens an RTF (or plain-text) file in the note text control, so the control,
// its context menu and its full editor can be tried outside the note windows.
//   pinnix-rtf-editor [FILE]
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QCommandLineParser>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QSaveFile>
#include <QStatusBar>

#include <cstdio>

#include "ui/editor/NoteRichEdit.h"

namespace {

// A main window whose central widget is one NoteRichEdit: the File menu loads and saves it, the
// Note menu switches its features, and the status bar follows the caret.
class TryWindow : public QMainWindow {
 public:
  TryWindow() {
    edit_ = new pinnix::qt::NoteRichEdit(this);
    edit_->SetBackgroundColor(QColor(255, 255, 160));  // a note's yellow
    setCentralWidget(edit_);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    // A cancelled dialog gives an empty path and does nothing; only a file that cannot be read
    // brings a warning.
    file->addAction(tr("&Open..."), QKeySequence::Open, this, [this] {
      const QString path = QFileDialog::getOpenFileName(this, tr("Open"), QString(),
                                                        tr("Rich Text (*.rtf);;All Files (*)"));
      if (!path.isEmpty() && !Open(path))
        QMessageBox::warning(this, windowTitle(), tr("Unable to open %1").arg(path));
    });
    // Before any open or save path_ is empty, and Save then returns at once; Save As is the way to
    // name a new file.
    file->addAction(tr("&Save"), QKeySequence::Save, this, [this] { Save(path_); });
    // The dialog starts at the current file's path, if there is one.
    file->addAction(tr("Save &As..."), QKeySequence::SaveAs, this, [this] {
      const QString path =
          QFileDialog::getSaveFileName(this, tr("Save As"), path_, tr("Rich Text (*.rtf)"));
      if (!path.isEmpty()) Save(path);
    });
    file->addSeparator();
    file->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(tr("&Note"));
    view->addAction(tr("&Edit Note Text..."), this, [this] { edit_->OpenFullEditor(); });
    QAction* links = view->addAction(tr("Detect &Addresses"));
    links->setCheckable(true);
    links->setChecked(true);
    // toggled fires only on a change, so checking the action above calls nothing; the control
    // keeps its own setting until the first click.
    connect(links, &QAction::toggled, edit_, &pinnix::qt::NoteRichEdit::SetAutoUrlDetect);
    QAction* readOnly = view->addAction(tr("&Read Only"));
    readOnly->setCheckable(true);
    connect(readOnly, &QAction::toggled, edit_, &QTextEdit::setReadOnly);
    view->addAction(tr("&Background Colour..."), this, [this] {
      const QColor c = QColorDialog::getColor(edit_->BackgroundColor(), this);
      if (c.isValid()) edit_->SetBackgroundColor(c);
    });
    connect(edit_, &QTextEdit::cursorPositionChanged, this, [this] {
      const QPoint caret = edit_->CaretPos();
      statusBar()->showMessage(tr("Line %1, Col %2").arg(caret.y() + 1).arg(caret.x() + 1));
    });
    resize(420, 320);
  }

  // Reads the whole file; text without RTF is decoded as UTF-8 or Windows-1252. path_ and the
  // title change only after a successful open, and false means only that the file could not be
  // opened.
  bool Open(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    edit_->LoadRichText(f.readAll(), pinnix::qt::PlainTextEncoding::Utf8OrWindows1252);
    path_ = path;
    setWindowTitle(tr("%1 - Pinnix rich text").arg(path));
    return true;
  }

 private:
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
  // leaves the old file as it was; path_ and the modified flag change only on success.
  void Save(const QString& path) {
    if (path.isEmpty()) return;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(edit_->SaveRichText()) < 0 || !f.commit()) {
      QMessageBox::warning(this, windowTitle(), tr("Unable to save %1").arg(path));
      return;
    }
    path_ = path;
    edit_->document()->setModified(false);
  }

  pinnix::qt::NoteRichEdit* edit_;
  QString path_;
};

}  // namespace

// parser.process answers --help and ends the program itself; only the first positional file is
// opened, and a file that cannot be opened ends with exit 1 before any window is shown.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pinnix-rtf-editor"));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Opens an RTF file in the Pinnix note text control."));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("RTF or text file to open"));
  parser.process(app);
  TryWindow window;
  window.setWindowTitle(QStringLiteral("Pinnix rich text"));
  const QStringList files = parser.positionalArguments();
  if (!files.isEmpty() && !window.Open(files.first())) {
    fprintf(stderr, "pinnix-rtf-editor: unable to open %s\n", qPrintable(files.first()));
    return 1;
  }
  window.show();
  return app.exec();
}
