/*
 * Reads a query's sample count from the current backend; without one, or with a dead GPU handle,
 * it returns false and leaves visibleSamples untouched.
 */
#include "engine/render/occlusion_query.h"

#include "engine/render/render_backend.h"
#include "engine/render/render_system.h"

namespace engine {

OcclusionQuery::~OcclusionQuery() { GpuResources::Release(gpu_.handle); }

bool OcclusionQuery::TryGetResult(uint64_t* visibleSamples) const {
  RenderBackend* b = RenderSystem::backend();
  if (!b || !GpuResources::Alive(gpu_.handle)) return false;
  return b->OcclusionQueryResult(gpu_.handle, visibleSamples);
}

}  // namespace engine
