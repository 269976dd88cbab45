#pragma once
// The render layer's frame. Per camera, lowest depth first: cull the enabled renderers (layer
// mask, per-layer cull distances, frustum) into a list of draw records, sort it (opaque front to
// back grouped by material, transparent back to front, canvas renderers in their draw order), run
// the camera's command buffers at their events and its image effects, and hand the result to the
// backend as one CameraFrame (see render_backend.h). Screen-space overlay canvases follow in a
// pass of their own. The engine loop calls RenderFrame in its render phase once Start has run.
#include <memory>
#include <vector>

#include "engine/render/render_backend.h"

namespace engine {

class Camera;
struct StaticBatch;
class Mesh;
class Renderer;

class RenderSystem {
 public:
  // Installs the backend and the frame hook. A new backend holds nothing: every resource is made
  // again on first use.
  static void Start(std::unique_ptr<RenderBackend> backend);
  // Removes the hook, destroys the temporaries and drops the backend.
  static void Stop();
  static RenderBackend* backend();

  static void RenderFrame();
  static long frameCount();  // frames rendered since Start

  // The render texture's colour as the last frame left it (made on the backend first when no frame
  // has used it yet); false, with the reason in *error, when there is no backend, the texture is
  // destroyed or depth-only, or the backend cannot read pixels back.
  static bool ReadRenderTexture(RenderTexture& texture, RgbaImage* out, std::string* error);

  struct Stats {
    int cameras = 0;
    long considered = 0;  // renderers looked at, summed over cameras
    long culled = 0;
    long draws = 0;
  };
  static const Stats& lastStats();

  // Registries, kept by the components themselves (enabled and active ones only).
  static void AddCamera(Camera* c);
  static void RemoveCamera(Camera* c);
  static const std::vector<Camera*>& cameras();
  static void AddRenderer(Renderer* r);
  static void RemoveRenderer(Renderer* r);
  static size_t rendererCount();
  // Culling keeps a packed copy of the bounds of renderers whose bounds follow changes
  // (Renderer::boundsFollowChanges); these make it take the copy again.
  static void MarkBoundsChanged(Renderer* r);
  static void MeshChanged(const Mesh* m);
  // Static batches (static_batching.h) draw beside the renderers until their root is destroyed.
  static void AddStaticBatch(std::shared_ptr<StaticBatch> batch);
  static size_t staticBatchCount();
};

// Sort keys, exposed for inspection and tests. Opaque: queue, material, near to far. Transparent:
// queue, sorting layer, sorting order, far to near (or the renderer's draw order).
uint64_t OpaqueSortKey(int queue, int materialId, float depth);
uint64_t TransparentSortKey(int queue, int sortingLayerRank, int sortingOrder, float depth, bool byDrawOrder, int drawOrder);
constexpr int kOpaqueQueueLimit = 2500;  // queues up to this are drawn as opaque

}  // namespace engine
