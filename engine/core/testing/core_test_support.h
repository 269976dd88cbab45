#pragma once
// Shared by the engine core tests: a fresh engine per test.
#include <gtest/gtest.h>

#include "engine/core/engine_loop.h"
#include "engine/core/time.h"

namespace engine {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLoop::Reset();
    Time::SetFixedStep(0.02);
  }
  void TearDown() override { EngineLoop::Reset(); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) EngineLoop::RunFrame();
  }
};

}  // namespace engine
