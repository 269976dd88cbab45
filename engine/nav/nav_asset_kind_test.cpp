#include <gtest/gtest.h>

#include "engine/assets/testing/asset_bytes.h"
#include "engine/assets/testing/asset_kind_cases.h"
#include "engine/nav/nav_mesh_data.h"

namespace engine {
namespace {

using namespace engine::testing;

TEST(NavAssetKind, LoadsBakedDataAndRejectsDamagedTiles) {
  ExpectKindCases({
      {"a/n.navmesh", NavSet(2), "Engine.NavMeshData", nullptr},
      {"a/n.navmesh", NavTile(), "Engine.NavMeshData", nullptr},
      {"a/n.navmesh", "garbage bytes", nullptr, "not baked navigation data"},
      {"a/n.navmesh", NavSet(2).substr(0, 70), nullptr, "tile 1"},
  });
}

TEST(NavAssetKind, TileSetsAndSingleTiles) {
  std::string err;
  auto set = std::dynamic_pointer_cast<NavMeshData>(LoadBytes("n.navmesh", NavSet(3), &err));
  ASSERT_TRUE(set) << err;
  EXPECT_TRUE(set->tiled);
  EXPECT_EQ(set->tileCount, 3);
  std::string badTile = NavSet(1);
  badTile[48 + 4] = 6;  // tile version 6
  EXPECT_EQ(LoadBytes("n.navmesh", badTile, &err), nullptr);
  EXPECT_NE(err.find("tile 0 is damaged"), std::string::npos) << err;
}

}  // namespace
}  // namespace engine
