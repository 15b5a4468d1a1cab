// NoteRichEdit: the rich-text control of a note. It loads and saves its text as RTF (text that is
// not RTF loads as plain text), highlights web and e-mail addresses and opens them on a click,
// and carries its own context menu ("Edit Note Text" opens the full editor window; cut, copy,
// paste, bold, italic, underline, font, bullet, paragraph, tabs, find, replace).
#pragma once

#include <QList>
#include <QPoint>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QUrl>

#include <functional>

#include "richtext/RtfReader.h"

class QMenu;
class QMimeData;

namespace pinnix::qt {

class LinkHighlighter;
class RichEditorWindow;

// A paragraph's layout as the paragraph dialog shows it: indents in centimetres, spacing in
// points.
struct ParagraphSettings {
  Qt::Alignment alignment = Qt::AlignLeft;
  double leftCm = 0, rightCm = 0, firstLineCm = 0;
  double beforePt = 0, afterPt = 0;
  bool operator==(const ParagraphSettings&) const = default;
};

class NoteRichEdit : public QTextEdit {
  Q_OBJECT

 public:
  explicit NoteRichEdit(QWidget* parent = nullptr);
  ~NoteRichEdit() override;

  // The note text as a stream: RTF in and out. Loading clears the undo history and the modified
  // flag. Returns true when the bytes were RTF.
  bool LoadRichText(const QByteArray& bytes,
                    PlainTextEncoding encoding = PlainTextEncoding::Windows1252);
  QByteArray SaveRichText() const;
  // Replaces this control's text with another's, formats included.
  void CopyTextFrom(const NoteRichEdit& other);

  // The text without formats, lines ended by CR LF as the note's mail body needs them.
  QString PlainText() const;
  // Caret position: x is the column in the paragraph, y the paragraph, both from 0.
  QPoint CaretPos() const;
  void SetCaretPos(QPoint pos);

  // Finds text inside [start, start + length) and returns its position, or -1.
  int FindText(const QString& text, int start, int length, QTextDocument::FindFlags flags) const;
  // Finds the next occurrence after the selection (before it with FindBackward) and selects it.
  bool FindNext(const QString& text, QTextDocument::FindFlags flags);
  // Replaces the selection when it is an occurrence of text, then finds the next one.
  bool ReplaceNext(const QString& text, const QString& with, QTextDocument::FindFlags flags);
  // Replaces every occurrence as one undo step; returns how many.
  int ReplaceAll(const QString& text, const QString& with, QTextDocument::FindFlags flags);

  void SetBackgroundColor(const QColor& color);
  QColor BackgroundColor() const;

  void SetAutoUrlDetect(bool on);
  bool AutoUrlDetect() const { return autoUrlDetect_; }
  // The address under a point of the viewport, if any.
  QUrl LinkAt(QPoint viewportPos) const;
  // What a click on an address does; by default the desktop opens it.
  void SetLinkOpener(std::function<void(const QUrl&)> opener) { linkOpener_ = std::move(opener); }

  // Formatting commands of the menu and of the full editor, on the selection or the caret.
  void SetBold(bool on);
  void SetItalic(bool on);
  void SetUnderline(bool on);
  void SetFontOfSelection(const QFont& font);
  bool IsBullet() const;
  void SetBullet(bool on);
  ParagraphSettings CurrentParagraph() const;
  void ApplyParagraph(const ParagraphSettings& settings);
  QList<QTextOption::Tab> CurrentTabs() const;
  void ApplyTabs(const QList<QTextOption::Tab>& tabs);

  // The context menu, built afresh for the current state; the caller owns it.
  QMenu* CreateNoteMenu();

 public slots:
  // "Edit Note Text": opens the full editor window on a copy of the text; it is application
  // modal and deletes itself when closed.
  RichEditorWindow* OpenFullEditor();
  void ChooseFont();
  void EditParagraph();
  void EditTabs();
  void ShowFind();
  void ShowReplace();

 signals:
  void linkActivated(const QUrl& url);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  LinkHighlighter* highlighter_ = nullptr;
  bool autoUrlDetect_ = true;
  std::function<void(const QUrl&)> linkOpener_;
  QUrl pressedLink_;
};

}  // namespace pinnix::qt
