#include "platform/qt/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>

namespace pinnix::platform::qt {

namespace {

constexpr char kActivate[] = "activate\n";

}  // namespace

QString TSingleInstance::DefaultFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  QString base = runtime.startsWith('/')
                     ? QString::fromLocal8Bit(runtime)
                     : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (base.isEmpty()) base = QDir::tempPath() + "/pinnix-" + QString::number(::getuid());
  return base + "/pinnix";
}

TSingleInstance::TSingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(folder.isEmpty() ? DefaultFolder() : std::move(folder)) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();
  // The socket file is removed before the lock is let go, so that a start that wins the lock
  // next never finds a socket that nobody serves.
  if (lockFd_ >= 0) {
    ::unlink(QFile::encodeName(SocketPath()).constData());
    ::close(lockFd_);
  }
}

QString TSingleInstance::LockPath() const {
  return folder_ + "/instance.lock";
}

QString TSingleInstance::SocketPath() const {
  return folder_ + "/instance.socket";
}

bool TSingleInstance::Acquire(int timeoutMs) {
  if (lockFd_ >= 0) return true;
  const QByteArray folder = QFile::encodeName(folder_);
  // The parent folders may be shared; only the last one is ours and private.
  QDir().mkpath(QFileInfo(folder_).path());
  if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
    error_ = QString("Cannot create %1: %2").arg(folder_, QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  const QByteArray lockPath = QFile::encodeName(LockPath());
  const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = QString("Cannot open %1: %2").arg(LockPath(), QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) {
      error_ = QString("Cannot lock %1: %2").arg(LockPath(), QString::fromLocal8Bit(strerror(err)));
      return false;
    }
    AskRunningToActivate(timeoutMs);
    return false;
  }
  lockFd_ = fd;
  // Whatever socket file is there belongs to an instance that has ended.
  QLocalServer::removeServer(SocketPath());
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(SocketPath())) {
    // Still the one instance; later starts just cannot bring it forward.
    qWarning("Pinnix: cannot listen on %s: %s", qPrintable(SocketPath()),
             qPrintable(server_->errorString()));
  }
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
  return true;
}

void TSingleInstance::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto serve = [this, socket] {
      // Only the one request exists; anything else a stranger sends is ignored.
      while (socket->canReadLine()) {
        if (socket->readLine(64) == kActivate) {
          socket->write("ok\n");
          socket->flush();
          emit activateRequested();
        }
      }
      if (socket->bytesAvailable() > 64) socket->abort();
    };
    connect(socket, &QLocalSocket::readyRead, this, serve);
    if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(this, serve, Qt::QueuedConnection);
  }
}

bool TSingleInstance::AskRunningToActivate(int timeoutMs) {
  // The winner may hold the lock a moment before it listens: try until the deadline.
  const QDeadlineTimer deadline(timeoutMs);
  while (true) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
      socket.write(kActivate);
      if (socket.waitForBytesWritten(
              static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))) &&
          socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
        return socket.readLine(16) == "ok\n";
      return false;
    }
    if (deadline.hasExpired()) return false;
    QThread::msleep(20);
  }
}

}  // namespace pinnix::platform::qt
