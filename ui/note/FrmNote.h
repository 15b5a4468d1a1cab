// TFrmNote: the note on the desktop. A borderless window in the note's colour with a one-line
// caption bar (menu, collapse or expand, and hide buttons) and the rich-text body. It is moved
// by its caption and panel, resized at its right and bottom edges (both through the window
// manager where it can), collapses to its caption bar, and writes its whole state back to its
// note record through the core.
//
// Write-back: the commands write at once (hide, trash, properties, the window commands). Typed
// text and a moved or resized window are written too, shortly after the changes pause, when the
// window loses focus and when the session ends, so that a log-off or a crash loses at most the
// last two seconds. Every close that no command has just written writes the window back.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "core/NoteMn.h"
#include "core/WindowPort.h"

class QLabel;
class QMenu;
class QAction;

namespace pinnix::qt {
class NoteRichEdit;
}

namespace pinnix::ui {

class TFrmNoteProps;
class TNoteWindows;
class TNoteWindowHost;

// A caption-bar button: a small flat button whose symbol is drawn in the caption font colour.
class TCaptionButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Glyph { Menu, CloseUp, Expand, Exit };
  TCaptionButton(Glyph glyph, QWidget* parent);
  Glyph Kind() const { return glyph_; }
  QColor GlyphColor() const { return color_; }
  void SetGlyphColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  QColor color_ = Qt::black;
};

class TFrmNote : public QWidget {
  Q_OBJECT

 public:
  // Pages of the properties dialog.
  enum TPropsPage { kPageSettings = 0, kPageText = 1, kPageReminder = 2, kPageExpiration = 3 };

  // Designed client size and limits, in pixels.
  static constexpr int kDesignWidth = 137;
  static constexpr int kDesignHeight = 128;
  static constexpr int kMinWidth = 100;
  static constexpr int kMinHeight = 15;
  // Width of the resize strip along the right and bottom edges.
  static constexpr int kEdgeZone = 10;
  static constexpr int kAnimationSteps = 10;
  // How long typing must pause before the text is written back.
  static constexpr int kTypingPauseMs = 2000;

  // A hidden window filled from data; a collapsed note collapses (with its sound). Placed from
  // its stored geometry, brought into view when that lies off every screen.
  TFrmNote(TNoteWindows& registry, core::WindowId id, const core::TNoteWindowData& data);
  ~TFrmNote() override;

  core::WindowId Id() const { return id_; }
  uint32_t Tag() const { return tag_; }
  // False once the window has closed (it may still exist until its last handler returns).
  bool IsOpen() const { return !closed_; }

  // ---- Window commands (WM_HIDENOTE, WM_CLOSENOTE, WM_EDITNOTE)
  core::TSendResult Command(core::TNoteCommand command);
  // Shows the window; with placeholders (a new note), replaces its body's placeholders.
  void ShowNote(const core::TPlaceholderValues* placeholders);

  // ---- The menu's and buttons' commands
  void EditNote1Click(TPropsPage page = kPageSettings);  // "Note Properties..." / "Set Reminder..."
  void HideNote1Click();                                 // "Hide Note", BtnExit
  void DeleteNote1Click();                               // "Trash Note"
  void EmailNote1Click();                                // "Email Note..."
  void StayonTop1Click();                                // "Stay on Top" (toggles)
  void NewNote1Click();                                  // fills the "New Note..." sub-menu
  void TemplateClick(int n);                             // a template sub-item
  void MaintainAllNotes1Click();                         // "Notes && Reminders..."
  void Help1Click();
  void About1Click();
  void Config1Click();
  void BtnCloseUpClick();    // collapse
  void BtnExpandClick();     // expand
  void PopupMenuAtButton();  // BtnMenu

  // ---- Write-back
  // The window's state in the record's terms (the expanded geometry while collapsed).
  core::TNoteFields Fields() const;
  // Writes the window back with FShowMode.
  bool UpdateNote();
  // Writes back changes not yet written (SHOWING unchanged); nothing when there are none.
  bool SaveChanges();
  bool HasUnsavedChanges() const { return dirty_; }

  // ---- State
  bool Collapsed() const { return FCollapsed; }
  int ShowMode() const { return FShowMode; }
  bool WrittenBack() const { return FWrittenBack; }
  QRect ExpandedGeometry() const;
  bool StayOnTop() const;
  void SetStayOnTop(bool on);
  QColor NoteColor() const { return color_; }
  void SetNoteColor(const QColor& color);
  QFont CaptionFont() const;
  int32_t CaptionColorValue() const { return capFontColor_; }
  void SetCaptionFont(const QString& name, int pointSize, int32_t color);
  QString Caption() const;
  void SetCaption(const QString& text);
  const QString& DateCreated() const { return FDateCreated; }

  // ---- Controls (named as the window's designer names them)
  QFrame* Panel1() const { return panel_; }
  QLabel* LblCaption() const { return lblCaption_; }
  TCaptionButton* BtnMenu() const { return btnMenu_; }
  TCaptionButton* BtnCloseUp() const { return btnCloseUp_; }
  TCaptionButton* BtnExpand() const { return btnExpand_; }
  TCaptionButton* BtnExit() const { return btnExit_; }
  qt::NoteRichEdit* RichEdit1() const { return richEdit_; }
  QMenu* PupMenu() const { return pupMenu_; }
  QMenu* NewNoteMenu() const { return newNoteMenu_; }
  QAction* MenuAction(const char* name) const;  // by its object name, e.g. "StayonTop1"
  // The properties dialog while it is open, else null.
  TFrmNoteProps* Properties() const { return props_; }
  // Closes an open properties dialog as Cancel does; the commands queued behind it then run.
  void CancelProperties();

  // ---- Hooks (the desktop by default; tests record instead)
  void SetMailOpener(std::function<bool(const QUrl&)> open) { mailOpener_ = std::move(open); }
  void SetMessageSink(std::function<void(const QString&)> show) { message_ = std::move(show); }
  // Called with the dialog once it is filled, instead of running it modally; the hook accepts
  // or rejects it (tests).
  static void SetPropsRunner(std::function<void(TFrmNoteProps&)> run);
  QTimer* TypingPauseTimer() const { return pauseTimer_; }
  // Pause of each collapse or expand step (4 ms by default).
  static void SetAnimationStepMs(int ms);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class TNoteWindows;
  // Counts the handlers of this window that run a nested event loop (a dialog, a menu, a
  // sound, the animation): a window closed meanwhile is deleted only once they have returned.
  class TBusy {
   public:
    explicit TBusy(TFrmNote& note);
    ~TBusy();
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

   private:
    QPointer<TFrmNote> note_;
  };

  void BuildControls();
  void BuildMenu();
  void LayoutControls();
  void PaintButtonGlyphs();
  // Shows the window where it stands, holding it there while the window manager places it.
  void ShowPlaced();
  void ApplyColor();
  void Animate(bool collapse);
  void PauseWithEvents(int ms);
  void PlaySound(const char* file);
  void ReplacePlaceholders(const core::TPlaceholderValues& values);
  // Writes back with a show mode; counts as the window's write-back when explicit.
  bool WriteBack(int showMode, bool explicitWrite);
  // The window is gone: hidden, forgotten by the registry, deleted once it is safe.
  void CloseWindow();
  void RunQueued();
  void MarkChanged();
  void GeometryMayHaveChanged();
  void SetCursorForZone(const QPoint& windowPos);
  Qt::Edges ZoneEdges(const QPoint& windowPos) const;
  bool MousePress(QWidget* control, QMouseEvent* e);
  bool MouseMove(QWidget* control, QMouseEvent* e);

  TNoteWindows& registry_;
  TNoteWindowHost& host_;
  core::WindowId id_;
  uint32_t tag_;

  // The designer's state fields.
  int FShowMode = core::kShowModeShow;
  bool FWrittenBack = false;
  bool FCollapsed = false;
  int FSavedWidth = kDesignWidth;
  int FSavedHeight = kDesignHeight;
  bool FDragging = false;
  bool FResizing = false;
  QPoint FLastPos;      // window coordinates at the press or the last resize step
  QPoint pressGlobal_;  // where a drag started, and the window's place then
  QPoint pressWindowPos_;
  Qt::Edges resizeEdges_;
  QString FDateCreated;
  bool FAlarmActive = false;
  int FAlarmType = 0;
  core::Date FAlarmDate;
  core::TimeOfDay FAlarmTime;
  bool FExpires = false;
  int FExpireType = 1;
  core::Date FExpireDate;
  core::TimeOfDay FExpireTime;
  bool FExpireToTrash = true;

  QColor color_;
  int32_t capFontColor_ = 0;
  QString capFontName_;
  bool enableSounds_ = true;

  QFrame* panel_ = nullptr;
  QLabel* lblCaption_ = nullptr;
  TCaptionButton* btnMenu_ = nullptr;
  TCaptionButton* btnCloseUp_ = nullptr;
  TCaptionButton* btnExpand_ = nullptr;
  TCaptionButton* btnExit_ = nullptr;
  qt::NoteRichEdit* richEdit_ = nullptr;
  QMenu* pupMenu_ = nullptr;
  QMenu* newNoteMenu_ = nullptr;
  std::array<QAction*, 10> templateItems_{};
  QAction* stayOnTop_ = nullptr;
  QTimer* pauseTimer_ = nullptr;

  TFrmNoteProps* props_ = nullptr;
  std::vector<core::TNoteCommand> queued_;
  int busy_ = 0;
  bool closed_ = false;
  bool deletePending_ = false;
  bool animating_ = false;
  bool dirty_ = false;
  static constexpr int kPlacingMs = 1500;
  QRect placed_;  // where the window was shown, while the window manager places it
  bool placing_ = false;
  int placeFixes_ = 0;
  QRect knownGeometry_;  // as the record holds it (last written or read)
  bool knownCollapsed_ = false;
  bool filling_ = true;  // set while the constructor fills the window: no change is the user's

  std::function<bool(const QUrl&)> mailOpener_;
  std::function<void(const QString&)> message_;
};

}  // namespace pinnix::ui
