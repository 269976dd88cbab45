// The node operations as scripts call them: each row of a Lua table runs an operation on a small
// scene and compares what it left with what it must leave.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/scene_object.h"
#include "engine/lua/testing/lua_test_support.h"
#include "engine/tween/tween.h"

namespace OrvanClient {
namespace {

class TransformExtensionsLuaTest : public engine::LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    engine::Time::SetFixedStep(0.1);
    engine::Tweens::Clear();
    // Shared by the scripts: near(a, b) and a check that collects every failed row.
    ASSERT_TRUE(server.DoString(R"(
      failures = {}
      function near(a, b, eps) return math.abs(a - b) <= (eps or 1e-3) end
      function check(name, ok, detail)
        if not ok then failures[#failures + 1] = name .. (detail ~= nil and (": " .. tostring(detail)) or "") end
      end
      function object(name, parent)
        local so = Engine.SceneObject.New(name)
        if parent then so.node:SetParent(parent.node, false) end
        return so
      end
    )")) << errors;
  }
  void TearDown() override {
    engine::Tweens::Clear();
    LuaTest::TearDown();
  }
  // Runs a chunk and returns the collected failures, one per line.
  std::string Run(const std::string& chunk) {
    if (!server.DoString(chunk)) return "error: " + errors;
    EXPECT_TRUE(server.DoString("return table.concat(failures, '\\n')", "=failures", 1)) << errors;
    std::string out = lua_tostring(server.L(), -1);
    lua_pop(server.L(), 1);
    return out;
  }
};

TEST_F(TransformExtensionsLuaTest, NodeTransformOperations) {
  EXPECT_EQ(Run(R"(
    local root = object("root")
    root.node:SetPosition(10, 0, 0)
    root.node:SetRotation(0, 90, 0)
    local n = object("n", root).node
    n:SetPosition(1, 2, 3)
    local x, y, z = n:GetPosition()
    check("local position", x == 1 and y == 2 and z == 3)
    n:SetPositionX(5); n:SetPositionY(6); n:SetPositionZ(7)
    x, y, z = n:GetPosition()
    check("one component each", x == 5 and y == 6 and z == 7)
    x, y, z = n:GetGlobalPosition()
    check("world position through the turned parent", near(x, 17) and near(y, 6) and near(z, -5), x .. "," .. z)
    n:SetGlobalPosition(10, 1, 1)
    x, y, z = n:GetPosition()
    check("world position set", near(x, -1) and near(y, 1) and near(z, 0), x .. "," .. y .. "," .. z)
    n:SetScale(2, 3, 4)
    x, y, z = n:GetScale()
    check("local scale", x == 2 and y == 3 and z == 4)
    n:SetRotation(0, -90, 0)
    x, y, z = n:GetRotation()
    check("Euler angles read back in 0..360", near(x, 0) and near(y, 270) and near(z, 0), y)
    x, y, z = n:GetGlobalRotation()
    check("world rotation adds the parent's", near(y, 0) or near(y, 360), y)
    n:SetGlobalRotation(0, 45, 0)
    x, y, z = n:GetRotation()
    check("world rotation set", near(y, 315), y)
    n:SetLookDir(1, 0, 0)
    x, y, z = n:GetRotation()
    check("look direction", near(y, 90), y)
    n:SetLookAt(10, 1, 10)  -- straight ahead in the world: +z from the node at (10, 1, 1)
    local f = n.forward
    check("look at a world point", near(f.z, 1) and near(f.x, 0), f.x .. "," .. f.z)
    n:ResetPRS()
    x, y, z = n:GetPosition()
    local sx, sy, sz = n:GetScale()
    local rx, ry, rz = n:GetRotation()
    check("reset", x == 0 and y == 0 and z == 0 and sx == 1 and sy == 1 and sz == 1 and rx == 0 and ry == 0 and rz == 0)
  )"), "");
}

TEST_F(TransformExtensionsLuaTest, HeightUnderAPointOrTheNoHeightValue) {
  EXPECT_EQ(Run(R"(
    local ground = object("ground")
    ground.layer = 3
    ground.node.localPosition = Engine.Vector3(0, 2.5, 0)
    ground:AddComponent(Engine.BoxCollider).size = Engine.Vector3(10, 1, 10)
    local probe = object("probe").node
    check("hit: top of the box", near(probe:GetHeightByRaycast(1, 1, 1 << 3), 3))
    check("outside the box", probe:GetHeightByRaycast(20, 0, -1) == -9999)
    check("masked out", probe:GetHeightByRaycast(1, 1, 1 << 4) == -9999)
  )"), "");
}

TEST_F(TransformExtensionsLuaTest, HierarchyActivityAndLayers) {
  EXPECT_EQ(Run(R"(
    local root = object("root")
    local a = object("a", root)
    local b = object("b", a)
    local c = object("c", b)
    root.layer = 1
    check("old layer returned", root.node:SetLayer(5, true) == 1)
    check("every descendant", a.layer == 5 and b.layer == 5 and c.layer == 5)
    check("without children", root.node:SetLayer(7) == 5 and root.layer == 7 and a.layer == 5)

    local loose = object("loose")
    loose.node:SetPosition(4, 0, 0)
    root.node:SetPosition(100, 0, 0)
    check("added", root.node:AddChild(loose.node) == true)
    local x = loose.node:GetPosition()
    check("local placement kept, not the world one", x == 4 and loose.node.parent == root.node)
    local other = object("other")
    check("by path to a grandchild", root.node:AddChild(other.node, "a/b") and other.node.parent == b.node)
    check("missing path", root.node:AddChild(object("x").node, "a/nothing") == false)

    b.node:SetVisible(false)
    check("deactivated", not b.activeSelf and not c.activeInHierarchy)
    b.node:SetVisible(true)
    check("activated", b.activeSelf and c.activeInHierarchy)

    local col = a:AddComponent(Engine.BoxCollider)
    check("nearest in parent", c.node:GetNeastComponentInParent(Engine.BoxCollider) == col)
    b:SetActive(false)
    check("inactive objects search their inactive ancestors", c.node:GetNeastComponentInParent(Engine.BoxCollider) == col)
    check("none", c.node:GetNeastComponentInParent(Engine.SphereCollider) == nil)
  )"), "");
  // Children are destroyed at the end of the frame.
  ASSERT_TRUE(server.DoString("Engine.SceneObject.Find('root').node:ClearAllChild()")) << errors;
  Frames(1);
  EXPECT_EQ(Run(R"(
    local root = Engine.SceneObject.Find("root")
    check("children gone", root.node.childCount == 0, root.node.childCount)
  )"), "");
}

TEST_F(TransformExtensionsLuaTest, TweensStartAtOnceAndHonourTheirEase) {
  ASSERT_TRUE(server.DoString(R"(
    n = object("n").node
    local E = Engine.Tweening.Ease
    scaleTween = n:DOScale(3, 3, 3, 1, E.Linear)
    n:DORotate(0, 0, 270, 1, E.Linear)
  )")) << errors;
  Frames(6);  // 0.5 s
  EXPECT_EQ(Run(R"(
    local sx = n:GetScale()
    check("scale halfway", near(sx, 2), sx)
    local _, _, rz = n:GetRotation()
    check("rotation by the shortest way", near(rz, 315, 0.05), rz)
    check("the tween reached Lua", scaleTween:IsPlaying())
  )"), "");
  Frames(6);
  EXPECT_EQ(Run(R"(
    local sx = n:GetScale()
    check("scale done", sx == 3, sx)
    check("the tween ended", not scaleTween:IsActive())
  )"), "");
}

}  // namespace
}  // namespace OrvanClient
