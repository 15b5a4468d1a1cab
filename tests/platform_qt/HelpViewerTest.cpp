/*
 * Checks the Qt help window against pages written into scratch folders and against the shipped
 * pages. It covers which page a window context opens, the fall-back to the contents page, the text
 * shown when the folder is missing, and the single viewer kept per program folder. It also checks
 * that every shipped context, title and link holds. Pages are looked up by file name in the
 * viewer's folder, and the fixture writes index.html and note.html before each test.
 */
#include "platform/qt/HelpViewer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ScratchFolder.h"

namespace pinnix::platform::qt {
namespace {

using test_support::ScratchFolder;

// Puts the title in both the title element and the body, so a test can find it in the window title
// and in the shown text. An ASSERT failure returns only from this helper.
void WritePage(const QString& folder, const QString& name, const QString& title) {
  QFile f(QDir(folder).filePath(name));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QStringLiteral("<html><head><title>%1</title></head><body><p>%1</p></body></html>")
              .arg(title)
              .toUtf8());
}

// Names the page by the file name of the current URL, so the checks do not depend on the scratch
// folder's path.
QString PageName(const HelpViewer& viewer) {
  return QFileInfo(viewer.CurrentPage().toLocalFile()).fileName();
}

class HelpViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = QString::fromStdString(dir_.Path());
    WritePage(folder_, "index.html", "Contents");
    WritePage(folder_, "note.html", "Notes");
  }
  ScratchFolder dir_{"help"};
  QString folder_;
};

TEST_F(HelpViewerTest, OpensAtTheContentsOrAtAWindowsTopic) {
  HelpViewer viewer(folder_);
  EXPECT_TRUE(viewer.ShowContents());
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_EQ(PageName(viewer), "index.html");
  EXPECT_TRUE(viewer.Browser()->toPlainText().contains("Contents"));

  EXPECT_TRUE(viewer.ShowContext(kHelpNote));
  EXPECT_EQ(PageName(viewer), "note.html");
  EXPECT_TRUE(viewer.Browser()->toPlainText().contains("Notes"));
  EXPECT_TRUE(viewer.windowTitle().contains("Notes"));
}

TEST_F(HelpViewerTest, AContextWithoutAPageFallsBackToTheContents) {
  HelpViewer viewer(folder_);
  // 4242 names no window; the alarm's page is not in this folder
  for (int context : {4242, -1, static_cast<int>(kHelpAlarm)}) {
    // Showing the note page first makes each fall-back a visible change back to index.html;
    // ShowContext still returns true for it.
    viewer.ShowContext(kHelpNote);
    EXPECT_TRUE(viewer.ShowContext(context)) << context;
    EXPECT_EQ(PageName(viewer), "index.html") << context;
  }
}

TEST(HelpViewerMissingTest, WithoutHelpPagesTheWindowSaysWhereItLooked) {
  ScratchFolder dir("help");
  const QString folder = QDir(QString::fromStdString(dir.Path())).filePath("nothing-here");
  HelpViewer viewer(folder);
  // ShowContext returns false when no page is found, yet the window is still shown and its text
  // names the folder it searched.
  EXPECT_FALSE(viewer.ShowContext(kHelpNote));
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_TRUE(viewer.Browser()->toPlainText().contains(folder));
}

TEST(HelpViewerProgramTest, OneViewerServesTheProgram) {
  ScratchFolder dir("help");
  const QString programDir = QString::fromStdString(dir.Path());
  ASSERT_TRUE(QDir(programDir).mkdir("help"));
  const QString helpDir = QDir(programDir).filePath("help");
  WritePage(helpDir, "index.html", "Contents");
  WritePage(helpDir, "properties.html", "Properties");

  // ShowHelp looks in the help subfolder of the program folder; asking ForProgramDir twice with
  // the same folder gives the same viewer.
  ShowHelp(programDir, kHelpProperties);
  HelpViewer& viewer = HelpViewer::ForProgramDir(programDir);
  EXPECT_EQ(PageName(viewer), "properties.html");
  ShowHelp(programDir, kHelpContents);
  EXPECT_EQ(&HelpViewer::ForProgramDir(programDir), &viewer);
  EXPECT_EQ(PageName(viewer), "index.html");
}

// The pages we ship: every window's context has its page, every page has a title, and every link
// between pages leads to a page that exists.
TEST(ShippedHelpPagesTest, EveryContextHasAPageAndEveryLinkResolves) {
  const QDir help(QStringLiteral(PINNIX_SOURCE_DIR "/resources/help"));
  ASSERT_TRUE(help.exists());
  for (int context : {kHelpContents, kHelpNote, kHelpConfiguration, kHelpNotesAndReminders,
                      kHelpProperties, kHelpAlarm, kHelpTray, kHelpTemplates}) {
    EXPECT_NE(HelpPageForContext(context), QString()) << context;
    EXPECT_TRUE(QFileInfo::exists(help.filePath(HelpPageForContext(context)))) << context;
  }
  // only the contents page for a number that names no window
  EXPECT_EQ(HelpPageForContext(77), "index.html");

  // The target may not contain a quote, '#' or ':'. Links with a scheme and links only to an
  // anchor are therefore skipped, and an anchor after a file name is dropped before the file is
  // checked.
  const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)(#[^\"]*)?\""));
  int pages = 0;
  for (const QString& name : help.entryList({"*.html"}, QDir::Files)) {
    ++pages;
    QFile f(help.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(html.contains(QRegularExpression("<title>[^<]+</title>"))) << name.toStdString();
    for (auto it = link.globalMatch(html); it.hasNext();) {
      const QString target = it.next().captured(1);
      EXPECT_TRUE(QFileInfo::exists(help.filePath(target)))
          << name.toStdString() << " links to " << target.toStdString();
    }
    HelpViewer viewer(help.path());
    EXPECT_TRUE(viewer.ShowPage(name));
    EXPECT_FALSE(viewer.Browser()->toPlainText().trimmed().isEmpty()) << name.toStdString();
  }
  // Expects at least as many pages as the eight contexts checked above.
  EXPECT_GE(pages, 8);
}

}  // namespace
}  // namespace pinnix::platform::qt
