/*
 * Checks path, sample and ray queries against small levels baked in memory, and checks that
 * damaged data is refused at load. The query tests run once on a single tile and once on a tile
 * cache of the same level. The damage tests bake a good file, patch chosen bytes at offsets worked
 * out from Detour's structs, and expect both the checker's message and an exception from
 * AddNavMeshData. The navigation mesh is global state, so the fixture empties it after each test,
 * and the refusal tests count on finding no instances.
 */
#include "engine/nav/nav_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/assets/testing/asset_bytes.h"
#include "engine/nav/nav_bake.h"
#include "engine/nav/nav_mesh_data.h"
#include "engine/nav/testing/nav_level.h"

#include <DetourNavMesh.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

namespace engine {
namespace {

using testing::TriangleSoup;

// A failed bake is recorded with its reason and still returns the empty string, so the calling
// test carries on.
std::string Bake(const TriangleSoup& s, const NavBakeSettings& settings = {}) {
  std::string err;
  std::string bytes = BakeNavMesh(s.vertices, s.triangles, settings, &err);
  EXPECT_FALSE(bytes.empty()) << err;
  return bytes;
}

// Each call overwrites the one static object, so a reference from an earlier call sees the new
// bytes. DataInstancesAddAndRemoveIndependently does this while the first instance is still being
// queried, so the mesh must not rely on these bytes once they are added. Only bytes is set; the
// other fields keep their defaults.
const NavMeshData& Data(std::string bytes) {
  static NavMeshData d;
  d.bytes = std::move(bytes);
  return d;
}

// Starting at 1 makes a path of no corners or one corner come out as length 0.
float PathLength(const NavMeshPath& p) {
  float len = 0;
  for (size_t i = 1; i < p.corners.size(); ++i) len += (p.corners[i] - p.corners[i - 1]).magnitude();
  return len;
}

std::string BakeCache(const TriangleSoup& s, const NavBakeSettings& settings = {}) {
  std::string err;
  std::string bytes = BakeNavTileCache(s.vertices, s.triangles, settings, &err);
  EXPECT_FALSE(bytes.empty()) << err;
  return bytes;
}

// The queries answer alike on one tile and on a tile cache (true).
class NavMeshTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Static, so each level is baked once for the whole run, on the first SetUp, and not again for
    // every test.
    static const std::string tile = Bake(testing::WallAndIsland()), cache = BakeCache(testing::WallAndIsland());
    instance = NavMesh::AddNavMeshData(Data(GetParam() ? cache : tile));
  }
  void TearDown() override { NavMesh::RemoveAllNavMeshData(); }
  // Bakes in the format of the current parameter, so data a test adds is of the same kind as the
  // fixture's.
  std::string BakeLike(const TriangleSoup& s) { return GetParam() ? BakeCache(s) : Bake(s); }
  std::shared_ptr<NavMeshDataInstance> instance;
};
INSTANTIATE_TEST_SUITE_P(TileAndTileCache, NavMeshTest, ::testing::Bool());

TEST_P(NavMeshTest, PathsGoStraightAroundTheWallAndPartlyToTheIsland) {
  // One path object serves every query below, so the test also shows that a later call replaces
  // the corners and status of an earlier one.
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
  // Even hugging the wall's corners at (9, 15) and (11, 15), the way is 10.8 + 2 + 10.8, about
  // 23.5 m.
  EXPECT_GT(PathLength(path), 20);
  // Corners keep clear of the wall by the agent's radius, less what outlines lose to simplifying
  // (a tile cache's polygons follow the cells less closely).
  for (const Vector3& c : path.corners) {
    // Distance in the plane to the wall, which spans x 9 to 11 and z up to 15. A corner at (8.5,
    // 15.4) has dx 0.5 and dz 0.4, so 0.64; one inside the wall would give 0.
    float dx = std::max({9 - c.x, 0.0f, c.x - 11}), dz = std::max(c.z - 15, 0.0f);
    EXPECT_GT(std::sqrt(dx * dx + dz * dz), GetParam() ? 0.15f : 0.4f) << "a corner at the wall " << c.x << ", " << c.z;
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

TEST_P(NavMeshTest, SamplePositionFindsTheNearestPointWithinTheDistanceOnly) {
  NavMeshHit hit;
  ASSERT_TRUE(NavMesh::SamplePosition({5, 0.3f, 5}, &hit, 1, NavMesh::AllAreas));
  EXPECT_NEAR(hit.position.x, 5, 1e-3);
  EXPECT_NEAR(hit.position.z, 5, 1e-3);
  // Looser than x and z because it depends on the height of the baked surface, which only
  // approximates the floor's.
  EXPECT_NEAR(hit.distance, 0.3, 0.25);
  EXPECT_NEAR(hit.normal.y, 1, 1e-3);
  EXPECT_EQ(hit.mask, 1);

  // 2 m off the floor's edge, which the agent radius (in whole cells) pulls in to z 0.6 .. 0.8.
  ASSERT_TRUE(NavMesh::SamplePosition({5, 0, -2}, &hit, 3, NavMesh::AllAreas));
  EXPECT_TRUE(hit.hit);
  EXPECT_NEAR(hit.position.z, 0.7, 0.15);
  // The edge is about 2.7 away, which is why a limit of 3 finds it and the limit of 2 below does
  // not.
  EXPECT_NEAR(hit.distance, 2 + hit.position.z, 0.05);
  EXPECT_FALSE(NavMesh::SamplePosition({5, 0, -2}, &hit, 2, NavMesh::AllAreas));
  // hit was true from the query before, so this shows that a miss resets it.
  EXPECT_FALSE(hit.hit);
  // The point lies on the mesh, so only the empty mask, and in the next line the negative
  // distance, can make the query fail.
  EXPECT_FALSE(NavMesh::SamplePosition({5, 0, 5}, &hit, 1, 0));
  EXPECT_FALSE(NavMesh::SamplePosition({5, 0, 5}, &hit, -1, NavMesh::AllAreas));

  // Any distance at all: the search covers the data, not the whole box around the point (whose
  // tile cells alone Detour would walk for minutes).
  for (float far : {1e6f, 1e30f, INFINITY}) {
    ASSERT_TRUE(NavMesh::SamplePosition({-300, 0, 10}, &hit, far, NavMesh::AllAreas)) << far;
    EXPECT_NEAR(hit.position.x, 0.7, 0.15);
    // 300 m to the floor's border plus the 0.7 m the mesh is pulled in; the limit of 299 further
    // down therefore just misses.
    EXPECT_NEAR(hit.distance, 300.7, 0.2);
  }
  ASSERT_TRUE(NavMesh::SamplePosition({5e5f, 0, 2}, &hit, 1e6f, NavMesh::AllAreas));
  EXPECT_NEAR(hit.position.x, 34.3, 0.15) << "the island's far edge";
  EXPECT_FALSE(NavMesh::SamplePosition({-300, 0, 10}, &hit, 299, NavMesh::AllAreas));
  // From beyond any level Detour's squared distances overflow: such a point is off every mesh.
  EXPECT_FALSE(NavMesh::SamplePosition({1e20f, 0, 10}, &hit, INFINITY, NavMesh::AllAreas));
  // 1e20 squared is 1e40, past the largest float of about 3.4e38.
  NavMeshPath path;
  EXPECT_FALSE(NavMesh::CalculatePath({2, 0, 2}, {1e20f, 0, 2}, NavMesh::AllAreas, &path));
  // A ray with a valid start but an unusable target counts as blocked at once, where a path to
  // such a point is refused.
  EXPECT_TRUE(NavMesh::Raycast({2, 0, 2}, {2, 0, -1e20f}, &hit, NavMesh::AllAreas));
  EXPECT_NEAR(hit.position.z, 2, 1e-3) << "stopped where it starts";
}

TEST_P(NavMeshTest, RaycastStopsAtTheWallAndReachesOpenTargets) {
  NavMeshHit hit;
  ASSERT_TRUE(NavMesh::Raycast({2, 0, 5}, {15, 0, 5}, &hit, NavMesh::AllAreas));
  // The wall's face is at x 9 and the agent radius of 0.5 brings the mesh's border to 8.5, which
  // is 6.5 from the start. The normal points back towards the start.
  EXPECT_NEAR(hit.position.x, 8.5, 0.3);
  EXPECT_NEAR(hit.distance, 6.5, 0.3);
  EXPECT_NEAR(hit.normal.x, -1, 0.05);
  // False means the target was reached, and the hit is still filled in with that point.
  EXPECT_FALSE(NavMesh::Raycast({2, 0, 2}, {7, 0, 2}, &hit, NavMesh::AllAreas));
  EXPECT_NEAR(hit.position.x, 7, 1e-3);
  EXPECT_NEAR(hit.distance, 5, 1e-3);
}

TEST_P(NavMeshTest, DataInstancesAddAndRemoveIndependently) {
  TriangleSoup far;
  // Far from the fixture's level, so a query around x 105 can only be answered by the second
  // instance.
  far.Floor(100, 0, 110, 10);
  auto second = NavMesh::AddNavMeshData(Data(BakeLike(far)));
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
  // Still 1: the repeated Remove must not take the other instance with it.
  EXPECT_EQ(NavMesh::instanceCount(), 1);
}

TEST(NavBake, IsDeterministicAndRefusesBadInput) {
  TriangleSoup level = testing::WallAndIsland();
  EXPECT_EQ(Bake(level), Bake(level));
  EXPECT_EQ(BakeCache(level), BakeCache(level));
  // A different radius has to change the bytes, which shows that the settings reach both bakers.
  NavBakeSettings wide;
  wide.agentRadius = 1.0f;
  EXPECT_NE(Bake(level), Bake(level, wide));
  EXPECT_NE(BakeCache(level), BakeCache(level, wide));

  NavBakeSettings steep;
  steep.agentMaxSlope = 95;
  std::string err;
  // The first case has two vertices but names index 2; the second has five floats, which do not
  // divide into vertices. The third has good geometry, so only the slope of 95 degrees can be
  // refused.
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
  // Both bakers share one signature and have to refuse the same input with the same wording.
  for (auto bake : {&BakeNavMesh, &BakeNavTileCache})
    for (const Case& c : cases) {
      EXPECT_TRUE(bake(c.v, c.t, c.s, &err).empty()) << c.error;
      EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
}

// Each layer of a tile cache is checked in full at load, as tiles are.
TEST(NavTileCacheCheck, RefusesDamagedLayersAndParameters) {
  const std::string good = BakeCache(testing::WallAndIsland());
  std::string err;
  auto layout = ReadNavLayout(good, &err);
  ASSERT_TRUE(layout) << err;
  EXPECT_TRUE(layout->tileCache);
  ASSERT_GT(layout->tiles.size(), 1u);
  // The layout's tiles point into good itself, so subtracting the pointers gives the layer's
  // offset in the file. good must stay unchanged for this to hold.
  const size_t first = static_cast<size_t>(layout->tiles[0].bytes.data() - good.data());
  const size_t size = layout->tiles[0].bytes.size();
  // Overwrites in a copy without changing its length, so the offsets worked out from good stay
  // right. Patches holding zero bytes pass their length explicitly, as a bare literal would end at
  // the first zero.
  auto with = [&](size_t at, std::string bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  // The cache's parameters come after 8 leading bytes, with the version at offset 4, and a
  // dtNavMeshParams.
  const size_t cacheParams = 8 + sizeof(dtNavMeshParams);
  struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {with(4, std::string("\2\0\0\0", 4)), "tile cache version 2 (expected 1)"},
      {with(cacheParams + offsetof(dtTileCacheParams, width), std::string("\0\0\0\0", 4)), "parameters out of range"},
      {with(cacheParams + offsetof(dtTileCacheParams, walkableRadius), std::string("\0\0\0\x5f", 4)),
       "parameters out of range"},  // 2^63 m: its cell count overflows
      {with(first, "XXXX"), "layer 0 is damaged: not a tile cache layer"},
      {with(first + size - 6, "zzzzzz"), "layer 0 is damaged: layer cells do not inflate"},
      {with(first + offsetof(dtTileCacheLayerHeader, width), std::string("\x48", 1)), "layer 0 is damaged: layer cells inflate to"},
      {good.substr(0, first + size / 2), "layer 0 is damaged: cut short"},
      {good + "extra", "5 bytes after its layers"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ReadNavLayout(c.bytes, &err));
    EXPECT_NE(err.find(c.error), std::string::npos) << c.error << ": " << err;
    EXPECT_THROW(NavMesh::AddNavMeshData(Data(c.bytes)), std::runtime_error);
  }
  // A refused load leaves no instance behind.
  EXPECT_EQ(NavMesh::instanceCount(), 0);
}

// Damaged tiles would send Detour reading outside them; the check refuses them first.
TEST(NavTileCheck, RefusesTilesWhoseCountsOrIndicesLeaveTheData) {
  const std::string good = Bake(testing::WallAndIsland());
  // An empty string means the tile passed. Without this baseline the refusals below would not show
  // that the patches caused them.
  EXPECT_EQ(CheckNavTile(good), "");
  dtMeshHeader h;
  std::memcpy(&h, good.data(), sizeof h);
  // A tile is its header followed by arrays, each rounded up to a multiple of 4: (10 + 3) & ~3 is
  // 12. Vertices take 12 bytes, three floats each, and the polygons follow them.
  const size_t polys = ((sizeof h + 3) & ~size_t(3)) + ((12 * size_t(h.vertCount) + 3) & ~size_t(3));

  std::string badVertex = good;
  // Together the two bytes read as 0x7fff, index 32767, far past this tile's vertices.
  badVertex[polys + offsetof(dtPoly, verts)] = '\xff';
  badVertex[polys + offsetof(dtPoly, verts) + 1] = '\x7f';
  // Polygon 0's height detail starting past 2^31 triangles.
  std::string farDetail = good;
  const size_t details = polys + ((sizeof(dtPoly) * size_t(h.polyCount) + 3) & ~size_t(3)) +
                         ((sizeof(dtLink) * size_t(h.maxLinkCount) + 3) & ~size_t(3));
  // At 4 bytes a triangle this offset is 2^33 + 4, which wraps to 4 in 32 bits and would look in
  // range; as a signed int the index itself would be negative.
  const uint32_t past2g = 0x80000001u;
  std::memcpy(&farDetail[details + offsetof(dtPolyDetail, triBase)], &past2g, 4);
  std::string noDetail = good;  // the count cleared, the bytes after it moved up
  const int32_t zero = 0;
  std::memcpy(&noDetail[offsetof(dtMeshHeader, detailMeshCount)], &zero, 4);
  // The array goes along with its count, so the size still matches the header and the check gets
  // as far as the missing detail.
  noDetail.erase(details, ((sizeof(dtPolyDetail) * size_t(h.detailMeshCount) + 3) & ~size_t(3)));
  std::string noBoundary = good;  // polygon 0's detail triangles without their boundary flags
  {
    dtPolyDetail d;
    // Copied out because a string's bytes need not be aligned for the struct.
    std::memcpy(&d, &good[details], sizeof d);
    const size_t tris = details + ((sizeof(dtPolyDetail) * size_t(h.detailMeshCount) + 3) & ~size_t(3)) +
                        ((12 * size_t(h.detailVertCount) + 3) & ~size_t(3));
    // A detail triangle is 4 bytes, three vertex indices and then its edge flags, so triangle 2
    // has its flags at byte 11 of the array.
    for (unsigned t = d.triBase; t < d.triBase + d.triCount; ++t) noBoundary[tris + t * 4 + 3] = 0;
  }
  std::string nanVertex = good;
  const float nan = NAN;
  // Overwrites the first vertex's x. NaN compares false with everything, so a check asking only
  // whether a value is below the minimum or above the maximum would let it through.
  std::memcpy(&nanVertex[(sizeof h + 3) & ~size_t(3)], &nan, 4);
  std::string badNeighbour = good;
  // 0x7fff again: it leaves the top bit clear, which Detour uses to mark links to other tiles, so
  // the value is read as a neighbour inside this tile.
  badNeighbour[polys + offsetof(dtPoly, neis)] = '\xff';
  badNeighbour[polys + offsetof(dtPoly, neis) + 1] = '\x7f';
  std::string moreVerts = good;
  // One vertex more in the header asks for 12 bytes the tile does not have.
  int32_t n = h.vertCount + 1;
  std::memcpy(&moreVerts[offsetof(dtMeshHeader, vertCount)], &n, 4);
  struct {
    std::string bytes;
    const char* error;
  } cases[] = {{good.substr(0, good.size() - 4), "does not match its header"},
               {moreVerts, "does not match its header"},
               {badVertex, "polygon 0 names a vertex out of range"},
               {farDetail, "polygon 0 height detail out of range"},
               {noDetail, "polygon 0 has no height detail"},
               {nanVertex, "tile vertices out of range"},
               {noBoundary, "polygon 0 height detail has no boundary edge"},
               {badNeighbour, "polygon 0 names a neighbour out of range"},
               {good.substr(0, 40), "cut short"}};
  for (const auto& c : cases) {
    std::string e = CheckNavTile(c.bytes);
    EXPECT_NE(e.find(c.error), std::string::npos) << e;
    // The same bytes go through the public entry as well, so the check is shown to run at load and
    // not just when called directly.
    EXPECT_THROW(NavMesh::AddNavMeshData(Data(c.bytes)), std::runtime_error);
  }
  EXPECT_EQ(NavMesh::instanceCount(), 0);
}

}  // namespace
}  // namespace engine
