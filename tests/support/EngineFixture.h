// A test fixture that gives each test a fresh engine with a fixed clock (15 June 2026, so the
// century window starts at 1956) and restores the clock and the locale afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/runtime/EngineState.h"
#include "platform/Clock.h"

namespace pinnix::engine::testing {

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLocale_ = platform::CurrentLocale();
    clock_ = std::make_shared<platform::FixedClock>(platform::LocalDateTime{2026, 6, 15, 10, 30});
    platform::SetClock(clock_);
    ResetEngine();
    // Failures are recorded, never handled, unless a test asks for the handler.
    SetHaltOnError(false);
  }
  void TearDown() override {
    ResetEngine();
    platform::SetClock(nullptr);
    platform::SetLocale(savedLocale_);
  }

  std::shared_ptr<platform::FixedClock> clock_;

 private:
  platform::Locale savedLocale_;
};

}  // namespace pinnix::engine::testing
