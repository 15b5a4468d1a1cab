// A hidden main window over a scratch program folder, started the way the program starts it,
// with the autostart folder pointed into the scratch folder.
#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/NoteMn.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScratchFolder.h"
#include "ui/shell/FrmNotesMain.h"

namespace pinnix::ui::testing {

// Lets events run until done() holds or about ms have passed; whether it held.
inline bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs code on the modal dialog that the next step opens, once it is up.
inline void WhenModal(std::function<void(QWidget*)> code) {
  QTimer::singleShot(5, [code = std::move(code)]() mutable {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      code(modal);
    } else {
      WhenModal(std::move(code));
    }
  });
}

class MainWindowTest : public engine::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    hadConfig_ = getenv("XDG_CONFIG_HOME") != nullptr;
    if (hadConfig_) savedConfig_ = getenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", scratch_.PathOf("config").c_str(), 1);
    folder_ = scratch_.Path() + "/";
  }
  void TearDown() override {
    main_.reset();
    engine::CloseAll();
    if (hadConfig_) {
      setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    EngineFixture::TearDown();
  }

  // Builds the main window and runs its start-up and its initialising tick.
  bool Start(bool withReminders = true) {
    TMainWindowOptions options;
    options.programDir = folder_;
    options.programPath = "/usr/bin/pinnix";
    options.terminate = [this](int code) { terminated_.push_back(code); };
    if (withReminders) options.showNotesAndReminders = [this](TNoteWindowHost&) { ++reminders_; };
    main_ = std::make_unique<TFrmNotesMain>(std::move(options));
    bool done = false, ok = false;
    QObject::connect(main_.get(), &TFrmNotesMain::initialized, [&](bool result) {
      done = true;
      ok = result;
    });
    main_->FormCreate();
    RunUntil([&] { return done; });
    return ok;
  }
  core::TNoteMn& Mn() { return main_->Core(); }

  test_support::ScratchFolder scratch_{"shell"};
  std::string folder_;
  std::unique_ptr<TFrmNotesMain> main_;
  std::vector<int> terminated_;
  int reminders_ = 0;

 private:
  std::string savedConfig_;
  bool hadConfig_ = false;
};

}  // namespace pinnix::ui::testing
