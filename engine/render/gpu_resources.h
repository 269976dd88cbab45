#pragma once
// Handles of what a render backend holds for the scene side (meshes, textures, render targets,
// shaders): a slot and a generation, as scene objects have. A released handle reads as absent for
// good: its slot's generation moves on, so a stale copy never names the slot's next occupant.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

enum class GpuKind : uint8_t { Mesh, Texture, RenderTexture, Shader, Query };

struct GpuHandle {
  uint32_t slot = 0;
  uint32_t gen = 0;  // 0: none
  GpuKind kind = GpuKind::Mesh;
  bool valid() const { return gen != 0; }
  bool operator==(const GpuHandle&) const = default;
};

// What a mesh, texture or shader keeps of its backend copy: the handle and the version of its
// contents the backend last received.
struct GpuSlot {
  GpuHandle handle;
  uint32_t uploaded = 0;  // version sent with the last upload
};

class GpuResources {
 public:
  static GpuHandle Allocate(GpuKind kind);
  // Marks the handle absent at once; the backend is told at the start of the next frame (see
  // TakeReleased), when its context is current.
  static void Release(GpuHandle h);
  static std::vector<GpuHandle> TakeReleased();
  static bool Alive(GpuHandle h);
  static size_t LiveCount();
  // A new backend holds nothing: every handle so far reads as absent.
  static void ForgetAll();
};

}  // namespace engine
