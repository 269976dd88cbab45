/*
 * Tests value tweens, easing, loops, sequences, kills by target or id, and the node shortcuts.
 * Most tests make a tween over a plain float, advance time by hand through Step, and compare the
 * value with one worked out from a linear ease. Two run whole engine frames through Frames
 * instead, to check time scaling and the destruction of a target. The playing tweens are shared
 * state behind Tweens, so the fixture clears them before and after each test.
 */
#include "engine/tween/tween.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/core/time.h"
#include "engine/tween/node_tweens.h"

namespace engine {
namespace {

class TweenTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Tweens::Clear();
  }
  void TearDown() override {
    // Before the base tear-down, and before `value` goes away: the getters and setters hold a
    // pointer to this fixture.
    Tweens::Clear();
    EngineTest::TearDown();
  }
  // Linear unless told otherwise, so expected values are plain fractions: half of 0 to 10 is 5.
  std::shared_ptr<Tweener<float>> FloatTo(float end, float duration, Ease ease = Ease::Linear) {
    auto t = Tweens::To<float>([this] { return value; }, [this](float v) { value = v; }, end, duration);
    t->SetEase(ease);
    return t;
  }
  // Steps of `dt` seconds until `seconds` have passed.
  static void Step(float seconds, float dt = 0.05f) {
    // The slack keeps a rounding error in the summed floats from adding a step: 0.5 s at 0.05
    // makes ten updates, not eleven. The same dt goes to both arguments, so scaled and unscaled
    // tweens advance alike.
    for (float t = 0; t < seconds - 1e-4f; t += dt) Tweens::Update(dt, dt);
  }
  float value = 0;
};

TEST(EaseTest, CurvesStartAtZeroEndAtOneAndPassTheirMidpoints) {
  struct Case {
    Ease ease;
    // The eased value at half the duration: InQuad gives 0.5 * 0.5 = 0.25 and OutQuad 1 - 0.25 =
    // 0.75. InBack dips below 0 there and OutBack rises above 1.
    float mid;
  } cases[] = {
      {Ease::Linear, 0.5f},        {Ease::InSine, 0.29289f},    {Ease::OutSine, 0.70711f},
      {Ease::InOutSine, 0.5f},     {Ease::InQuad, 0.25f},       {Ease::OutQuad, 0.75f},
      {Ease::InOutQuad, 0.5f},     {Ease::InCubic, 0.125f},     {Ease::OutCubic, 0.875f},
      {Ease::InOutCubic, 0.5f},    {Ease::InQuart, 0.0625f},    {Ease::OutQuart, 0.9375f},
      {Ease::InOutQuart, 0.5f},    {Ease::InQuint, 0.03125f},   {Ease::OutQuint, 0.96875f},
      {Ease::InOutQuint, 0.5f},    {Ease::InExpo, 0.03125f},    {Ease::OutExpo, 0.96875f},
      {Ease::InOutExpo, 0.5f},     {Ease::InCirc, 0.13397f},    {Ease::OutCirc, 0.86603f},
      {Ease::InOutCirc, 0.5f},     {Ease::InElastic, -0.05288f}, {Ease::OutElastic, 0.97837f},
      {Ease::InOutElastic, 0.5f},  {Ease::InBack, -0.08770f},   {Ease::OutBack, 1.08770f},
      {Ease::InOutBack, 0.5f},     {Ease::InBounce, 0.23438f},  {Ease::OutBounce, 0.76563f},
      {Ease::InOutBounce, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(EaseName(c.ease)));
    EXPECT_NEAR(EvaluateEase(c.ease, 0, 2), 0, 1e-5);
    EXPECT_NEAR(EvaluateEase(c.ease, 2, 2), 1, 1e-5);
    EXPECT_NEAR(EvaluateEase(c.ease, 1, 2), c.mid, 1e-4);
    EXPECT_EQ(EaseFromName(EaseName(c.ease)), c.ease);
  }
  // The In and Out forms mirror each other.
  EXPECT_NEAR(EvaluateEase(Ease::InBounce, 0.3f, 1), 1 - EvaluateEase(Ease::OutBounce, 0.7f, 1), 1e-5);
  // Time outside the tween is clamped; a zero duration is complete.
  EXPECT_EQ(EvaluateEase(Ease::InQuad, 5, 1), 1);
  EXPECT_EQ(EvaluateEase(Ease::InQuad, -1, 1), 0);
  EXPECT_EQ(EvaluateEase(Ease::InQuad, 0, 0), 1);
  EXPECT_EQ(EaseFromName("Sideways"), Ease::Unset);
}

TEST_F(TweenTest, ReadsItsStartWhenItFirstPlaysAfterTheDelayAndCompletesOnce) {
  value = 1;
  auto t = FloatTo(11, 1);
  int updates = 0, completes = 0, kills = 0;
  t->SetDelay(0.5f).OnUpdate([&] { ++updates; }).OnComplete([&] { ++completes; }).OnKill([&] { ++kills; });
  value = 2;  // changed after the tween was made: the tween starts from here
  Step(0.45f);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(updates, 0);
  // 1 s in all less the 0.5 s delay is half the duration: 2 + (11 - 2) * 0.5 = 6.5.
  Step(0.55f);
  EXPECT_NEAR(value, 6.5f, 1e-4);
  EXPECT_NEAR(t->ElapsedPercentage(), 0.5f, 1e-4);
  // Runs past the end at 1.5 s; the value stops at exactly 11, and completing also kills the
  // tween, as auto-kill is on by default.
  Step(0.6f);
  EXPECT_EQ(value, 11);
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(kills, 1);
  EXPECT_FALSE(t->IsActive());
  EXPECT_EQ(Tweens::TotalActiveTweens(), 0);
  // Killed: the controls are inert.
  t->Restart();
  t->Complete();
  Step(0.5f);
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(value, 11);
}

TEST_F(TweenTest, DefaultEaseAppliesWhenNoneIsSet) {
  auto t = Tweens::To<float>([this] { return value; }, [this](float v) { value = v; }, 1.0f, 1.0f);
  Step(0.5f);
  EXPECT_NEAR(value, 0.75f, 1e-4);  // OutQuad
  t->Kill();
  Tweens::SetDefaultEase(Ease::InQuad);
  value = 0;
  // The returned pointer is dropped: Tweens keeps a playing tween alive by itself.
  Tweens::To<float>([this] { return value; }, [this](float v) { value = v; }, 1.0f, 1.0f);
  Step(0.5f);
  EXPECT_NEAR(value, 0.25f, 1e-4);
  Tweens::SetDefaultEase(Ease::OutQuad);
}

// At 1 s, where the loops meet, Restart already shows the start of the second loop (0), while at
// the very end it rests on 10. Yoyo turns back from 10, and Incremental adds the first loop's 10
// to the second.
TEST_F(TweenTest, LoopsRestartYoyoAndIncrement) {
  struct Case {
    LoopType type;
    std::vector<float> at;  // value every 0.5 s for 2 loops of 1 s over 0 -> 10
  } cases[] = {
      {LoopType::Restart, {5, 0, 5, 10}},
      {LoopType::Yoyo, {5, 10, 5, 0}},
      {LoopType::Incremental, {5, 10, 15, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    value = 0;
    int steps = 0;
    auto t = FloatTo(10, 1);
    t->SetLoops(2, c.type).OnStepComplete([&] { ++steps; });
    std::vector<float> seen;
    for (int i = 0; i < 4; ++i) {
      Step(0.5f);
      seen.push_back(value);
    }
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], c.at[i], 1e-3) << "at " << (i + 1) * 0.5;
    EXPECT_EQ(steps, 2);
    EXPECT_FALSE(t->IsActive());
  }
}

TEST_F(TweenTest, ForeverLoopsKeepGoingUntilKilled) {
  auto t = FloatTo(1, 0.5f);
  t->SetLoops(-1, LoopType::Yoyo);
  Step(10.25f);
  EXPECT_TRUE(t->IsPlaying());
  // 10.25 s / 0.5 s is 20 whole loops and half of another, which puts the value at 0.5 whichever
  // way the yoyo runs.
  EXPECT_EQ(t->CompletedLoops(), 20);
  EXPECT_NEAR(value, 0.5f, 1e-3);
  EXPECT_TRUE(std::isinf(t->Duration()));
  t->Kill();
  EXPECT_EQ(Tweens::TotalActiveTweens(), 0);
}

TEST_F(TweenTest, KillCompletePauseAndPlay) {
  auto a = FloatTo(10, 1);
  int completes = 0;
  a->OnComplete([&] { ++completes; });
  Step(0.2f);
  a->Pause();
  // Time passed while paused is not made up later: the value is at 2 here and, after another 0.2 s
  // of play, at 4.
  Step(0.5f);
  EXPECT_NEAR(value, 2, 1e-3);
  EXPECT_FALSE(a->IsPlaying());
  a->Play();
  Step(0.2f);
  EXPECT_NEAR(value, 4, 1e-3);
  a->Kill();  // without completing: stays where it is
  Step(1);
  EXPECT_NEAR(value, 4, 1e-3);
  EXPECT_EQ(completes, 0);

  auto b = FloatTo(20, 1);
  b->OnComplete([&] { ++completes; });
  b->Kill(true);  // completing first: jumps to the end
  EXPECT_EQ(value, 20);
  EXPECT_EQ(completes, 1);

  auto c = FloatTo(30, 1);
  c->SetLoops(3).SetAutoKill(false);
  c->Complete();
  EXPECT_EQ(value, 30);
  EXPECT_TRUE(c->IsComplete());
  EXPECT_TRUE(c->IsActive());  // kept alive without auto-kill, so it can play again
  c->Restart();
  Step(0.5f);
  EXPECT_NEAR(value, 25, 1e-3);  // from the value it read first (20, where b ended)
}

TEST_F(TweenTest, AnEndedTweenLetsGoOfItsFunctions) {
  // A script's functions may hold the tween they belong to: once it ends they must go, or the
  // pair would keep each other alive.
  auto held = std::make_shared<int>(0);
  // Expires once the last function holding `held` is gone. The test keeps t, s and child
  // themselves, so it can only expire if the ended tweens drop their functions.
  std::weak_ptr<int> watch = held;
  auto t = Tweens::To<float>([held] { return 0.0f; }, [held](float) {}, 1.0f, 0.5f);
  t->OnComplete([held] {}).OnUpdate([held] {});
  auto s = Tweens::MakeSequence();
  auto child = FloatTo(1, 0.5f);
  child->OnKill([held] {});
  s->Append(child).AppendCallback([held] {});
  held.reset();
  Step(0.25f);
  EXPECT_FALSE(watch.expired());
  // A setter that kills its own tween mid-step is safe too.
  auto self = FloatTo(1, 1);
  self->OnUpdate([&self] { self->Kill(); });
  Step(1);
  EXPECT_FALSE(self->IsActive());
  EXPECT_FALSE(t->IsActive());
  EXPECT_FALSE(s->IsActive());
  EXPECT_TRUE(watch.expired());
}

TEST_F(TweenTest, RelativeEndAndFrom) {
  value = 3;
  FloatTo(2, 1)->SetRelative();
  Step(1);
  EXPECT_EQ(value, 5);
  auto t = FloatTo(0, 1);
  t->From(8);
  EXPECT_EQ(value, 8);  // the setter takes the start at once
  Step(0.5f);
  EXPECT_NEAR(value, 4, 1e-4);
}

TEST_F(TweenTest, VectorsColoursAndRotations) {
  Vector3 v;
  Color col = Color::white();
  Quaternion q;
  Tweens::To<Vector3>([&] { return v; }, [&](Vector3 x) { v = x; }, Vector3(2, 4, -6), 1)->SetEase(Ease::Linear);
  Tweens::To<Color>([&] { return col; }, [&](Color x) { col = x; }, Color(0, 0, 0, 0), 1)->SetEase(Ease::Linear);
  // 0 -> 270 degrees of yaw: the shortest way turns back through 315.
  Tweens::To<Quaternion>([&] { return q; }, [&](Quaternion x) { q = x; }, Quaternion::Euler(0, 270, 0), 1)
      ->SetEase(Ease::Linear);
  Step(0.5f);
  EXPECT_TRUE(Approximately(v, Vector3(1, 2, -3)));
  EXPECT_NEAR(col.r, 0.5f, 1e-4);
  EXPECT_NEAR(col.a, 0.5f, 1e-4);
  // The short way is -90 degrees, so half of it is -45, read back as 315; the long way would show
  // 135.
  EXPECT_NEAR(q.eulerAngles().y, 315, 0.05);
  Step(0.5f);
  EXPECT_TRUE(SameRotation(q, Quaternion::Euler(0, 270, 0)));
}

TEST_F(TweenTest, SequencePlacesTweensIntervalsAndCallbacks) {
  float a = 0, b = 0, c = 0;
  std::vector<std::string> log;
  auto ta = Tweens::To<float>([&] { return a; }, [&](float x) { a = x; }, 1.0f, 1);
  auto tb = Tweens::To<float>([&] { return b; }, [&](float x) { b = x; }, 1.0f, 0.5f);
  auto tc = Tweens::To<float>([&] { return c; }, [&](float x) { c = x; }, 1.0f, 0.5f);
  for (auto* t : {ta.get(), tb.get(), tc.get()}) t->SetEase(Ease::Linear);
  tc->OnComplete([&] { log.push_back("c done"); });
  auto s = Tweens::MakeSequence();
  // Append places at the current end, Join at the start of the tween appended last, and Insert at
  // a given time, so the order of the calls decides the layout.
  s->AppendCallback([&] { log.push_back("start"); })
      .Append(ta)                 // 0 .. 1
      .Join(tb)                   // 0 .. 0.5
      .AppendInterval(0.5f)       // 1 .. 1.5
      .AppendCallback([&] { log.push_back("after interval"); })
      .Append(tc)                 // 1.5 .. 2
      .InsertCallback(0.25f, [&] { log.push_back("quarter"); });
  s->OnComplete([&] { log.push_back("sequence done"); });
  EXPECT_EQ(Tweens::TotalActiveTweens(), 1);  // the sequence alone
  EXPECT_NEAR(s->Duration(), 2, 1e-5);
  Step(0.25f);
  EXPECT_NEAR(a, 0.25f, 1e-4);
  EXPECT_NEAR(b, 0.5f, 1e-4);
  EXPECT_EQ(c, 0);
  Step(1.0f);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 0);  // in the interval
  Step(0.5f);
  EXPECT_NEAR(c, 0.5f, 1e-4);
  Step(0.5f);
  EXPECT_EQ(c, 1);
  // Callbacks come in order of time, not of the calls that placed them: the quarter one was added
  // last. At 2 s the child completes before its sequence.
  EXPECT_EQ(log, (std::vector<std::string>{"start", "quarter", "after interval", "c done", "sequence done"}));
  EXPECT_FALSE(s->IsActive());
}

TEST_F(TweenTest, SequenceLoopsReplayTheirChildrenAndCallbacks) {
  int calls = 0;
  auto t = FloatTo(10, 1);
  auto s = Tweens::MakeSequence();
  s->Append(t).AppendCallback([&] { ++calls; }).SetLoops(2, LoopType::Restart);
  // Half-way through the second loop: the child has gone back to its start and is at 5 again, and
  // the callback at the end of the first loop has run once.
  Step(1.5f);
  EXPECT_NEAR(value, 5, 1e-3);
  EXPECT_EQ(calls, 1);
  Step(0.5f);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(calls, 2);
  auto y = Tweens::MakeSequence();
  // Set before y first plays, so its child starts from 0 and not from the 10 left above.
  value = 0;
  y->Append(FloatTo(4, 1)).SetLoops(2, LoopType::Yoyo);
  Step(1.5f);
  EXPECT_NEAR(value, 2, 1e-3);  // on the way back
  Step(0.5f);
  EXPECT_EQ(value, 0);
}

TEST_F(TweenTest, ASequenceRefusesKilledOrTakenTweens) {
  auto t = FloatTo(1, 1);
  auto s1 = Tweens::MakeSequence();
  auto s2 = Tweens::MakeSequence();
  s1->Append(t);
  s2->Append(t);  // already in s1
  EXPECT_NEAR(s2->Duration(), 0, 1e-6);
  auto k = FloatTo(1, 1);
  k->Kill();
  s2->Append(k);
  EXPECT_NEAR(s2->Duration(), 0, 1e-6);
}

TEST_F(TweenTest, TheEngineLoopDrivesTweensInScaledOrUnscaledTime) {
  Time::SetFixedStep(0.1);
  float scaled = 0, unscaled = 0;
  Tweens::To<float>([&] { return scaled; }, [&](float x) { scaled = x; }, 1.0f, 1)->SetEase(Ease::Linear);
  Tweens::To<float>([&] { return unscaled; }, [&](float x) { unscaled = x; }, 1.0f, 1)
      ->SetEase(Ease::Linear)
      .SetUpdate(true);
  Frames(3);  // frame 0 starts the clock: 0.2 s
  EXPECT_NEAR(scaled, 0.2f, 1e-4);
  // Stops scaled time alone: three more frames leave `scaled` at 0.2 and bring `unscaled` from 0.2
  // to 0.5.
  Time::SetTimeScale(0);
  Frames(3);
  EXPECT_NEAR(scaled, 0.2f, 1e-4);
  EXPECT_NEAR(unscaled, 0.5f, 1e-4);
  // The time scale is global, so it is put back for the tests after this one.
  Time::SetTimeScale(1);
}

TEST_F(TweenTest, DestroyingTheTargetKillsItsTweens) {
  Time::SetFixedStep(0.1);
  SceneObject* go = SceneObject::Create("mover");
  Node* node = go->node();
  Ref<Node> ref(node);
  int writes = 0, kills = 0;
  auto t = Tweens::To<Vector3>([ref] { return ref->localPosition(); },
                               [ref, &writes](Vector3 p) {
                                 ++writes;
                                 ref->SetLocalPosition(p);
                               },
                               Vector3(10, 0, 0), 1);
  t->SetTarget(node).OnKill([&] { ++kills; });
  auto other = FloatTo(1, 1);
  // This tween writes the fixture's float, not the node: the target alone decides what dies with
  // the node.
  other->SetTarget(node);
  EXPECT_TRUE(Tweens::IsTweening(node));
  Frames(3);
  EXPECT_GT(writes, 0);
  int before = writes;
  // Destroys the scene object while the target is its node. A later write would go through `ref`
  // to a node that is gone, so the count of writes must stand still.
  Object::DestroyImmediate(go);
  Frames(3);
  EXPECT_EQ(writes, before);
  EXPECT_EQ(kills, 1);
  EXPECT_FALSE(t->IsActive());
  EXPECT_FALSE(other->IsActive());
  EXPECT_EQ(Tweens::TotalActiveTweens(), 0);
}

TEST_F(TweenTest, KillByTargetOrId) {
  SceneObject* go = SceneObject::Create("a");
  auto t1 = FloatTo(1, 1);
  t1->SetTarget(go);
  auto t2 = FloatTo(1, 1);
  t2->SetId("fade");
  auto t3 = FloatTo(1, 1);
  EXPECT_EQ(Tweens::Kill(go), 1);
  EXPECT_EQ(Tweens::Kill(std::string("fade"), true), 1);
  EXPECT_EQ(value, 1);  // t2 completed as it went
  EXPECT_TRUE(t3->IsActive());
  EXPECT_EQ(Tweens::TotalPlayingTweens(), 1);
  EXPECT_EQ(Tweens::KillAll(), 1);
}

TEST_F(TweenTest, NodeShortcutsMoveTurnAndScale) {
  SceneObject* parent = SceneObject::Create("parent");
  parent->node()->SetLocalPosition({10, 0, 0});
  SceneObject* go = SceneObject::Create("child");
  Node* n = go->node();
  // false keeps the local position, so the child starts at (10, 0, 0) in the world.
  n->SetParent(parent->node(), false);
  for (auto& t : {NodeTweens::DOMove(n, {20, 4, 0}, 1), NodeTweens::DOScale(n, 3, 1),
                  NodeTweens::DOLocalRotate(n, {0, 0, 720}, 1, RotateMode::FastBeyond360)})
    t->SetEase(Ease::Linear);
  // A quarter of the way: x goes from 10 to 20 in world space, so 12.5, and the scale from 1 to 3,
  // so 1.5.
  Step(0.25f);
  EXPECT_TRUE(Approximately(n->position(), Vector3(12.5f, 1, 0)));
  EXPECT_TRUE(Approximately(n->localScale(), Vector3(1.5f, 1.5f, 1.5f)));
  EXPECT_NEAR(n->localEulerAngles().z, 180, 1e-2);  // a quarter of two turns
  Step(0.75f);
  EXPECT_TRUE(Approximately(n->localPosition(), Vector3(10, 4, 0)));
  EXPECT_TRUE(SameRotation(n->localRotation(), Quaternion::identity(), 1e-3f));
  // The shortest way: 0 -> 270 about z goes back through 315.
  NodeTweens::DORotate(n, {0, 0, 270}, 1)->SetEase(Ease::Linear);
  NodeTweens::DOLocalMoveY(n, 0, 1)->SetEase(Ease::Linear);
  Step(0.5f);
  EXPECT_NEAR(n->eulerAngles().z, 315, 0.05);
  EXPECT_NEAR(n->localPosition().y, 2, 1e-3);
  EXPECT_NEAR(n->localPosition().x, 10, 1e-3);
  // The shortcuts make the node their tweens' target. The first three have ended by now, which
  // leaves two.
  EXPECT_EQ(Tweens::Kill(n), 2);
}

}  // namespace
}  // namespace engine
