// Pictures drawn by the OpenGL backend headless, each compared with a reference PNG in testdata/
// (testing/gl_screen_test.h says how they are compared and written anew).
#include "engine/render/backend/opengl/gl_backend.h"
#include "engine/render/backend/opengl/testing/gl_screen_test.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/application.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/camera.h"
#include "engine/render/command_buffer.h"
#include "engine/render/generated_renderers.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_system.h"
#include "engine/render/renderer.h"
#include "engine/render/static_batching.h"

namespace engine {
namespace {

class GlImageTest : public GlScreenTest {
 protected:
  GlImageTest() : GlScreenTest(64, 64, std::string(ORVAN_SOURCE_DIR) + "/engine/render/backend/opengl/testdata") {}

  static Camera* AddCamera(const std::string& name, Color background, float depth = 0) {
    auto* cam = SceneObject::Create(name)->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 1;
    cam->clearFlags = Camera::ClearFlags::SolidColor;
    cam->backgroundColor = background;
    cam->depth = depth;
    return cam;
  }

  // A quad of the given size at z = 5, a colour per corner: bottom left, bottom right, top right,
  // top left.
  static MeshRenderer* AddQuad(const std::string& name, Vector3 at, float size, std::shared_ptr<Material> mat,
                               std::vector<Color> colors, int layer = 0) {
    auto mesh = std::make_shared<Mesh>();
    float h = size / 2;
    mesh->SetVertices({{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}});
    mesh->SetUVs({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    mesh->SetColors(std::move(colors));
    mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    auto* so = SceneObject::Create(name);
    so->layer = layer;
    so->node()->SetPosition(at);
    so->AddComponent<MeshFilter>()->mesh = mesh;
    auto* r = so->AddComponent<MeshRenderer>();
    r->materials = {std::move(mat)};
    return r;
  }

  static std::shared_ptr<Material> Builtin(const std::string& shader) {
    return std::make_shared<Material>(BuiltinShaders::Find(shader));
  }

};

const Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1};

TEST_F(GlImageTest, UnlitMeshWithVertexColours) {
  AddCamera("Main", {0, 0, 0, 1});
  // red bottom left, green bottom right, blue top right, white top left: a mirrored, rotated or
  // wrongly interpolated quad shows in every corner
  AddQuad("Quad", {0, 0, 5}, 1.5f, Builtin("Unlit/Texture"), {kRed, kGreen, kBlue, kWhite});
  ExpectScreen("unlit_vertex_colours");
}

TEST_F(GlImageTest, LitMeshShadesByItsInterpolatedNormals) {
  // Normals turned 45 degrees to the left at the left edge and to the right at the right edge, the
  // light coming from the right: dark (the ambient 0.2) at the left, bright at the right, and a
  // red albedo from the material's colour.
  AddCamera("Main", {0, 0, 0, 1});
  auto mat = Builtin("Simple Lit");
  mat->SetColor("_Color", {1, 0.25f, 0.25f, 1});
  auto* r = AddQuad("Lit", {0, 0, 5}, 1.5f, mat, {kWhite, kWhite, kWhite, kWhite});
  const float k = 0.70710678f;
  r->sceneObject()->GetComponent<MeshFilter>()->mesh->SetNormals({{-k, 0, -k}, {k, 0, -k}, {k, 0, -k}, {-k, 0, -k}});
  ShaderGlobals::SetVector(ShaderIds::PropertyToID("o_LightDir"), {1, 0, -1, 0});
  ShaderGlobals::SetColor(ShaderIds::PropertyToID("o_LightColor"), {0.8f, 0.8f, 0.8f, 1});
  ExpectScreen("lit_normals");
}

TEST_F(GlImageTest, TexturedSpriteBlendsOverWhatIsBehindIt) {
  AddCamera("Main", {0, 0, 0, 1});
  auto back = Builtin("Unlit/Texture");
  AddQuad("Back", {0, -0.5f, 6}, 2, back, {kBlue, kBlue, kBlue, kBlue});  // lower half blue, behind
  // 2x2 texture, point sampled: opaque red and green at the bottom, half-transparent white and
  // fully transparent at the top
  auto tex = std::make_shared<Texture2D>(2, 2);
  tex->filterMode = FilterMode::Point;
  tex->pixels = {255, 0, 0, 255, 0, 255, 0, 255, 255, 255, 255, 128, 0, 0, 0, 0};
  tex->Apply();
  auto* so = SceneObject::Create("Sprite");
  so->node()->SetPosition({0, 0, 5});
  auto* sr = so->AddComponent<SpriteRenderer>();
  sr->sprite = Sprite::Create(tex, {0, 0, 2, 2});
  sr->pixelsPerUnit = 1.5f;  // 2 texels across 1.33 world units
  ExpectScreen("sprite_alpha_blend");
}

TEST_F(GlImageTest, RenderTextureBlittedThroughAMaterial) {
  // An offscreen camera draws the vertex-coloured quad into a texture; the main camera draws
  // nothing of its own and blits that texture to the screen through the grey material.
  auto rt = std::make_shared<RenderTexture>(32, 32, 24);
  auto* off = AddCamera("Offscreen", {0.2f, 0.2f, 0.2f, 1}, -1);
  off->targetTexture = rt;
  off->cullingMask = 1 << 8;
  AddQuad("Quad", {0, 0, 5}, 1.5f, Builtin("Unlit/Texture"), {kRed, kGreen, kBlue, kWhite}, 8);
  auto* main = AddCamera("Main", {1, 0, 1, 1});
  main->cullingMask = 0;
  auto cb = std::make_shared<CommandBuffer>();
  cb->Blit(RenderTargetIdentifier(rt), RenderTargetIdentifier::CameraTarget(), Builtin("UI/Gray"));
  main->AddCommandBuffer(CameraEvent::AfterEverything, cb);
  ExpectScreen("render_texture_blit_gray");
}

TEST_F(GlImageTest, ImageEffectDrawsTheCamerasPictureThroughItsMaterial) {
  auto* cam = AddCamera("Main", {0.2f, 0.2f, 0.2f, 1});
  AddQuad("Quad", {0, 0, 5}, 1.5f, Builtin("Unlit/Texture"), {kRed, kGreen, kBlue, kWhite});
  cam->AddImageEffect(Builtin("UI/Gray"));
  ExpectScreen("image_effect_gray");
}

TEST_F(GlImageTest, InstancedDrawOfAThousandQuads) {
  // 40 by 25 cells of 4 pixels, a 2.5-pixel quad in each: an instance drawn at the wrong place or
  // not at all leaves its cell black
  Application::SetScreenSize(160, 100);
  auto* cam = AddCamera("Main", {0, 0, 0, 1});
  cam->cullingMask = 0;
  auto mesh = std::make_shared<Mesh>();
  mesh->SetVertices({{-0.025f, -0.025f, 0}, {0.025f, -0.025f, 0}, {0.025f, 0.025f, 0}, {-0.025f, 0.025f, 0}});
  mesh->SetTriangles({0, 1, 2, 0, 2, 3});
  auto mat = Builtin("Unlit/Texture");
  mat->SetColor("_Color", {1, 0.5f, 0, 1});
  std::vector<Matrix4x4> at;
  for (int j = 0; j < 25; ++j)
    for (int i = 0; i < 40; ++i) {
      Matrix4x4 m;
      m.m[3][0] = -1.6f + 0.08f * (float(i) + 0.5f);
      m.m[3][1] = -1.0f + 0.08f * (float(j) + 0.5f);
      m.m[3][2] = 5;
      at.push_back(m);
    }
  auto cb = std::make_shared<CommandBuffer>();
  ASSERT_TRUE(cb->DrawMeshInstanced(mesh, 0, mat, at));
  cam->AddCommandBuffer(CameraEvent::AfterForwardOpaque, cb);
  ExpectScreen("instanced_1000_quads");
}

TEST_F(GlImageTest, GpuObjectsGoWithTheirMeshesAndProgramsAreCompiledOncePerVariant) {
  AddCamera("Main", {0, 0, 0, 1});
  auto mat = Builtin("Unlit/Texture");
  auto* a = AddQuad("A", {-0.5f, 0, 5}, 0.5f, mat, {kRed, kRed, kRed, kRed});
  AddQuad("B", {0.5f, 0, 5}, 0.5f, mat, {kGreen, kGreen, kGreen, kGreen});
  EngineLoop::RunFrame();
  EngineLoop::RunFrame();
  EXPECT_EQ(gl_->programCount(), 1u);
  size_t live = gl_->liveResources();
  a->sceneObject()->GetComponent<MeshFilter>()->mesh.reset();  // the only owner of A's mesh
  EngineLoop::RunFrame();
  EXPECT_EQ(gl_->liveResources(), live - 1);
  RgbaImage img = gl_->ReadScreen();
  auto px = [&](int x, int y) { return img.pixels[(size_t(y) * 64 + size_t(x)) * 4]; };
  EXPECT_EQ(px(16, 32), 0) << "the dropped quad still draws";
}

// The same picture drawn by four renderers and by the two batches they combine into: colours,
// a squashed placement, and lit normals under a turned one all come through the combining.
TEST_F(GlImageTest, StaticBatchesDrawWhatTheirRenderersDrew) {
  AddCamera("Main", {0, 0, 0, 1});
  auto* root = SceneObject::Create("Map");
  auto unlit = Builtin("Unlit/Texture"), lit = Builtin("Simple Lit");
  lit->SetColor("_Color", {1, 0.25f, 0.25f, 1});
  const float k = 0.70710678f;
  MeshRenderer* quads[] = {
      AddQuad("Plain", {-0.5f, 0.5f, 5}, 0.8f, unlit, {kRed, kGreen, kBlue, kWhite}),
      AddQuad("Squashed", {0.5f, 0.5f, 5}, 0.8f, unlit, {kRed, kGreen, kBlue, kWhite}),
      AddQuad("Turned", {-0.5f, -0.5f, 5}, 0.8f, lit, {kWhite, kWhite, kWhite, kWhite}),
      AddQuad("Lit", {0.5f, -0.5f, 5}, 0.8f, lit, {kWhite, kWhite, kWhite, kWhite}),
  };
  quads[1]->node()->SetLocalScale({1.2f, 0.5f, 1});
  quads[2]->node()->SetRotation(Quaternion::Euler(0, 30, 0));
  for (MeshRenderer* r : quads) {
    r->node()->SetParent(root->node());
    r->isStatic = true;
    if (r->materials[0] == lit)
      r->sceneObject()->GetComponent<MeshFilter>()->mesh->SetNormals({{-k, 0, -k}, {k, 0, -k}, {k, 0, -k}, {-k, 0, -k}});
  }
  ShaderGlobals::SetVector(ShaderIds::PropertyToID("o_LightDir"), {1, 0, -1, 0});
  ShaderGlobals::SetColor(ShaderIds::PropertyToID("o_LightColor"), {0.8f, 0.8f, 0.8f, 1});
  ExpectScreen("static_batch");
  ASSERT_EQ(StaticBatchingUtility::Combine(root), 2);
  quads[0]->node()->SetPosition({5, 5, 5});  // batched: its geometry stays
  ExpectScreen("static_batch");
}

}  // namespace
}  // namespace engine
