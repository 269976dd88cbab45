/*
 * Tests the routine scheduler through Host, a behaviour that adds nothing and serves as owner. The
 * routines record their progress in locals of the test, and Frames(n) drives the phases between
 * checks. The expected values depend on the frame count starting at 0 and on steps of 0.02
 * seconds. Locals passed by reference have to outlive the routines that use them.
 */
#include "engine/core/routine.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/testing/core_test_support.h"

namespace engine {

class Host : public Behaviour {
  ORVAN_TYPE(Host)
};
ORVAN_DEFINE_TYPE(Host, Behaviour, "Test.Host", [](auto&) {})

using RoutineTest = EngineTest;

// Tags each entry with the frame it was reached in, so the log shows both the order and the timing
// of the waits.
Routine Steps(std::vector<std::string>& log, std::shared_ptr<AsyncOperation> op, bool& flag) {
  log.push_back("start@" + std::to_string(Time::frameCount()));
  co_await NextFrame{};
  log.push_back("next@" + std::to_string(Time::frameCount()));
  co_await WaitForSeconds{0.1f};
  log.push_back("secs@" + std::to_string(Time::frameCount()));
  co_await WaitUntil{[&] { return flag; }};
  log.push_back("until@" + std::to_string(Time::frameCount()));
  co_await op;
  log.push_back("op@" + std::to_string(Time::frameCount()));
  co_await WaitForEndOfFrame{};
  log.push_back("eof@" + std::to_string(Time::frameCount()));
}

TEST_F(RoutineTest, WaitsResumeAtTheRightFrames) {
  auto* h = SceneObject::Create("h")->AddComponent<Host>();
  std::vector<std::string> log;
  auto op = std::make_shared<AsyncOperation>();
  bool flag = false;
  Frames(1);  // frame 0 done
  RoutineHandle r = h->StartRoutine(Steps(log, op, flag));
  EXPECT_EQ(log, (std::vector<std::string>{"start@0"}));  // runs at once to its first wait
  Frames(1);                                              // frame 1
  EXPECT_EQ(log.back(), "next@1");
  Frames(5);  // frames 2..6, t = 0.12 at frame 6; waited from t=0.02 -> ready at 0.12
  EXPECT_EQ(log.back(), "secs@6");
  // Frames 7 to 9 pass with the flag still false, so the log must not grow.
  Frames(3);
  EXPECT_EQ(log.back(), "secs@6");
  flag = true;
  Frames(1);
  EXPECT_EQ(log.back(), "until@10");
  // Frames 11 and 12 poll the unfinished operation; Complete then lets frame 13 resume it.
  Frames(2);
  op->Complete();
  Frames(1);
  EXPECT_EQ(log.back(), "eof@13");  // op resumes in the routine phase, then end of the same frame
  EXPECT_EQ(log[log.size() - 2], "op@13");
  EXPECT_FALSE(RoutineScheduler::IsRunning(r));
}

// Start already runs the first increment, so ticks is 1 before any frame and grows by one per
// routine phase.
Routine Forever(int& ticks) {
  for (;;) {
    ++ticks;
    co_await NextFrame{};
  }
}

TEST_F(RoutineTest, StoppingOrDestroyingTheOwnerEndsRoutines) {
  auto* go = SceneObject::Create("h");
  auto* h = go->AddComponent<Host>();
  int a = 0, b = 0;
  RoutineHandle ra = h->StartRoutine(Forever(a));
  h->StartRoutine(Forever(b));
  Frames(3);  // started before frame 0: frame 0 is their "this frame", 1 and 2 resume them
  EXPECT_EQ(a, 3);
  h->StopRoutine(ra);
  Frames(2);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 5);
  go->SetActive(false);  // deactivation ends them too
  Frames(2);
  EXPECT_EQ(b, 5);
  go->SetActive(true);
  h->StartRoutine(Forever(b));
  int c = 0;
  auto* other = SceneObject::Create("other")->AddComponent<Host>();
  other->StartRoutine(Forever(c));
  // Taken before the destruction, since h must not be used afterwards.
  ObjectHandle destroyed = h->handle();
  Object::DestroyImmediate(h);
  Frames(2);
  // b went from 5 to 6 inside StartRoutine and its owner died before the next frame. c got 1 at
  // its start plus 2 frames.
  EXPECT_EQ(b, 6);
  EXPECT_EQ(c, 3) << "another owner's routine runs on";
  EXPECT_EQ(RoutineScheduler::CountFor(destroyed), 0u);
  EXPECT_EQ(RoutineScheduler::CountFor(other->handle()), 1u);
  Object::DestroyImmediate(other->sceneObject());
  // No frame has run since the destruction: Count skips stopped entries even while they are still
  // in the table.
  EXPECT_EQ(RoutineScheduler::Count(), 0u);
}

Routine Child(int& done) {
  co_await WaitForSeconds{0.05f};
  done = 1;
}

// Starts the child from inside its own first step, so the scheduler's table grows while this entry
// is running.
Routine Parent(Behaviour* owner, int& done, bool& after) {
  RoutineHandle c = owner->StartRoutine(Child(done));
  co_await c;
  after = done == 1;
}

Routine Throws() {
  co_await NextFrame{};
  throw std::runtime_error("boom");
}

TEST_F(RoutineTest, NestedRoutinesAndFailures) {
  auto* h = SceneObject::Create("h")->AddComponent<Host>();
  int done = 0;
  bool after = false;
  h->StartRoutine(Parent(h, done, after));
  // Five is the fewest that work. The child's 0.05 seconds are over in frame 3, at 0.06, but the
  // parent stands earlier in the table and was already polled. It sees the child ended in frame 4.
  Frames(5);
  EXPECT_TRUE(after);
  ScopedLogCapture cap;
  h->StartRoutine(Throws());
  Frames(2);
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "boom"));
  EXPECT_EQ(RoutineScheduler::Count(), 0u);
  // an inactive object cannot start routines
  h->sceneObject()->SetActive(false);
  int t = 0;
  EXPECT_FALSE(h->StartRoutine(Forever(t)).valid());
}

// Needs the flag to go from 0 to 1 and then to another value, with a frame at each stage so that
// both waits are polled.
Routine CapturesByValue(std::shared_ptr<int> flag, int& done) {
  WaitUntil until{[flag] { return *flag == 1; }};
  co_await std::move(until);
  WaitWhile whileOne{[flag] { return *flag == 1; }};
  co_await std::move(whileOne);
  done = 1;
}

TEST_F(RoutineTest, WaitConditionsMayOwnTheirCaptures) {
  auto* h = SceneObject::Create("h")->AddComponent<Host>();
  auto flag = std::make_shared<int>(0);
  int done = 0;
  h->StartRoutine(CapturesByValue(flag, done));
  Frames(2);
  *flag = 1;
  Frames(2);
  *flag = 2;
  Frames(2);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(flag.use_count(), 1);  // the ended routine released its copies
  // The flag is 2 now, so the first wait cannot end and the routine is still suspended when its
  // owner is destroyed.
  h->StartRoutine(CapturesByValue(flag, done));
  Object::DestroyImmediate(h->sceneObject());  // destroyed while waiting
  Frames(1);                                   // ended routines are freed at the next pass
  EXPECT_EQ(flag.use_count(), 1);
}

TEST_F(RoutineTest, TimeScaleSlowsGameTimeWaitsOnly) {
  Time::SetTimeScale(0.5f);
  // Frame 0 adds no time, so 11 frames give 10 × 0.02 = 0.2 unscaled and half of that scaled.
  Frames(11);  // 10 steps of 0.02 at half speed
  EXPECT_NEAR(Time::time(), 0.1, 1e-9);
  EXPECT_NEAR(Time::unscaledTime(), 0.2, 1e-9);
  EXPECT_EQ(Time::frameCount(), 10);
}

}  // namespace engine
