// CPU time of one rendered frame of the render layer (culling, sorting, command recording) with
// the recording backend: N mesh renderers, 1,000 to 100,000, all in view or all culled (behind
// the camera). The renderers share one mesh and spread over 16 materials.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/core/scene_object.h"
#include "engine/render/backend/recording/recording_backend.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/renderer.h"

namespace {

using namespace engine;

struct Scene {
  Scene(int n, bool visible) {
    EngineLoop::Reset();
    Application::SetScreenSize(1334, 750);
    RenderSystem::Start(std::make_unique<RecordingBackend>());
    auto* cam = SceneObject::Create("Main")->AddComponent<Camera>();
    if (!visible) cam->node()->SetRotation(Quaternion::Euler(0, 180, 0));  // everything behind it
    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
    mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    std::vector<std::shared_ptr<Material>> mats;
    for (int i = 0; i < 16; ++i) {
      auto s = std::make_shared<Shader>();
      s->renderQueue = i < 12 ? 2000 : 3000;  // a quarter transparent
      mats.push_back(std::make_shared<Material>(s));
    }
    // a block in front of the camera, inside its view: 100 columns, rows and layers as needed
    for (int i = 0; i < n; ++i) {
      auto* so = SceneObject::Create("r");
      so->node()->SetPosition({(i % 100) * 0.2f - 10, ((i / 100) % 100) * 0.1f - 5, 30.0f + (i / 10000) * 2.0f});
      so->AddComponent<MeshFilter>()->mesh = mesh;
      so->AddComponent<MeshRenderer>()->materials = {mats[i % mats.size()]};
    }
    RenderSystem::RenderFrame();  // first uploads out of the way
  }
  ~Scene() {
    EngineLoop::Reset();
    RenderSystem::Stop();
  }
};

void BM_RenderFrame(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  bool visible = state.range(1) != 0;
  Scene scene(n, visible);
  for (auto _ : state) RenderSystem::RenderFrame();
  const auto& s = RenderSystem::lastStats();
  state.counters["draws"] = static_cast<double>(s.draws);
  state.counters["culled"] = static_cast<double>(s.culled);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RenderFrame)
    ->ArgNames({"renderers", "visible"})
    ->ArgsProduct({{1000, 10000, 100000}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
