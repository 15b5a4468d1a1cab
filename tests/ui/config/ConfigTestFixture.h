// A program folder with the three tables opened by the core (ten reset templates), and the
// autostart folder pointed into the scratch folder so that no test touches the user's own.
#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "core/EngineStart.h"
#include "core/NoteMn.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/core/FakeWindowPort.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::ui::testing {

class ProgramFolderTest : public engine::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    core::StartNoteEngine();
    savedConfig_ = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    hadConfig_ = getenv("XDG_CONFIG_HOME") != nullptr;
    setenv("XDG_CONFIG_HOME", scratch_.PathOf("config").c_str(), 1);
    folder_ = scratch_.Path() + "/";
    mn_ = std::make_unique<core::TNoteMn>(port_, folder_);
    port_.mn = mn_.get();
    mn_->FormCreate();
    ASSERT_TRUE(mn_->TimerInitializeTimer());
  }
  void TearDown() override {
    mn_.reset();
    engine::CloseAll();
    if (hadConfig_) {
      setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    EngineFixture::TearDown();
  }

  // Runs code on the modal dialog that the next step opens, once it is up.
  static void WhenModal(std::function<void(QWidget*)> code) {
    QTimer::singleShot(5, [code = std::move(code)]() mutable {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        code(modal);
      } else {
        WhenModal(std::move(code));
      }
    });
  }

  test_support::ScratchFolder scratch_{"ui"};
  std::string folder_;
  core::testing::FakeWindowPort port_;
  std::unique_ptr<core::TNoteMn> mn_;

 private:
  std::string savedConfig_;
  bool hadConfig_ = false;
};

}  // namespace pinnix::ui::testing
