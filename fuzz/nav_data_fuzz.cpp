// Navigation data arrives in downloaded bundles and goes into Detour when a script adds it. The
// checks in front of Detour must refuse whatever would make it read or write out of bounds; what
// they let through must load, answer queries, be carved and be removed again.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto layout = engine::ReadNavLayout(bytes, &error);
  if (!layout) {
    if (error.empty()) __builtin_trap();  // a refusal says why
    return 0;
  }
  engine::NavMeshData nav;
  nav.bytes.assign(bytes);
  nav.tiled = layout->tiled;
  nav.carvable = layout->tileCache;
  nav.tileCount = static_cast<int>(layout->tiles.size());
  std::shared_ptr<engine::NavMeshDataInstance> instance;
  try {
    instance = engine::NavMesh::AddNavMeshData(nav);
  } catch (const std::runtime_error&) {
    return 0;  // Detour refused it as a whole
  }
  // The seeds are levels of a few tens of metres from the origin.
  auto queries = [] {
    engine::NavMeshHit hit;
    engine::NavMeshPath path;
    for (engine::Vector3 p : {engine::Vector3{2, 0, 2}, engine::Vector3{10, 0, 17}, engine::Vector3{32, 0, 2}}) {
      if (!engine::NavMesh::SamplePosition(p, &hit, 4, engine::NavMesh::AllAreas)) continue;
      engine::NavMesh::CalculatePath(hit.position, {18, 0, 18}, engine::NavMesh::AllAreas, &path);
      engine::NavMesh::Raycast(hit.position, {18, 0, 2}, &hit, engine::NavMesh::AllAreas);
    }
  };
  queries();
  engine::NavMesh::Carve box;
  box.box = true;
  box.center = {10, 1, 17};
  box.halfExtents = {1.5f, 1, 1.5f};
  box.yRotation = 0.5f;
  const int carve = engine::NavMesh::AddCarve(box);
  queries();
  engine::NavMesh::RemoveCarve(carve);
  queries();
  instance->Remove();
  return 0;
}
