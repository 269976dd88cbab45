#include "engine/nav/nav_mesh.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/assets/testing/asset_bytes.h"
#include "engine/nav/nav_bake.h"
#include "engine/nav/nav_mesh_data.h"
#include "engine/nav/testing/nav_level.h"

#include <DetourNavMesh.h>

namespace engine {
namespace {

using testing::TriangleSoup;

std::string Bake(const TriangleSoup& s, const NavBakeSettings& settings = {}) {
  std::string err;
  std::string bytes = BakeNavMesh(s.vertices, s.triangles, settings, &err);
  EXPECT_FALSE(bytes.empty()) << err;
  return bytes;
}

const NavMeshData& Data(std::string bytes) {
  static NavMeshData d;
  d.bytes = std::move(bytes);
  return d;
}

float PathLength(const NavMeshPath& p) {
  float len = 0;
  for (size_t i = 1; i < p.corners.size(); ++i) len += (p.corners[i] - p.corners[i - 1]).magnitude();
  return len;
}

class NavMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const std::string level = Bake(testing::WallAndIsland());
    instance = NavMesh::AddNavMeshData(Data(level));
  }
  void TearDown() override { NavMesh::RemoveAllNavMeshData(); }
  std::shared_ptr<NavMeshDataInstance> instance;
};

TEST_F(NavMeshTest, PathsGoStraightAroundTheWallAndPartlyToTheIsland) {
  NavMeshPath path;
  ASSERT_TRUE(NavMesh::CalculatePath({2, 0, 2}, {7, 0, 7}, NavMesh::AllAreas, &path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  ASSERT_EQ(path.corners.size(), 2u);
  EXPECT_NEAR(path.corners.back().x, 7, 0.1);
  EXPECT_NEAR(path.corners.back().z, 7, 0.1);

  // Through the wall is 10 m; round its end (z 15 plus the agent radius) it is well over 20.
  ASSERT_TRUE(NavMesh::CalculatePath({5, 0, 5}, {15, 0, 5}, NavMesh::AllAreas, &path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  EXPECT_GT(path.corners.size(), 2u);
  EXPECT_GT(PathLength(path), 20);
  for (const Vector3& c : path.corners)
    if (c.x > 8.4f && c.x < 11.6f) {
      EXPECT_GT(c.z, 15.4f) << "a corner inside the wall";
    }
  EXPECT_NEAR(path.corners.back().x, 15, 0.1);

  // The island is on the mesh but unreachable: the path ends at the nearest reachable point.
  ASSERT_TRUE(NavMesh::CalculatePath({5, 0, 5}, {32, 0, 2}, NavMesh::AllAreas, &path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathPartial);
  ASSERT_FALSE(path.corners.empty());
  EXPECT_LT(path.corners.back().x, 20);

  // A start off the mesh, an area mask that lets nothing through: no path, no corners.
  for (auto [from, mask] : {std::pair{Vector3{5, 0, -5}, NavMesh::AllAreas}, {Vector3{5, 0, 5}, 0}}) {
    EXPECT_FALSE(NavMesh::CalculatePath(from, {7, 0, 7}, mask, &path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathInvalid);
    EXPECT_TRUE(path.corners.empty());
  }
}

TEST_F(NavMeshTest, SamplePositionFindsTheNearestPointWithinTheDistanceOnly) {
  NavMeshHit hit;
  ASSERT_TRUE(NavMesh::SamplePosition({5, 0.3f, 5}, &hit, 1, NavMesh::AllAreas));
  EXPECT_NEAR(hit.position.x, 5, 1e-3);
  EXPECT_NEAR(hit.position.z, 5, 1e-3);
  EXPECT_NEAR(hit.distance, 0.3, 0.25);
  EXPECT_NEAR(hit.normal.y, 1, 1e-3);
  EXPECT_EQ(hit.mask, 1);

  // 2 m off the floor's edge, which the agent radius (in whole cells) pulls in to z 0.6 .. 0.8.
  ASSERT_TRUE(NavMesh::SamplePosition({5, 0, -2}, &hit, 3, NavMesh::AllAreas));
  EXPECT_TRUE(hit.hit);
  EXPECT_NEAR(hit.position.z, 0.7, 0.15);
  EXPECT_NEAR(hit.distance, 2 + hit.position.z, 0.05);
  EXPECT_FALSE(NavMesh::SamplePosition({5, 0, -2}, &hit, 2, NavMesh::AllAreas));
  EXPECT_FALSE(hit.hit);
  EXPECT_FALSE(NavMesh::SamplePosition({5, 0, 5}, &hit, 1, 0));
  EXPECT_FALSE(NavMesh::SamplePosition({5, 0, 5}, &hit, -1, NavMesh::AllAreas));
}

TEST_F(NavMeshTest, RaycastStopsAtTheWallAndReachesOpenTargets) {
  NavMeshHit hit;
  ASSERT_TRUE(NavMesh::Raycast({2, 0, 5}, {15, 0, 5}, &hit, NavMesh::AllAreas));
  EXPECT_NEAR(hit.position.x, 8.5, 0.3);
  EXPECT_NEAR(hit.distance, 6.5, 0.3);
  EXPECT_NEAR(hit.normal.x, -1, 0.05);
  EXPECT_FALSE(NavMesh::Raycast({2, 0, 2}, {7, 0, 2}, &hit, NavMesh::AllAreas));
  EXPECT_NEAR(hit.position.x, 7, 1e-3);
  EXPECT_NEAR(hit.distance, 5, 1e-3);
}

TEST_F(NavMeshTest, DataInstancesAddAndRemoveIndependently) {
  TriangleSoup far;
  far.Floor(100, 0, 110, 10);
  auto second = NavMesh::AddNavMeshData(Data(Bake(far)));
  EXPECT_EQ(NavMesh::instanceCount(), 2);
  NavMeshHit hit;
  NavMeshPath path;
  EXPECT_TRUE(NavMesh::SamplePosition({105, 0, 5}, &hit, 1, NavMesh::AllAreas));
  EXPECT_TRUE(NavMesh::CalculatePath({102, 0, 2}, {108, 0, 8}, NavMesh::AllAreas, &path));
  EXPECT_TRUE(NavMesh::CalculatePath({2, 0, 2}, {7, 0, 7}, NavMesh::AllAreas, &path));

  second->Remove();
  EXPECT_FALSE(second->valid());
  EXPECT_TRUE(instance->valid());
  EXPECT_FALSE(NavMesh::SamplePosition({105, 0, 5}, &hit, 1, NavMesh::AllAreas));
  EXPECT_TRUE(NavMesh::SamplePosition({5, 0, 5}, &hit, 1, NavMesh::AllAreas));
  second->Remove();  // twice is harmless
  EXPECT_EQ(NavMesh::instanceCount(), 1);
}

TEST(NavBake, IsDeterministicAndRefusesBadInput) {
  TriangleSoup level = testing::WallAndIsland();
  EXPECT_EQ(Bake(level), Bake(level));
  NavBakeSettings wide;
  wide.agentRadius = 1.0f;
  EXPECT_NE(Bake(level), Bake(level, wide));

  NavBakeSettings steep;
  steep.agentMaxSlope = 95;
  std::string err;
  struct Case {
    std::vector<float> v;
    std::vector<int> t;
    NavBakeSettings s;
    const char* error;
  } cases[] = {
      {{0, 0, 0, 1, 0, 0}, {0, 1, 2}, {}, "out of range"},
      {{0, 0, 0, 1, 0}, {0, 0, 0}, {}, "threes"},
      {level.vertices, level.triangles, steep, "settings"},
      {{0, 0, 0, 0, 5, 0, 5, 5, 0}, {0, 1, 2}, {}, "nothing is walkable"},  // a wall alone
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(BakeNavMesh(c.v, c.t, c.s, &err).empty()) << c.error;
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
}

// Damaged tiles would send Detour reading outside them; the check refuses them first.
TEST(NavTileCheck, RefusesTilesWhoseCountsOrIndicesLeaveTheData) {
  const std::string good = Bake(testing::WallAndIsland());
  EXPECT_EQ(CheckNavTile(good), "");
  dtMeshHeader h;
  std::memcpy(&h, good.data(), sizeof h);
  const size_t polys = ((sizeof h + 3) & ~size_t(3)) + ((12 * size_t(h.vertCount) + 3) & ~size_t(3));

  std::string badVertex = good;
  badVertex[polys + offsetof(dtPoly, verts)] = '\xff';
  badVertex[polys + offsetof(dtPoly, verts) + 1] = '\x7f';
  std::string moreVerts = good;
  int32_t n = h.vertCount + 1;
  std::memcpy(&moreVerts[offsetof(dtMeshHeader, vertCount)], &n, 4);
  struct {
    std::string bytes;
    const char* error;
  } cases[] = {{good.substr(0, good.size() - 4), "does not match its header"},
               {moreVerts, "does not match its header"},
               {badVertex, "polygon 0 names a vertex out of range"},
               {good.substr(0, 40), "cut short"}};
  for (const auto& c : cases) {
    std::string e = CheckNavTile(c.bytes);
    EXPECT_NE(e.find(c.error), std::string::npos) << e;
    EXPECT_THROW(NavMesh::AddNavMeshData(Data(c.bytes)), std::runtime_error);
  }
  EXPECT_EQ(NavMesh::instanceCount(), 0);
}

}  // namespace
}  // namespace engine
