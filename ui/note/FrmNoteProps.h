// TFrmNoteProps: the "Note Properties" dialog of one open note: caption text and font, colour,
// stay-on-top, whether the note shows, its text, its reminder and its expiry. The note window
// fills it and takes the values back on OK; the dialog never touches a table.
#pragma once

#include <QColor>
#include <QDate>
#include <QDialog>
#include <QFont>

#include <functional>
#include <optional>

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimeEdit;

namespace pinnix::qt {
class NoteRichEdit;
}

namespace pinnix::ui {

// "1st", "2nd", "3rd", "4th" ... by the last digit of a day number's text ("11" gives "11st",
// as the reminder list has always written it).
QString OrdinalSuffix(const QString& t);

// The caption font as the dialog edits it: name, size in points and colour.
struct TCaptionFont {
  QString name;
  int pointSize = 8;
  QColor color = Qt::black;
  bool operator==(const TCaptionFont&) const = default;
};

class TFrmNoteProps : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 281;
  static constexpr int kClientHeight = 347;

  explicit TFrmNoteProps(QWidget* parent = nullptr);
  ~TFrmNoteProps() override;

  // Rewrites the reminder entries that depend on the calendar's date, keeping the selection.
  void UpdateReminderTypeTexts();
  // The enabling rules of the reminder and expiry controls, for the values they hold now.
  void ApplyEnablingRules();

  QColor NoteColor() const { return noteColor_; }
  void SetNoteColor(const QColor& color);
  TCaptionFont SampleFont() const;
  void SetSampleFont(const TCaptionFont& font);

  // "Select..." of the colour and of the font; each opens its chooser (replaceable by tests).
  void Button1Click();
  void Button2Click();
  std::function<std::optional<QColor>(const QColor&)> chooseColor;
  std::function<std::optional<TCaptionFont>(const TCaptionFont&)> chooseFont;
  // F1: the help at the dialog's topic.
  std::function<void()> showHelp;

  // The controls, named as the dialog's designer names them.
  QTabWidget* PageControl1 = nullptr;
  QWidget* TSSettings = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TSReminder = nullptr;
  QWidget* TSExpiration = nullptr;
  QCheckBox* CkBxShowing = nullptr;
  QCheckBox* CkBxStayOnTop = nullptr;
  QLabel* LblDateCreated = nullptr;
  QLineEdit* EdDescription = nullptr;
  QLabel* LblSampleCaption = nullptr;
  QPushButton* Button2 = nullptr;
  QLineEdit* EdColor = nullptr;
  QPushButton* Button1 = nullptr;
  qt::NoteRichEdit* RichEditProp = nullptr;
  QCheckBox* CkBxReminderIsActive = nullptr;
  QComboBox* CmBxReminderType = nullptr;
  QTimeEdit* EdReminderTime = nullptr;
  QCalendarWidget* MonthCalendar1 = nullptr;
  QCheckBox* CkBxNeverExpires = nullptr;
  QCheckBox* CkBxMoveToTrash = nullptr;
  QRadioButton* RbExpiresOnce = nullptr;
  QDateEdit* EdExpireDate = nullptr;
  QTimeEdit* EdExpireTime = nullptr;
  QRadioButton* RbExpiresEveryday = nullptr;
  QPushButton* BtnOk = nullptr;
  QPushButton* BtnCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QColor noteColor_;
  TCaptionFont sample_;
};

// The caption font chooser: a font name, sizes 6 to 12 points and a colour; no styles. (The
// note keeps only these three, so no other effect is offered.)
std::optional<TCaptionFont> ChooseCaptionFont(QWidget* parent, const TCaptionFont& start);

}  // namespace pinnix::ui
