// The render classes as scripts reach them: the global shader state, materials by name and id,
// a renderer's material, the camera's projections and cull distances, static batching.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/core/application.h"
#include "engine/core/scene_object.h"
#include "engine/lua/testing/lua_test_support.h"
#include "engine/render/camera.h"
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_state.h"
#include "engine/render/static_batching.h"

namespace OrvanClient {
namespace {

// Shader globals and the LOD limit are static state that outlives a test. Without this teardown
// the FOG keyword and the limit of 200 set below would reach whichever test runs next.
class RenderLuaTest : public engine::LuaTest {
 protected:
  void TearDown() override {
    engine::ShaderGlobals::Reset();
    engine::Shader::SetGlobalMaximumLOD(INT_MAX);
    LuaTest::TearDown();
  }
};

TEST_F(RenderLuaTest, ScriptsSetShaderStateMaterialsAndCameraValues) {
  // With a 200 by 100 screen the centre is (100, 50). The script's point (5, 0, 10) is expected at
  // x 150, which is 50 pixels for 5 units, and at y 50; its depth of 10 comes back as z.
  engine::Application::SetScreenSize(200, 100);
  auto* camObj = engine::SceneObject::Create("cam");
  // The script picks its camera up through Engine.Camera.main, which this tag is for.
  camObj->tag = "MainCamera";
  auto* cam = camObj->AddComponent<engine::Camera>();
  cam->orthographic = true;
  auto* cube = engine::SceneObject::Create("cube");
  auto* r = cube->AddComponent<engine::MeshRenderer>();
  auto shader = std::make_shared<engine::Shader>();
  // The only level has LOD 300. Once the script lowers the global maximum to 200 no level is left
  // within it, so isSupported is expected to be false.
  shader->levels = {{300, "", "", {}}};
  r->SetMaterial(std::make_shared<engine::Material>(shader));

  ASSERT_TRUE(server.DoString(R"(
    local m = Engine.SceneObject.Find("cube"):GetComponent(Engine.MeshRenderer).material
    m:SetFloat("_Glow", 2)
    m:SetColor(Engine.Shader.PropertyToID("_Tint"), Engine.Color(1, 0, 0, 1))
    m:EnableKeyword("RIM")
    Engine.Shader.SetGlobalFloat("_Wind", 3)
    Engine.Shader.EnableKeyword("FOG")
    Engine.Shader.globalMaximumLOD = 200
    local cam = Engine.Camera.main
    local d = cam.layerCullDistances
    d[9] = 40
    cam.layerCullDistances = d
    local p = cam:WorldToScreenPoint(Engine.Vector3(5, 0, 10))
    Engine.RenderSettings.fog = true
    Engine.RenderSettings.fogMode = Engine.FogMode.Linear
    Engine.QualitySettings.SetQualityLevel(9)
    return table.concat({m:GetFloat("_Glow"), m:GetColor("_Tint").r, tostring(m:IsKeywordEnabled("RIM")),
                         Engine.Shader.GetGlobalFloat(Engine.Shader.PropertyToID("_Wind")),
                         tostring(m.shader.isSupported), p.x, p.y, p.z, #d}, " ")
  )", "=render", 1)) << errors;
  // The values stand in the order of the script's table. Lua writes floats with a decimal part,
  // hence 2.0, while the length of the cull distance array is the integer 32.
  EXPECT_STREQ(lua_tostring(server.L(), -1), "2.0 1.0 true 3.0 false 150.0 50.0 10.0 32");
  EXPECT_TRUE(engine::ShaderGlobals::IsKeywordEnabled("FOG"));
  EXPECT_EQ(engine::Shader::globalMaximumLOD(), 200);
  // Lua counts from 1, so d[9] in the script is index 8 here. The script changes its table and
  // then assigns the whole of it back to the camera.
  EXPECT_EQ(cam->layerCullDistances[8], 40);
  // Read from the C++ side to show that the script changed the material this renderer really uses.
  EXPECT_FLOAT_EQ(r->material()->GetFloat("_Glow"), 2);
  EXPECT_TRUE(engine::RenderSettings::fog);
  EXPECT_EQ(engine::RenderSettings::fogMode, engine::FogMode::Linear);
  EXPECT_EQ(engine::QualitySettings::GetQualityLevel(), 5) << "clamped to the last level";
  // The fixture's teardown does not cover these two, so the test puts them back itself.
  engine::RenderSettings::Reset();
  engine::QualitySettings::Reset();
}

// Map assembly hands its static elements and their root to the engine; a root alone combines the
// renderers marked static under it.
TEST_F(RenderLuaTest, ScriptsCombineStaticObjectsUnderARoot) {
  // All three objects share this mesh and material, so they differ only in how they are chosen for
  // batching.
  auto mesh = std::make_shared<engine::Mesh>();
  mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  mesh->SetTriangles({0, 1, 2});
  auto mat = std::make_shared<engine::Material>(std::make_shared<engine::Shader>());
  auto* root = engine::SceneObject::Create("root");
  for (const char* name : {"a", "b", "c"}) {
    auto* so = engine::SceneObject::Create(name);
    so->node()->SetParent(root->node());
    so->AddComponent<engine::MeshFilter>()->mesh = mesh;
    auto* r = so->AddComponent<engine::MeshRenderer>();
    r->SetMaterial(mat);
    // Only c is marked static; a is named in the script's list, and b is left out of both.
    r->isStatic = std::string(name) == "c";
  }
  ASSERT_TRUE(server.DoString(R"(
    local root = Engine.SceneObject.Find("root")
    local listed = Engine.StaticBatchingUtility.Combine({Engine.SceneObject.Find("root/a")}, root)
    local marked = Engine.StaticBatchingUtility.Combine(root)
    local again = Engine.StaticBatchingUtility.Combine(root)
    return table.concat({listed, marked, again}, " ")
  )", "=batch", 1)) << errors;
  // The listed call takes a, the call with the root alone takes c, and the repeat finds nothing
  // new because c is already batched.
  EXPECT_STREQ(lua_tostring(server.L(), -1), "1 1 0");
  // Children keep the order in which they were parented, a, b, c, so index 1 is b.
  EXPECT_FALSE(root->node()->GetChild(1)->sceneObject()->GetComponent<engine::MeshRenderer>()->staticBatched)
      << "b was neither listed nor marked";
  EXPECT_NE(ErrorOf("Engine.StaticBatchingUtility.Combine('root')"), "");
}

}  // namespace
}  // namespace OrvanClient
