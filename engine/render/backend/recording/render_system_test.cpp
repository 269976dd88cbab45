// The render layer's rules: cameras by depth, culling, sort order, command buffers and the state
// they set, temporaries, quality levels, image effects, resources.
#include "engine/render/render_system.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/render/canvas_renderer.h"
#include "engine/render/command_buffer.h"
#include "engine/render/generated_renderers.h"
#include "engine/render/occlusion_query.h"
#include "engine/render/backend/recording/testing/render_test_support.h"

namespace engine {
namespace {

// Reads the state snapshot the op carries, not the live globals, so it tells what was in force at
// that op. A property missing from the snapshot gives -1.
float GlobalFloat(const RenderOp& op, const char* name) {
  auto* v = op.globals->properties.FindFloat(ShaderIds::PropertyToID(name));
  return v ? *v : -1;
}

using RenderSystemTest = RenderTest;

TEST_F(RenderSystemTest, FramesSkippedByTheRenderIntervalNeverReachTheBackend) {
  AddCamera("Main", 0);
  EngineLoop::SetRenderInterval(3);
  for (int i = 0; i < 7; ++i) EngineLoop::RunFrame();  // loop frames 0 to 6: 0, 3 and 6 render
  ASSERT_EQ(rec().frames().size(), 3u);
  // The backend sees rendered frames numbered without gaps: loop frames 0, 3 and 6 arrive as 1, 2
  // and 3, and the next one rendered, at interval 1, is 4.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rec().frames()[i].info.frame, long(i) + 1);
  EXPECT_EQ(RenderSystem::frameCount(), 3);
  EngineLoop::SetRenderInterval(1);
  EngineLoop::RunFrame();
  EXPECT_EQ(rec().frames().back().info.frame, 4);
}

TEST_F(RenderSystemTest, StateSetInACamerasCommandBuffersIsInForceOnlyForThatCamera) {
  int fog = ShaderIds::PropertyToID("_FogDensity");
  // The live globals start with density 1 and BASE on; the checks at the end expect to find them
  // unchanged.
  ShaderGlobals::SetFloat(fog, 1);
  ShaderGlobals::EnableKeyword("BASE");
  // made first but drawn second: cameras go by depth
  Camera* second = AddCamera("Second", 5);
  Camera* first = AddCamera("First", -1);
  (void)second;
  AddRenderer("opaque", {0, 0, 5}, MaterialOf("o", 2000));
  AddRenderer("transparent", {0, 0, 5}, MaterialOf("t", 3000));

  auto before = std::make_shared<CommandBuffer>("before");
  before->SetGlobalFloat(fog, 2);
  before->EnableShaderKeyword("FOG_ON");
  auto after = std::make_shared<CommandBuffer>("after");
  after->DisableShaderKeyword("BASE");
  // One buffer runs ahead of the opaque draw and the other between the opaque and the transparent
  // draw, so the two draws see different states.
  first->AddCommandBuffer(CameraEvent::BeforeForwardOpaque, before);
  first->AddCommandBuffer(CameraEvent::AfterForwardOpaque, after);

  for (int frame = 0; frame < 2; ++frame) {  // nothing carries over to the next frame either
    EngineLoop::RunFrame();
    const RecordedFrame& f = *rec().lastFrame();
    ASSERT_EQ(f.cameras.size(), 2u);
    EXPECT_EQ(f.cameras[0].name, "First");
    EXPECT_EQ(f.cameras[1].name, "Second");

    auto a = DrawsOf(f.cameras[0]);
    ASSERT_EQ(a.size(), 2u);
    // The opaque draw has the first buffer's density 2 and FOG_ON added to BASE. By the
    // transparent draw the second buffer has taken BASE away, while FOG_ON still holds.
    EXPECT_EQ(GlobalFloat(*a[0].op, "_FogDensity"), 2);
    EXPECT_EQ(KeywordsInForce(a[0].draw->material, *a[0].op->globals), (std::set<std::string>{"BASE", "FOG_ON"}));
    EXPECT_EQ(KeywordsInForce(a[1].draw->material, *a[1].op->globals), (std::set<std::string>{"FOG_ON"}));
    EXPECT_EQ(f.cameras[0].ops[0].globals->keywords, (std::set<std::string>{"BASE"}))
        << "the camera's clear ran before its buffer";

    // The second camera has no buffers and renders after the first, so a leak would show here as
    // density 2 or as a changed keyword set.
    for (auto& d : DrawsOf(f.cameras[1])) {
      EXPECT_EQ(GlobalFloat(*d.op, "_FogDensity"), 1);
      EXPECT_EQ(d.op->globals->keywords, (std::set<std::string>{"BASE"}));
    }
  }
  EXPECT_EQ(ShaderGlobals::GetFloat(fog), 1);
  EXPECT_FALSE(ShaderGlobals::IsKeywordEnabled("FOG_ON"));
  EXPECT_TRUE(ShaderGlobals::IsKeywordEnabled("BASE"));
}

TEST_F(RenderSystemTest, CullingByLayerMaskDistanceAndFrustum) {
  Camera* cam = AddCamera("Main");
  // Only layer 8 gets a distance of its own; the cases on layer 0 are limited by the far plane
  // instead.
  cam->layerCullDistances[8] = 10;
  auto mat = MaterialOf("m", 2000);
  struct Case {
    const char* name;
    Vector3 at;
    int layer;
    bool planar, spherical;  // visible with each kind of cull distance
  } cases[] = {
      {"near-side", {4, 0, 5}, 8, true, true},       // depth 5, distance 6.4
      {"off-axis", {7, 0, 8}, 8, true, false},       // depth 8, distance 10.6
      {"deep", {0, 0, 11}, 8, false, false},         // past the layer's distance
      {"default-layer-far", {0, 0, 500}, 0, true, true},  // layer without a distance: the far plane
      {"past-far-plane", {0, 0, 1500}, 0, false, false},
      {"behind", {0, 0, -5}, 0, false, false},
      {"left-of-view", {-50, 0, 5}, 0, false, false},
      {"masked-layer", {0, 0, 5}, 3, false, false},
  };
  // Clears bit 3 alone, so layer 3 is hidden and layers 0 and 8 stay visible.
  cam->cullingMask = ~(1 << 3);
  for (auto& c : cases) AddRenderer(c.name, c.at, mat, c.layer);

  for (bool spherical : {false, true}) {
    // Planar culling compares the depth along the view, spherical the straight distance. At (7, 0,
    // 8) the depth 8 is under 10 but the distance 10.6 is not, so only this case changes between
    // the passes.
    cam->layerCullSpherical = spherical;
    auto drawn = DrawOrder(Frame());
    for (auto& c : cases) {
      bool expected = spherical ? c.spherical : c.planar;
      // Counting the name, rather than just finding it, also catches a renderer drawn twice.
      EXPECT_EQ(std::count(drawn.begin(), drawn.end(), c.name), expected ? 1 : 0)
          << c.name << (spherical ? " (spherical)" : " (planar)");
    }
    // Whatever was not drawn counts as culled, the masked layer included: 8 cases with 3 drawn
    // give 5 in the planar pass, and 2 drawn give 6 in the spherical one.
    EXPECT_EQ(RenderSystem::lastStats().culled, static_cast<long>(std::size(cases) - drawn.size()));
  }
}

TEST_F(RenderSystemTest, SortOrderOpaqueByQueueMaterialAndNearFirstTransparentFarFirst) {
  AddCamera("Main");
  // Two materials share queue 2000 to show grouping, and the third has a lower queue, so it draws
  // first although its object is the farthest opaque one.
  auto a = MaterialOf("a", 2000), b = MaterialOf("b", 2000), geometry1000 = MaterialOf("bg", 1000);
  auto glass = MaterialOf("glass", 3000);
  AddRenderer("a-far", {0, 0, 20}, a);
  AddRenderer("b-near", {0, 0, 2}, b);
  AddRenderer("a-near", {0, 0, 3}, a);
  AddRenderer("b-far", {0, 0, 30}, b);
  AddRenderer("background", {0, 0, 50}, geometry1000);
  AddRenderer("glass-near", {0, 0, 2}, glass);
  AddRenderer("glass-far", {0, 0, 40}, glass);
  SortingLayers::Add("Front");
  MeshRenderer* front = AddRenderer("glass-front-layer", {0, 0, 60}, glass);
  // The sorting layer weighs more than the sorting order, and that more than distance: this one,
  // with order 0, still comes after the one with order 1.
  front->sortingLayerID = SortingLayers::IdOf("Front");
  MeshRenderer* ordered = AddRenderer("glass-order-1", {0, 0, 70}, glass);
  // At depth 70 this is the farthest glass and would be drawn first by distance alone; order 1
  // puts it behind the two with order 0.
  ordered->sortingOrder = 1;

  auto buffer = std::make_shared<CommandBuffer>("between");
  // Uses an opaque material, yet the draw stays where the camera event puts it, after all opaque
  // renderers, and does not join the group of material a.
  buffer->DrawMesh(quad_, Matrix4x4::identity(), a);
  Camera::allCameras()[0]->AddCommandBuffer(CameraEvent::AfterForwardOpaque, buffer);

  std::vector<std::string> aFirst = {"background", "a-near", "a-far", "b-near", "b-far"};
  std::vector<std::string> bFirst = {"background", "b-near", "b-far", "a-near", "a-far"};
  auto order = DrawOrder(Frame());
  std::vector<std::string> opaque(order.begin(), order.begin() + 5);
  // materials group in either order; inside a group near comes first
  EXPECT_TRUE(opaque == aFirst || opaque == bFirst) << ::testing::PrintToString(order);
  // What follows the five opaque draws: the buffer's draw, then glass from depth 40 to depth 2,
  // then the raised sorting order, then the raised layer.
  EXPECT_EQ(std::vector<std::string>(order.begin() + 5, order.end()),
            (std::vector<std::string>{"(buffer)", "glass-far", "glass-near", "glass-order-1", "glass-front-layer"}));
}

// Thousands of draws take another sort than a handful: the same order by key, and draws of equal
// keys in the order their renderers came.
TEST_F(RenderSystemTest, ALongDrawListSortsByKeyAndKeepsTiesInRendererOrder) {
  AddCamera("Main");
  std::shared_ptr<Material> mats[] = {MaterialOf("a", 2000), MaterialOf("b", 2000), MaterialOf("bg", 1000),
                                      MaterialOf("glass", 3000)};
  const int n = 3000;
  // Depths take 97 values from 1 to 356.2 and materials 4, so a pair of both returns every 388
  // renderers and is shared by seven or eight draws. All depths lie within view, hence all 3000
  // draws are expected.
  for (int i = 0; i < n; ++i)  // depths repeat, so keys tie; spread over several key bytes
    AddRenderer(std::to_string(i), {0, 0, 1.0f + float((i * 7919) % 97) * 3.7f}, mats[(i * 31) % 4]);
  const CameraFrame& cf = Frame();
  auto draws = DrawsOf(cf);
  ASSERT_EQ(draws.size(), size_t(n));
  for (size_t i = 1; i < draws.size(); ++i) {
    const DrawRecord &a = *draws[i - 1].draw, &b = *draws[i].draw;
    ASSERT_LE(a.sortKey, b.sortKey) << "draw " << i;
    if (a.sortKey == b.sortKey) {
      // The names are the creation numbers, so comparing them as integers shows whether tied draws
      // kept their order; compared as text, "10" would come before "9".
      ASSERT_LT(std::stoi(a.renderer->sceneObject()->name()), std::stoi(b.renderer->sceneObject()->name())) << "draw " << i;
    }
  }
  EXPECT_EQ(draws.front().draw->material, mats[2].get());  // queue 1000 first, glass last
  EXPECT_EQ(draws.back().draw->material, mats[3].get());
}

TEST_F(RenderSystemTest, CanvasRenderersDrawInTheirOrderAndOverlayOnesInTheirOwnPass) {
  AddCamera("Main");
  auto addGraphic = [&](const char* name, int order, CanvasRenderer::Space space, float z) {
    auto* so = SceneObject::Create(name);
    so->node()->SetPosition({0, 0, z});
    auto* cr = so->AddComponent<CanvasRenderer>();
    cr->SetMesh(quad_);
    cr->SetDrawOrder(order);
    cr->space = space;
    return cr;
  };
  addGraphic("panel", 0, CanvasRenderer::Space::World, 5);
  // Sorting transparent draws far first would put the label before the panel; the draw order has
  // to win over depth.
  addGraphic("label", 1, CanvasRenderer::Space::World, 50);  // farther, still drawn after
  addGraphic("hud-icon", 1, CanvasRenderer::Space::ScreenOverlay, 0);
  // Added after the icon but with the lower order, so creation order alone would give the wrong
  // result.
  addGraphic("hud-back", 0, CanvasRenderer::Space::ScreenOverlay, 0)->node()->SetPosition({100, 50, 0});
  EXPECT_EQ(DrawOrder(Frame()), (std::vector<std::string>{"panel", "label"}));
  // Overlay graphics are recorded as a camera of their own, named "Overlay", so they are missing
  // from the main camera's draws. Its order of 1 and its full 200x100 viewport are checked below.
  const CameraFrame* overlay = rec().LastCamera("Overlay");
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->order, 1);
  EXPECT_EQ(DrawOrder(*overlay), (std::vector<std::string>{"hud-back", "hud-icon"}));
  EXPECT_EQ(overlay->viewport, (Rect{0, 0, 200, 100}));
}

TEST_F(RenderSystemTest, QualityLevelsChooseTheShaderLevel) {
  AddCamera("Main");
  auto mat = MaterialOf("m", 2000);
  Shader& s = *mat->shader;
  // Listed out of order on purpose, so that SortLevels has work to do; the level index in a draw
  // record refers to the sorted list.
  s.levels = {{100, "", "", {}}, {300, "", "", {}}, {200, "", "", {}}};
  s.SortLevels();
  AddRenderer("thing", {0, 0, 5}, mat);
  struct Case {
    int global, own;
    int lod;  // the level drawn; -1: none
  } cases[] = {{INT_MAX, -1, 300}, {250, -1, 200}, {250, 150, 100}, {300, 500, 300}, {99, -1, -1}, {500, 50, -1}};
  // The highest level within the limits is drawn, and an own limit of -1 leaves only the global
  // one. Global 250 picks 200, and an own limit of 150 lowers that to 100. With 99 or 50 no level
  // fits, and the renderer is not drawn at all.
  for (auto& c : cases) {
    Shader::SetGlobalMaximumLOD(c.global);
    s.maximumLOD = c.own;
    auto draws = DrawsOf(Frame());
    if (c.lod < 0) {
      EXPECT_TRUE(draws.empty()) << c.global << "/" << c.own;
    } else {
      ASSERT_EQ(draws.size(), 1u);
      EXPECT_EQ(s.Level(draws[0].draw->shaderLevel).lod, c.lod) << c.global << "/" << c.own;
    }
  }
}

TEST_F(RenderSystemTest, TemporariesAreReusedOnceReleasedAndDestroyedWhenLeftUnused) {
  RenderTexture* a = RenderTexture::GetTemporary(64, 64);
  RenderTexture* b = RenderTexture::GetTemporary(64, 64);
  EXPECT_NE(a, b) << "one in use is never handed out twice";
  RenderTexture::ReleaseTemporary(a);
  // A released temporary is handed out again for the same size and format. The two requests after
  // it differ in format or width and must get other textures.
  EXPECT_EQ(RenderTexture::GetTemporary(64, 64), a);
  EXPECT_NE(RenderTexture::GetTemporary(64, 64, 0, RenderTextureFormat::ARGBHalf), a);
  EXPECT_NE(RenderTexture::GetTemporary(32, 64), a);
  // Taken while every temporary is in use. Only b is given back afterwards, so the count must fall
  // by exactly one.
  size_t all = RenderTexture::temporaryCount();
  RenderTexture::ReleaseTemporary(b);
  // The Ref reads as null once its texture is destroyed, which makes it possible to ask about b
  // after the pool has dropped it.
  Ref<RenderTexture> gone(b);
  for (int i = 0; i < 4; ++i) EngineLoop::RunFrame();
  EXPECT_FALSE(gone) << "released and not asked for again";
  EXPECT_EQ(RenderTexture::temporaryCount(), all - 1);
}

TEST_F(RenderSystemTest, CommandBufferTemporariesAreNamedCameraSizedAndSharedAcrossCameras) {
  Camera* one = AddCamera("One", 0);
  Camera* two = AddCamera("Two", 1);
  int glow = ShaderIds::PropertyToID("_GlowTex");
  auto makeBuffer = [&](int divisor) {
    auto cb = std::make_shared<CommandBuffer>("glow");
    // A negative size stands for the camera's size divided by that number: -2 on a 200x100 camera
    // gives 100x50.
    cb->GetTemporaryRT(glow, -divisor, -divisor, 0, RenderTextureFormat::ARGBHalf);
    cb->SetRenderTarget(RenderTargetIdentifier::Temporary(glow));
    cb->ClearRenderTarget(false, true, Color::clear());
    cb->Blit(RenderTargetIdentifier::Temporary(glow), RenderTargetIdentifier::CameraTarget(),
             MaterialOf("composite", 3000));
    return cb;
  };
  // Each camera gets its own buffer, but both use the same name and size, so the second request
  // can be met by the first camera's texture.
  one->AddCommandBuffer(CameraEvent::AfterEverything, makeBuffer(2));
  two->AddCommandBuffer(CameraEvent::AfterEverything, makeBuffer(2));
  EngineLoop::RunFrame();
  const CameraFrame* f1 = rec().LastCamera("One");
  const CameraFrame* f2 = rec().LastCamera("Two");
  ASSERT_TRUE(f1 && f2);
  // Finds the first target that is a texture. Null targets are passed over, as they stand for the
  // screen and not for the temporary.
  auto targetOf = [](const CameraFrame& f) {
    for (auto& op : f.ops)
      if (op.kind == RenderOp::Kind::SetTarget && op.target) return op.target;
    return static_cast<RenderTexture*>(nullptr);
  };
  RenderTexture* t1 = targetOf(*f1);
  ASSERT_TRUE(t1);
  EXPECT_EQ(t1->width, 100);  // half of 200x100
  EXPECT_EQ(t1->height, 50);
  EXPECT_EQ(t1->format, RenderTextureFormat::ARGBHalf);
  // The buffers never release the temporary themselves, so getting the same texture here shows
  // that it is let go when the first camera is done.
  EXPECT_EQ(targetOf(*f2), t1) << "the first camera's temporary is free again for the second";
  const RenderOp& blit = f1->ops.back();
  ASSERT_EQ(blit.kind, RenderOp::Kind::Blit);
  EXPECT_EQ(blit.source, t1);
  EXPECT_EQ(blit.target, nullptr);
  // The blit's snapshot knows the temporary by its name, while the live globals never do: the
  // binding belongs to the camera's own state.
  EXPECT_EQ(blit.globals->properties.FindTexture(glow), t1);
  EXPECT_EQ(ShaderGlobals::GetTexture(glow), nullptr);
}

TEST_F(RenderSystemTest, ImageEffectsChainFromTheSceneThroughEachMaterialToTheTarget) {
  Camera* cam = AddCamera("Main");
  auto blur = MaterialOf("blur", 2000), tint = MaterialOf("tint", 2000), off = MaterialOf("off", 2000);
  cam->AddImageEffect(blur);
  // Added directly to set the flag to false; a disabled effect must take no blit and leave no gap
  // in the chain.
  cam->imageEffects.push_back({off, false});
  cam->AddImageEffect(tint);
  AddRenderer("thing", {0, 0, 5}, MaterialOf("m", 2000));
  const CameraFrame& f = Frame();
  using K = RenderOp::Kind;
  std::vector<K> kinds;
  for (auto& op : f.ops) kinds.push_back(op.kind);
  // With effects the scene is drawn into a texture first. Two blits follow, for blur and tint, and
  // the last op sets the camera's real target again.
  EXPECT_EQ(kinds, (std::vector<K>{K::SetTarget, K::Clear, K::Draw, K::Blit, K::Blit, K::SetTarget}));
  RenderTexture* scene = f.ops[0].target;
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->width, 200);
  EXPECT_EQ(f.ops[3].source, scene);
  EXPECT_EQ(f.ops[3].material, blur.get());
  ASSERT_TRUE(f.ops[3].target);
  // The second blit reads what the first one wrote, so tint works on the blurred image; its null
  // target is the screen.
  EXPECT_EQ(f.ops[4].source, f.ops[3].target);
  EXPECT_EQ(f.ops[4].material, tint.get());
  EXPECT_EQ(f.ops[4].target, nullptr);
  EXPECT_EQ(f.ops[5].target, nullptr);
}

TEST_F(RenderSystemTest, InstancedDrawsTakeUpTo1023Instances) {
  AddCamera("Main");
  // Has to exist before the oversized call below, since it collects the error which that call
  // logs.
  ScopedLogCapture log;
  auto cb = std::make_shared<CommandBuffer>("crowd");
  EXPECT_TRUE(cb->DrawMeshInstanced(quad_, 0, MaterialOf("m", 2000), std::vector<Matrix4x4>(1023)));
  // One instance too many is refused as a whole, not cut down to 1023: the call returns false and
  // adds nothing to the buffer, so a single draw is found later.
  EXPECT_FALSE(cb->DrawMeshInstanced(quad_, 0, MaterialOf("m", 2000), std::vector<Matrix4x4>(1024)));
  EXPECT_TRUE(log->Contains(LogLevel::Error, "DrawMeshInstanced with 1024 instances; at most 1023"));
  Camera::allCameras()[0]->AddCommandBuffer(CameraEvent::BeforeForwardOpaque, cb);
  auto draws = DrawsOf(Frame());
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].draw->instanceCount, 1023);
  EXPECT_EQ(draws[0].draw->instances->size(), 1023u);
  // The op carries the camera event its buffer was attached to, which tells buffer draws apart by
  // the point where they ran.
  EXPECT_EQ(draws[0].op->event, static_cast<int8_t>(CameraEvent::BeforeForwardOpaque));
}

TEST_F(RenderSystemTest, ResourcesUploadOnceAgainWhenChangedAndAReleasedTextureReadsAsAbsent) {
  AddCamera("Main");
  auto mat = MaterialOf("m", 2000);
  auto tex = std::make_shared<Texture2D>(2, 2);
  mat->SetTexture("_MainTex", tex);
  AddRenderer("thing", {0, 0, 5}, mat);
  Frame();
  // The second frame uses the same unchanged mesh and texture, so the upload counts must stay at
  // 1.
  Frame();
  // The handles are copied out because the texture's is still needed after the texture has been
  // destroyed.
  GpuHandle mesh = quad_->gpu().handle, texture = tex->gpu().handle;
  EXPECT_EQ(rec().uploadCount(mesh), 1);
  EXPECT_EQ(rec().uploadCount(texture), 1);
  // Changing the data uploads nothing by itself in this test's checks; the count goes up to 2 once
  // the next frame has drawn the changed mesh and texture.
  quad_->SetColors(std::vector<Color>(4, Color::white()));
  tex->Apply();
  Frame();
  EXPECT_EQ(rec().uploadCount(mesh), 2);
  EXPECT_EQ(rec().uploadCount(texture), 2);

  // The shared pointer still holds the object, yet the material must already read the destroyed
  // texture as null.
  Object::DestroyImmediate(tex.get());
  EXPECT_FALSE(GpuResources::Alive(texture));
  EXPECT_EQ(mat->GetTexture("_MainTex"), nullptr);
  Frame();
  // Release erases the handle's entry in the recording backend, so its count drops from 2 to 0. A
  // release count of 1 shows that the mesh was kept.
  EXPECT_EQ(rec().uploadCount(texture), 0) << "the backend was told to release it";
  EXPECT_EQ(rec().releaseCount(), 1);
}

TEST_F(RenderSystemTest, DisabledInactiveAndDestroyedRenderersAreNotDrawn) {
  AddCamera("Main");
  auto mat = MaterialOf("m", 2000);
  MeshRenderer* off = AddRenderer("off", {0, 0, 5}, mat);
  MeshRenderer* hidden = AddRenderer("hidden", {0, 0, 5}, mat);
  MeshRenderer* gone = AddRenderer("gone", {0, 0, 5}, mat);
  AddRenderer("kept", {0, 0, 5}, mat);
  off->SetEnabled(false);
  hidden->sceneObject()->SetActive(false);
  // Takes effect only at the end of the frame, so one frame is run and ignored before the draws
  // are checked.
  Object::Destroy(gone->sceneObject());
  Frame();  // destroyed at the end of this frame
  EXPECT_EQ(DrawOrder(Frame()), (std::vector<std::string>{"kept"}));
  off->SetEnabled(true);
  // The re-enabled renderer joins "kept". The hidden one stays out, because its object is still
  // inactive.
  EXPECT_EQ(DrawOrder(Frame()).size(), 2u);
  EXPECT_TRUE(off->isVisible());
  EXPECT_FALSE(hidden->isVisible());
}

TEST_F(RenderSystemTest, SpriteAndParticleRenderersMakeTheirQuads) {
  Camera* cam = AddCamera("Main");
  cam->node()->SetRotation(Quaternion::Euler(0, 90, 0));  // looking along +x
  auto tex = std::make_shared<Texture2D>(200, 100);
  auto* so = SceneObject::Create("sprite");
  so->node()->SetPosition({5, 0, 0});
  auto* sr = so->AddComponent<SpriteRenderer>();
  // The rect is the lower right quarter of the 200x100 texture: u runs from 0.5 to 1 and flipX
  // swaps the ends. With the pivot at 0, 0 the corner opposite the origin lies at (1, 0.5).
  sr->sprite = Sprite::Create(tex, {100, 0, 100, 50}, {0, 0});
  sr->flipX = true;
  auto* po = SceneObject::Create("particles");
  po->node()->SetPosition({5, 0, 0});
  auto* pr = po->AddComponent<ParticleQuadRenderer>();
  pr->SetParticles({{{0, 0, 0}, 2, 0, Color::white()}});

  auto draws = DrawsOf(Frame());
  ASSERT_EQ(draws.size(), 2u);
  // Both objects stand at the same point, so the draws are told apart by their renderer and not by
  // their position in the list.
  const DrawRecord* sprite = draws[0].draw->renderer == sr ? draws[0].draw : draws[1].draw;
  const DrawRecord* quads = draws[0].draw->renderer == pr ? draws[0].draw : draws[1].draw;
  EXPECT_EQ(sprite->mesh->vertices[2], (Vector3{1, 0.5f, 0}));  // 100x50 pixels at 100 per unit
  EXPECT_EQ(sprite->mesh->uv[0], (Vector2{1, 0}));               // flipped: u runs 1 -> 0.5
  EXPECT_EQ(sprite->mesh->uv[1], (Vector2{0.5f, 0}));
  // The sprite's texture travels in the properties of the draw, not in its material.
  ASSERT_TRUE(sprite->properties);
  EXPECT_EQ(sprite->properties->FindTexture(ShaderIds::PropertyToID("_MainTex")), tex.get());
  // the particle faces the camera: its quad spans the camera's right (world -z) and up
  auto& v = quads->mesh->vertices;
  ASSERT_EQ(v.size(), 4u);
  // A particle of size 2 gives edges 2 long, and the camera's turn of 90 degrees about y makes its
  // right side point to world -z.
  EXPECT_TRUE(Approximately(v[1] - v[0], Vector3{0, 0, -2})) << ToString(v[1] - v[0]);
  EXPECT_TRUE(Approximately(v[3] - v[0], Vector3{0, 2, 0})) << ToString(v[3] - v[0]);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(RenderSystemTest, FogAndAmbientReachEveryDrawAsGlobalState) {
  AddCamera("Main");
  AddRenderer("thing", {0, 0, 5}, MaterialOf("m", 2000));
  RenderSettings::fog = true;
  RenderSettings::fogMode = FogMode::Linear;
  RenderSettings::fogStartDistance = 10;
  RenderSettings::fogEndDistance = 50;
  RenderSettings::ambientLight = {0.5f, 0.25f, 1, 1};
  RenderSettings::ambientIntensity = 2;
  auto first = DrawsOf(Frame());
  ASSERT_EQ(first.size(), 1u);
  const PropertySheet& g = first[0].op->globals->properties;
  // Start and end distance arrive unchanged as 10 and 50. The last component is 1 with this fog
  // and is expected to be 0 once fog is turned off.
  EXPECT_EQ(*g.FindVector(ShaderIds::PropertyToID("o_FogParams")), (Vector4{0.01f, 10, 50, 1}));
  // The intensity scales the colour but not alpha: 0.5, 0.25 and 1 times 2 give 1, 0.5 and 2, and
  // alpha stays 1.
  EXPECT_EQ(*g.FindVector(ShaderIds::PropertyToID("o_AmbientColor")), (Vector4{1, 0.5f, 2, 1}));
  // Holding the shared pointer keeps the state alive, so a newly made state cannot land on the
  // same address and pass for the old one.
  auto snapshot = first[0].op->globals;
  EXPECT_EQ(DrawsOf(Frame())[0].op->globals, snapshot) << "unchanged settings make no new state";
  RenderSettings::fog = false;
  auto off = DrawsOf(Frame());
  EXPECT_EQ(off[0].op->globals->properties.FindVector(ShaderIds::PropertyToID("o_FogParams"))->w, 0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(RenderSystemTest, TrailsFollowTheirNodeAndForgetOldPointsSkinnedMeshesFollowTheirRootBone) {
  AddCamera("Main");
  auto* so = SceneObject::Create("trail");
  so->node()->SetPosition({0, 0, 10});
  auto* trail = so->AddComponent<TrailRenderer>();
  trail->time = 0.05f;  // frames are 0.02 s apart
  // The step from 1 to 1.2 is shorter than this and adds no point; the steps of 1 and of 0.8 are
  // long enough.
  trail->minVertexDistance = 0.5f;
  auto* bone = SceneObject::Create("bone");
  bone->node()->SetPosition({1, 2, 10});
  auto* skinned = SceneObject::Create("skinned")->AddComponent<SkinnedMeshRenderer>();
  skinned->sharedMesh = quad_;
  skinned->materials = {MaterialOf("skin", 2000)};
  skinned->rootBone = bone->node();

  for (float x : {0.0f, 1.0f, 1.2f, 2.0f}) {
    so->node()->SetPosition({x, 0, 10});
    Frame();
  }
  // 0 and 1 were kept, 1.2 was too close and moved the head, 2 is new; 0 is older than 0.05 s
  EXPECT_EQ(trail->positionCount(), 2);
  const DrawRecord* t = nullptr;
  const DrawRecord* s = nullptr;
  // Only the bone moves, never the skinned object's own node, so the new position can reach the
  // draw's matrix only through rootBone.
  bone->node()->SetPosition({3, 2, 10});
  // Sorts the draws into t and s by renderer. The pointers lead into the recorded frame and stay
  // good because no further frame is rendered.
  for (auto& d : DrawsOf(Frame())) (d.draw->renderer == trail ? t : s) = d.draw;
  ASSERT_TRUE(t && s);
  EXPECT_EQ(t->mesh->vertices.size(), 4u);
  EXPECT_FLOAT_EQ(t->mesh->bounds.max().x, 2.0f);
  EXPECT_TRUE(Approximately(s->matrix.MultiplyPoint({0, 0, 0}), Vector3{3, 2, 10}));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(RenderSystemTest, AMovedParentOrAChangedMeshMovesTheCulledBounds) {
  AddCamera("Main");
  auto* parent = SceneObject::Create("parent");
  MeshRenderer* r = AddRenderer("child", {0, 0, 5}, MaterialOf("m", 2000));
  // The parent is still at the origin, so the child stays at depth 5. Moving the parent to -20
  // then takes it to -15, behind the camera.
  r->node()->SetParent(parent->node());
  EXPECT_EQ(DrawsOf(Frame()).size(), 1u);
  parent->node()->SetPosition({0, 0, -20});  // behind the camera
  EXPECT_EQ(DrawsOf(Frame()).size(), 0u);
  parent->node()->SetPosition({0, 0, 0});
  EXPECT_EQ(DrawsOf(Frame()).size(), 1u);
  // The renderer's node does not move here; the bounds have to follow the new vertices, which lie
  // far to the right at depth 5.
  quad_->SetVertices({{100, 0, 0}, {101, 0, 0}, {101, 1, 0}, {100, 1, 0}});  // the mesh itself leaves the view
  EXPECT_EQ(DrawsOf(Frame()).size(), 0u);
}

// Culling keeps copies of renderers' bounds; every way a culled renderer can come into view must
// reach them, and the copies must stay with their renderers as others come and go.
TEST_F(RenderSystemTest, CulledRenderersComeIntoViewWhenTheyTheirParentOrTheirMeshChange) {
  AddCamera("Main");
  auto mat = MaterialOf("m", 2000);
  // A quad some 100 units to the right, out of view at depth 5 while its node is straight ahead.
  auto far = [] {
    auto m = Quad();
    m->SetVertices({{100, 0, 0}, {101, 0, 0}, {101, 1, 0}, {100, 1, 0}});
    return m;
  };
  auto* parent = SceneObject::Create("parent");
  parent->node()->SetPosition({0, 0, -20});
  MeshRenderer* moved = AddRenderer("moved", {0, 0, 5}, mat);
  // False keeps the local position, so the world depth is -15 now and becomes 5 as soon as the
  // parent returns to the origin.
  moved->node()->SetParent(parent->node(), false);
  MeshRenderer* edited = AddRenderer("edited", {0, 0, 5}, mat);
  MeshRenderer* swapped = AddRenderer("swapped", {0, 0, 5}, mat);
  MeshRenderer* late = AddRenderer("late", {0, 0, 5}, mat);
  std::vector<MeshRenderer*> others;
  for (int i = 0; i < 6; ++i) others.push_back(AddRenderer("other", {0, 0, -5}, mat));
  auto editedMesh = far();
  edited->GetComponent<MeshFilter>()->mesh = editedMesh;
  swapped->GetComponent<MeshFilter>()->mesh = far();
  // Without a mesh filter there is nothing to draw or to cull, so this renderer is left out of the
  // statistics.
  Object::DestroyImmediate(late->GetComponent<MeshFilter>());
  EXPECT_EQ(DrawsOf(Frame()).size(), 0u);
  // Ten renderers less the one without a mesh: moved, edited, swapped and the six others.
  EXPECT_EQ(RenderSystem::lastStats().culled, 9);

  // renderers before them leave the registry, so theirs move to other slots
  for (MeshRenderer* o : others) Object::DestroyImmediate(o->sceneObject());
  parent->node()->SetPosition({0, 0, 0});
  // The next three lines reach the bounds in different ways: new vertices in the same mesh,
  // another mesh in the same filter, and a new filter.
  editedMesh->SetVertices(Quad()->vertices);
  swapped->GetComponent<MeshFilter>()->mesh = quad_;
  late->sceneObject()->AddComponent<MeshFilter>()->mesh = quad_;
  auto drawn = DrawOrder(Frame());
  // Only the set of names matters here, so sorting removes any dependence on draw order.
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, (std::vector<std::string>{"edited", "late", "moved", "swapped"}));

  // and out again, then in again once more through the same copies
  moved->node()->SetLocalPosition({0, 0, -30});
  // A filter with no mesh takes its renderer out of the draws just as moving behind the camera
  // does; edited and late are the two that remain.
  swapped->GetComponent<MeshFilter>()->mesh.reset();
  EXPECT_EQ(DrawOrder(Frame()).size(), 2u);
  moved->node()->SetLocalPosition({0, 0, 5});
  swapped->GetComponent<MeshFilter>()->mesh = quad_;
  EXPECT_EQ(DrawOrder(Frame()).size(), 4u);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

class RenderQueryTest : public RenderTest {};

TEST_F(RenderQueryTest, AnOcclusionQueryIsRecordedAsItsOwnOpAndAnswersTheRecordingsCount) {
  Camera* cam = AddCamera("Main", 0);
  auto query = std::make_shared<OcclusionQuery>();
  auto cb = std::make_shared<CommandBuffer>("flare");
  cb->DrawOcclusionQuery(query, Quad(), Matrix4x4{});
  cam->AddCommandBuffer(CameraEvent::AfterForwardOpaque, cb);
  uint64_t n = 7;
  // The backend answers only for handles it has met in a recorded op, and no frame has been
  // rendered yet.
  EXPECT_FALSE(query->TryGetResult(&n)) << "no count before its first frame";
  const CameraFrame& cf = Frame();
  std::vector<const RenderOp*> ops;
  for (auto& op : cf.ops)
    if (op.kind == RenderOp::Kind::OcclusionQuery) ops.push_back(&op);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]->event, int8_t(CameraEvent::AfterForwardOpaque));
  EXPECT_EQ(ops[0]->query, query->gpu().handle);
  // The query op refers to a draw record for its mesh and material, but its kind is not Draw, so
  // DrawsOf leaves it out.
  ASSERT_LT(ops[0]->draw, cf.draws.size());
  EXPECT_EQ(cf.draws[ops[0]->draw].material->shader->shaderName, "Unlit/Color");  // the default
  EXPECT_TRUE(DrawsOf(cf).empty()) << "a query draws nothing";
  ASSERT_TRUE(query->TryGetResult(&n));
  EXPECT_EQ(n, 1u);
  // The recording backend reads this value when it is asked, so the answer changes without another
  // frame.
  rec().occlusionSamples = 0;  // a hidden flare
  ASSERT_TRUE(query->TryGetResult(&n));
  EXPECT_EQ(n, 0u);
  // Copied before the query goes away, as the handle is checked after its owner is gone.
  GpuHandle h = query->gpu().handle;
  // The camera's buffer and the local one both keep the query alive; each has to let go before the
  // reset below can destroy it.
  cam->RemoveAllCommandBuffers();
  cb.reset();
  query.reset();  // the last owner
  // The frame is run first so that the release can reach the backend, which then forgets the
  // handle and has no answer for it.
  EngineLoop::RunFrame();
  EXPECT_FALSE(GpuResources::Alive(h));
  EXPECT_FALSE(rec().OcclusionQueryResult(h, &n)) << "a released query answers nothing";
}

TEST_F(RenderQueryTest, ACameraIntoACubeMapNamesItsFace) {
  auto cube = std::make_shared<RenderTexture>(16, 16, 0);
  cube->dimension = TextureDimension::Cube;
  Camera* cam = AddCamera("Main", 0);
  cam->targetTexture = cube;
  cam->targetFace = CubemapFace::NegativeY;
  const CameraFrame& cf = Frame();
  EXPECT_EQ(cf.target, cube.get());
  EXPECT_EQ(cf.targetFace, int(CubemapFace::NegativeY));
  // The size comes from the 16x16 target texture and not from the screen.
  EXPECT_EQ(cf.targetWidth, 16);
}

}  // namespace
}  // namespace engine
