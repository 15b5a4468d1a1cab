#include "platform/qt/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::platform::qt {
namespace {

using engine::testing::ChildProcess;
using test_support::ScratchFolder;

// Two starts at the same moment, many times over: every time exactly one wins, and the other
// reaches it and ends.
TEST(SingleInstanceTest, OfTwoStartsAtOnceExactlyOneRunsAndTheOtherActivatesIt) {
  for (int round = 0; round < 15; ++round) {
    ScratchFolder dir("instance");
    const std::string folder = dir.Path() + "/run";
    ChildProcess a(PINNIX_INSTANCE_PEER, {folder});
    ChildProcess b(PINNIX_INSTANCE_PEER, {folder});
    std::string outA, outB;
    EXPECT_EQ(a.Wait(&outA), 0);
    EXPECT_EQ(b.Wait(&outB), 0);
    std::vector<std::string> outs{outA, outB};
    std::sort(outs.begin(), outs.end());
    EXPECT_EQ(outs[0], "primary\nactivated\n") << "round " << round;
    EXPECT_EQ(outs[1], "secondary\n") << "round " << round;
  }
}

TEST(SingleInstanceTest, ThisProcessHoldingTheLockSendsAStartAwayAndIsAskedToComeForward) {
  ScratchFolder dir("instance");
  const QString folder = QString::fromStdString(dir.Path() + "/run");
  TSingleInstance instance(folder);
  ASSERT_TRUE(instance.Acquire());
  EXPECT_TRUE(instance.IsPrimary());
  // The folder is the user's alone.
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
  int activations = 0;
  QObject::connect(&instance, &TSingleInstance::activateRequested, [&] { ++activations; });
  ChildProcess peer(PINNIX_INSTANCE_PEER, {folder.toStdString()});
  QElapsedTimer t;
  t.start();
  while (activations == 0 && t.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  std::string out;
  EXPECT_EQ(peer.Wait(&out), 0);
  EXPECT_EQ(out, "secondary\n");
  EXPECT_EQ(activations, 1);
}

// A crash leaves the lock file and the socket file behind; neither keeps the next start out.
TEST(SingleInstanceTest, AnInstanceThatWasKilledLeavesNothingInTheWay) {
  ScratchFolder dir("instance");
  const std::string folder = dir.Path() + "/run";
  {
    ChildProcess first(PINNIX_INSTANCE_PEER, {folder, "10000"});
    // Wait until it holds the lock and listens.
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(QString::fromStdString(folder + "/instance.socket")) &&
           t.elapsed() < 5000)
      QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(folder + "/instance.socket")));
    first.Kill();
  }
  TSingleInstance instance(QString::fromStdString(folder));
  EXPECT_TRUE(instance.Acquire(500));
}

TEST(SingleInstanceTest, ALockThatCannotBeMadeIsReported) {
  ScratchFolder dir("instance");
  // A file where the folder should be: no lock can be made there.
  { std::ofstream(dir.PathOf("file")) << "x"; }
  TSingleInstance instance(QString::fromStdString(dir.PathOf("file") + "/run"));
  EXPECT_FALSE(instance.Acquire(100));
  EXPECT_FALSE(instance.IsPrimary());
  EXPECT_FALSE(instance.ErrorText().isEmpty());
}

}  // namespace
}  // namespace pinnix::platform::qt
