/*
 * Bakes a small level in memory and runs navigation queries on it from Lua. The fixture hands the
 * baked data to the script as a global, and each test adds data to the navigation world itself, so
 * queries have nothing to work on before that call. Lua errors collect in a list, and most checks
 * turn a Lua expression into text and compare strings.
 */
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/lua/lua.h"
#include "engine/lua/lua_server.h"
#include "engine/nav/nav_bake.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_data.h"
#include "engine/nav/testing/nav_level.h"

namespace engine {
namespace {

using namespace engine::lua;

class NavMeshLuaTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetErrorSink([this](const std::string& e) { errors.push_back(e); });
    server = std::make_unique<LuaServer>();
    server->Init(nullptr, nullptr, true);
    testing::TriangleSoup level = testing::WallAndIsland();
    std::string err;
    data = std::make_shared<NavMeshData>();
    data->bytes = BakeNavMesh(level.vertices, level.triangles, {}, &err);
    ASSERT_FALSE(data->bytes.empty()) << err;
    data->tileCount = 1;
    PushObject(server->L(), data.get());
    lua_setglobal(server->L(), "level");
  }
  void TearDown() override {
    // The Lua state closes while the sink is still set; the sink captures this fixture, so it has
    // to be cleared before the fixture is destroyed.
    server.reset();
    SetErrorSink(nullptr);
    // Added data is held globally, and the obstacle test never removes its own, so it would leak
    // into the next test.
    NavMesh::RemoveAllNavMeshData();
    EngineTest::TearDown();
  }
  // Wrapping the expression in tostring lets one helper read booleans, numbers and nil alike. When
  // a call returns several values, tostring uses the first. A failed chunk yields the latest error
  // in angle brackets, which makes the comparison in the test fail with a readable text.
  std::string Eval(const std::string& expr) {
    if (!server->DoString("return tostring(" + expr + ")", "=eval", 1))
      return "<error: " + (errors.empty() ? "" : errors.back()) + ">";
    std::string s = lua_tostring(server->L(), -1);
    lua_pop(server->L(), 1);
    return s;
  }
  std::string ErrorOf(const std::string& code) {
    std::string r = Eval("select(2, pcall(function() " + code + " end))");
    return r == "nil" ? "" : r;
  }
  std::shared_ptr<NavMeshData> data;
  ScopedLogCapture cap;
  std::vector<std::string> errors;
  std::unique_ptr<LuaServer> server;
};

TEST_F(NavMeshLuaTest, ScriptsAddDataQueryItAndRemoveIt) {
  ASSERT_TRUE(server->DoString("inst = Engine.NavMesh.AddNavMeshData(level)", "=t")) << errors.back();
  EXPECT_EQ(Eval("inst.valid"), "true");
  EXPECT_EQ(Eval("level.tileCount"), "1");

  // The number forms: sampling at height 0 whatever is asked, paths snapped within 1.
  EXPECT_EQ(Eval("string.format('%s %.1f %.1f', Engine.NavMesh.SamplePosition(5, 5, 1, -1))"), "true 5.0 5.0");
  // A miss returns the single value false, without trailing nils, so the count of results is 1.
  EXPECT_EQ(Eval("select('#', Engine.NavMesh.SamplePosition(5, -5, 1, -1))"), "1");
  EXPECT_EQ(Eval("Engine.NavMesh.SamplePosition(5, -5, 1, -1)"), "false");
  EXPECT_TRUE(server->DoString("ok, corners = Engine.NavMesh.CalculatePath(5, 0.5, 5, 15, 0, 5.5, -1)", "=t"));
  EXPECT_EQ(Eval("ok"), "true");
  // A straight path has two corners, its start and its end; more than two shows that the route
  // bends around the wall.
  EXPECT_EQ(Eval("#corners > 2 and corners[#corners].z > 5"), "true");
  EXPECT_EQ(Eval("string.format('%.1f %.1f', corners[1].x, corners[#corners].x)"), "5.0 15.0");
  // More than 1 from the mesh: nothing but false.
  EXPECT_EQ(Eval("select('#', Engine.NavMesh.CalculatePath(5, 0, -3, 7, 0, 7, -1))"), "1");
  // The last argument is a bit mask of areas: -1 has every bit set, while 0 admits no area, so
  // even a walkable pair of points has no path.
  EXPECT_EQ(Eval("Engine.NavMesh.CalculatePath(5, 0, 5, 7, 0, 7, 0)"), "false");
  // Too few arguments, a fractional mask and a string mask all end in the same overload error.
  for (const char* bad : {"Engine.NavMesh.SamplePosition(1, 2, 3)", "Engine.NavMesh.SamplePosition(1, 2, 3, 1.5)",
                          "Engine.NavMesh.SamplePosition(1, 2, 3, 'x')", "Engine.NavMesh.CalculatePath(1, 2)"})
    EXPECT_EQ(ErrorOf(bad), "No matched override function to call") << bad;

  // The vector forms: a path object, the surface ray cast.
  ASSERT_TRUE(server->DoString(R"(
    blocked, hit = Engine.NavMesh.Raycast(Engine.Vector3(2, 0, 5), Engine.Vector3(15, 0, 5), Engine.NavMesh.AllAreas)
    path = Engine.NavMeshPath.New()
    empty = path.status == Engine.NavMeshPathStatus.PathInvalid and #path.corners == 0
    found = Engine.NavMesh.CalculatePathInto(Engine.Vector3(5, 0, 5), Engine.Vector3(32, 0, 2), -1, path)
  )", "=t")) << errors.back();
  EXPECT_EQ(Eval("empty"), "true");
  // The goal at x = 32 cannot be reached, but a partial path still counts as found; it stops
  // short, below x = 20.
  EXPECT_EQ(Eval("found and path.status == Engine.NavMeshPathStatus.PathPartial and #path.corners > 0"), "true");
  EXPECT_EQ(Eval("path.corners[#path.corners].x < 20"), "true");
  EXPECT_EQ(Eval("blocked"), "true");
  // The ray starts at x = 2 and runs along +x, so a distance above 6 and a position below 9 put
  // the hit between x = 8 and x = 9.
  EXPECT_EQ(Eval("hit.hit and hit.position.x < 9 and hit.distance > 6"), "true");
  EXPECT_TRUE(server->DoString("path:ClearCorners()", "=t"));
  EXPECT_EQ(Eval("#path.corners"), "0");

  EXPECT_TRUE(server->DoString("inst:Remove()", "=t"));
  // The script's handle stays usable after removal and merely reports itself as invalid.
  EXPECT_EQ(Eval("inst.valid"), "false");
  EXPECT_EQ(Eval("Engine.NavMesh.SamplePosition(5, 5, 1, -1)"), "false");
  EXPECT_NE(ErrorOf("Engine.NavMesh.AddNavMeshData(nil)"), "");
}

TEST_F(NavMeshLuaTest, ScriptsPutObstaclesOnObjectsThatCarveCarvableData) {
  testing::TriangleSoup level = testing::WallAndIsland();
  std::string err;
  auto cache = std::make_shared<NavMeshData>();
  cache->bytes = BakeNavTileCache(level.vertices, level.triangles, {}, &err);
  ASSERT_FALSE(cache->bytes.empty()) << err;
  cache->carvable = true;
  PushObject(server->L(), cache.get());
  lua_setglobal(server->L(), "carvable");
  // The rock is centred at (4, 0, 3), on the straight line from (1, 0, 3) to (7, 0, 3), and spans
  // x from 3.25 to 4.75. The path must bend while it carves and return to two corners once it is
  // disabled. The helper returns 0 when no path exists, so a blocked route cannot pass for a
  // detour.
  ASSERT_TRUE(server->DoString(R"(
    Engine.NavMesh.AddNavMeshData(carvable)
    function corners()
      local ok, c = Engine.NavMesh.CalculatePath(1, 0, 3, 7, 0, 3, -1)
      return ok and #c or 0
    end
    before = corners()
    local so = Engine.SceneObject('rock')
    so.node.position = Engine.Vector3(4, 0, 3)
    rock = so:AddComponent(Engine.NavMeshObstacle)
    rock.shape = Engine.NavMeshObstacleShape.Box
    rock.size = Engine.Vector3(1.5, 2, 1.5)
    carving = rock.isCarving
    during = corners()
    rock.enabled = false
    after = corners()
  )", "=t")) << (errors.empty() ? "" : errors.back());
  EXPECT_EQ(Eval("carvable.carvable"), "true");
  EXPECT_EQ(Eval("before"), "2");
  EXPECT_EQ(Eval("carving"), "true");
  EXPECT_EQ(Eval("during > 2"), "true");
  EXPECT_EQ(Eval("after"), "2");
  EXPECT_EQ(Eval("rock.isCarving"), "false");
  // Radius and height follow from the box: 1.5 / 2 = 0.75, printed as 0.8, and 2. The carving
  // setting stays true although the disabled obstacle no longer carves.
  EXPECT_EQ(Eval("string.format('%.1f %.1f %s', rock.radius, rock.height, tostring(rock.carving))"), "0.8 2.0 true");
}

}  // namespace
}  // namespace engine
