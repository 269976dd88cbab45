// The collider click listeners: 3D objects made clickable from scripts, clicked through the
// camera's physics ray caster and the event system on the engine's input queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/physics_raycaster.h"
#include "engine/render/renderer.h"
#include "engine/ui/event_system/testing/ui_event_fixture.h"
#include "host/script/transform_extensions.h"

namespace OrvanClient {
namespace {

using engine::Vector3;
using TE = TransformExtensions;

// Sends simulated clicks to 3D objects and checks which callbacks ran. SetUp places a camera with
// a physics ray caster, each test puts objects in its view, and the callbacks made by Note add a
// name and a position to the shared clicks list that the assertions read. The input helpers come
// from UIEventTest, so the way from pointer input to callback is exercised as a whole.
class ColliderClickTest : public engine::testing::UIEventTest {
 protected:
  void SetUp() override {
    UIEventTest::SetUp();
    engine::SceneObject* cam = engine::SceneObject::Create("camera");
    // No rotation is set, so the ray through the screen centre, pixel 200,150, runs level at x = 0
    // and y = 1.2 towards positive z. The sizes and positions in the tests are chosen against that
    // line, so moving the camera changes what they hit.
    cam->node()->SetLocalPosition({0, 1.2f, -10});
    cam->AddComponent<engine::Camera>();
    cam->AddComponent<engine::PhysicsRaycaster>();
  }
  // The callback captures the fixture, so it must not run after the test has ended. Coordinates
  // are cut to whole pixels.
  EventPosDelegate Note(const std::string& what) {
    return [this, what](float x, float y) { clicks.push_back(what + " " + std::to_string(int(x)) + "," + std::to_string(int(y))); };
  }
  engine::SceneObject* Object(const char* name, Vector3 at) {
    engine::SceneObject* so = engine::SceneObject::Create(name);
    so->node()->SetLocalPosition(at);
    return so;
  }
  std::vector<std::string> clicks;
};

TEST_F(ColliderClickTest, SphereAndSizedBoxFormsShapeTheirColliderAndTurnTouchOn) {
  engine::SceneObject* ball = Object("ball", {0, 0, 0});
  TE::AddSphereClickEventListener(ball->node(), 0.5f, Note("ball"));
  auto* sphere = ball->GetComponent<engine::SphereCollider>();
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->center(), Vector3(0, 0.5f, 0));
  EXPECT_EQ(sphere->radius(), 0.5f);

  // The screen centre looks along y = 1.2: just above the half-metre ball, until it grows.
  Click(200, 150);
  // Radius 0.5 around y = 0.5 reaches up to y = 1 only, so the ray at 1.2 passes over the ball.
  EXPECT_TRUE(clicks.empty());
  // Switched off by hand so that the next call has something to turn back on.
  ball->GetComponent<ClickEventTriggerListener>()->touchEnable = false;
  TE::AddSphereClickEventListener(ball->node(), 1.0f, Note("big ball"));
  EXPECT_EQ(ball->GetComponents<engine::SphereCollider>().size(), 1u) << "the collider there is reshaped";
  // Read through the pointer taken before the second call, which shows that the same component was
  // changed. The ball now reaches y = 2 and covers the ray.
  EXPECT_EQ(sphere->center(), Vector3(0, 1, 0));
  EXPECT_TRUE(ball->GetComponent<ClickEventTriggerListener>()->touchEnable);
  Click(200, 150);
  EXPECT_EQ(clicks, std::vector<std::string>{"big ball 200,150"});

  // A box of size 3 around z = 0 has its front face at z = -1.5, while the ray would enter the
  // ball at about z = -0.98, so the crate is met first.
  engine::SceneObject* crate = Object("crate", {0, 1, 0});
  TE::AddBoxClickEventListener(crate->node(), 3, 3, 3, Note("crate"));
  EXPECT_EQ(crate->GetComponent<engine::BoxCollider>()->size(), Vector3(3, 3, 3));
  Click(200, 150);
  EXPECT_EQ(clicks.back(), "crate 200,150") << "the crate stands in front of the ball now";
}

TEST_F(ColliderClickTest, DoubleClicksAndLongPressesReachASphereColliderObject) {
  engine::SceneObject* ball = Object("ball", {0, 0, 0});
  TE::AddSphereClickEventListener(ball->node(), 1, Note("click"));
  TE::AddDoubleClickEventListener(ball->node(), [this] { clicks.push_back("double"); });
  TE::AddLongPressEventListener(ball->node(), [this](int n) { clicks.push_back("long " + std::to_string(n)); });
  Frames(15);  // the listener times double clicks from game time 0
  Click(200, 150);
  Click(200, 150);
  // Twenty frames make 0.4 s below, so fifteen make 0.3 s: past the 0.2 s window, a held-back
  // single click would have shown up by now.
  Frames(15);
  EXPECT_EQ(clicks, std::vector<std::string>{"double"}) << "the second click within 0.2 s replaces the first";

  clicks.clear();
  Down(200, 150);
  Frames(20);  // 0.4 s held
  Up(200, 150);
  Frames(15);
  EXPECT_EQ(clicks, (std::vector<std::string>{"long 1", "long 2"})) << "a long press gives no click";
}

TEST_F(ColliderClickTest, PlainBoxAndMeshFormsKeepTheColliderThereAndTheTouchSetting) {
  engine::SceneObject* crate = Object("crate", {0, 1, 0});
  auto* box = crate->AddComponent<engine::BoxCollider>();
  box->SetSize({2, 2, 2});
  TE::AddBoxClickEventListener(crate->node(), Note("crate"));
  EXPECT_EQ(box->size(), Vector3(2, 2, 2));
  Click(200, 150);
  EXPECT_EQ(clicks, std::vector<std::string>{"crate 200,150"});
  crate->GetComponent<ClickEventTriggerListener>()->touchEnable = false;
  // The callback is replaced, but Clickable gets touchOn as false and then leaves the flag alone,
  // so the list stays at one entry.
  TE::AddBoxClickEventListener(crate->node(), Note("again"));
  Click(200, 150);
  EXPECT_EQ(clicks.size(), 1u) << "the plain form leaves touch off";

  // A quad facing the camera, drawn by a mesh filter: the new mesh collider takes its mesh.
  auto quad = std::make_shared<engine::Mesh>();
  quad->SetVertices({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}});
  // Two triangles, then the same two with reversed winding, so the quad can be hit from either
  // side.
  quad->subMeshes = {{0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}};
  // At z = -5 the sign stands between the camera and the crate.
  engine::SceneObject* sign = Object("sign", {0, 1, -5});
  sign->AddComponent<engine::MeshFilter>()->SetSharedMesh(quad);
  TE::AddMeshClickEventListener(sign->node(), Note("sign"));
  EXPECT_EQ(sign->GetComponent<engine::MeshCollider>()->sharedMesh(), quad.get());
  Click(200, 150);
  EXPECT_EQ(clicks.back(), "sign 200,150");
}

TEST_F(ColliderClickTest, RemovalTakesTheFirstColliderAndListenerInChildrenOnly) {
  engine::SceneObject* root = Object("root", {5, 0, 0});
  engine::SceneObject* ball = Object("ball", {0, 0, 0});
  ball->node()->SetParent(root->node(), false);
  // The offset of -5 cancels the root's x of 5 and brings the ball back onto the centre ray.
  ball->node()->SetLocalPosition({-5, 0, 0});
  TE::AddSphereClickEventListener(ball->node(), 1, Note("ball"));
  auto* listener = ball->GetComponent<ClickEventTriggerListener>();
  // Held as a Ref so that it can be seen to turn null once the collider is destroyed.
  engine::Ref<engine::SphereCollider> sphere = ball->GetComponent<engine::SphereCollider>();
  Click(200, 150);
  EXPECT_EQ(clicks, std::vector<std::string>{"ball 200,150"});
  clicks.clear();

  TE::RemoveColliderClickEventListener(root->node());
  // Must be read before the next frame: the destruction is carried out later, and this plain
  // pointer is good only until then.
  EXPECT_FALSE(listener->enabled()) << "switched off at once";
  Frames(1);
  EXPECT_EQ(sphere.get(), nullptr);
  EXPECT_EQ(ball->GetComponent<ClickEventTriggerListener>(), nullptr);
  Click(200, 150);
  EXPECT_TRUE(clicks.empty());
  TE::RemoveColliderClickEventListener(root->node());  // nothing left to find
  Frames(1);
  EXPECT_NE(ball->node(), nullptr);
}

}  // namespace
}  // namespace OrvanClient
