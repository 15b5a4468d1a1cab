// single_instance_peer FOLDER [WAIT_MS]: prints "primary" when it took the lock, then waits (at
// most WAIT_MS, default 10000) to be asked to activate and prints "activated"; prints "secondary"
// when another held the lock (after asking that one to activate).
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "platform/qt/SingleInstance.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  pinnix::platform::qt::TSingleInstance instance(QString::fromLocal8Bit(argv[1]));
  if (!instance.Acquire()) {
    std::printf("secondary%s\n", instance.ErrorText().isEmpty() ? "" : " error");
    return 0;
  }
  std::printf("primary\n");
  std::fflush(stdout);
  QObject::connect(&instance, &pinnix::platform::qt::TSingleInstance::activateRequested, &app, [] {
    std::printf("activated\n");
    std::fflush(stdout);
    QCoreApplication::exit(0);
  });
  QTimer::singleShot(argc > 2 ? std::atoi(argv[2]) : 10000, &app,
                     [] { QCoreApplication::exit(3); });
  return app.exec();
}
