// The note properties dialog on its own: the enabling rules, the reminder list's texts and the
// colour and font choosers.
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include "ui/editor/NoteRichEdit.h"
#include "ui/note/FrmNoteProps.h"

namespace pinnix::ui {
namespace {

// Only the final digit chooses the suffix, so 11 and 12 take "st" and "nd" just like 1 and 2.
TEST(OrdinalSuffix, FollowsTheLastDigit) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "1st"},   {"2", "2nd"},   {"3", "3rd"},   {"4", "4th"},   {"10", "10th"},
      {"11", "11st"}, {"12", "12nd"}, {"21", "21st"}, {"23", "23rd"}, {"30", "30th"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(OrdinalSuffix(in), out) << in;
}

TEST(FrmNoteProps, HasTheFourPagesAndTheirCaptions) {
  TFrmNoteProps d;
  EXPECT_EQ(d.windowTitle(), "Note Properties");
  ASSERT_EQ(d.PageControl1->count(), 4);
  EXPECT_EQ(d.PageControl1->tabText(0), "Settings");
  EXPECT_EQ(d.PageControl1->tabText(1), "Note Text");
  EXPECT_EQ(d.PageControl1->tabText(2), "Reminder");
  EXPECT_EQ(d.PageControl1->tabText(3), "Expiration");
  EXPECT_EQ(d.CkBxShowing->text(), "Note is Showing");
  EXPECT_EQ(d.CkBxStayOnTop->text(), "Keep on Top");
  EXPECT_EQ(d.LblSampleCaption->text(), "Example Note Caption");
  EXPECT_EQ(d.CkBxReminderIsActive->text(), "Alarm is Active");
  EXPECT_EQ(d.CkBxNeverExpires->text(), "Note Never Expires");
  EXPECT_EQ(d.CkBxMoveToTrash->text(), "Move the note to the trash bin when it expires");
  EXPECT_EQ(d.RbExpiresOnce->text(), "Expire Once on");
  EXPECT_EQ(d.RbExpiresEveryday->text(), "Expires Everyday");
  EXPECT_TRUE(d.RbExpiresOnce->isChecked());
  EXPECT_TRUE(d.BtnOk->isDefault());
  // The colour box is disabled, so the colour changes only through the chooser.
  EXPECT_FALSE(d.EdColor->isEnabled());
  EXPECT_EQ(d.EdDescription->maxLength(), 50);
}

TEST(FrmNoteProps, ReminderControlsFollowAlarmIsActive) {
  TFrmNoteProps d;
  d.CkBxReminderIsActive->setChecked(false);
  // setChecked signals only a change of state, so the rules are applied explicitly to be sure the
  // starting state has been evaluated.
  d.ApplyEnablingRules();
  for (QWidget* w :
       std::initializer_list<QWidget*>{d.CmBxReminderType, d.MonthCalendar1, d.EdReminderTime}) {
    EXPECT_FALSE(w->isEnabled());
  }
  // click() toggles the box and emits its signals, which re-apply the rules without an explicit
  // call.
  d.CkBxReminderIsActive->click();
  for (QWidget* w :
       std::initializer_list<QWidget*>{d.CmBxReminderType, d.MonthCalendar1, d.EdReminderTime}) {
    EXPECT_TRUE(w->isEnabled());
  }
}

TEST(FrmNoteProps, ExpiryControlsFollowNeverExpiresAndTheKindOfExpiry) {
  TFrmNoteProps d;
  d.CkBxNeverExpires->setChecked(true);
  for (QWidget* w :
       std::initializer_list<QWidget*>{d.RbExpiresOnce, d.RbExpiresEveryday, d.EdExpireDate,
                                       d.EdExpireTime, d.CkBxMoveToTrash}) {
    EXPECT_FALSE(w->isEnabled());
  }
  d.CkBxNeverExpires->click();
  for (QWidget* w :
       std::initializer_list<QWidget*>{d.RbExpiresOnce, d.RbExpiresEveryday, d.EdExpireDate,
                                       d.EdExpireTime, d.CkBxMoveToTrash}) {
    EXPECT_TRUE(w->isEnabled());
  }
  // Everyday expiry needs only a time, so the date is disabled while the time stays enabled.
  d.RbExpiresEveryday->click();
  EXPECT_FALSE(d.EdExpireDate->isEnabled());
  EXPECT_TRUE(d.EdExpireTime->isEnabled());
  d.RbExpiresOnce->click();
  EXPECT_TRUE(d.EdExpireDate->isEnabled());
}

TEST(FrmNoteProps, CalendarDateRewritesTheReminderEntriesAndKeepsTheSelection) {
  TFrmNoteProps d;
  d.CkBxReminderIsActive->setChecked(true);
  // Index 5 is chosen before the date changes, to show that the rewrite keeps the selection.
  d.CmBxReminderType->setCurrentIndex(5);
  d.MonthCalendar1->setSelectedDate(QDate(2000, 7, 3));
  QStringList entries;
  for (int i = 0; i < d.CmBxReminderType->count(); ++i) entries << d.CmBxReminderType->itemText(i);
  // Entry 0 is the full date, and the rest derive from it: the weekday at 3, the day of month with
  // its ordinal suffix at 4, and the month and day at 5.
  EXPECT_EQ(entries,
            (QStringList{"Monday, July 3, 2000", "Every Day", "Every Weekday", "Every Monday",
                         "Every Month on the 3rd", "Every Year on July 3"}));
  EXPECT_EQ(d.CmBxReminderType->currentIndex(), 5);
  d.MonthCalendar1->setSelectedDate(QDate(2026, 12, 22));
  // 22 ends in 2, hence "22nd"; the weekday entry follows the new date as well.
  EXPECT_EQ(d.CmBxReminderType->itemText(4), "Every Month on the 22nd");
  EXPECT_EQ(d.CmBxReminderType->itemText(3), "Every Tuesday");
}

TEST(FrmNoteProps, ColourChooserSetsTheNoteColourOnlyOnOk) {
  TFrmNoteProps d;
  d.SetNoteColor(QColor(1, 2, 3));
  std::optional<QColor> answer;
  QColor offered;
  // chooseColor receives the current colour and returns an empty optional for Cancel.
  d.chooseColor = [&](const QColor& start) {
    offered = start;
    return answer;
  };
  // answer is still empty here, so this click stands for a cancelled chooser and nothing may
  // change.
  d.Button1Click();  // cancelled
  EXPECT_EQ(offered, QColor(1, 2, 3));
  EXPECT_EQ(d.NoteColor(), QColor(1, 2, 3));
  answer = QColor(200, 100, 50);
  d.Button1Click();
  EXPECT_EQ(d.NoteColor(), QColor(200, 100, 50));
  EXPECT_EQ(d.EdColor->palette().color(QPalette::Base), QColor(200, 100, 50));
  // An accepted colour reaches three places: the stored value, the colour box and the text
  // preview's background.
  EXPECT_EQ(d.RichEditProp->BackgroundColor(), QColor(200, 100, 50));
}

TEST(FrmNoteProps, FontChooserSetsTheSampleCaption) {
  TFrmNoteProps d;
  const TCaptionFont start{"Sans Serif", 8, Qt::black};
  d.SetSampleFont(start);
  TCaptionFont offered;
  // This chooser always accepts with a new font, and the sample label takes its size and colour.
  d.chooseFont = [&](const TCaptionFont& f) -> std::optional<TCaptionFont> {
    offered = f;
    return TCaptionFont{"Serif", 12, QColor(0, 128, 0)};
  };
  d.Button2Click();
  EXPECT_EQ(offered, start);
  EXPECT_EQ(d.SampleFont(), (TCaptionFont{"Serif", 12, QColor(0, 128, 0)}));
  EXPECT_EQ(d.LblSampleCaption->font().pointSize(), 12);
  EXPECT_EQ(d.LblSampleCaption->palette().color(QPalette::WindowText), QColor(0, 128, 0));
}

}  // namespace
}  // namespace pinnix::ui
