// Ray casts per second against a world of 10,000 static box colliders and 100 mesh colliders (a
// 32 x 32 height field of 2,048 triangles each, one shared tree), spread over 1,000 x 1,000 m.
// The same rays go through the engine (Physics::Raycast, the nearest hit with its collider) and
// through Bullet directly on the engine's own world (rayTest with its closest-hit callback): the
// library's rate is the limit the engine is measured against. Two kinds of ray: straight down
// from 1,000 m (the height under a point) and level rays across the world at random headings.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/engine_loop.h"
#include "engine/physics/physics.h"

namespace {

using engine::Physics;
using engine::Ray;
using engine::Vector3;

constexpr int kBoxes = 10000;
constexpr int kMeshes = 100;
constexpr int kGrid = 32;  // quads per side of each mesh
constexpr float kWorld = 1000;
constexpr float kRayLength = 1500;

struct World {
  std::unique_ptr<engine::Mesh> mesh;
  std::vector<Ray> down, level;

  World() {
    engine::EngineLoop::Reset();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(-kWorld / 2, kWorld / 2), size(0.5f, 6), height(0, 20),
        turn(0, 360);
    for (int i = 0; i < kBoxes; ++i) {
      auto* so = engine::SceneObject::Create("box");
      so->node()->SetLocalPosition({at(rng), height(rng), at(rng)});
      so->node()->SetLocalEulerAngles({0, turn(rng), 0});
      so->AddComponent<engine::BoxCollider>()->SetSize({size(rng), size(rng), size(rng)});
    }
    mesh = std::make_unique<engine::Mesh>();
    for (int z = 0; z <= kGrid; ++z)
      for (int x = 0; x <= kGrid; ++x)
        mesh->vertices.push_back({x - kGrid / 2.0f, std::sin(x * 0.4f) + std::cos(z * 0.3f), z - kGrid / 2.0f});
    std::vector<int32_t> tris;
    for (int z = 0; z < kGrid; ++z)
      for (int x = 0; x < kGrid; ++x) {
        int a = z * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
        tris.insert(tris.end(), {a, c, d, a, d, b});  // facing up
      }
    mesh->subMeshes = {tris};
    for (int i = 0; i < kMeshes; ++i) {
      auto* so = engine::SceneObject::Create("ground");
      so->node()->SetLocalPosition({at(rng), 0, at(rng)});
      so->node()->SetLocalScale({3, 1, 3});
      so->AddComponent<engine::MeshCollider>()->SetSharedMesh(mesh.get());
    }
    for (int i = 0; i < 4096; ++i) {
      down.emplace_back(Vector3{at(rng), 1000, at(rng)}, Vector3{0, -1, 0});
      float h = turn(rng) * 3.14159265f / 180;
      level.emplace_back(Vector3{at(rng), height(rng), at(rng)}, Vector3{std::sin(h), 0, std::cos(h)});
    }
    engine::PhysicsWorld::Get().Sync();
  }
  ~World() { engine::EngineLoop::Reset(); }
};

World& TheWorld() {
  static World w;
  return w;
}

const std::vector<Ray>& RaysOf(int kind) { return kind == 0 ? TheWorld().down : TheWorld().level; }

void BM_EngineRaycast(benchmark::State& state) {
  const auto& rays = RaysOf(static_cast<int>(state.range(0)));
  size_t i = 0, hits = 0;
  engine::RaycastHit hit;
  for (auto _ : state) {
    hits += Physics::Raycast(rays[i++ & 4095], &hit, kRayLength, Physics::kAllLayers);
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_BulletRaycast(benchmark::State& state) {
  const auto& rays = RaysOf(static_cast<int>(state.range(0)));
  btCollisionWorld& world = engine::PhysicsWorld::Get().bullet();
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const Ray& r = rays[i++ & 4095];
    btVector3 from(r.origin.x, r.origin.y, r.origin.z);
    Vector3 e = r.GetPoint(kRayLength);
    btVector3 to(e.x, e.y, e.z);
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    cb.m_flags = btTriangleRaycastCallback::kF_FilterBackfaces;
    world.rayTest(from, to, cb);
    hits += cb.hasHit();
    benchmark::DoNotOptimize(cb.m_hitPointWorld);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

}  // namespace

// 0: straight down from 1,000 m; 1: level rays across the world.
BENCHMARK(BM_EngineRaycast)->ArgName("level")->Arg(0)->Arg(1);
BENCHMARK(BM_BulletRaycast)->ArgName("level")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
