/*
 * Runs one frameless sticky-note window for one stored note record: it builds its caption bar,
 * rich text and popup menu, loads the record's fields, and writes them back through the host's
 * core. Each change marks the window dirty and restarts a single-shot pause timer; the timer, a
 * loss of focus or activation, and the window's own commands all end in WriteBack, which moves the
 * known geometry and collapsed state forward only when the store succeeds. Every way of closing
 * ends in CloseWindow, which sets closed_ so later entry points return early; TBusy guards around
 * nested event loops defer the actual deletion until the last guard ends. While the properties
 * dialog is open, window commands are queued and run after it closes. Collapse and expand animate
 * the size while keeping the right edge fixed, and dragging or resizing is handed to the window
 * manager, with a manual fallback.
 */
#include "ui/note/FrmNote.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimeEdit>
#include <QWindow>

#include <cmath>

#include "core/NoteMn.h"
#include "platform/qt/Mail.h"
#include "platform/qt/ScreenFit.h"
#include "ui/common/StoredValues.h"
#include "ui/editor/NoteRichEdit.h"
#include "ui/note/FrmNoteProps.h"
#include "ui/note/NoteValues.h"
#include "ui/note/NoteWindowHost.h"
#include "ui/note/NoteWindows.h"

namespace pinnix::ui {

namespace {

// When a runner is set, the properties dialog is passed to it instead of running its own modal
// exec; one runner serves every note window.
std::function<void(TFrmNoteProps&)>& PropsRunner() {
  static std::function<void(TFrmNoteProps&)> runner;
  return runner;
}

// Pause between animation frames, shared by every note window; it starts at 4 ms and
// SetAnimationStepMs changes it.
int& AnimationStepMs() {
  static int ms = 4;
  return ms;
}

// Rounds to the nearest whole number, halves to the even neighbour.
int RoundHalfEven(double v) {
  // Uses the default rounding mode: 2.5 gives 2, 3.5 gives 4. A collapse of 25 pixels therefore
  // moves 2 pixels a step.
  return static_cast<int>(std::nearbyint(v));
}

}  // namespace

// ---------------------------------------------------------------- caption buttons

TCaptionButton::TCaptionButton(Glyph glyph, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
  // A click on a caption button leaves keyboard focus in the note's text.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
}

void TCaptionButton::SetGlyphColor(const QColor& color) {
  color_ = color;
  update();
}

// The glyph is drawn about the centre in the colour set by SetGlyphColor; a pressed button also
// gets the palette's Mid background.
void TCaptionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  if (isDown()) p.fillRect(r, palette().color(QPalette::Mid));
  p.setPen(QPen(color_, 1));
  const int cx = r.width() / 2;
  const int cy = r.height() / 2;
  switch (glyph_) {
    case Glyph::Menu:  // three lines
      for (int dy : {-3, 0, 3}) p.drawLine(cx - 4, cy + dy, cx + 4, cy + dy);
      break;
    case Glyph::CloseUp: {  // a triangle pointing up
      QPolygon tri({QPoint(cx - 4, cy + 2), QPoint(cx + 4, cy + 2), QPoint(cx, cy - 2)});
      p.setBrush(color_);
      p.drawPolygon(tri);
      break;
    }
    case Glyph::Expand: {  // a triangle pointing down
      QPolygon tri({QPoint(cx - 4, cy - 2), QPoint(cx + 4, cy - 2), QPoint(cx, cy + 2)});
      p.setBrush(color_);
      p.drawPolygon(tri);
      break;
    }
    case Glyph::Exit:  // a cross
      p.setPen(QPen(color_, 1.5));
      p.drawLine(cx - 3, cy - 3, cx + 3, cy + 3);
      p.drawLine(cx - 3, cy + 3, cx + 3, cy - 3);
      break;
  }
}

// ---------------------------------------------------------------- busy guard

TFrmNote::TBusy::TBusy(TFrmNote& note) : note_(&note) {
  // Counts the calls that run a nested event loop or may close the window; while the count is
  // above zero, CloseWindow only marks the deletion as pending.
  ++note.busy_;
}

TFrmNote::TBusy::~TBusy() {
  if (!note_) return;
  // The last guard to end carries out a pending deletion; deleteLater waits for the event loop, so
  // the window outlives the caller that held the guard.
  if (--note_->busy_ == 0 && note_->deletePending_) note_->deleteLater();
}

// ---------------------------------------------------------------- creation

void TFrmNote::SetPropsRunner(std::function<void(TFrmNoteProps&)> run) {
  PropsRunner() = std::move(run);
}

void TFrmNote::SetAnimationStepMs(int ms) {
  AnimationStepMs() = ms;
}

// Qt::Widget adds no flag, so only a record that asks to stay on top gets the hint.
TFrmNote::TFrmNote(TNoteWindows& registry, core::WindowId id, const core::TNoteWindowData& data)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint |
                           (data.note.stayOnTop ? Qt::WindowStaysOnTopHint : Qt::Widget)),
      registry_(registry),
      host_(registry.Host()),
      id_(id),
      tag_(data.recNo) {
  setObjectName("FrmNote");
  // Deletion belongs to CloseWindow alone, so a close event cannot destroy the window while a
  // TBusy guard is open.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setMinimumSize(kMinWidth, kMinHeight);
  // The mail opener and the message box are held as replaceable functions; EmailNote1Click calls
  // only these.
  mailOpener_ = [](const QUrl& url) { return platform::qt::OpenWithDesktop(url); };
  message_ = [this](const QString& text) {
    QMessageBox::information(this, QStringLiteral("Pinnix"), text);
  };
  BuildControls();
  BuildMenu();

  // Each MarkChanged restarts this timer, so a background save follows kTypingPauseMs after the
  // last change rather than after the first.
  pauseTimer_ = new QTimer(this);
  pauseTimer_->setSingleShot(true);
  pauseTimer_->setInterval(kTypingPauseMs);
  connect(pauseTimer_, &QTimer::timeout, this, [this] { SaveChanges(); });

  const core::TNoteFields& f = data.note;
  // The stored place may lie off every screen (a monitor removed since): bring it into view.
  const QRect stored(f.left, f.top, std::max(f.width, kMinWidth), std::max(f.height, kMinHeight));
  setGeometry(platform::qt::BringIntoView(stored));
  // The saved size starts as the expanded size; ExpandedGeometry and an expand animation rely on
  // it.
  FSavedWidth = width();
  FSavedHeight = height();
  // The setters skip MarkChanged while filling_ is set; it is cleared only once all fields are
  // loaded.
  SetNoteColor(ColorFromStored(f.color));
  stayOnTop_->setChecked(f.stayOnTop);
  SetCaption(AnsiToQString(f.caption));
  richEdit_->SetAutoUrlDetect(data.enableURL);
  FDateCreated = AnsiToQString(data.dateCreated);
  enableSounds_ = data.enableSounds;
  // The text loads before contentsChanged is connected, so loading it does not count as a change.
  richEdit_->LoadRichText(QByteArray::fromStdString(f.text));
  FAlarmActive = f.alarmActive;
  FAlarmType = f.alarmType;
  FAlarmDate = f.alarmDate;
  FAlarmTime = f.alarmTime;
  FExpires = f.expires;
  FExpireType = f.expireType;
  FExpireDate = f.expireDate;
  FExpireTime = f.expireTime;
  FExpireToTrash = f.expireToTrash;
  SetCaptionFont(AnsiToQString(f.capFontName), f.capFontSize, f.capFontColor);
  filling_ = false;
  dirty_ = false;

  connect(richEdit_->document(), &QTextDocument::contentsChanged, this, [this] { MarkChanged(); });
  // A collapsed note collapses once the registry knows it (TNoteWindows::CreateNoteWindow).
  knownGeometry_ = ExpandedGeometry();
  knownCollapsed_ = FCollapsed;
  dirty_ = false;  // the collapse only shows what the record holds
  pauseTimer_->stop();
}

TFrmNote::~TFrmNote() {
  // A window destroyed without CloseWindow still takes its id out of the registry.
  if (!closed_) registry_.Forget(id_);
}

void TFrmNote::BuildControls() {
  // Sizing to the design size first lets LayoutControls place every control at its designed spot
  // before the stored geometry is applied.
  resize(kDesignWidth, kDesignHeight);
  panel_ = new QFrame(this);
  panel_->setObjectName("Panel1");
  panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel_->setLineWidth(1);
  panel_->setAutoFillBackground(true);
  panel_->setMouseTracking(true);
  // The panel and the caption act as handles: the event filter turns their presses into drags and
  // resizes and their right clicks into the menu.
  panel_->installEventFilter(this);

  btnMenu_ = new TCaptionButton(TCaptionButton::Glyph::Menu, panel_);
  btnMenu_->setObjectName("BtnMenu");
  btnMenu_->setToolTip(tr("Options"));
  lblCaption_ = new QLabel(panel_);
  lblCaption_->setObjectName("LblCaption");
  lblCaption_->setMouseTracking(true);
  lblCaption_->installEventFilter(this);
  lblCaption_->setTextFormat(Qt::PlainText);
  btnCloseUp_ = new TCaptionButton(TCaptionButton::Glyph::CloseUp, panel_);
  btnCloseUp_->setObjectName("BtnCloseUp");
  btnCloseUp_->setToolTip(tr("Collapse Note"));
  btnExpand_ = new TCaptionButton(TCaptionButton::Glyph::Expand, panel_);
  btnExpand_->setObjectName("BtnExpand");
  btnExpand_->setToolTip(tr("Expand Note"));
  // Collapse and expand share one place; only one of the two is ever shown.
  btnExpand_->hide();
  btnExit_ = new TCaptionButton(TCaptionButton::Glyph::Exit, panel_);
  btnExit_->setObjectName("BtnExit");
  btnExit_->setToolTip(tr("Hide Note"));
  richEdit_ = new qt::NoteRichEdit(panel_);
  richEdit_->setObjectName("RichEdit1");
  richEdit_->setFrameShape(QFrame::NoFrame);
  richEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  richEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  richEdit_->setTabChangesFocus(false);
  // The filter on the text only watches for focus loss, to save what was typed.
  richEdit_->installEventFilter(this);

  connect(btnMenu_, &QAbstractButton::clicked, this, [this] { PopupMenuAtButton(); });
  connect(btnCloseUp_, &QAbstractButton::clicked, this, [this] { BtnCloseUpClick(); });
  connect(btnExpand_, &QAbstractButton::clicked, this, [this] { BtnExpandClick(); });
  connect(btnExit_, &QAbstractButton::clicked, this, [this] { HideNote1Click(); });
  LayoutControls();
}

void TFrmNote::BuildMenu() {
  pupMenu_ = new QMenu(this);
  pupMenu_->setObjectName("PupMenu");
  auto add = [this](const char* name, const QString& text, auto slot,
                    const QKeySequence& keys = {}) {
    QAction* a = pupMenu_->addAction(text);
    a->setObjectName(name);
    if (!keys.isEmpty()) {
      a->setShortcut(keys);
      a->setShortcutContext(Qt::WindowShortcut);
      addAction(a);  // so the shortcut works while the note has focus
    }
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  add(
      "EditNote1", tr("Note Properties..."), [this] { EditNote1Click(kPageSettings); },
      QKeySequence(Qt::ALT | Qt::Key_Return));
  add(
      "SetReminder1", tr("Set Reminder..."), [this] { EditNote1Click(kPageReminder); },
      QKeySequence(Qt::CTRL | Qt::Key_R));
  add(
      "HideNote1", tr("Hide Note"), [this] { HideNote1Click(); },
      QKeySequence(Qt::CTRL | Qt::Key_W));
  add(
      "DeleteNote1", tr("Trash Note"), [this] { DeleteNote1Click(); },
      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
  add("EmailNote1", tr("Email Note..."), [this] { EmailNote1Click(); });
  // The item toggles its own check before it triggers; the window follows the check.
  stayOnTop_ = add(
      "StayonTop1", tr("Stay on Top"), [this](bool on) { SetStayOnTop(on); },
      QKeySequence(Qt::CTRL | Qt::Key_T));
  stayOnTop_->setCheckable(true);
  pupMenu_->addSeparator();
  newNoteMenu_ = pupMenu_->addMenu(tr("New Note..."));
  newNoteMenu_->setObjectName("NewNote1");
  newNoteMenu_->menuAction()->setObjectName("NewNote1");
  // Ten template slots are built once; NewNote1Click fills in their texts and hides unused ones
  // each time the submenu opens.
  for (int i = 0; i < 10; ++i) {
    QAction* a = newNoteMenu_->addAction(tr("Template %1").arg(i + 1));
    // Names run "Template11" for the first slot to "Template101" for the tenth.
    a->setObjectName(QStringLiteral("Template") + QString::number(i + 1) + QLatin1Char('1'));
    a->setData(i + 1);
    // The template number is read from the action's data when it fires, so NewNote1Click can
    // renumber a slot.
    connect(a, &QAction::triggered, this, [this, a] { TemplateClick(a->data().toInt()); });
    templateItems_[size_t(i)] = a;
  }
  connect(newNoteMenu_, &QMenu::aboutToShow, this, [this] { NewNote1Click(); });
  // Ctrl+N makes a note from template 1, as a double click on the tray icon does.
  auto* newFirst = new QAction(this);
  newFirst->setObjectName("NewNoteShortcut");
  newFirst->setShortcut(QKeySequence::New);
  newFirst->setShortcutContext(Qt::WindowShortcut);
  connect(newFirst, &QAction::triggered, this, [this] { TemplateClick(1); });
  addAction(newFirst);
  add("MaintainAllNotes1", tr("Notes && Reminders..."), [this] { MaintainAllNotes1Click(); });
  pupMenu_->addSeparator();
  add("Help1", tr("Help"), [this] { Help1Click(); });
  add("About1", tr("About..."), [this] { About1Click(); });
  pupMenu_->addSeparator();
  add("Config1", tr("Configure..."), [this] { Config1Click(); });
}

QAction* TFrmNote::MenuAction(const char* name) const {
  // Looks through the top-level items first, then the template slots, and returns nullptr when no
  // action has the name.
  if (QString(name) == "NewNote1") return newNoteMenu_->menuAction();
  for (QAction* a : pupMenu_->actions()) {
    if (a->objectName() == name) return a;
  }
  for (QAction* a : newNoteMenu_->actions()) {
    if (a->objectName() == name) return a;
  }
  return nullptr;
}

void TFrmNote::LayoutControls() {
  const int w = width();
  const int h = height();
  panel_->setGeometry(0, 0, w, h);
  // The designer's places at 137 x 128; the caption stretches, the right-hand buttons keep
  // their distance from the right edge, the text keeps its distance from every edge.
  btnMenu_->setGeometry(2, 2, 17, 11);
  lblCaption_->setGeometry(19, 1, std::max(0, w - kDesignWidth + 89), 13);
  btnCloseUp_->setGeometry(w - kDesignWidth + 108, 2, 14, 11);
  btnExpand_->setGeometry(w - kDesignWidth + 108, 2, 14, 11);
  btnExit_->setGeometry(w - kDesignWidth + 123, 1, 12, 12);
  richEdit_->setGeometry(3, 16, std::max(0, w - 8), std::max(0, h - 21));
}

// ---------------------------------------------------------------- appearance

void TFrmNote::SetNoteColor(const QColor& color) {
  color_ = color;
  ApplyColor();
  if (!filling_) MarkChanged();
}

void TFrmNote::ApplyColor() {
  // The window, panel and text background all take the note colour, so the whole note shows one
  // colour.
  QPalette p = palette();
  p.setColor(QPalette::Window, color_);
  p.setColor(QPalette::Button, color_);
  setPalette(p);
  panel_->setPalette(p);
  richEdit_->SetBackgroundColor(color_);
}

QString TFrmNote::Caption() const {
  return lblCaption_->text();
}

void TFrmNote::SetCaption(const QString& text) {
  lblCaption_->setText(text);
  if (!filling_) MarkChanged();
}

QFont TFrmNote::CaptionFont() const {
  return lblCaption_->font();
}

void TFrmNote::SetCaptionFont(const QString& name, int pointSize, int32_t color) {
  // The stored name is kept as it is ("MS Sans Serif" shows as the desktop's own font).
  capFontName_ = name.trimmed();
  // The trimmed name is what Fields later stores.
  lblCaption_->setFont(FontFromStored(QStringToAnsi(capFontName_), pointSize));
  capFontColor_ = color;
  QPalette p = lblCaption_->palette();
  p.setColor(QPalette::WindowText, ColorFromStored(color));
  lblCaption_->setPalette(p);
  if (!filling_) MarkChanged();
}

void TFrmNote::PaintButtonGlyphs() {
  // The caption buttons draw in the caption font's colour; this runs on each show and after
  // properties are applied.
  const QColor c = ColorFromStored(capFontColor_);
  for (TCaptionButton* b : {btnMenu_, btnExpand_, btnCloseUp_, btnExit_}) b->SetGlyphColor(c);
}

bool TFrmNote::StayOnTop() const {
  return stayOnTop_->isChecked();
}

void TFrmNote::SetStayOnTop(bool on) {
  stayOnTop_->setChecked(on);
  // The menu check is synced first; when the window already has the hint, nothing more happens and
  // nothing is marked changed.
  if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on) return;
  // Qt makes a new native window for the new flags; the registry's id does not change, so the
  // record's HANDLE still reaches this window.
  const bool wasVisible = isVisible();
  const QRect geometry = this->geometry();
  // With placing_ cleared, moves caused by re-creating the window are not taken as a window
  // manager's misplacement.
  placing_ = false;
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  // Changing a window flag hides the widget, so the geometry is put back and the window shown
  // again only if it was visible before.
  setGeometry(geometry);
  if (wasVisible) ShowPlaced();
  MarkChanged();
}

// ---------------------------------------------------------------- showing

void TFrmNote::ShowNote(const core::TPlaceholderValues* placeholders) {
  if (closed_) return;
  ShowPlaced();
  if (placeholders) ReplacePlaceholders(*placeholders);
}

void TFrmNote::ShowPlaced() {
  // For kPlacingMs after the show, moveEvent puts the window back at placed_ when the window
  // manager reports another place.
  placed_ = geometry();
  placing_ = true;
  placeFixes_ = 0;
  show();
  // Once the window manager has had its say, the place is the user's.
  QTimer::singleShot(kPlacingMs, this, [this] { placing_ = false; });
}

void TFrmNote::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  PaintButtonGlyphs();
}

void TFrmNote::ReplacePlaceholders(const core::TPlaceholderValues& values) {
  QTextDocument* doc = richEdit_->document();
  // Each placeholder is matched case-sensitively, and only its first occurrence is replaced.
  const std::pair<const char*, const std::string*> replaced[] = {
      {"<TIME>", &values.time}, {"<DATE>", &values.date}, {"<LONGDATE>", &values.longDate}};
  for (const auto& [placeholder, value] : replaced) {
    QTextCursor c =
        doc->find(QString::fromLatin1(placeholder), 0, QTextDocument::FindCaseSensitively);
    if (c.isNull()) continue;
    // The replacement takes the formatting found at the placeholder.
    const QTextCharFormat format = c.charFormat();
    c.insertText(AnsiToQString(*value), format);
  }
  // The caret goes to the start unless the text holds "<C>"; that marker is removed and the caret
  // left where it stood.
  QTextCursor caret(doc);
  caret.movePosition(QTextCursor::Start);
  QTextCursor c = doc->find(QStringLiteral("<C>"), 0, QTextDocument::FindCaseSensitively);
  if (!c.isNull()) {
    c.removeSelectedText();
    caret = c;
  }
  richEdit_->setTextCursor(caret);
}

// ---------------------------------------------------------------- state and write-back

QRect TFrmNote::ExpandedGeometry() const {
  // Collapsed, or on the way there or back, the window keeps its right edge and the saved size
  // is the expanded one: a write-back in the middle of the animation stores no step of it.
  if (!FCollapsed && !animating_) return geometry();
  // The right edge stays where it is: a window at x 400 and 40 wide, with a saved width of 200,
  // reports x 240 and width 200.
  return QRect(x() + width() - FSavedWidth, y(), FSavedWidth, FSavedHeight);
}

core::TNoteFields TFrmNote::Fields() const {
  core::TNoteFields f;
  const QRect g = ExpandedGeometry();
  f.left = g.x();
  f.top = g.y();
  f.width = g.width();
  f.height = g.height();
  // The collapsed state is stored as minimized, with the expanded size beside it.
  f.minimized = FCollapsed;
  f.color = ColorToStored(color_);
  f.stayOnTop = StayOnTop();
  f.caption = QStringToAnsi(lblCaption_->text());
  f.text = richEdit_->SaveRichText().toStdString();
  f.alarmActive = FAlarmActive;
  f.alarmType = FAlarmType;
  f.alarmDate = FAlarmDate;
  f.alarmTime = FAlarmTime;
  f.expires = FExpires;
  f.expireType = FExpireType;
  f.expireDate = FExpireDate;
  f.expireTime = FExpireTime;
  f.expireToTrash = FExpireToTrash;
  f.capFontName = QStringToAnsi(capFontName_);
  f.capFontSize = lblCaption_->font().pointSize();
  f.capFontColor = capFontColor_;
  return f;
}

bool TFrmNote::WriteBack(int showMode, bool explicitWrite) {
  // A write that the window's commands make counts as its write-back; the background saves
  // do not, so that how a close ends does not depend on whether a pause has saved the text.
  if (explicitWrite) FWrittenBack = true;
  // This write covers any pending change, so the pause timer has nothing left to save.
  pauseTimer_->stop();
  const core::TNoteFields fields = Fields();
  const bool ok = host_.Core().UpdateNote(tag_, fields, showMode);
  if (ok) {
    dirty_ = false;
    // The baseline moves only on success; after a failed write, dirty_ stays set and the next
    // change or save tries again.
    knownGeometry_ = ExpandedGeometry();
    knownCollapsed_ = FCollapsed;
  }
  return ok;
}

bool TFrmNote::UpdateNote() {
  return WriteBack(FShowMode, true);
}

bool TFrmNote::SaveChanges() {
  // A clean or closed window has nothing to store, and that counts as success.
  if (!dirty_ || closed_) return true;
  return WriteBack(core::kShowModeKeep, false);
}

void TFrmNote::MarkChanged() {
  if (filling_ || closed_) return;
  dirty_ = true;
  // start restarts a running timer, so saves wait for a pause in typing.
  pauseTimer_->start();
}

void TFrmNote::CloseWindow() {
  // Only the first call does anything; each later entry point checks closed_ and returns.
  if (closed_) return;
  closed_ = true;
  pauseTimer_->stop();
  hide();
  registry_.Forget(id_);
  // With a TBusy guard open, the deletion happens when the last guard ends.
  if (busy_ == 0) {
    deleteLater();
  } else {
    deletePending_ = true;
  }
}

void TFrmNote::closeEvent(QCloseEvent* event) {
  // A close that no command asked for (the window manager, Alt+F4, the program). Before any
  // write-back of the window's own it hides the note; afterwards it keeps SHOWING as the last
  // write-back left it. Either way the window's latest state is written.
  if (!closed_) {
    // Cancelling runs the queued commands, and a queued hide or close may itself close the window,
    // hence the second check.
    if (props_) CancelProperties();
    if (!closed_) {
      WriteBack(FWrittenBack ? core::kShowModeKeep : core::kShowModeHide, true);
      CloseWindow();
    }
  }
  event->accept();
}

void TFrmNote::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Leaving the window saves any pending change at once rather than waiting for the pause timer.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) SaveChanges();
}

void TFrmNote::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls();
  GeometryMayHaveChanged();
}

void TFrmNote::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // At most three corrections are made for each ShowPlaced, so a window manager that keeps its own
  // place cannot start an endless loop.
  if (placing_ && pos() != placed_.topLeft() && placeFixes_ < 3) {
    // A tool window that a reparenting window manager (openbox) maps can leave Qt believing it
    // stands at the frame's origin while it stands where it was put; a drag handed to the
    // window manager would then jump, and a write-back would store the wrong place. Asking
    // again for the place it has makes the window manager confirm it.
    ++placeFixes_;
    // The correction runs after the current event, and only if the placing period and the window
    // are both still live.
    QTimer::singleShot(0, this, [this] {
      if (placing_ && !closed_) setGeometry(placed_);
    });
    // The misreported place is not compared with the known geometry, so it marks nothing.
    return;
  }
  GeometryMayHaveChanged();
}

void TFrmNote::GeometryMayHaveChanged() {
  // Qt reports the first place and size of a window when it shows; only a real change counts.
  if (animating_ || filling_) return;
  if (ExpandedGeometry() != knownGeometry_ || FCollapsed != knownCollapsed_) MarkChanged();
}

// ---------------------------------------------------------------- window commands

core::TSendResult TFrmNote::Command(core::TNoteCommand command) {
  // A closed window reports NoWindow so the sender knows nothing ran.
  if (closed_) return core::TSendResult::NoWindow;
  if (props_) {
    // The dialog holds the window's state; the command runs once it has closed.
    queued_.push_back(command);
    return core::TSendResult::Queued;
  }
  switch (command) {
    // Hide and close differ only in the showing mode stored with the final write.
    case core::TNoteCommand::WM_HIDENOTE:
      FShowMode = core::kShowModeHide;
      UpdateNote();
      CloseWindow();
      break;
    case core::TNoteCommand::WM_CLOSENOTE:
      FShowMode = core::kShowModeShow;
      UpdateNote();
      CloseWindow();
      break;
    case core::TNoteCommand::WM_EDITNOTE:
      EditNote1Click(kPageSettings);
      break;
  }
  return core::TSendResult::Handled;
}

void TFrmNote::RunQueued() {
  std::vector<core::TNoteCommand> queued;
  // Swapping first means a command that opens the dialog again queues into a fresh list; the loop
  // stops once a command closes the window.
  queued.swap(queued_);
  for (core::TNoteCommand c : queued) {
    if (closed_) break;
    Command(c);
  }
}

// ---------------------------------------------------------------- menu commands

void TFrmNote::PopupMenuAtButton() {
  if (closed_) return;
  // The guard keeps the window alive while a menu command run from inside exec closes it.
  TBusy busy(*this);
  // The menu opens 12 pixels below the top of the menu button.
  pupMenu_->exec(mapToGlobal(QPoint(btnMenu_->x(), btnMenu_->y() + 12)));
}

void TFrmNote::HideNote1Click() {
  if (closed_) return;
  FShowMode = core::kShowModeHide;
  UpdateNote();
  CloseWindow();
}

void TFrmNote::DeleteNote1Click() {
  // When the core cannot reach the note's record, nothing happens.
  if (closed_ || !host_.Core().MoveToNoteRecord(tag_)) return;
  FShowMode = core::kShowModeKeep;
  FWrittenBack = true;
  pauseTimer_->stop();
  // The core writes the window back (SHOWING as it was), then moves the note to the trash.
  if (!host_.Core().TrashNote(tag_, Fields())) return;  // the trash was locked: the note stays
  dirty_ = false;
  TBusy busy(*this);
  // Pending events run while the guard is open, so CloseWindow only marks the deletion and the
  // guard carries it out on return.
  QCoreApplication::processEvents();
  CloseWindow();
}

void TFrmNote::EmailNote1Click() {
  if (closed_) return;
  // Selecting and copying the whole text puts the full note on the clipboard, while the mail body
  // may only hold its beginning.
  richEdit_->selectAll();
  richEdit_->copy();  // the whole note, formatting included
  const platform::qt::MailtoAddress address = platform::qt::MailtoWithBody(richEdit_->PlainText());
  TBusy busy(*this);
  mailOpener_(address.url);
  // The mail opener runs under the guard and may let the window close, so the message is shown
  // only to a window that is still open.
  if (address.cut && !closed_) {
    message_(
        tr("The note is too long to be sent whole as an e-mail: the mail holds its "
           "beginning. The whole note is on the clipboard, ready to be pasted into the "
           "mail."));
  }
}

void TFrmNote::StayonTop1Click() {
  if (closed_) return;
  SetStayOnTop(!StayOnTop());
}

void TFrmNote::NewNote1Click() {
  // Slots that the core does not report stay hidden; a reported number outside 1 to 10 is skipped,
  // and number 3 fills the third slot.
  for (QAction* a : templateItems_) a->setVisible(false);
  const std::vector<core::TTemplateMenuItem> items = host_.Core().TemplateMenuItems();
  for (const core::TTemplateMenuItem& item : items) {
    if (item.number < 1 || item.number > 10) continue;
    QAction* a = templateItems_[size_t(item.number - 1)];
    // A template name may hold '&'; it shows as it is, not as a mnemonic.
    a->setText(AnsiToQString(item.caption).replace('&', QStringLiteral("&&")));
    a->setData(item.number);
    a->setVisible(true);
  }
}

void TFrmNote::TemplateClick(int n) {
  TBusy busy(*this);
  host_.Core().NewNoteFromTemplate(n);
}

void TFrmNote::MaintainAllNotes1Click() {
  if (closed_) return;
  FShowMode = core::kShowModeKeep;
  UpdateNote();  // so the list shows this window's latest state
  TBusy busy(*this);
  host_.ShowNotesAndReminders();
}

void TFrmNote::Help1Click() {
  TBusy busy(*this);
  host_.ShowHelp(kHelpContents);
}

void TFrmNote::About1Click() {
  TBusy busy(*this);
  host_.ShowAbout();
}

void TFrmNote::Config1Click() {
  TBusy busy(*this);
  host_.ShowConfiguration();
}

void TFrmNote::keyPressEvent(QKeyEvent* event) {
  // F1 opens the help for the note window; other keys go on to the default handling.
  if (event->key() == Qt::Key_F1) {
    TBusy busy(*this);
    host_.ShowHelp(kHelpNoteWindow);
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- properties

void TFrmNote::EditNote1Click(TPropsPage page) {
  // Only one dialog at a time; while props_ is set, Command queues instead of running.
  if (closed_ || props_) return;
  TBusy busy(*this);
  SaveChanges();  // the dialog may run long; what was typed is safe first
  // The dialog lives on this stack frame, so props_ must be cleared before it returns.
  TFrmNoteProps dialog;
  props_ = &dialog;
  dialog.showHelp = [this] { host_.ShowHelp(kHelpNoteProperties); };
  dialog.PageControl1->setCurrentIndex(page);
  dialog.RichEditProp->CopyTextFrom(*richEdit_);
  dialog.SetNoteColor(color_);
  dialog.EdDescription->setText(lblCaption_->text());
  // The window is shown, so Showing starts checked; clearing it hides the note when the dialog is
  // accepted.
  dialog.CkBxShowing->setChecked(true);
  dialog.CkBxStayOnTop->setChecked(StayOnTop());
  dialog.LblDateCreated->setText(FDateCreated);
  dialog.CkBxReminderIsActive->setChecked(FAlarmActive);
  dialog.MonthCalendar1->setSelectedDate(ToQDate(FAlarmDate));
  dialog.EdReminderTime->setTime(ToQTime(FAlarmTime));
  // A stored alarm type outside 0 to 5 shows as the first type.
  dialog.CmBxReminderType->setCurrentIndex(FAlarmType >= 0 && FAlarmType <= 5 ? FAlarmType : 0);
  dialog.CkBxNeverExpires->setChecked(!FExpires);
  dialog.CkBxMoveToTrash->setChecked(FExpireToTrash);
  // Expire type 1 checks Once and 2 checks Every day; any other value leaves both unchecked.
  dialog.RbExpiresOnce->setChecked(FExpireType == 1);
  dialog.RbExpiresEveryday->setChecked(FExpireType == 2);
  dialog.EdExpireDate->setDate(ToQDate(FExpireDate));
  dialog.EdExpireTime->setTime(ToQTime(FExpireTime));
  dialog.SetSampleFont(TCaptionFont{lblCaption_->font().family(), lblCaption_->font().pointSize(),
                                    ColorFromStored(capFontColor_)});
  // The starting font is kept so that only what the user changed replaces the stored name and
  // colour.
  const TCaptionFont startFont = dialog.SampleFont();
  dialog.ApplyEnablingRules();
  dialog.UpdateReminderTypeTexts();
  // The dialog is centred in the primary screen's available area.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = dialog.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog.move(frame.topLeft());
  }

  if (PropsRunner()) {
    PropsRunner()(dialog);
  } else {
    dialog.exec();
  }
  // CancelProperties may have closed the dialog from inside its own event loop already.
  const bool cancelledFromOutside = props_ == nullptr;
  props_ = nullptr;
  // After an outside cancel, CancelProperties has already run the queued commands; a closed window
  // has nothing to apply.
  if (cancelledFromOutside || closed_) return;
  if (dialog.result() != QDialog::Accepted) {
    // A rejected dialog changes nothing, but the queued commands still run.
    RunQueued();
    return;
  }

  richEdit_->CopyTextFrom(*dialog.RichEditProp);
  SetCaption(dialog.EdDescription->text());
  SetStayOnTop(dialog.CkBxStayOnTop->isChecked());
  SetNoteColor(dialog.NoteColor());
  FAlarmActive = dialog.CkBxReminderIsActive->isChecked();
  FAlarmType = dialog.CmBxReminderType->currentIndex();
  FAlarmDate = FromQDate(dialog.MonthCalendar1->selectedDate());
  FAlarmTime = FromQTime(dialog.EdReminderTime->time());
  FExpires = !dialog.CkBxNeverExpires->isChecked();
  FExpireToTrash = dialog.CkBxMoveToTrash->isChecked();
  // Only two expire types are stored: when Once is not checked, the type becomes 2.
  FExpireType = dialog.RbExpiresOnce->isChecked() ? 1 : 2;
  FExpireDate = FromQDate(dialog.EdExpireDate->date());
  FExpireTime = FromQTime(dialog.EdExpireTime->time());
  const TCaptionFont font = dialog.SampleFont();
  // A caption colour left as it was keeps its value (the system's window-text colour stays that).
  const int32_t color = font.color == startFont.color ? capFontColor_ : ColorToStored(font.color);
  const QString name = font.name == startFont.name ? capFontName_ : font.name;
  SetCaptionFont(name, font.pointSize, color);
  // A checked Showing writes the note as shown; an unchecked one writes it hidden and closes the
  // window.
  if (dialog.CkBxShowing->isChecked()) {
    FShowMode = core::kShowModeShow;
    PaintButtonGlyphs();
    UpdateNote();
  } else {
    FShowMode = core::kShowModeHide;
    UpdateNote();
    CloseWindow();
  }
  RunQueued();
}

void TFrmNote::CancelProperties() {
  // Clearing props_ before the reject tells EditNote1Click that the cancel came from outside, so
  // it applies nothing and does not run the queue twice.
  if (!props_) return;
  TFrmNoteProps* dialog = props_;
  props_ = nullptr;
  dialog->reject();
  RunQueued();
}

// ---------------------------------------------------------------- collapse and expand

void TFrmNote::PauseWithEvents(int ms) {
  // A nested event loop keeps painting and other events running during the pause; the window may
  // close meanwhile, so Animate checks closed_ after each pause.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void TFrmNote::PlaySound(const char* file) {
  // A sound plays only when both the program setting and this note allow it.
  if (!host_.Core().Settings().EnableSounds || !enableSounds_) return;
  host_.PlaySoundAndWait(QString::fromStdString(host_.Core().ProgramDir()) + file);
}

void TFrmNote::Animate(bool collapse) {
  // The guard defers deletion if the window is closed during one of the animation's pauses.
  TBusy busy(*this);
  animating_ = true;
  placing_ = false;
  panel_->setFrameStyle(QFrame::NoFrame);
  btnCloseUp_->hide();
  btnExpand_->hide();
  btnExit_->hide();
  if (collapse) {
    // Collapsing stores the expanded size first, so expanding can return to it and
    // ExpandedGeometry can report it.
    FSavedHeight = height();
    FSavedWidth = width();
    richEdit_->hide();
  }
  // A collapse from 200 x 150 to a 40 x 20 minimum gives dW 160 and dH 130, so each step moves 16
  // and 13 pixels.
  const int dW = collapse ? width() - kMinWidth : FSavedWidth - width();
  const int dH = collapse ? height() - kMinHeight : FSavedHeight - height();
  const int L0 = x();
  const int sW = RoundHalfEven(dW / 10.0);
  const int sH = RoundHalfEven(dH / 10.0);
  for (int i = 0; i < kAnimationSteps && !closed_; ++i) {
    PauseWithEvents(AnimationStepMs());
    if (closed_) break;
    if (collapse) {
      // Moving the left edge right by as much as the width shrinks keeps the right edge still; the
      // size never drops below the minimum.
      setGeometry(x() + sW, y(), std::max(width() - sW, kMinWidth),
                  std::max(height() - sH, kMinHeight));
    } else {
      setGeometry(x() - sW, y(), width() + sW, height() + sH);
    }
  }
  // A window closed mid-animation keeps its collapsed state unchanged.
  if (closed_) {
    animating_ = false;
    return;
  }
  // The last placement snaps to the exact end size whatever the rounding left; L0 + dW keeps the
  // right edge at its starting place.
  if (collapse) {
    setGeometry(L0 + dW, y(), kMinWidth, kMinHeight);
    FCollapsed = true;
  } else {
    setGeometry(L0 - dW, y(), FSavedWidth, FSavedHeight);
    FCollapsed = false;
    richEdit_->show();
  }
  animating_ = false;
  panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  // Events raised by the final placement run after animating_ is cleared, so they count as real
  // changes.
  QCoreApplication::processEvents();
  if (closed_) return;
  (collapse ? btnExpand_ : btnCloseUp_)->show();
  PlaySound(collapse ? "Collapse.wav" : "Expand.wav");
  if (closed_) return;
  btnExit_->show();
  // The caret returns to the start and the view is repainted.
  QTextCursor c = richEdit_->textCursor();
  c.movePosition(QTextCursor::Start);
  richEdit_->setTextCursor(c);
  richEdit_->viewport()->update();
  // Marks the new collapsed state so it is saved.
  MarkChanged();
}

void TFrmNote::BtnCloseUpClick() {
  if (closed_ || FCollapsed || animating_) return;
  // A window that is not yet visible, never written back and not dirty is being opened collapsed
  // by the registry.
  const bool opening = !isVisible() && !FWrittenBack && !dirty_;
  Animate(true);
  if (opening && !closed_) {
    // A note that opens collapsed only shows what its record holds.
    knownGeometry_ = ExpandedGeometry();
    knownCollapsed_ = FCollapsed;
    dirty_ = false;
    pauseTimer_->stop();
  }
}

void TFrmNote::BtnExpandClick() {
  if (closed_ || !FCollapsed || animating_) return;
  Animate(false);
}

// ---------------------------------------------------------------- drag and resize

Qt::Edges TFrmNote::ZoneEdges(const QPoint& p) const {
  Qt::Edges edges;
  // A collapsed note has no resize zones.
  if (FCollapsed) return edges;
  // Only the right and bottom edges resize, within kEdgeZone pixels of them.
  if (p.x() >= width() - kEdgeZone) edges |= Qt::RightEdge;
  if (p.y() >= height() - kEdgeZone) edges |= Qt::BottomEdge;
  return edges;
}

void TFrmNote::SetCursorForZone(const QPoint& p) {
  const Qt::Edges edges = ZoneEdges(p);
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (edges == (Qt::RightEdge | Qt::BottomEdge)) {
    shape = Qt::SizeFDiagCursor;
  } else if (edges == Qt::RightEdge) {
    shape = Qt::SizeHorCursor;
  } else if (edges == Qt::BottomEdge) {
    shape = Qt::SizeVerCursor;
  }
  panel_->setCursor(shape);
}

bool TFrmNote::MousePress(QWidget* control, QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return false;
  // A press by the user ends the placing period, so corrections stop fighting the user.
  placing_ = false;
  const QPoint p = control->mapTo(this, e->position().toPoint());
  FLastPos = p;
  pressGlobal_ = e->globalPosition().toPoint();
  pressWindowPos_ = pos();
  resizeEdges_ = ZoneEdges(p);
  QWindow* window = windowHandle();
  if (resizeEdges_ == Qt::Edges()) {
    // The window manager moves the window where it can: that works under every one of them.
    if (!(window && window->startSystemMove())) FDragging = true;
  } else {
    if (!(window && window->startSystemResize(resizeEdges_))) FResizing = true;
  }
  return true;
}

bool TFrmNote::MouseMove(QWidget* control, QMouseEvent* e) {
  const QPoint p = control->mapTo(this, e->position().toPoint());
  if (!FDragging && !FResizing) {
    SetCursorForZone(p);
    return false;
  }
  if (FDragging) {
    // The press point stays under the mouse.
    move(pressWindowPos_ + (e->globalPosition().toPoint() - pressGlobal_));
  } else {
    int w = width();
    int h = height();
    // The size grows by how far the mouse moved since the last event: from x 130 to x 140 adds 10
    // to the width.
    if (resizeEdges_ & Qt::RightEdge) w += p.x() - FLastPos.x();
    if (resizeEdges_ & Qt::BottomEdge) h += p.y() - FLastPos.y();
    resize(std::max(w, kMinWidth), std::max(h, kMinHeight));
    FLastPos = p;
  }
  return true;
}

bool TFrmNote::eventFilter(QObject* watched, QEvent* event) {
  if (watched == richEdit_) {
    // The text's events always pass on; focus loss only saves first.
    if (event->type() == QEvent::FocusOut) SaveChanges();
    return QWidget::eventFilter(watched, event);
  }
  auto* control = qobject_cast<QWidget*>(watched);
  if (control != panel_ && control != lblCaption_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (MousePress(control, static_cast<QMouseEvent*>(event))) return true;
      break;
    case QEvent::MouseMove:
      if (MouseMove(control, static_cast<QMouseEvent*>(event))) return true;
      break;
    case QEvent::MouseButtonRelease:
      // Releasing the left button ends a manual drag or resize.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        FDragging = false;
        FResizing = false;
        return true;
      }
      break;
    case QEvent::ContextMenu: {
      // The guard keeps the window alive if a menu command closes it while the menu runs.
      TBusy busy(*this);
      pupMenu_->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace pinnix::ui
