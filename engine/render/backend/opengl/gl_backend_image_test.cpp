// Pictures drawn by the OpenGL backend headless, each compared with a reference PNG in testdata/
// (testing/gl_screen_test.h says how they are compared and written anew).
#include "engine/render/backend/opengl/gl_backend.h"
#include "engine/render/backend/opengl/testing/gl_screen_test.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/assets/bundle_package.h"
#include "engine/assets/testing/memory_assets.h"
#include "engine/core/application.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/camera.h"
#include "engine/render/command_buffer.h"
#include "engine/render/generated_renderers.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/occlusion_query.h"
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

TEST_F(GlImageTest, AReducedResolutionRenderCompositedUnderAFullResolutionOne) {
  // The world (layer 8) is drawn at a quarter of the screen's resolution into a point-sampled
  // target; the main camera copies it in first and draws its own quad (layer 0) over it at full
  // resolution: staircase edges of 4-pixel steps below, smooth ones on top.
  auto low = std::make_shared<RenderTexture>(16, 16, 24);
  low->filterMode = FilterMode::Point;
  auto* world = AddCamera("World", {0.1f, 0.1f, 0.3f, 1}, -1);
  world->targetTexture = low;
  world->cullingMask = 1 << 8;
  auto* back = AddQuad("Back", {0, 0, 5}, 1.5f, Builtin("Unlit/Texture"), {kRed, kGreen, kBlue, kWhite}, 8);
  back->sceneObject()->node()->SetRotation(Quaternion::Euler(0, 0, 30));
  auto* main = AddCamera("Main", {0, 0, 0, 1});
  main->cullingMask = 1;
  auto cb = std::make_shared<CommandBuffer>("composite");
  cb->Blit(RenderTargetIdentifier(low), RenderTargetIdentifier::CameraTarget());
  main->AddCommandBuffer(CameraEvent::BeforeForwardOpaque, cb);
  const Color yellow{1, 1, 0, 1};
  auto* front = AddQuad("Front", {0.35f, -0.35f, 5}, 0.6f, Builtin("Unlit/Texture"), {yellow, yellow, yellow, yellow});
  front->sceneObject()->node()->SetRotation(Quaternion::Euler(0, 0, 30));
  ExpectScreen("reduced_resolution_composite");
}

TEST_F(GlImageTest, ACubeMapTakesACameraPerFaceAndIsSampledByDirection) {
  // Six cameras, one per face, each clearing to its own colour; the +Z one also draws a white
  // quad over its middle. The main camera's quad samples the cube map along +X, -X, +Y, -Y, +Z,
  // -Z in six columns: a face drawn into the wrong place, or sampled the wrong way, shows.
  auto cube = std::make_shared<RenderTexture>(8, 8, 24);
  cube->dimension = TextureDimension::Cube;
  const Color faces[6] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
  for (int f = 0; f < 6; ++f) {
    auto* cam = AddCamera("Face" + std::to_string(f), faces[f], -10.f + f);
    cam->targetTexture = cube;
    cam->targetFace = static_cast<CubemapFace>(f);
    cam->cullingMask = f == int(CubemapFace::PositiveZ) ? 1 << 8 : 0;
  }
  AddQuad("InPlusZ", {0, 0, 5}, 1, Builtin("Unlit/Texture"), {kWhite, kWhite, kWhite, kWhite}, 8);

  auto shader = std::make_shared<Shader>();
  shader->shaderName = "Test/CubeColumns";
  shader->properties.push_back({"_Cube", ShaderPropertyType::Texture, {}, {}, "black"});
  ShaderLevel level;
  level.fragment = R"(
in vec2 v_uv;
uniform samplerCube _Cube;
out vec4 o_fragColor;
void main() {
  int i = int(v_uv.x * 6.0);
  vec3 d = i == 0 ? vec3(1, 0, 0) : i == 1 ? vec3(-1, 0, 0) : i == 2 ? vec3(0, 1, 0)
         : i == 3 ? vec3(0, -1, 0) : i == 4 ? vec3(0, 0, 1) : vec3(0, 0, -1);
  o_fragColor = texture(_Cube, d);
})";
  shader->levels.push_back(level);
  auto mat = std::make_shared<Material>(shader);
  mat->SetTexture("_Cube", cube);
  Application::SetScreenSize(96, 16);
  auto* main = AddCamera("Main", {0, 0, 0, 1});
  main->orthographicSize = 0.5f;  // the 6 x 1 quad fills the screen
  main->cullingMask = 1;
  auto* q = AddQuad("Columns", {0, 0, 5}, 1, mat, {kWhite, kWhite, kWhite, kWhite});
  q->sceneObject()->node()->SetLocalScale({6, 1, 1});
  EngineLoop::RunFrame();
  ASSERT_TRUE(gl_->shaderErrors().empty()) << gl_->shaderErrors().front();
  RgbaImage img = gl_->ReadScreen();
  ASSERT_EQ(img.width, 96);
  for (int f = 0; f < 6; ++f) {
    const uint8_t* px = &img.pixels[(size_t(8) * 96 + size_t(f) * 16 + 8) * 4];
    Color want = f == int(CubemapFace::PositiveZ) ? kWhite : faces[f];
    EXPECT_EQ(px[0], uint8_t(want.r * 255)) << "face " << f;
    EXPECT_EQ(px[1], uint8_t(want.g * 255)) << "face " << f;
    EXPECT_EQ(px[2], uint8_t(want.b * 255)) << "face " << f;
  }
}

TEST_F(GlImageTest, OcclusionQueriesCountTheSamplesNotHidden) {
  // 64 x 64 pixels, 32 per unit. An opaque wall covers the left half at z = 5; three 16 x 16
  // squares are counted at z = 6: behind the wall, in the open, and half behind it.
  auto* cam = AddCamera("Main", {0, 0, 0, 1});
  AddQuad("Wall", {-1, 0, 5}, 2, Builtin("Unlit/Texture"), {kRed, kRed, kRed, kRed});
  auto square = std::make_shared<Mesh>();
  square->SetVertices({{-0.25f, -0.25f, 0}, {0.25f, -0.25f, 0}, {0.25f, 0.25f, 0}, {-0.25f, 0.25f, 0}});
  square->SetTriangles({0, 1, 2, 0, 2, 3});
  auto at = [](float x, float y) {
    Matrix4x4 m;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = 6;
    return m;
  };
  std::shared_ptr<OcclusionQuery> hidden = std::make_shared<OcclusionQuery>(), open = std::make_shared<OcclusionQuery>(),
                                  half = std::make_shared<OcclusionQuery>();
  auto cb = std::make_shared<CommandBuffer>("flares");
  cb->DrawOcclusionQuery(hidden, square, at(-0.5f, 0.5f));
  cb->DrawOcclusionQuery(open, square, at(0.5f, 0.5f));
  cb->DrawOcclusionQuery(half, square, at(0, -0.5f));
  cam->AddCommandBuffer(CameraEvent::AfterForwardOpaque, cb);
  uint64_t n = 0;
  EXPECT_FALSE(open->TryGetResult(&n)) << "a count before any frame";
  EngineLoop::RunFrame();
  RgbaImage img = gl_->ReadScreen();  // waits for the frame
  ASSERT_TRUE(hidden->TryGetResult(&n));
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(open->TryGetResult(&n));
  EXPECT_EQ(n, 256u);
  ASSERT_TRUE(half->TryGetResult(&n));
  EXPECT_EQ(n, 128u);
  // Nothing of the squares was drawn: the open one's place is still the clear colour.
  const uint8_t* px = &img.pixels[(size_t(16) * 64 + 48) * 4];
  EXPECT_EQ(px[0] + px[1] + px[2], 0);
  // The wall moves away: the next frames count the hidden square whole.
  SceneObject::Find("Wall")->node()->SetPosition({-1, 0, 7});
  EngineLoop::RunFrame();
  EngineLoop::RunFrame();
  gl_->ReadScreen();
  ASSERT_TRUE(hidden->TryGetResult(&n));
  EXPECT_EQ(n, 256u);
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

// What the package loads holds GPU objects only while the package keeps it: unloading gives back
// the mesh's buffers, the texture and the shader's programs although the renderer still holds the
// mesh and the material, and loading the same assets round after round adds nothing.
TEST_F(GlImageTest, UnloadedAssetsGiveBackTheirGpuObjectsAndLoadingThemAgainAddsNone) {
  ScopedTempDir src{"orvan-gl-unload"};
  const std::string dir = "Assets/AssetPackage/gl/";
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(src / dir);
    std::ofstream(src / (dir + name), std::ios::binary) << bytes;
  };
  std::vector<unsigned char> orange;
  for (int i = 0; i < 4; ++i) orange.insert(orange.end(), {255, 128, 0, 255});
  write("orange.png", testing::PngBytes(2, 2, orange));
  write("quad.mesh", R"({"vertices": [[-0.5,-0.5,0],[0.5,-0.5,0],[0.5,0.5,0],[-0.5,0.5,0]],
                         "uv": [[0,0],[1,0],[1,1],[0,1]], "colors": [[1,1,1,1],[1,1,1,1],[1,1,1,1],[1,1,1,1]],
                         "triangles": [0,1,2,0,2,3]})");
  write("plain.shader", R"({"name": "Test/Plain", "properties": [{"name": "_MainTex", "type": "Texture", "default": "white"}],
                            "levels": [{"fragment": "in vec2 v_uv; uniform sampler2D _MainTex; out vec4 o_fragColor;\nvoid main() { o_fragColor = texture(_MainTex, v_uv); }"}]})");
  write("plain.mat", R"({"shader": "Assets/AssetPackage/gl/plain.shader", "textures": {"_MainTex": "Assets/AssetPackage/gl/orange.png"}})");
  BundlePackage pkg;
  pkg.SetSimulationMode(true);
  pkg.SetSourceRoot(src.path().string());

  AddCamera("Main", {0, 0, 0, 1});
  auto* so = SceneObject::Create("Quad");
  so->node()->SetPosition({0, 0, 5});
  auto* filter = so->AddComponent<MeshFilter>();
  auto* r = so->AddComponent<MeshRenderer>();
  EngineLoop::RunFrame();
  const size_t before = gl_->liveResources();
  auto centre = [&] {
    RgbaImage img = gl_->ReadScreen();
    const uint8_t* px = &img.pixels[(size_t(32) * 64 + 32) * 4];
    return std::vector<int>{px[0], px[1], px[2]};
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto mesh = pkg.LoadAsset(dir + "quad.mesh", &Mesh::StaticType());
    auto mat = pkg.LoadAsset(dir + "plain.mat", &Material::StaticType());
    ASSERT_TRUE(mesh && mat);
    filter->mesh = std::dynamic_pointer_cast<Mesh>(mesh->asset());
    r->materials = {std::dynamic_pointer_cast<Material>(mat->asset())};
    ASSERT_TRUE(filter->mesh.get() && r->materials[0]);
    EngineLoop::RunFrame();
    ASSERT_TRUE(gl_->shaderErrors().empty()) << gl_->shaderErrors().front();
    EXPECT_EQ(centre(), (std::vector<int>{255, 128, 0}));
    EXPECT_EQ(gl_->liveResources(), before + 3);  // the mesh, the texture, the shader
    mesh->Release();
    mat->Release();  // and with it the shader and texture it refers to
    EngineLoop::RunFrame();
    EXPECT_EQ(gl_->liveResources(), before);
    EXPECT_EQ(centre(), (std::vector<int>{0, 0, 0})) << "the unloaded mesh still draws";
  }
}

// Runs of small meshes with one material draw in one call and look as they did drawn one by one:
// sprites turned, mirrored, tinted and overlapping (blended in order inside the call), and lit
// quads whose normals the batch carries to the world. A quad of another material between the
// sprites splits their run; renderers with property blocks of their own draw alone.
TEST_F(GlImageTest, RunsOfSmallMeshesWithOneMaterialDrawInOneCallAndLookTheSame) {
  AddCamera("Main", {0, 0, 0, 1});
  auto tex = std::make_shared<Texture2D>(2, 2);
  tex->filterMode = FilterMode::Point;
  tex->pixels = {255, 0, 0, 255, 0, 255, 0, 255, 255, 255, 255, 128, 0, 0, 0, 0};
  tex->Apply();
  auto sprite = Sprite::Create(tex, {0, 0, 2, 2});
  std::vector<Renderer*> all;
  struct Placed {
    Vector3 at;
    float turn;
    bool flip;
    Color color;
  };
  // back to front: z 7, then the other material at 6.5, then z 6 and 5
  for (Placed p : {Placed{{-0.4f, 0.35f, 7}, 0, false, kWhite}, Placed{{0, 0.3f, 6}, 30, true, {1, 1, 0, 1}},
                   Placed{{0.4f, 0.4f, 5}, -20, false, {0, 1, 1, 0.7f}}}) {
    auto* so = SceneObject::Create("Sprite");
    so->node()->SetPosition(p.at);
    so->node()->SetRotation(Quaternion::Euler(0, 0, p.turn));
    auto* sr = so->AddComponent<SpriteRenderer>();
    sr->sprite = sprite;
    sr->pixelsPerUnit = 2.5f;
    sr->flipX = p.flip;
    sr->color = p.color;
    all.push_back(sr);
  }
  const Color grey{0.5f, 0.5f, 0.5f, 0.5f};
  all.push_back(AddQuad("Between", {-0.2f, 0.5f, 6.5f}, 0.5f, Builtin("Sprites/Default"), {grey, grey, grey, grey}));
  auto lit = Builtin("Simple Lit");
  lit->SetColor("_Color", {1, 0.25f, 0.25f, 1});
  const float k = 0.70710678f;
  for (float x : {-0.5f, 0.5f}) {
    auto* q = AddQuad("Lit", {x, -0.5f, 5}, 0.8f, lit, {kWhite, kWhite, kWhite, kWhite});
    q->sceneObject()->GetComponent<MeshFilter>()->mesh->SetNormals({{-k, 0, -k}, {k, 0, -k}, {k, 0, -k}, {-k, 0, -k}});
    if (x > 0) q->node()->SetRotation(Quaternion::Euler(0, 30, 0));
    all.push_back(q);
  }
  ShaderGlobals::SetVector(ShaderIds::PropertyToID("o_LightDir"), {1, 0, -1, 0});
  ShaderGlobals::SetColor(ShaderIds::PropertyToID("o_LightColor"), {0.8f, 0.8f, 0.8f, 1});
  ExpectScreen("batched_runs");
  EXPECT_EQ(gl_->drawCalls(), 4);  // the lit pair; a sprite, the other material, the sprite pair

  for (size_t i = 0; i < all.size(); ++i) {  // the sprites' blocks name their texture; keep it
    MaterialPropertyBlock own = all[i]->GetPropertyBlock();
    own.SetFloat(ShaderIds::PropertyToID("_Unused"), float(i));
    all[i]->SetPropertyBlock(own);
  }
  ExpectScreen("batched_runs");
  EXPECT_EQ(gl_->drawCalls(), 6);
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
