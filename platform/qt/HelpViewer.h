// HelpViewer: the program's own help pages (HTML files in the help folder of the program folder)
// shown in a help browser window of their own. One viewer serves the whole program; each window
// opens it at its own topic through its help context, or at the contents page.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace pinnix::platform::qt {

// Help contexts: the windows' help numbers, and our own for the windows that had none.
enum HelpContext : int {
  kHelpContents = 0,
  kHelpNote = 1000,
  kHelpConfiguration = 1001,  // the configuration dialog and the template dialog
  kHelpNotesAndReminders = 1009,
  kHelpProperties = 1010,
  kHelpAlarm = 1011,
  kHelpTray = 1012,
  kHelpTemplates = 1013,
};

// The help folder's name inside the program folder, and the contents page's file name.
inline constexpr const char* kHelpFolderName = "help";
inline constexpr const char* kHelpContentsPage = "index.html";

// The page file of a help context; the contents page for 0 and for any context without a page.
QString HelpPageForContext(int context);

class HelpViewer : public QWidget {
  Q_OBJECT

 public:
  // A viewer over the pages in helpFolder.
  explicit HelpViewer(const QString& helpFolder, QWidget* parent = nullptr);
  ~HelpViewer() override;

  // Shows the window at the page of a help context (the contents for 0 or an unknown one) and
  // brings it to the front. False when the page is missing: the window then says where the help
  // pages were looked for, instead of showing an error box.
  bool ShowContext(int context);
  bool ShowContents() { return ShowContext(kHelpContents); }
  // Shows a page of the help folder by file name ("alarm.html").
  bool ShowPage(const QString& page);

  QString HelpFolder() const { return folder_; }
  // The page shown now.
  QUrl CurrentPage() const;
  QTextBrowser* Browser() const { return browser_; }

  // The program's one viewer over programDir's help folder, made on first use and kept for the
  // run; a call with another program folder points it there.
  static HelpViewer& ForProgramDir(const QString& programDir);

 private:
  QString folder_;
  QTextBrowser* browser_ = nullptr;
};

// Opens the program's help at a context: HelpViewer::ForProgramDir(programDir).ShowContext.
void ShowHelp(const QString& programDir, int context);

}  // namespace pinnix::platform::qt
