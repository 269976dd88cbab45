// Frame hooks: state kept by a hook lasts across frames, and hooks may change the hook list.
#include "engine/core/engine_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

TEST(EngineLoopHooks, AHookKeepsItsOwnStateAcrossFrames) {
  std::vector<int> seen;
  int id = EngineLoop::AddHook(FramePhase::Update, [&seen, n = 0]() mutable { seen.push_back(++n); });
  for (int i = 0; i < 3; ++i) EngineLoop::RunFrame();
  EngineLoop::RemoveHook(id);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(EngineLoopHooks, AHookRemovedOrAddedByAnotherDuringTheFrame) {
  std::vector<char> seen;
  int second = 0, added = 0;
  int first = EngineLoop::AddHook(FramePhase::Update, [&] {
    seen.push_back('a');
    if (second) EngineLoop::RemoveHook(second), second = 0;
    if (!added) added = EngineLoop::AddHook(FramePhase::Update, [&] { seen.push_back('c'); });
  });
  second = EngineLoop::AddHook(FramePhase::Update, [&] { seen.push_back('b'); });
  EngineLoop::RunFrame();  // b is removed before its turn; c joins from the next frame
  EngineLoop::RunFrame();
  EngineLoop::RemoveHook(first);
  EngineLoop::RemoveHook(added);
  EXPECT_EQ(seen, (std::vector<char>{'a', 'a', 'c'}));
}

}  // namespace
}  // namespace engine
