/*
 * Tests the physics ray caster in three settings: called directly, asked through
 * EventSystem::RaycastAll, and driven by clicks that end in OnPointerClick. The first fixture
 * builds cameras and balls on demand; the second has one camera and one ball beside the UI and
 * collects the names of clicked objects in gClicks. The expected distances rest on a default ball
 * radius of 0.5 and a near plane at 0.3.
 */
#include "engine/physics/physics_raycaster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/ui/event_system/event_interfaces.h"
#include "engine/ui/event_system/event_system.h"
#include "engine/ui/event_system/testing/ui_event_fixture.h"

namespace engine {
namespace {

class PhysicsRaycasterTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Puts the middle of the view at (200, 100), the point the tests aim at.
    Application::SetScreenSize(400, 200);
  }
  // Camera and caster share one scene object, since the caster looks for its camera there.
  static PhysicsRaycaster* CameraAt(Vector3 pos, float depth) {
    SceneObject* so = SceneObject::Create("camera");
    so->node()->SetLocalPosition(pos);
    so->AddComponent<Camera>()->depth = depth;
    return so->AddComponent<PhysicsRaycaster>();
  }
  static SphereCollider* Ball(const char* name, Vector3 pos, int layer = 0) {
    SceneObject* so = SceneObject::Create(name);
    so->layer = layer;
    so->node()->SetLocalPosition(pos);
    return so->AddComponent<SphereCollider>();
  }
};

TEST_F(PhysicsRaycasterTest, TheNearestColliderUnderTheScreenPointInTheEventMask) {
  PhysicsRaycaster* caster = CameraAt({0, 0, -10}, 0);
  // Both balls lie on the view axis but in different layers, so a mask alone can choose between
  // them.
  SphereCollider* front = Ball("front", {0, 0, 0}, 3);
  SphereCollider* back = Ball("back", {0, 0, 5}, 4);
  Vector2 centre{200, 100};

  RaycastHit hit;
  EXPECT_EQ(caster->RaycastNearest(centre, &hit), front);
  // The ball's near side is at z = -0.5, 9.5 from the camera, and the ray starts 0.3 in front of
  // the camera: 9.2.
  EXPECT_NEAR(hit.distance, 9.5f - 0.3f, 1e-3f) << "measured from the near plane";
  std::vector<RaycastResult> results;
  caster->Raycast(centre, results);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].sceneObject.get(), front->sceneObject());
  EXPECT_EQ(results[1].sceneObject.get(), back->sceneObject());
  EXPECT_EQ(results[1].index, 1);
  EXPECT_EQ(results[0].module.get(), caster);
  EXPECT_TRUE(Approximately(results[0].worldNormal, {0, 0, -1}));

  // Only layer 4 is left, so the ray passes through the front ball in layer 3.
  caster->SetEventMask(1 << 4);  // PhysicsRaycasterExtensions.SetMask's bits
  EXPECT_EQ(caster->RaycastNearest(centre), back);
  caster->eventCamera()->cullingMask = ~(1 << 4);
  EXPECT_EQ(caster->RaycastNearest(centre), nullptr) << "the camera does not see that layer";
  // Both masks are opened again; otherwise the null results below would prove nothing about the
  // point or the far plane.
  caster->eventCamera()->cullingMask = -1;
  caster->SetEventMask(-1);

  EXPECT_EQ(caster->RaycastNearest({10, 10}), nullptr) << "nothing under the corner";
  EXPECT_EQ(caster->RaycastNearest({-1, 100}), nullptr) << "off the screen";
  // The screen is 400 wide; RayFor still accepts 400 itself.
  EXPECT_EQ(caster->RaycastNearest({401, 100}), nullptr);
  // The far plane is now at z = -1, half a unit short of the front ball.
  caster->eventCamera()->farClipPlane = 9;
  EXPECT_EQ(caster->RaycastNearest(centre), nullptr) << "beyond the far plane";
  caster->eventCamera()->farClipPlane = 1000;
  Object::DestroyImmediate(caster->eventCamera());
  EXPECT_EQ(caster->RaycastNearest(centre), nullptr) << "no camera, no ray";
}

TEST_F(PhysicsRaycasterTest, TheEventSystemsCallOrdersCamerasByDepthThenDistance) {
  PhysicsRaycaster* low = CameraAt({0, 0, -10}, 0);
  // This camera sees the balls in the opposite order: b's near side is 14.5 away and a's 19.5. Its
  // depth of 5 still puts both before the low camera's hits, although that one has a at only 9.5.
  PhysicsRaycaster* high = CameraAt({0, 0, 20}, 5);
  high->node()->SetLocalEulerAngles({0, 180, 0});  // looking back at the balls from behind
  Ball("a", {0, 0, 0});
  Ball("b", {0, 0, 5});

  EventSystem* es = SceneObject::Create("events")->AddComponent<EventSystem>();
  PointerEventData at(es);
  at.position = {200, 100};
  std::vector<RaycastResult> results;
  es->RaycastAll(at, results);
  // Two balls seen by two cameras.
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].module.get(), high);
  EXPECT_EQ(results[0].sceneObject->name(), "b");
  EXPECT_EQ(results[1].sceneObject->name(), "a");
  EXPECT_EQ(results[2].module.get(), low);
  EXPECT_EQ(results[2].sceneObject->name(), "a");

  high->SetEnabled(false);
  // The same vector is used again, so a count of 2 and not 6 also shows that the event system
  // clears it first.
  es->RaycastAll(at, results);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].module.get(), low);
  // The high caster is still disabled, so nothing is left to answer.
  Object::DestroyImmediate(low->sceneObject());
  es->RaycastAll(at, results);
  EXPECT_TRUE(results.empty());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Outlives the single test, which is why SetUp clears it.
std::vector<std::string> gClicks;

class ClickTaker : public Behaviour, public IPointerClickHandler {
  ORVAN_TYPE(ClickTaker)
 public:
  void OnPointerClick(PointerEventData&) override { gClicks.push_back(sceneObject()->name()); }
};
ORVAN_DEFINE_TYPE(ClickTaker, Behaviour, "Test.ClickTaker", [](auto&) {})

// Pointer events through the event system: the UI's graphic ray caster and the camera's physics
// ray caster asked together, from clicks in the engine's input queue.
class PointerOnCollidersTest : public testing::UIEventTest {
 protected:
  // The ball is left at the origin, 10 units in front of the camera and under the middle of the
  // screen, (200, 150).
  void SetUp() override {
    UIEventTest::SetUp();
    gClicks.clear();
    Application::SetScreenSize(400, 300);
    SceneObject* so = SceneObject::Create("camera");
    so->node()->SetLocalPosition({0, 0, -10});
    camera = so->AddComponent<Camera>();
    so->AddComponent<PhysicsRaycaster>();
    SceneObject* ball = SceneObject::Create("ball");
    ball->AddComponent<SphereCollider>();
    ball->AddComponent<ClickTaker>();
  }
  Camera* camera = nullptr;
};

TEST_F(PointerOnCollidersTest, AColliderAloneReceivesTheClick) {
  Click(200, 150);
  Click(10, 10);  // beside the ball
  EXPECT_EQ(gClicks, std::vector<std::string>{"ball"});
}

TEST_F(PointerOnCollidersTest, UIInFrontOfTheColliderTakesTheClickAndUIBehindItDoesNot) {
  // The box has to cover (200, 150), so that button and ball both lie under the same click.
  Box("button", 150, 100, 100, 100)->AddComponent<ClickTaker>();
  Frames(1);
  Click(200, 150);
  EXPECT_EQ(gClicks, std::vector<std::string>{"button"}) << "an overlay canvas is in front of everything";

  // The canvas in the camera's view, in front of the ball and then behind it.
  canvas->SetRenderMode(Canvas::RenderMode::ScreenSpaceCamera);
  canvas->worldCamera = camera;
  // The canvas plane is 5 from the camera, nearer than the ball's front at 9.5. At 20 it lies
  // behind the ball, and the click goes to the ball.
  canvas->planeDistance = 5;
  Frames(1);
  Click(200, 150);
  canvas->planeDistance = 20;
  Frames(1);
  Click(200, 150);
  // The list grows over all three clicks: overlay, canvas in front, canvas behind.
  EXPECT_EQ(gClicks, (std::vector<std::string>{"button", "button", "ball"}));
}

}  // namespace
}  // namespace engine
