/*
 * Tests the progress window TFrmStatus, the reading of the engine's progress text as a percentage,
 * the hooks that carry engine progress into such a window, and the About dialog's title, default
 * button and Escape handling.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "engine/dataset/DataSet.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/MessageWindow.h"
#include "ui/common/AboutWindow.h"
#include "ui/common/ProgressWindow.h"

namespace pinnix::ui {
namespace {

TEST(ProgressWindowTest, StepsToItsMaximumAndNoFurther) {
  TFrmStatus w;
  w.Start("Back Up", "Backing up notes file", 6);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "Back Up");
  EXPECT_EQ(w.LblStatus()->text(), "Backing up notes file");
  EXPECT_EQ(w.ProgressBar1()->maximum(), 6);
  EXPECT_EQ(w.ProgressBar1()->value(), 0);
  // Eight steps against a maximum of 6 stop at 6.
  for (int i = 0; i < 8; ++i) w.Step();
  EXPECT_EQ(w.ProgressBar1()->value(), 6);
  // Started again for another job, it begins at 0.
  w.Start("Compacting", "Compacting Trash Bin", 3);
  EXPECT_EQ(w.ProgressBar1()->value(), 0);
  EXPECT_EQ(w.ProgressBar1()->maximum(), 3);
}

TEST(ProgressWindowTest, ReadsTheEngineCountdownAsPercent) {
  // The count of '|' characters counts down from 100: 60 left means 100 - 60 = 40 percent. A
  // single blank reads as 100; text with no bars, or no text at all, is not progress.
  EXPECT_EQ(EngineProgressPercent(std::string(100, '|')), 0);
  EXPECT_EQ(EngineProgressPercent(std::string(60, '|')), 40);
  EXPECT_EQ(EngineProgressPercent(" "), 100);
  EXPECT_EQ(EngineProgressPercent("Packing notes.dbf"), std::nullopt);
  EXPECT_EQ(EngineProgressPercent(""), std::nullopt);
}

TEST(ProgressWindowTest, TheEngineProgressShowsThroughTheHooks) {
  // Installed before the engine progress is made, and removed at the end so later tests do not
  // open windows.
  InstallEngineProgressHooks();
  {
    engine::TTzProgress100 progress("Indexing notes.mdx...");
    for (int i = 0; i < 30; ++i) progress.Tick();
    TFrmStatus* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* s = qobject_cast<TFrmStatus*>(w); s && s->isVisible()) shown = s;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "Indexing notes.mdx...");
    EXPECT_EQ(shown->ProgressBar1()->value(), 30);
    progress.Hide();
    EXPECT_FALSE(shown->isVisible());
  }
  // The window is deleted later, so deferred deletes are delivered before checking that none is
  // left.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<TFrmStatus*>(w), nullptr) << "the window went with its message";
  RemoveEngineProgressHooks();
}

TEST(AboutWindowTest, OkIsTheDefaultAndEscapeEndsWithOk) {
  TFrmAbout about;
  EXPECT_EQ(about.windowTitle(), "About Pinnix");
  EXPECT_EQ(about.Button1()->text(), "OK");
  EXPECT_TRUE(about.Button1()->isDefault());
  int result = -1;
  // exec blocks, so the Escape is sent from a zero timer once the dialog's event loop runs.
  QTimer::singleShot(0, &about, [&about] {
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&about, &esc);
  });
  result = about.exec();
  EXPECT_EQ(result, QDialog::Accepted);
  bool foundVersion = false;
  for (QLabel* l : about.findChildren<QLabel*>()) foundVersion |= l->text() == "Version 1.0";
  EXPECT_TRUE(foundVersion);
}

}  // namespace
}  // namespace pinnix::ui
