/*
 * Maps help contexts to page files and shows those pages in a QTextBrowser window with Contents,
 * Back and Forward buttons. ShowContext falls back to the contents page when a topic page is
 * absent. ShowPage loads the file, or an explanation when it is missing too, and then brings the
 * window forward. The program-wide viewer lives in a function-local QPointer: ForProgramDir
 * creates it on first use, points it at another folder when called with another program folder,
 * and registers a post routine that deletes it at application shutdown.
 */
#include "platform/qt/HelpViewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace pinnix::platform::qt {

QString HelpPageForContext(int context) {
  switch (context) {
    case kHelpNote:
      return QStringLiteral("note.html");
    case kHelpConfiguration:
      return QStringLiteral("configuration.html");
    case kHelpNotesAndReminders:
      return QStringLiteral("reminders.html");
    case kHelpProperties:
      return QStringLiteral("properties.html");
    case kHelpAlarm:
      return QStringLiteral("alarm.html");
    case kHelpTray:
      return QStringLiteral("tray.html");
    case kHelpTemplates:
      return QStringLiteral("templates.html");
    default:
      // Covers kHelpContents (0) and every number not listed above.
      return QString::fromLatin1(kHelpContentsPage);
  }
}

HelpViewer::HelpViewer(const QString& helpFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), folder_(helpFolder) {
  setWindowTitle(tr("Pinnix Help"));
  resize(640, 520);

  auto* contents = new QPushButton(tr("&Contents"), this);
  auto* back = new QPushButton(tr("&Back"), this);
  auto* forward = new QPushButton(tr("&Forward"), this);
  browser_ = new QTextBrowser(this);
  // Pages link to one another; web addresses go to the desktop's browser.
  browser_->setOpenExternalLinks(true);
  // The search path lets relative links between pages resolve inside the help folder.
  browser_->setSearchPaths({folder_});

  // Both buttons start disabled; the availability signals connected below switch them as history
  // builds up.
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(contents, &QPushButton::clicked, this, [this] { ShowContents(); });
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
  // The title follows the loaded page's own title.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? tr("Pinnix Help") : tr("Pinnix Help - %1").arg(title));
  });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(contents);
  buttons->addWidget(back);
  buttons->addWidget(forward);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_, 1);
}

HelpViewer::~HelpViewer() = default;

bool HelpViewer::ShowContext(int context) {
  QString page = HelpPageForContext(context);
  // A topic page that did not ship still leaves the reader at the contents.
  if (!QFileInfo::exists(QDir(folder_).filePath(page)))
    page = QString::fromLatin1(kHelpContentsPage);
  return ShowPage(page);
}

bool HelpViewer::ShowPage(const QString& page) {
  const QString path = QDir(folder_).filePath(page);
  // isFile also rejects a folder that carries the page's name.
  const bool found = QFileInfo(path).isFile();
  if (found) {
    browser_->setSource(QUrl::fromLocalFile(path));
  } else {
    browser_->setHtml(tr("<h1>Help is not available</h1><p>The help pages were looked for in "
                         "<code>%1</code>, but <code>%2</code> is not there.</p>")
                          .arg(folder_.toHtmlEscaped(), page.toHtmlEscaped()));
    // The explanation page has no title of its own, so the plain title is restored.
    setWindowTitle(tr("Pinnix Help"));
  }
  // A minimized window is restored first so that raising it actually shows it.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  return found;
}

QUrl HelpViewer::CurrentPage() const {
  return browser_->source();
}

namespace {

QPointer<HelpViewer>& ProgramViewer() {
  // QPointer turns null when the widget is destroyed, so ForProgramDir then builds a new one.
  static QPointer<HelpViewer> viewer;
  return viewer;
}

// The program's viewer goes with the application, while widgets can still be destroyed.
void DeleteProgramViewer() {
  // Deleting a null pointer does nothing, so this is harmless when no viewer exists.
  delete ProgramViewer().data();
}

}  // namespace

HelpViewer& HelpViewer::ForProgramDir(const QString& programDir) {
  QPointer<HelpViewer>& viewer = ProgramViewer();
  const QString folder = QDir(programDir).filePath(QString::fromLatin1(kHelpFolderName));
  // The existing window and its history are kept; the page on screen changes only with the next
  // Show call.
  if (viewer && viewer->folder_ != folder) {
    viewer->folder_ = folder;
    viewer->browser_->setSearchPaths({folder});
  }
  if (!viewer) {
    viewer = new HelpViewer(folder);
    // qAddPostRoutine runs the deletion while the QCoreApplication is being destroyed.
    qAddPostRoutine(DeleteProgramViewer);
  }
  return *viewer;
}

void ShowHelp(const QString& programDir, int context) {
  HelpViewer::ForProgramDir(programDir).ShowContext(context);
}

}  // namespace pinnix::platform::qt
