// SingleInstance: one running Pinnix per user. The first start takes an exclusive lock on a file
// in the user's runtime folder and listens on a local socket beside it; a later start fails to
// take the lock, tells the running one through the socket to come forward, and ends before it
// reads a setting or opens a table. Taking the lock is one atomic step of the kernel, so two
// starts at the same moment cannot both win, and the lock goes with the process that held it,
// however it ended, so a crash leaves nothing to clean up.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace pinnix::platform::qt {

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  // The lock and socket live in folder (created private to the user when missing); by default
  // $XDG_RUNTIME_DIR/pinnix, or Qt's per-user runtime folder when that is unset.
  explicit TSingleInstance(QString folder = {}, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // Tries to become the one running instance. True: this process holds the lock and listens for
  // later starts. False: another holds it; it has been asked to activate itself (waiting at most
  // about timeoutMs for it to answer), and this process should end.
  bool Acquire(int timeoutMs = 3000);

  bool IsPrimary() const { return lockFd_ >= 0; }
  const QString& Folder() const { return folder_; }
  QString LockPath() const;
  QString SocketPath() const;
  // Why Acquire could not take or check the lock, for the message shown before ending.
  const QString& ErrorText() const { return error_; }

  static QString DefaultFolder();

 signals:
  // A later start asked this instance to come forward.
  void activateRequested();

 private:
  void OnNewConnection();
  bool AskRunningToActivate(int timeoutMs);

  QString folder_;
  QString error_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
};

}  // namespace pinnix::platform::qt
