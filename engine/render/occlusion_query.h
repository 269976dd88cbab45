#pragma once
// A count of the samples a mesh covers that pass the depth test: how much of something is not
// hidden, for effects that fade with it (sun flares). A command buffer draws the query's mesh
// without writing colour or depth (CommandBuffer::DrawOcclusionQuery); the count arrives a frame
// or more later, when the backend has it, so reading it never waits for the GPU. While a count
// is on its way, the query's draws in the frames after are left out and the last count stays.
#include <cstdint>

#include "engine/render/gpu_resources.h"

namespace engine {

class OcclusionQuery {
 public:
  OcclusionQuery() = default;
  ~OcclusionQuery();  // the backend's query goes with it
  OcclusionQuery(const OcclusionQuery&) = delete;
  OcclusionQuery& operator=(const OcclusionQuery&) = delete;

  // The latest finished count; false before the first has finished (or without a backend).
  bool TryGetResult(uint64_t* visibleSamples) const;

  GpuSlot& gpu() { return gpu_; }

 private:
  GpuSlot gpu_;
};

}  // namespace engine
