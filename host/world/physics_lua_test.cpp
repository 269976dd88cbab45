// The physics classes as scripts reach them, driven end to end by a Lua fixture.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/file_io.h"
#include "engine/lua/testing/lua_test_support.h"

namespace OrvanClient {
namespace {

using PhysicsLuaTest = engine::LuaTest;

TEST_F(PhysicsLuaTest, TheFixtureDrivesCollidersQueriesAndTheRayCaster) {
  // A missing fixture file stops the test here, before the script is dereferenced.
  std::optional<std::string> script = engine::ReadWholeFile(ORVAN_SOURCE_DIR "/tests/fixtures/lua/physics.lua");
  ASSERT_TRUE(script);
  // The 1 asks for one result, which stays on top of the Lua stack for the read at index -1.
  ASSERT_TRUE(server.DoString(*script, "=physics.lua", 1)) << errors;
  std::string report = lua_tostring(server.L(), -1);
  // The fixture's report is compared whole, so a step that is left out, renamed or out of order
  // fails the test.
  EXPECT_EQ(report,
            "ray direction unit, nearest hit, hit point, hit normal, hit node, layer mask, miss within distance, "
            "all hits, one-entry buffer, height under a point, overlap sphere, overlap box with a mask, "
            "collider ray cast, disabled box passed, destroyed ball gone, screen ray, click on the box, "
            "event mask, masked click");
}

TEST_F(PhysicsLuaTest, BadArgumentsAreLuaErrors) {
  // `call` is run as a script of its own; `error` needs to be only a part of the message it
  // raises.
  struct Case {
    const char* call;
    const char* error;
  } cases[] = {
      {"Engine.Physics.Raycast(Engine.Vector3(0, 0, 0))", "No matched override function to call"},
      {"Engine.Physics.RaycastNonAlloc(Engine.Ray(Engine.Vector3(0,0,0), Engine.Vector3(0,0,1)), 5)",
       "results must be a table"},
      {"Engine.Physics.OverlapSphere('here', 1)", "bad argument #1 (Engine.Vector3 expected, got string)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Cleared for each case, so that the message of an earlier one cannot satisfy the search
    // below.
    errors.clear();
    EXPECT_FALSE(server.DoString(c.call));
    EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
  }
}

}  // namespace
}  // namespace OrvanClient
