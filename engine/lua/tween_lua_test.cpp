// The tweening classes driven from Lua: chained settings, callbacks, sequences, kill by target,
// and a killed tween that a script still holds.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/scene_object.h"
#include "engine/lua/testing/lua_test_support.h"
#include "engine/tween/tween.h"

namespace engine {
namespace {

class TweenLuaTest : public LuaTest {
 protected:
  // A fixed step of 0.1 s makes the number of frames decide the elapsed time, so the expected
  // values can be worked out exactly. The tween list is static and is emptied in case an earlier
  // test left something in it.
  void SetUp() override {
    LuaTest::SetUp();
    Time::SetFixedStep(0.1);
    Tweens::Clear();
  }
  // Tweens hold Lua functions as getters, setters and callbacks, so they are dropped while the Lua
  // state and the error sink still exist.
  void TearDown() override {
    Tweens::Clear();
    LuaTest::TearDown();
  }
  // lua_tonumber gives 0 for a boolean, which is why callers write conditions as "and 1 or 0".
  double Number(const char* expr) {
    EXPECT_TRUE(server.DoString(std::string("return ") + expr, "=expr", 1)) << errors;
    double v = lua_tonumber(server.L(), -1);
    lua_pop(server.L(), 1);
    return v;
  }
};

TEST_F(TweenLuaTest, ScriptsTweenValuesAndChainSettings) {
  // Comparing the end of the chain with tw checks that every setter returns the same tween.
  ASSERT_TRUE(server.DoString(R"(
    local T = Engine.Tweening
    v, done, steps = 0, 0, 0
    tw = T.Tweens.To(function() return v end, function(x) v = x end, 10, 1)
    same = tw:SetEase(T.Ease.Linear):SetLoops(2, T.LoopType.Yoyo):SetDelay(0.2)
             :OnStepComplete(function() steps = steps + 1 end)
             :OnComplete(function() done = done + 1 end) == tw
    vec = Engine.Vector3(0, 0, 0)
    T.Tweens.ToVector3(function() return vec end, function(x) vec = x end, Engine.Vector3(2, 4, 6), 1)
      :SetEase(T.Ease.Linear)
    custom = 0
    T.Tweens.To(function() return custom end, function(x) custom = x end, 1, 1)
      :SetEase(function(t, d, o, p) return (t / d) ^ 3 end)
  )")) << errors;
  EXPECT_EQ(Number("same and 1 or 0"), 1);
  Frames(8);  // 0.7 s: 0.5 s into the first loop, after the delay
  EXPECT_NEAR(Number("v"), 5, 1e-3);
  // This tween and the custom one have no delay, so they stand at 0.7: 4 * 0.7 = 2.8, and 0.7
  // cubed is 0.343.
  EXPECT_NEAR(Number("vec.y"), 2.8, 1e-3);
  EXPECT_NEAR(Number("custom"), 0.343, 1e-3);
  // 23 frames make 2.2 s, just the 0.2 s delay plus two loops of 1 s. The second loop runs
  // backwards, so v ends at 0 after two steps and one completion.
  Frames(15);
  EXPECT_NEAR(Number("v"), 0, 1e-4);
  EXPECT_EQ(Number("done"), 1);
  EXPECT_EQ(Number("steps"), 2);
  // The script still holds the tween: its controls are inert, never an error.
  ASSERT_TRUE(server.DoString("tw:Kill(); tw:Restart(); tw:Complete(); active = tw:IsActive()")) << errors;
  EXPECT_EQ(Number("active and 1 or 0"), 0);
}

TEST_F(TweenLuaTest, SequencesAndKillByTarget) {
  SceneObject* go = SceneObject::Create("target");
  ASSERT_TRUE(server.DoString(R"(
    local T = Engine.Tweening
    a, b, log = 0, 0, {}
    local ta = T.Tweens.To(function() return a end, function(x) a = x end, 1, 0.5):SetEase(T.Ease.Linear)
    local tb = T.Tweens.To(function() return b end, function(x) b = x end, 1, 0.5):SetEase(T.Ease.Linear)
    seq = T.Tweens.Sequence():Append(ta):AppendInterval(0.2):AppendCallback(function() log[#log + 1] = "mid" end)
            :Append(tb):OnComplete(function() log[#log + 1] = "end" end)
    duration = seq:Duration()
    local target = Engine.SceneObject.Find("target")
    held = T.Tweens.To(function() return 0 end, function(x) end, 1, 5):SetTarget(target)
    notSequence = pcall(function() held:Append(ta) end)
  )")) << errors;
  // 0.5 + 0.2 + 0.5 s.
  EXPECT_NEAR(Number("duration"), 1.2, 1e-5);
  // Append on a plain tween raises an error, which pcall turns into false.
  EXPECT_EQ(Number("notSequence and 1 or 0"), 0);
  // The first tween ended at 0.5 s and the interval lasts until 0.7 s, so the second has not
  // begun. Seven more frames reach 1.3 s, past the end of the sequence.
  Frames(7);  // 0.6 s
  EXPECT_EQ(Number("a"), 1);
  EXPECT_EQ(Number("b"), 0);
  Frames(7);
  EXPECT_EQ(Number("b"), 1);
  ASSERT_TRUE(server.DoString("result = table.concat(log, ',')")) << errors;
  EXPECT_EQ(Number("result == 'mid,end' and 1 or 0"), 1);
  EXPECT_EQ(Number("Engine.Tweening.Tweens.IsTweening(Engine.SceneObject.Find('target')) and 1 or 0"), 1);
  // Kill returns how many tweens it stopped: only the 5 s one has this target, and it is still
  // running.
  EXPECT_EQ(Number("Engine.Tweening.Tweens.Kill(Engine.SceneObject.Find('target'))"), 1);
  EXPECT_EQ(Number("held:IsActive() and 1 or 0"), 0);
  (void)go;
}

TEST_F(TweenLuaTest, BadArgumentsAreLuaErrors) {
  struct Case {
    const char* call;
    const char* error;
  } cases[] = {
      {"Engine.Tweening.Tweens.To(nil, function() end, 1, 1)", "a tween needs a getter and a setter"},
      {"Engine.Tweening.Tweens.To(function() return 0 end, function() end, 'far', 1)", "bad argument #3 (number expected, got string)"},
      {"Engine.Tweening.Tweens.Sequence():Append(5)", "bad argument #2 (Engine.Tweening.Tween expected, got number)"},
  };
  // A substring is enough, so text around the message does not matter. With the colon call, self
  // is argument 1, which makes the 5 given to Append argument 2.
  for (const Case& c : cases) EXPECT_NE(ErrorOf(c.call).find(c.error), std::string::npos) << c.call;
}

}  // namespace
}  // namespace engine
