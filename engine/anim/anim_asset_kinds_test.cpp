/*
 * Checks the animation asset kinds by loading small JSON files held in memory. One test runs
 * single files through a table of good and bad cases. The other loads clips, a controller that
 * refers to them and an override controller built on that, then compares the linked objects.
 */
#include <gtest/gtest.h>

#include "engine/anim/animator_controller.h"
#include "engine/assets/testing/asset_kind_cases.h"
#include "engine/assets/testing/memory_assets.h"

namespace engine {
namespace {

using namespace engine::testing;

// Rows that should load give the expected type name and no error text; rows that should fail give
// no type and a piece of the expected message.
TEST(AnimAssetKinds, EachKindLoadsItsFormatAndRejectsBadBytes) {
  ExpectKindCases({
      {"a/c.anim", R"({"length": 1})", "Engine.AnimationClip", nullptr},
      {"a/c.anim", R"({"wrapMode": "Sometimes"})", nullptr, "wrapMode"},
      {"a/c.controller", R"({"layers": [{"states": [{"name": "Idle"}]}]})", "Engine.AnimatorController", nullptr},
      {"a/c.controller", "{ not json", nullptr, "not a JSON object"},
  });
}

TEST(AnimAssetKinds, ClipsControllersAndOverrides) {
  testing::MemoryAssets assets;
  // The events are out of order and no length is given, so this file exercises both the sorting
  // and the derived length.
  assets.files["anim/idle.anim"] = R"({
      "wrapMode": "Loop",
      "events": [{"time": 0.8, "functionName": "Step"}, {"time": 0.2, "functionName": "Step", "intParameter": 1}],
      "curves": [{"path": "body", "property": "localPosition.y", "keys": [[0, 0], [1.5, 1]]}]})";
  assets.files["anim/run.anim"] = R"({"length": 0.5})";
  assets.files["anim/run_fast.anim"] = R"({"name": "run_fast", "length": 0.25})";
  assets.files["anim/hero.controller"] = R"({
      "parameters": [{"name": "speed", "type": "Float", "default": 0.5}, {"name": "jump", "type": "Trigger"}],
      "layers": [{"name": "Base Layer", "defaultState": "Idle", "states": [
        {"name": "Idle", "clip": "anim/idle.anim",
         "transitions": [{"to": "Run", "conditions": [{"parameter": "speed", "mode": "Greater", "threshold": 0.1}]}]},
        {"name": "Run", "clip": "anim/run.anim", "speed": 2}]}]})";
  // The transition is well formed, so it passes ReadTransition and is refused only by
  // CheckTransitions, once all states of the layer are known.
  assets.files["anim/bad.controller"] = R"({
      "layers": [{"states": [{"name": "Idle", "transitions": [{"to": "Fly"}]}]}]})";
  // The key "run" is the clip's name, taken from the file name run.anim, and not the state name
  // "Run".
  assets.files["anim/fast.overrideController"] = R"({
      "baseController": "anim/hero.controller", "overrides": {"run": "anim/run_fast.anim"}})";
  std::string err;
  auto idle = std::dynamic_pointer_cast<AnimationClip>(assets.Load("anim/idle.anim", nullptr, &err));
  ASSERT_TRUE(idle) << err;
  EXPECT_FLOAT_EQ(idle->length, 1.5f);  // from the last key when the file gives none
  EXPECT_TRUE(idle->isLooping());
  ASSERT_EQ(idle->events.size(), 2u);
  EXPECT_EQ(idle->events[0].intParameter, 1);  // sorted by time
  // 1.5 is the time of the last key, so Evaluate returns that key's value directly without
  // interpolating.
  EXPECT_FLOAT_EQ(idle->curves[0].Evaluate(1.5f), 1);

  auto hero = std::dynamic_pointer_cast<AnimatorController>(assets.Load("anim/hero.controller", nullptr, &err));
  ASSERT_TRUE(hero) << err;
  ASSERT_EQ(hero->layers.size(), 1u);
  const AnimatorState* run = hero->layers[0].FindState("Run");
  ASSERT_TRUE(run && run->clip);
  EXPECT_EQ(run->clip->name(), "run");
  EXPECT_FLOAT_EQ(run->speed, 2);
  EXPECT_FLOAT_EQ(hero->FindParameter("speed")->defaultFloat, 0.5f);
  EXPECT_EQ(hero->animationClips().size(), 2u);

  EXPECT_EQ(assets.Load("anim/bad.controller", nullptr, &err), nullptr);
  EXPECT_NE(err.find("unknown state 'Fly'"), std::string::npos) << err;

  // Asks for the base type and expects the derived one back, so an override controller can stand
  // wherever a controller is wanted.
  auto fast = std::dynamic_pointer_cast<AnimatorOverrideController>(
      assets.Load("anim/fast.overrideController", &AnimatorController::StaticType(), &err));
  ASSERT_TRUE(fast) << err;
  EXPECT_EQ(fast->layers[0].FindState("Run")->clip->name(), "run_fast");
  // Compares pointers, not contents: the clip reached through the controllers must be the very
  // object loaded at the start.
  EXPECT_EQ(fast->layers[0].FindState("Idle")->clip, idle);
  EXPECT_EQ(hero->layers[0].FindState("Run")->clip->name(), "run");  // the base is untouched
}

}  // namespace
}  // namespace engine
