/*
 * Loads hand-made and really baked navigation bytes through the asset loader, then checks the
 * resulting object or the error text. Damaged inputs are mostly good ones with a few bytes changed
 * or cut off, which ties the expected message to one particular check.
 */
#include <gtest/gtest.h>

#include "engine/assets/testing/asset_bytes.h"
#include "engine/assets/testing/asset_kind_cases.h"
#include "engine/nav/nav_bake.h"
#include "engine/nav/nav_mesh_data.h"
#include "engine/nav/testing/nav_level.h"

namespace engine {
namespace {

using namespace engine::testing;

TEST(NavAssetKind, LoadsBakedDataAndRejectsDamagedTiles) {
  // The cut input keeps the 40-byte set header, tile 0 with its 8-byte prefix (108) and 50 bytes
  // of what follows, so the damage must be reported for tile 1.
  ExpectKindCases({
      {"a/n.navmesh", NavSet(2), "Engine.NavMeshData", nullptr},
      {"a/n.navmesh", NavTile(), "Engine.NavMeshData", nullptr},
      {"a/n.navmesh", "garbage bytes", nullptr, "not baked navigation data"},
      {"a/n.navmesh", NavSet(2).substr(0, 40 + 108 + 50), nullptr, "tile 1"},
      {"a/n.navmesh", NavTile(120), nullptr, "tile size 120 does not match its header (100)"},
  });
}

TEST(NavAssetKind, TileSetsAndSingleTiles) {
  std::string err;
  auto set = std::dynamic_pointer_cast<NavMeshData>(LoadBytes("n.navmesh", NavSet(3), &err));
  ASSERT_TRUE(set) << err;
  EXPECT_TRUE(set->tiled);
  EXPECT_EQ(set->tileCount, 3);
  std::string badTile = NavSet(1);
  // Tile 0 starts at 48, after the set header (40) and its own ref and size (8); 4 more bytes skip
  // its magic.
  badTile[48 + 4] = 6;  // tile version 6
  EXPECT_EQ(LoadBytes("n.navmesh", badTile, &err), nullptr);
  EXPECT_NE(err.find("tile 0 is damaged"), std::string::npos) << err;

  // Parameters Detour would size its tables from (or divide by) before checking them.
  auto withParam = [](size_t at, std::string bytes) {
    std::string b = NavSet(1);
    // The parameters start at byte 12, after magic, version and tile count. The replacement has
    // the same length, so later offsets hold.
    return b.replace(12 + at, bytes.size(), bytes);
  };
  // The explicit length 4 is needed because a plain literal would end at its first zero byte.
  for (const std::string& bad : {withParam(12, std::string("\0\0\0\0", 4)),     // tile width 0
                                 withParam(0, std::string("\0\0\xc0\x7f", 4)),  // origin not a number
                                 withParam(20, std::string("\0\0\0\x40", 4)),   // 2^30 tiles
                                 withParam(20, std::string("\0\0\0\0", 4)),     // none
                                 withParam(24, std::string("\0\0\x40\0", 4))})  // 2^22 polygons a tile: no salt left
  {
    EXPECT_EQ(LoadBytes("n.navmesh", bad, &err), nullptr);
    EXPECT_NE(err.find("tile set parameters out of range"), std::string::npos) << err;
  }
}

TEST(NavAssetKind, LoadsABakedTileAndRefusesItCutShort) {
  TriangleSoup level = WallAndIsland();
  std::string err;
  std::string baked = BakeNavMesh(level.vertices, level.triangles, {}, &err);
  ASSERT_FALSE(baked.empty()) << err;
  auto nav = std::dynamic_pointer_cast<NavMeshData>(LoadBytes("n.navmesh", baked, &err));
  ASSERT_TRUE(nav) << err;
  EXPECT_EQ(nav->bytes, baked);
  // A single tile has no stored length, so the cut shows as a byte count that differs from the
  // size its header's counts add up to.
  EXPECT_EQ(LoadBytes("n.navmesh", baked.substr(0, baked.size() - 16), &err), nullptr);
  EXPECT_NE(err.find("does not match its header"), std::string::npos) << err;
}

}  // namespace
}  // namespace engine
