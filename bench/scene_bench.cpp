// World placement of nodes in a deep hierarchy: 10,000 nodes, 10 levels deep (one root with 1,111
// chains of 9 nodes under it). Reads the world position of every node, moves the root (which
// changes all 10,000) and moves one branch (9 nodes), each with and without reading back.
//
// Destruction of many objects: a parent with 1k / 10k / 50k children (a long list cleared), as
// many root objects destroyed one by one in the order they were made, and a scene change that
// takes them all; then the list again with a routine running on every item. Only the destruction
// is timed; each should cost in proportion to the count.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/engine_loop.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"

namespace {

using engine::Node;
using engine::SceneObject;
using engine::Vector3;

constexpr int kChains = 1111;
constexpr int kChainLength = 9;  // below the root: 10 levels, 1 + 1111 * 9 = 10,000 nodes

struct Hierarchy {
  Node* root = nullptr;
  std::vector<Node*> nodes;  // the root first, then level by level
  std::vector<Node*> branches;  // the first node of each chain

  Hierarchy() {
    engine::EngineLoop::Reset();
    root = SceneObject::Create("root")->node();
    nodes.push_back(root);
    std::vector<Node*> level(kChains, root);
    for (int depth = 1; depth <= kChainLength; ++depth) {
      for (int i = 0; i < kChains; ++i) {
        Node* n = SceneObject::Create("n")->node();
        n->SetParent(level[i], false);
        n->SetLocalPosition({0.5f + i * 0.001f, 1.0f, -0.25f});
        n->SetLocalEulerAngles({0, 7.0f * depth, 3.0f});
        n->SetLocalScale({1.01f, 0.99f, 1.0f});
        nodes.push_back(n);
        level[i] = n;
        if (depth == 1) branches.push_back(n);
      }
    }
  }
  ~Hierarchy() { engine::EngineLoop::Reset(); }

  float ReadAll() const {
    float sum = 0;
    for (const Node* n : nodes) sum += n->position().x;
    return sum;
  }
  float ReadSubtree(const Node* top) const {
    float sum = 0;
    for (const Node* n = top; n; n = n->childCount() ? n->GetChild(0) : nullptr) sum += n->position().x;
    return sum;
  }
};

void BM_ReadWorldPositions(benchmark::State& state) {
  Hierarchy h;
  for (auto _ : state) benchmark::DoNotOptimize(h.ReadAll());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(h.nodes.size()));
}
BENCHMARK(BM_ReadWorldPositions)->Unit(benchmark::kMicrosecond);

void BM_MoveRoot(benchmark::State& state) {
  Hierarchy h;
  float x = 0;
  for (auto _ : state) h.root->SetLocalPosition({x += 0.01f, 0, 0});
}
BENCHMARK(BM_MoveRoot)->Unit(benchmark::kMicrosecond);

void BM_MoveRootThenReadAll(benchmark::State& state) {
  Hierarchy h;
  float x = 0;
  for (auto _ : state) {
    h.root->SetLocalPosition({x += 0.01f, 0, 0});
    benchmark::DoNotOptimize(h.ReadAll());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(h.nodes.size()));
}
BENCHMARK(BM_MoveRootThenReadAll)->Unit(benchmark::kMicrosecond);

// A move costs what its subtree holds: one chain of 9 under the root, then its 9 world positions.
void BM_MoveBranchThenReadIt(benchmark::State& state) {
  Hierarchy h;
  float x = 0;
  size_t i = 0;
  for (auto _ : state) {
    Node* b = h.branches[i++ % h.branches.size()];
    b->SetLocalPosition({x += 0.01f, 1, 0});
    benchmark::DoNotOptimize(h.ReadSubtree(b));
  }
}
BENCHMARK(BM_MoveBranchThenReadIt)->Unit(benchmark::kNanosecond);

// Times only `destroy` of what `make` builds for the case's count, once per iteration.
template <typename Make, typename Destroy>
void TimeDestruction(benchmark::State& state, Make make, Destroy destroy) {
  engine::EngineLoop::Reset();
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto made = make(count);
    state.ResumeTiming();
    destroy(made);
  }
  state.SetItemsProcessed(state.iterations() * count);
  engine::EngineLoop::Reset();
}

SceneObject* MakeList(int count) {
  SceneObject* parent = SceneObject::Create("list");
  for (int i = 0; i < count; ++i) SceneObject::Create("item")->node()->SetParent(parent->node(), false);
  return parent;
}

std::vector<SceneObject*> MakeRoots(int count) {
  std::vector<SceneObject*> roots;
  roots.reserve(count);
  for (int i = 0; i < count; ++i) roots.push_back(SceneObject::Create("root"));
  return roots;
}

// Waits a frame, for ever.
class IdleBody : public engine::RoutineBody {
 public:
  bool Resume(engine::YieldInstruction& next) override {
    next = engine::YieldInstruction::From(engine::NextFrame{});
    return true;
  }
};

void BM_DestroyParentWithChildren(benchmark::State& state) {
  TimeDestruction(state, MakeList, [](SceneObject* list) { engine::Object::DestroyImmediate(list); });
}
BENCHMARK(BM_DestroyParentWithChildren)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_DestroyRootsOneByOne(benchmark::State& state) {
  TimeDestruction(state, MakeRoots, [](const std::vector<SceneObject*>& roots) {
    for (SceneObject* r : roots) engine::Object::DestroyImmediate(r);
  });
}
BENCHMARK(BM_DestroyRootsOneByOne)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SceneChange(benchmark::State& state) {
  TimeDestruction(state, MakeRoots, [](const std::vector<SceneObject*>&) { engine::SceneManager::LoadScene("next"); });
}
BENCHMARK(BM_SceneChange)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_DestroyParentWithBusyChildren(benchmark::State& state) {
  auto make = [](int count) {
    engine::RoutineScheduler::Clear();  // the last iteration's stopped routines
    SceneObject* list = MakeList(count);
    for (Node* item : list->node()->children())
      engine::RoutineScheduler::Start(item->handle(), std::make_unique<IdleBody>());
    return list;
  };
  TimeDestruction(state, make, [](SceneObject* list) { engine::Object::DestroyImmediate(list); });
}
BENCHMARK(BM_DestroyParentWithBusyChildren)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
