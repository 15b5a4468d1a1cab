#include "ui/alarm/FrmAlarm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include "platform/qt/HelpViewer.h"
#include "platform/qt/ScreenFit.h"
#include "platform/qt/WavePlayer.h"
#include "ui/common/StoredValues.h"
#include "ui/editor/NoteRichEdit.h"

namespace pinnix::ui {

namespace {

constexpr int kMsPerMinute = 60000;
// The smallest window, frame included, is 230 x 230; the frame of the designed window was 8
// pixels wide and 27 high.
constexpr QSize kMinimumClientSize{230 - 8, 230 - 27};
constexpr int kMargin = 8;
constexpr QSize kButtonSize{77, 25};

QRect WholeScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect();
}

}  // namespace

TFrmAlarm::TFrmAlarm(const core::TAlarmWindowData& data, const std::filesystem::path& programDir,
                     platform::qt::SoundSink* sound, QWidget* owner)
    : QWidget(owner, Qt::Window),
      programDir_(programDir),
      settings_(core::ReadReminderSettings(programDir)),
      sound_(sound) {
  if (sound_ == nullptr) {
    ownSound_ = std::make_unique<platform::qt::WavePlayer>();
    sound_ = ownSound_.get();
  }
  setWindowTitle(QStringLiteral("Note Alarm"));
  setMinimumSize(kMinimumClientSize);

  QPalette captionPalette = palette();
  captionPalette.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));

  Label1 = new QLabel(QStringLiteral("The following alarm has activated:"), this);
  Label1->setWordWrap(true);
  Label1->setPalette(captionPalette);

  LblCaption = new QLabel(this);
  LblCaption->setObjectName(QStringLiteral("LblCaption"));
  LblCaption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  LblCaption->setWordWrap(true);
  LblCaption->setPalette(captionPalette);
  QFont bold = LblCaption->font();
  bold.setBold(true);
  LblCaption->setFont(bold);
  // Captions are stored in the ANSI code page; the core has trimmed them already.
  LblCaption->setText(AnsiToQString(data.caption));

  RichEdit1 = new pinnix::qt::NoteRichEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->SetAutoUrlDetect(true);
  RichEdit1->SetBackgroundColor(ColorFromStored(data.color));
  RichEdit1->LoadRichText(QByteArray::fromStdString(data.text));
  RichEdit1->setReadOnly(true);

  BtnSnooze = new QPushButton(QStringLiteral("Snooze"), this);
  BtnOk = new QPushButton(QStringLiteral("Ok"), this);
  BtnSnooze->setFixedSize(kButtonSize);
  BtnOk->setFixedSize(kButtonSize);
  BtnOk->setDefault(true);
  connect(BtnSnooze, &QPushButton::clicked, this, &TFrmAlarm::BtnSnoozeClick);
  connect(BtnOk, &QPushButton::clicked, this, &TFrmAlarm::BtnOkClick);

  TimerSnooze = new QTimer(this);
  TimerReplay = new QTimer(this);
  TimerSnooze->setInterval(settings_.SnoozeInterval * kMsPerMinute);
  TimerReplay->setInterval(settings_.RepeatInterval * kMsPerMinute);
  connect(TimerSnooze, &QTimer::timeout, this, &TFrmAlarm::TimerSnoozeTimer);
  connect(TimerReplay, &QTimer::timeout, this, &TFrmAlarm::TimerReplayTimer);

  resize(kDesignedClientSize);
  LayoutControls();
  PlaceWindow();
}

TFrmAlarm::~TFrmAlarm() {
  if (sound_ != nullptr) sound_->Stop();
}

TFrmAlarm* TFrmAlarm::Open(const core::TAlarmWindowData& data,
                           const std::filesystem::path& programDir, QWidget* owner,
                           platform::qt::SoundSink* sound) {
  auto* window = new TFrmAlarm(data, programDir, sound, owner);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  return window;
}

std::optional<QPoint> TFrmAlarm::CornerPosition(int code, const QRect& screen,
                                                const QSize& windowSize) {
  const int right = screen.left() + screen.width() - windowSize.width();
  const int bottom = screen.top() + screen.height() - windowSize.height();
  switch (code) {
    case core::kTopLeft:
      return screen.topLeft();
    case core::kTopRight:
      return QPoint(right, screen.top());
    case core::kBottomLeft:
      return QPoint(screen.left(), bottom);
    case core::kBottomRight:
      return QPoint(right, bottom);
    default:
      return std::nullopt;
  }
}

int TFrmAlarm::ReplayIntervalMs() const {
  return TimerReplay->interval();
}

int TFrmAlarm::SnoozeIntervalMs() const {
  return TimerSnooze->interval();
}

bool TFrmAlarm::ReplayRunning() const {
  return TimerReplay->isActive();
}

bool TFrmAlarm::SnoozeRunning() const {
  return TimerSnooze->isActive();
}

QString TFrmAlarm::CaptionText() const {
  return LblCaption->text();
}

QMargins TFrmAlarm::FrameMargins() const {
  const QWindow* window = windowHandle();
  return window != nullptr ? window->frameMargins() : QMargins();
}

void TFrmAlarm::PlaceWindow() {
  // The corner is one of the whole screen, so a bottom corner lies under a bottom task bar. The
  // frame's margins, not Qt's idea of where the frame stands: a reparenting window manager
  // (openbox) can leave Qt believing the frame starts where the window itself does.
  const QMargins margins = FrameMargins();
  const QSize frameSize = size().grownBy(margins);
  const QPoint topLeft = CornerPosition(settings_.ReminderPosition, WholeScreen(), frameSize)
                             .value_or(kDesignedPosition);
  // A monitor removed since, or a designed place beyond a small screen: never out of reach.
  const QRect frame = platform::qt::BringIntoView(QRect(topLeft, frameSize));
  setGeometry(QRect(frame.topLeft() + QPoint(margins.left(), margins.top()), size()));
}

void TFrmAlarm::PlaceWhenFramed(int attempt) {
  // The window manager tells the frame's size some time after the window is mapped; a corner
  // needs it, or the frame's far edges would hang over the screen's edge.
  constexpr int kAttempts = 20;
  constexpr int kPauseMs = 50;
  if (!FrameMargins().isNull()) {
    PlaceWindow();
  } else if (attempt < kAttempts) {
    QTimer::singleShot(kPauseMs, this, [this, attempt] { PlaceWhenFramed(attempt + 1); });
  }
}

void TFrmAlarm::LayoutControls() {
  const int w = width();
  const int h = height();
  const int inner = std::max(0, w - 2 * kMargin);
  Label1->setGeometry(kMargin, kMargin, inner, Label1->heightForWidth(inner));
  const int captionTop = Label1->geometry().bottom() + 1 + 4;
  LblCaption->setGeometry(
      kMargin, captionTop, inner,
      std::max(LblCaption->fontMetrics().height(), LblCaption->heightForWidth(inner)));
  const int buttonTop = h - kMargin - kButtonSize.height();
  const int textTop = LblCaption->geometry().bottom() + 1 + 4;
  RichEdit1->setGeometry(kMargin, textTop, inner, std::max(0, buttonTop - 6 - textTop));
  // The pair stays centred on the window's width.
  const int snoozeLeft = w / 2 - 82;
  BtnSnooze->move(snoozeLeft, buttonTop);
  BtnOk->move(snoozeLeft + 80, buttonTop);
}

void TFrmAlarm::BringToFront() {
  raise();
  activateWindow();
}

void TFrmAlarm::PlayReminderSound() {
  if (!settings_.PlaySound) return;
  // The sound plays on without holding up this or any other window; a missing file is silent.
  sound_->Play(QString::fromStdString(settings_.SoundFile));
  BringToFront();
}

void TFrmAlarm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing from the window system (a restore from the task bar) is no new showing.
  if (event->spontaneous()) return;
  if (!placedWithFrame_) {
    placedWithFrame_ = true;
    PlaceWhenFramed(0);
  }
  PlayReminderSound();
  if (settings_.PlaySound && TimerReplay->interval() != 0) TimerReplay->start();
}

void TFrmAlarm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls();
}

void TFrmAlarm::closeEvent(QCloseEvent* event) {
  TimerReplay->stop();
  TimerSnooze->stop();
  sound_->Stop();
  QWidget::closeEvent(event);
}

void TFrmAlarm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    platform::qt::ShowHelp(QString::fromStdString(programDir_.string()), platform::qt::kHelpAlarm);
    return;
  }
  QWidget::keyPressEvent(event);
}

void TFrmAlarm::TimerReplayTimer() {
  PlayReminderSound();
}

void TFrmAlarm::BtnSnoozeClick() {
  TimerReplay->stop();
  sound_->Stop();
  hide();
  TimerSnooze->start();
}

void TFrmAlarm::TimerSnoozeTimer() {
  TimerSnooze->stop();
  show();  // plays the sound and starts the replay (see showEvent)
  BringToFront();
}

void TFrmAlarm::BtnOkClick() {
  close();
}

}  // namespace pinnix::ui
