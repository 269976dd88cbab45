/*
 * Runs rays and overlap volumes against small scenes of colliders and compares the hits with
 * positions worked out by hand. Each test builds its scene through the fixture's helpers, then
 * asks the physics queries and checks point, normal, distance and which collider answered. Between
 * queries the tests move, re-parent, disable or destroy objects, so they also pin down that a
 * query sees the scene as it is at that moment. The last test covers the camera's conversion of a
 * screen point into a ray. Comparisons allow a small tolerance, as the results are floats.
 */
#include "engine/physics/physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engine/core/application.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/render/camera.h"

namespace engine {
namespace {

// The helpers return raw pointers and delete nothing: the scene objects stay with the engine, and
// a test that wants one gone calls Destroy or DestroyImmediate.
class PhysicsTest : public EngineTest {
 protected:
  // The parent is set before the position, so pos is read in the parent's space; without a parent
  // it is the world position.
  static SceneObject* Make(const char* name, Vector3 pos, SceneObject* parent = nullptr) {
    SceneObject* so = SceneObject::Create(name);
    if (parent) so->node()->SetParent(parent->node(), false);
    so->node()->SetLocalPosition(pos);
    return so;
  }
  // The collider keeps its default shape, which the tests below count on being a cube of side 1: a
  // box at z 5 is met by a ray along +z at z 4.5.
  static BoxCollider* Box(const char* name, Vector3 pos, SceneObject* parent = nullptr) {
    return Make(name, pos, parent)->AddComponent<BoxCollider>();
  }
  // The nearest hit of the ray, or a miss.
  static std::optional<RaycastHit> Cast(Vector3 from, Vector3 dir, float max = Physics::kInfinity,
                                        int mask = Physics::kDefaultRaycastLayers) {
    // A miss comes back as nullopt and not as a default hit, so a caller must test the result
    // before reading it; the tests do so with ASSERT_TRUE, which ends the test at once.
    RaycastHit hit;
    if (!Physics::Raycast(Ray(from, dir), &hit, max, mask)) return std::nullopt;
    return hit;
  }
};

// The tolerance is a thousandth of a unit. The message carries both vectors, since EXPECT_TRUE
// alone would show just "false".
void ExpectNear(Vector3 got, Vector3 want, const char* what) {
  EXPECT_TRUE(Approximately(got, want, 1e-3f)) << what << ": " << got.x << " " << got.y << " " << got.z << " want " << ToString(want);
}

// A collider child of a parent that moves, turns and scales, with and without a centre offset.
TEST_F(PhysicsTest, CollidersFollowTheirNodeUnderMovedRotatedAndScaledParents) {
  // The expected points follow from the parent's transform. Rotated: a yaw of 90 degrees takes the
  // child from z 5 to x 5, so its near face is at z -0.5. Scaled: the child lands at z 10 with a
  // half size of 1, giving 9. Centre turned and scaled: the offset of 1 on z becomes 2 on x, less
  // the half size 1, giving x 1. Flattened: 0.2 tall around y 3, so the top is 3.1.
  struct Case {
    const char* name;
    Vector3 parentPos, parentEuler, parentScale, childPos, center;
    Vector3 from, dir, point, normal;
  } cases[] = {
      {"moved", {10, 0, 0}, {}, {1, 1, 1}, {0, 0, 5}, {}, {10, 0, -10}, {0, 0, 1}, {10, 0, 4.5f}, {0, 0, -1}},
      {"rotated", {}, {0, 90, 0}, {1, 1, 1}, {0, 0, 5}, {}, {5, 0, -10}, {0, 0, 1}, {5, 0, -0.5f}, {0, 0, -1}},
      {"scaled", {}, {}, {2, 2, 2}, {0, 0, 5}, {}, {0, 0, -10}, {0, 0, 1}, {0, 0, 9}, {0, 0, -1}},
      {"centre turned and scaled", {}, {0, 90, 0}, {2, 2, 2}, {}, {0, 0, 1}, {-10, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}},
      {"flattened", {0, 3, 0}, {}, {1, 0.2f, 1}, {}, {}, {0, 10, 0}, {0, -1, 0}, {0, 3.1f, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own parent and box, so the scene is emptied first; a box left from an
    // earlier case could stand in the ray's way.
    EngineLoop::Reset();
    SceneObject* parent = Make("parent", c.parentPos);
    parent->node()->SetLocalEulerAngles(c.parentEuler);
    parent->node()->SetLocalScale(c.parentScale);
    BoxCollider* box = Box("box", c.childPos, parent);
    box->SetCenter(c.center);
    auto hit = Cast(c.from, c.dir);
    ASSERT_TRUE(hit);
    ExpectNear(hit->point, c.point, "point");
    ExpectNear(hit->normal, c.normal, "normal");
    // Distance is checked apart from the point, in world units: in the moved case the ray runs
    // from z -10 to 4.5, so 14.5.
    EXPECT_NEAR(hit->distance, Vector3::Distance(c.from, c.point), 1e-3f);
    EXPECT_EQ(hit->collider.get(), box);
    EXPECT_EQ(hit->node(), box->node());
  }
}

// Moves the grandparent, then scales the parent, and never touches the box itself, so a placement
// remembered from an earlier query has to be dropped when something two levels up changes.
TEST_F(PhysicsTest, AColliderPicksUpEveryLaterMoveOfAnAncestor) {
  SceneObject* grand = Make("grand", {});
  SceneObject* parent = Make("parent", {}, grand);
  Box("box", {0, 0, 5}, parent);
  ASSERT_TRUE(Cast({0, 0, -10}, {0, 0, 1}));  // placement read and kept
  grand->node()->SetLocalPosition({0, 50, 0});
  // The old place must be empty as well: a stale placement would still be hit here.
  EXPECT_FALSE(Cast({0, 0, -10}, {0, 0, 1}));
  auto hit = Cast({0, 50, -10}, {0, 0, 1});
  ASSERT_TRUE(hit);
  ExpectNear(hit->point, {0, 50, 4.5f}, "after the move");
  // The parent's scale of 4 puts the child at 5 * 4 = 20 with a half size of 2, hence the near
  // face at 18 below.
  parent->node()->SetLocalScale({4, 4, 4});  // the child now sits at z 20, four units wide
  hit = Cast({0, 50, -10}, {0, 0, 1});
  ASSERT_TRUE(hit);
  ExpectNear(hit->point, {0, 50, 18}, "after the scale");
  // Re-parenting keeps the world placement; moving the old parent no longer carries it.
  SceneObject* box = hit->collider->sceneObject();
  // With true the node keeps its world position, so the box stays at y 50, z 20 although its local
  // values change.
  box->node()->SetParent(nullptr, true);
  parent->node()->SetLocalPosition({100, 0, 0});
  ASSERT_TRUE(Cast({0, 50, -10}, {0, 0, 1}));
}

// One collider of each kind stands 20 units from the next along x, so that a ray aimed at one
// cannot meet another. The mesh is queried once before it has any geometry, then given the quad.
TEST_F(PhysicsTest, RayCastsAgainstEachColliderKind) {
  Mesh* quad = new Mesh();  // a 1 x 1 square on y = 0 facing up (clockwise seen from above)
  quad->vertices = {{-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}};
  // Both triangles share the diagonal from corner 0 to corner 2, where x equals z; the first
  // covers the -x, +z half and the second the +x, -z half.
  quad->subMeshes = {{0, 1, 2, 0, 2, 3}};
  std::unique_ptr<Mesh> owned(quad);

  SphereCollider* sphere = Make("sphere", {0, 0, 0})->AddComponent<SphereCollider>();
  sphere->SetRadius(0.5f);
  sphere->SetCenter({0, 1, 0});
  sphere->node()->SetLocalScale({1, 3, 1});  // the largest axis scales the radius: 1.5, centre at y 3

  // The height of 4 includes the round ends: the capsule spans x 18 to 22, and the centres of its
  // caps lie at 18.5 and 21.5.
  CapsuleCollider* capsule = Make("capsule", {20, 0, 0})->AddComponent<CapsuleCollider>();
  capsule->SetDirection(0);
  capsule->SetHeight(4);
  capsule->SetRadius(0.5f);

  MeshCollider* mesh = Make("mesh", {40, 0, 0})->AddComponent<MeshCollider>();
  mesh->node()->SetLocalScale({4, 1, 4});
  EXPECT_FALSE(Cast({40, 10, 0}, {0, -1, 0})) << "a mesh collider without a mesh hits nothing";
  mesh->SetSharedMesh(quad);

  // For the end cap, x 21.8 is 0.3 past the cap's centre at 21.5, so the surface is at y =
  // sqrt(0.25 - 0.09) = 0.4 and the normal is (0.3, 0.4) / 0.5 = (0.6, 0.8). The mesh case lands
  // exactly on the quad's diagonal, so it also shows that no gap opens between the triangles.
  struct Case {
    const char* name;
    Vector3 from, dir, point, normal;
    Collider* want;
  } cases[] = {
      {"sphere from the side", {-10, 3, 0}, {1, 0, 0}, {-1.5f, 3, 0}, {-1, 0, 0}, sphere},
      {"sphere from above", {0, 10, 0}, {0, -1, 0}, {0, 4.5f, 0}, {0, 1, 0}, sphere},
      {"sphere from far above", {0, 1000, 0}, {0, -1, 0}, {0, 4.5f, 0}, {0, 1, 0}, sphere},
      {"capsule from far above", {20, 1000, 0}, {0, -1, 0}, {20, 0.5f, 0}, {0, 1, 0}, capsule},
      {"capsule along its axis", {30, 0, 0}, {-1, 0, 0}, {22, 0, 0}, {1, 0, 0}, capsule},
      {"capsule across", {21, 10, 0}, {0, -1, 0}, {21, 0.5f, 0}, {0, 1, 0}, capsule},
      {"capsule end cap", {21.8f, 10, 0}, {0, -1, 0}, {21.8f, 0.4f, 0}, {0.6f, 0.8f, 0}, capsule},
      {"mesh face, scaled", {41.5f, 10, 1.5f}, {0, -1, 0}, {41.5f, 0, 1.5f}, {0, 1, 0}, mesh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto hit = Cast(c.from, c.dir);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider.get(), c.want);
    ExpectNear(hit->point, c.point, "point");
    ExpectNear(hit->normal, c.normal, "normal");
  }
  // In the quad's own space the point is (0.125, -0.125), as the scale of 4 is divided out.
  auto hit = Cast({40.5f, 10, -0.5f}, {0, -1, 0});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->triangleIndex, 1) << "the second triangle covers +x, -z";
  EXPECT_FALSE(Cast({41, -10, 1}, {0, 1, 0})) << "the back of a mesh face is not hit";
  EXPECT_FALSE(Cast({42.5f, 10, 0}, {0, -1, 0})) << "beyond the scaled mesh";
  EXPECT_FALSE(Cast({0, 10, 0}, {0, -1, 0}, 5)) << "the sphere is 5.5 away";
}

// The clone must carry over the box's size and the mesh reference and yet have a placement of its
// own.
TEST_F(PhysicsTest, AClonedObjectCollidesWithItsOwnCopyOfTheShape) {
  auto quad = std::make_unique<Mesh>();
  quad->vertices = {{-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}};
  quad->subMeshes = {{0, 1, 2, 0, 2, 3}};
  SceneObject* original = Make("original", {0, 0, 0});
  original->AddComponent<BoxCollider>()->SetSize({4, 1, 1});
  original->AddComponent<MeshCollider>()->SetSharedMesh(quad.get());
  // The original is moved far along z, so that it cannot answer for the clone.
  original->node()->SetLocalPosition({0, 0, 100});
  SceneObject* clone = Instantiate(original);
  clone->node()->SetLocalPosition({50, 0, 0});
  // The box is 4 wide around x 50 and so reaches 52. With the default size it would end at 50.5
  // and this ray would miss.
  auto hit = Cast({51.8f, 10, 0}, {0, -1, 0});
  ASSERT_TRUE(hit) << "the clone's box has the original's size";
  EXPECT_EQ(hit->collider->sceneObject(), clone);
  EXPECT_EQ(clone->GetComponent<MeshCollider>()->sharedMesh(), quad.get());
  // The ray starts below the box's top at y 0.5. A collider that holds the ray's start is not hit,
  // which leaves the mesh at y 0 as the answer.
  auto meshHit = Cast({50.2f, 0.2f, 0.2f}, {0, -1, 0});  // from inside the box, down onto the mesh
  ASSERT_TRUE(meshHit);
  EXPECT_EQ(meshHit->collider.get(), clone->GetComponent<MeshCollider>());
}

// The layers are assigned after the colliders exist, so a layer remembered at creation would fail
// these cases.
TEST_F(PhysicsTest, LayerMasksSelectByTheLayerAtQueryTime) {
  BoxCollider* nearBox = Box("near", {0, 0, 5});
  BoxCollider* farBox = Box("far", {0, 0, 10});
  nearBox->sceneObject()->layer = 3;
  farBox->sceneObject()->layer = 5;
  // A mask has one bit per layer. With both bits set the nearer box wins; with just bit 5 the ray
  // passes through the near box to the far one; bit 4 matches neither.
  struct Case {
    int mask;
    Collider* want;
  } cases[] = {{1 << 3, nearBox}, {1 << 5, farBox}, {(1 << 3) | (1 << 5), nearBox}, {1 << 4, nullptr},
               {Physics::kAllLayers, nearBox}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    auto hit = Cast({0, 0, -10}, {0, 0, 1}, Physics::kInfinity, c.mask);
    EXPECT_EQ(hit ? hit->collider.get() : nullptr, c.want);
  }
  nearBox->sceneObject()->layer = Physics::kIgnoreRaycastLayer;
  auto hit = Cast({0, 0, -10}, {0, 0, 1});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider.get(), farBox) << "the default mask passes by the ignore-raycast layer";
  // A collider's own ray cast sees only that collider, whatever its layer.
  RaycastHit own;
  // The far box's face is at z 9.5, so 19.5 from the start, although the near box stands between.
  ASSERT_TRUE(farBox->Raycast(Ray({0, 0, -10}, {0, 0, 1}), &own, 100));
  EXPECT_NEAR(own.distance, 19.5f, 1e-3f);
  EXPECT_TRUE(nearBox->Raycast(Ray({0, 0, -10}, {0, 0, 1}), &own, 100));
  // The near face is 14.5 away, just past the limit of 14.
  EXPECT_FALSE(nearBox->Raycast(Ray({0, 0, -10}, {0, 0, 1}), &own, 14));
  Bounds b = farBox->bounds();
  ExpectNear(b.center, {0, 0, 10}, "bounds centre");
  ExpectNear(b.extents, {0.5f, 0.5f, 0.5f}, "bounds extents");
}

// Takes one box out of the world and back in by each route in turn: its enabled flag, an inactive
// ancestor, immediate destruction and deferred destruction.
TEST_F(PhysicsTest, DisabledDeactivatedAndDestroyedCollidersAreNotHit) {
  BoxCollider* box = Box("box", {0, 0, 5});
  Vector3 from{0, 0, -10}, dir{0, 0, 1};
  // Held across the whole test to see what an old hit reports once its collider is gone.
  RaycastHit kept;
  ASSERT_TRUE(Physics::Raycast(Ray(from, dir), &kept));

  box->SetEnabled(false);
  EXPECT_FALSE(Cast(from, dir));
  EXPECT_EQ(PhysicsWorld::Get().colliderCount(), 0);
  box->node()->SetLocalPosition({0, 0, 6});  // moved while out of the world
  box->SetEnabled(true);
  auto hit = Cast(from, dir);
  ASSERT_TRUE(hit);
  ExpectNear(hit->point, {0, 0, 5.5f}, "re-enabled where it now is");

  SceneObject* parent = Make("parent", {});
  box->node()->SetParent(parent->node());
  parent->SetActive(false);
  EXPECT_FALSE(Cast(from, dir)) << "an inactive ancestor takes it out";
  parent->SetActive(true);
  EXPECT_TRUE(Cast(from, dir));

  Object::DestroyImmediate(box);
  EXPECT_FALSE(Cast(from, dir));
  EXPECT_EQ(kept.collider.get(), nullptr) << "a kept hit reads its destroyed collider as absent";

  SceneObject* other = Box("other", {0, 0, 5})->sceneObject();
  EXPECT_TRUE(Cast(from, dir));
  // Until FlushDestroyed runs, the object still takes part in queries, which the next line checks.
  Object::Destroy(other);  // deferred to the end of the frame
  EXPECT_TRUE(Cast(from, dir));
  Object::FlushDestroyed();
  EXPECT_FALSE(Cast(from, dir));
  EXPECT_EQ(PhysicsWorld::Get().colliderCount(), 0);
}

// The boxes are added in the order far, near, middle, so an answer in order of creation would
// fail.
TEST_F(PhysicsTest, AllHitsAndTheCallersBufferComeNearestFirst) {
  BoxCollider* a = Box("a", {0, 0, 9});
  BoxCollider* b = Box("b", {0, 0, 3});
  BoxCollider* c = Box("c", {0, 0, 6});
  Box("off the ray", {5, 0, 6});
  // From z -10 the near faces lie at distances 12.5 (b), 15.5 (c) and 18.5 (a); a limit of 16
  // therefore leaves two.
  Ray ray({0, 0, -10}, {0, 0, 1});

  auto all = Physics::RaycastAll(ray);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].collider.get(), b);
  EXPECT_EQ(all[1].collider.get(), c);
  EXPECT_EQ(all[2].collider.get(), a);
  EXPECT_NEAR(all[2].distance, 18.5f, 1e-3f);
  EXPECT_EQ(Physics::RaycastAll(ray, 16).size(), 2u);

  RaycastHit two[2];
  // Three boxes are on the ray and the buffer holds two: it must receive the nearest two, not the
  // first two found. The return value is the number written.
  ASSERT_EQ(Physics::RaycastNonAlloc(ray, two), 2);
  EXPECT_EQ(two[0].collider.get(), b);
  EXPECT_EQ(two[1].collider.get(), c);
  RaycastHit one[1];
  ASSERT_EQ(Physics::RaycastNonAlloc(ray, one, Physics::kInfinity, Physics::kAllLayers), 1);
  EXPECT_EQ(one[0].collider.get(), b);
  RaycastHit five[5];
  EXPECT_EQ(Physics::RaycastNonAlloc(Ray({0, 0, -10}, {0, 0, -1}), five), 0);

  // Starting inside b: b is not hit, the next ones are.
  auto inside = Physics::RaycastAll(Ray({0, 0, 3}, {0, 0, 1}));
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_EQ(inside[0].collider.get(), c);
  auto nearest = Cast({0, 0, 3}, {0, 0, 1});
  ASSERT_TRUE(nearest);
  EXPECT_EQ(nearest->collider.get(), c);

  EXPECT_FALSE(Cast({0, 0, -10}, {0, 0, 0})) << "a ray without a direction";
  // A maximum distance of zero or less hits nothing; it does not stand for "no limit".
  EXPECT_FALSE(Cast({0, 0, -10}, {0, 0, 1}, 0));
  EXPECT_FALSE(Cast({0, 0, -10}, {0, 0, 1}, -5));
}

// Floats near 100000 are about 0.008 apart, so the tolerance of 0.05 allows a few steps of
// rounding and no more.
TEST_F(PhysicsTest, AnEndlessRayFarFromTheWorldKeepsItsPrecision) {
  Box("far", {0, 0, 50000});
  auto hit = Cast({0, 0, -50000}, {0, 0, 1});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 99999.5f, 0.05f);
}

// The query centre at x 1.5 is 1 away from the box's face at x 0.5, so a radius of 1.1 touches it
// and 0.9 does not.
TEST_F(PhysicsTest, OverlapsFindTouchingCollidersInTheMask) {
  BoxCollider* box = Box("box", {0, 0, 0});
  SphereCollider* sphere = Make("sphere", {3, 0, 0})->AddComponent<SphereCollider>();
  sphere->sceneObject()->layer = 4;
  Box("far", {20, 0, 0});

  // Sorted by name, so that the checks do not depend on the order in which an overlap lists its
  // colliders.
  auto names = [](std::vector<Collider*> cs) {
    std::vector<std::string> n;
    for (Collider* c : cs) n.push_back(c->sceneObject()->name());
    std::sort(n.begin(), n.end());
    return n;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names(Physics::OverlapSphere({1.5f, 0, 0}, 1.1f)), (V{"box", "sphere"}));
  EXPECT_EQ(names(Physics::OverlapSphere({1.5f, 0, 0}, 0.9f)), V{});
  EXPECT_EQ(names(Physics::OverlapSphere({1.5f, 0, 0}, 1.1f, 1 << 4)), V{"sphere"});
  EXPECT_EQ(names(Physics::OverlapSphere({0, 0, 0}, 0.1f)), V{"box"}) << "wholly inside";
  // The second argument is the half size: the box spans x 0.4 to 2.6. After the turn its x span is
  // only 1.3 to 1.7.
  EXPECT_EQ(names(Physics::OverlapBox({1.5f, 0, 0}, {1.1f, 0.2f, 0.2f})), (V{"box", "sphere"}));
  // Turned 90 degrees the long box no longer reaches either.
  EXPECT_EQ(names(Physics::OverlapBox({1.5f, 0, 0}, {1.1f, 0.2f, 0.2f}, Quaternion::Euler(0, 90, 0))), V{});
  box->SetEnabled(false);
  EXPECT_EQ(names(Physics::OverlapSphere({0, 0, 0}, 0.1f)), V{});
}

TEST_F(PhysicsTest, ACameraTurnsAScreenPointIntoARay) {
  Application::SetScreenSize(200, 100);
  Camera* cam = Make("camera", {0, 1, -10})->AddComponent<Camera>();
  cam->fieldOfView = 90;
  cam->nearClipPlane = 1;
  // The middle of a 200 x 100 screen looks straight ahead, and the ray starts on the near plane: z
  // -10 + 1 = -9.
  Ray centre = cam->ScreenPointToRay({100, 50, 0});
  ExpectNear(centre.origin, {0, 1, -9}, "centre origin on the near plane");
  ExpectNear(centre.direction, {0, 0, 1}, "centre direction");
  Ray corner = cam->ScreenPointToRay({200, 100, 0});  // tan 45 = 1, aspect 2
  ExpectNear(corner.direction, Vector3{2, 1, 1}.normalized(), "top right");
  cam->node()->SetLocalEulerAngles({0, 90, 0});
  ExpectNear(cam->ScreenPointToRay({100, 50, 0}).direction, {1, 0, 0}, "turned camera");

  cam->orthographic = true;
  cam->orthographicSize = 5;
  // The half height is 5 and, at aspect 2, the half width 10. The camera now looks along +x, so
  // its left is +z: the corner is at x 0 + 1, y 1 - 5 = -4 and z -10 + 10 = 0.
  Ray ortho = cam->ScreenPointToRay({0, 0, 0});
  ExpectNear(ortho.direction, {1, 0, 0}, "orthographic direction");
  ExpectNear(ortho.origin, {1, -4, 0}, "orthographic bottom left, turned");
}

}  // namespace
}  // namespace engine
