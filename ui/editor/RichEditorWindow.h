// RichEditorWindow: the full editor of a note text control, captioned "Edit Note Text". It edits
// a copy of the control's text with a format bar, a tool bar and a status bar; loads and saves
// RTF or plain-text files; prints (print jobs are named "Pinnix") and sets up the page. "Save and
// Exit" copies the text back into the control; closing otherwise (Escape included) asks first
// when the text was changed. Its text area takes the control's background colour.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QFontComboBox;
class QLabel;
class QPrinter;

namespace pinnix::qt {

class NoteRichEdit;

class RichEditorWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Opens on a copy of source's text; application modal, deleted when closed.
  explicit RichEditorWindow(NoteRichEdit* source);
  ~RichEditorWindow() override;

  NoteRichEdit* Editor() const { return editor_; }

  // Files: ".rtf" files are RTF, anything else plain text (read as UTF-8, or ANSI when the bytes
  // are not UTF-8; written as UTF-8). Files whose bytes are RTF load as RTF whatever their name.
  bool LoadFile(const QString& path);
  bool SaveFile(const QString& path);

  // Prints the text on printer, naming the job "Pinnix".
  void PrintTo(QPrinter* printer) const;

  // How the window asks whether to keep changed text when it closes without "Save and Exit";
  // by default a message box.
  void SetCloseQuestion(std::function<QMessageBox::StandardButton()> ask) {
    closeQuestion_ = std::move(ask);
  }

 public slots:
  void SaveAndExit();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildActions();
  void UpdateFormatControls();
  void UpdateStatus();
  void OpenFileDialog();
  void SaveFileDialog();
  void Print();
  void PageSetup();

  QPointer<NoteRichEdit> source_;  // the control may go before its editor
  NoteRichEdit* editor_;
  std::unique_ptr<QPrinter> printer_;
  bool savedBack_ = false;
  std::function<QMessageBox::StandardButton()> closeQuestion_;

  QFontComboBox* fontBox_ = nullptr;
  QComboBox* sizeBox_ = nullptr;
  QAction *bold_ = nullptr, *italic_ = nullptr, *underline_ = nullptr, *bullet_ = nullptr;
  QAction *alignLeft_ = nullptr, *alignCenter_ = nullptr, *alignRight_ = nullptr;
  QLabel* position_ = nullptr;
  QLabel* modified_ = nullptr;
};

}  // namespace pinnix::qt
