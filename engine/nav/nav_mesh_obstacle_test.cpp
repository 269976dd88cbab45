// Obstacles carving tile-cache navigation data at run time, following their nodes, and stopping
// when their object is disabled, deactivated or destroyed.
#include "engine/nav/nav_mesh_obstacle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/testing/core_test_support.h"
#include "engine/nav/nav_bake.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_data.h"
#include "engine/nav/testing/nav_level.h"

namespace engine {
namespace {

using testing::TriangleSoup;

// A 20 x 20 m floor, as a tile cache or as one tile.
const NavMeshData& Floor(bool cache) {
  static NavMeshData data[2];
  NavMeshData& d = data[cache];
  if (d.bytes.empty()) {
    TriangleSoup floor;
    floor.Floor(0, 0, 20, 20);
    std::string err;
    d.bytes = cache ? BakeNavTileCache(floor.vertices, floor.triangles, {}, &err)
                    : BakeNavMesh(floor.vertices, floor.triangles, {}, &err);
    EXPECT_FALSE(d.bytes.empty()) << err;
  }
  return d;
}

class NavObstacleTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    instance = NavMesh::AddNavMeshData(Floor(true));
  }
  void TearDown() override {
    NavMesh::RemoveAllNavMeshData();
    EngineTest::TearDown();
  }

  static NavMeshObstacle* Obstacle(Vector3 at, NavMeshObstacleShape shape = NavMeshObstacleShape::Capsule) {
    auto* so = SceneObject::Create("obstacle");
    so->node()->SetPosition(at);
    auto* o = so->AddComponent<NavMeshObstacle>();
    o->SetShape(shape);
    o->SetRadius(1);
    o->SetHeight(2);
    if (shape == NavMeshObstacleShape::Box) o->SetSize({2, 2, 2});
    return o;
  }

  // Corners of the path across the floor at z 10, from x 2 to x 18.
  static size_t Across(float z = 10) {
    NavMeshPath path;
    EXPECT_TRUE(NavMesh::CalculatePath({2, 0, z}, {18, 0, z}, NavMesh::AllAreas, &path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
    return path.corners.size();
  }
  static bool OnMesh(Vector3 p) {
    NavMeshHit hit;
    return NavMesh::SamplePosition(p, &hit, 0.3f, NavMesh::AllAreas);
  }

  std::shared_ptr<NavMeshDataInstance> instance;
};

TEST_F(NavObstacleTest, APathGoesAroundAnObstacleWhileItCarvesAndStraightOnceItStops) {
  ASSERT_EQ(Across(), 2u);
  for (auto shape : {NavMeshObstacleShape::Capsule, NavMeshObstacleShape::Box}) {
    NavMeshObstacle* o = Obstacle({10, 0, 10}, shape);
    EXPECT_TRUE(o->isCarving());
    EXPECT_GT(Across(), 2u);
    EXPECT_FALSE(OnMesh({10, 0, 10}));
    NavMeshPath path;
    NavMesh::CalculatePath({2, 0, 10}, {18, 0, 10}, NavMesh::AllAreas, &path);
    for (const Vector3& c : path.corners)
      // clear of it by the agent's radius (0.5), less a cell
      EXPECT_GT((Vector3{c.x, 0, c.z} - Vector3{10, 0, 10}).magnitude(), 1.3f) << "a corner at the obstacle";

    // each way of stopping, and coming back where there is one
    o->SetEnabled(false);
    EXPECT_FALSE(o->isCarving());
    EXPECT_EQ(Across(), 2u) << "disabled";
    o->SetEnabled(true);
    EXPECT_GT(Across(), 2u);
    o->SetCarving(false);
    EXPECT_EQ(Across(), 2u) << "carving off";
    o->SetCarving(true);
    o->sceneObject()->SetActive(false);
    EXPECT_EQ(Across(), 2u) << "deactivated";
    o->sceneObject()->SetActive(true);
    EXPECT_GT(Across(), 2u);
    Object::DestroyImmediate(o->sceneObject());
    EXPECT_EQ(Across(), 2u) << "destroyed";
    EXPECT_EQ(NavMesh::carveCount(), 0);
  }
}

TEST_F(NavObstacleTest, ObstaclesFollowTheirNodeWithItsScaleAndYaw) {
  NavMeshObstacle* o = Obstacle({10, 0, 3});
  auto* parent = SceneObject::Create("parent");
  o->node()->SetParent(parent->node());
  EXPECT_EQ(Across(), 2u);
  parent->node()->SetPosition({0, 0, 7});  // the child now stands on the path
  EXPECT_GT(Across(), 2u);
  EXPECT_TRUE(OnMesh({10, 0, 3}));
  // scaled up, the cylinder reaches past a path 2.5 m to its side
  EXPECT_EQ(Across(12.5f), 2u);
  parent->node()->SetLocalScale({3, 1, 3});
  EXPECT_GT(Across(12.5f), 2u);
  Object::DestroyImmediate(parent);

  // A long, thin box turned 30 degrees: carved along its own x axis, not the mirrored one.
  NavMeshObstacle* box = Obstacle({10, 0, 10}, NavMeshObstacleShape::Box);
  box->SetSize({10, 2, 0.5f});
  box->node()->SetRotation(Quaternion::Euler(0, 30, 0));
  Vector3 along = box->node()->rotation() * Vector3{4, 0, 0};
  Vector3 mirrored{along.x, 0, -along.z};
  EXPECT_FALSE(OnMesh(Vector3{10, 0, 10} + along));
  EXPECT_TRUE(OnMesh(Vector3{10, 0, 10} + mirrored));
  EXPECT_FALSE(OnMesh(Vector3{10, 0, 10} - along));
}

TEST_F(NavObstacleTest, StandingObstaclesCarveDataAddedLaterButNotSingleTiles) {
  NavMeshObstacle* o = Obstacle({10, 0, 10});
  instance->Remove();
  auto plain = NavMesh::AddNavMeshData(Floor(false));
  EXPECT_EQ(Across(), 2u) << "one baked tile has no layers to carve";
  plain->Remove();
  NavMesh::AddNavMeshData(Floor(true));
  EXPECT_GT(Across(), 2u);
  o->node()->SetPosition({10, 0, 30});
  EXPECT_EQ(Across(), 2u);
}

// More obstacles than the cache takes requests at once: every one carves before the next query.
TEST_F(NavObstacleTest, ManyObstaclesAtOnceAllCarve) {
  std::vector<NavMeshObstacle*> row;
  for (int i = 0; i < 100; ++i) {
    NavMeshObstacle* o = Obstacle({1.0f + (i % 10) * 2.0f, 0, 1.0f + (i / 10) * 2.0f});
    o->SetRadius(0.3f);
    row.push_back(o);
  }
  for (NavMeshObstacle* o : row) {
    Vector3 p = o->node()->position();
    EXPECT_FALSE(OnMesh(p)) << p.x << ", " << p.z;
  }
  for (NavMeshObstacle* o : row) Object::DestroyImmediate(o->sceneObject());
  EXPECT_TRUE(OnMesh({5, 0, 5}));
}

}  // namespace
}  // namespace engine
