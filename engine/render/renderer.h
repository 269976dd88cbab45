#pragma once
// Renderers: components that put a mesh with materials into each camera's draw list. The base
// holds what every kind shares (materials, a property block, sorting layer and order, shadow
// flags, lightmap, world bounds); a kind says which mesh it draws. MeshRenderer draws its
// MeshFilter's mesh; the generated kinds (sprite, line, particle quads) and the UI's canvas
// renderer keep a mesh of their own.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/shader_state.h"

namespace engine {

struct CameraFrame;

// Sorting layers, lowest first; "Default" (id 0) is there from the start. A renderer names its
// layer by id; an unknown id sorts as "Default".
class SortingLayers {
 public:
  static int Add(const std::string& name);  // appended last; the id of an existing name again
  static int IdOf(const std::string& name);  // -1 when unknown
  static int Rank(int id);                    // place in the order
  static std::vector<std::string> Names();
  static void Reset();
};

// How the draws of a renderer are masked (the UI's canvas renderers under masks): the stencil
// state of its draws, a clip rectangle, and a second draw of its mesh after the draws it masks
// ("pop"), which takes its shape out of the stencil again.
struct DrawMasking {
  StencilState stencil;
  bool clip = false;
  Rect clipRect;          // in the space that clipToWorld carries into the world
  Matrix4x4 clipToWorld;
  bool pop = false;
  StencilState popStencil;
  int popDrawOrder = 0;   // where the pop draws among drawOrder
  bool operator==(const DrawMasking& o) const {
    return stencil == o.stencil && clip == o.clip && clipRect == o.clipRect &&
           std::memcmp(&clipToWorld, &o.clipToWorld, sizeof clipToWorld) == 0 && pop == o.pop &&
           popStencil == o.popStencil && popDrawOrder == o.popDrawOrder;
  }
};

enum class ShadowCastingMode { Off = 0, On = 1, TwoSided = 2, ShadowsOnly = 3 };

class Renderer : public Behaviour {
  ORVAN_TYPE(Renderer)
 public:
  ~Renderer() override;
  std::vector<std::shared_ptr<Material>> materials;  // one per sub-mesh; more draw the last again
  int sortingLayerID = 0;
  int sortingOrder = 0;
  ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;
  bool receiveShadows = true;
  int lightmapIndex = -1;       // -1: none
  Vector4 lightmapScaleOffset{1, 1, 0, 0};
  bool isStatic = false;        // marked for static batching

  std::shared_ptr<Material> material() const { return materials.empty() ? nullptr : materials[0]; }
  void SetMaterial(std::shared_ptr<Material> m);
  void SetPropertyBlock(const MaterialPropertyBlock& block);
  void ClearPropertyBlock() { block_.reset(); }
  bool HasPropertyBlock() const { return block_ != nullptr; }
  MaterialPropertyBlock GetPropertyBlock() const { return block_ ? *block_ : MaterialPropertyBlock{}; }
  const MaterialPropertyBlock* propertyBlock() const { return block_.get(); }

  // The mesh this renderer draws now (null draws nothing) and its object-to-world matrix.
  virtual const Mesh* drawnMesh() const = 0;
  virtual Matrix4x4 drawMatrix() const;
  // Its masking; null: none.
  virtual const DrawMasking* masking() const { return nullptr; }
  // Drawn after every camera in screen pixels (the UI's overlay canvases) rather than by cameras.
  virtual bool inScreenOverlay() const { return false; }
  // Bounds in the world: the drawn mesh's carried through the node's placement.
  Bounds bounds() const;
  // Seen by a camera in the last rendered frame.
  bool isVisible() const { return visibleFrame_ != 0 && visibleFrame_ == lastFrame_; }

  // Render layer. Kinds whose mesh depends on the camera (billboards) set this and rebuild in
  // PrepareForCamera, called once per camera for a renderer that passed culling.
  bool needsCameraPrepare = false;
  // Kinds that order their draws themselves (the UI's canvas renderers, in hierarchy order) set
  // this: among equal queue, layer and order, drawOrder decides instead of the distance.
  bool sortByDrawOrder = false;
  int drawOrder = 0;
  virtual void PrepareForCamera(const CameraFrame&) {}
  void MarkVisible(long frame) { visibleFrame_ = frame; }
  // The draw matrix and the world bounds of `mesh`, kept until the node moves or the mesh changes.
  const Matrix4x4& cachedWorld() const;
  const Bounds& cachedWorldBounds(const Mesh& mesh) const;
  // What drawMatrix gives changed without the node moving (a line switching to world space), or
  // the drawn mesh was swapped: the cached matrix and bounds, and culling's copy, are made again.
  void MarkPlacementChanged();
  // Kinds whose drawn mesh and bounds change only through MarkPlacementChanged and the mesh's own
  // MarkChanged say so: culling then tests a packed copy of their bounds and reads the renderer
  // only when it may be in view. Other kinds are read every frame.
  virtual bool boundsFollowChanges() const { return false; }
  static void SetRenderedFrame(long frame) { lastFrame_ = frame; }
  size_t registryIndex = static_cast<size_t>(-1);
  // Its mesh went into a static batch (static_batching.h), which draws it from then on.
  bool staticBatched = false;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnPlacementChanged() override { MarkPlacementChanged(); }

 private:
  std::unique_ptr<MaterialPropertyBlock> block_;
  mutable Matrix4x4 world_;
  mutable Bounds worldBounds_;
  mutable const Mesh* boundsMesh_ = nullptr;
  mutable uint32_t boundsVersion_ = 0;
  mutable bool worldKnown_ = false, boundsKnown_ = false;
  long visibleFrame_ = 0;
  static inline long lastFrame_ = 0;
};

class MeshFilter : public Component {
  ORVAN_TYPE(MeshFilter)
 public:
  // The mesh the renderers beside it draw. It reads and assigns as a shared pointer; assigning it
  // tells those renderers, whose bounds depend on it.
  class Slot {
   public:
    explicit Slot(MeshFilter* owner) : owner_(owner) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot& o) { return *this = o.mesh_; }
    Slot& operator=(std::shared_ptr<Mesh> m);
    void reset() { *this = nullptr; }
    Mesh* get() const { return mesh_.get(); }
    Mesh* operator->() const { return mesh_.get(); }
    Mesh& operator*() const { return *mesh_; }
    explicit operator bool() const { return mesh_ != nullptr; }
    operator const std::shared_ptr<Mesh>&() const { return mesh_; }
    const std::shared_ptr<Mesh>& shared() const { return mesh_; }

   private:
    MeshFilter* owner_;
    std::shared_ptr<Mesh> mesh_;
  };
  Slot mesh{this};

  std::shared_ptr<Mesh> sharedMesh() const { return mesh.shared(); }
  void SetSharedMesh(std::shared_ptr<Mesh> m) { mesh = std::move(m); }

 protected:
  // A filter arriving or leaving changes what the renderers beside it draw.
  void Awake() override { MeshChanged(); }
  void OnDestroy() override;

 private:
  void MeshChanged();
};

class MeshRenderer : public Renderer {
  ORVAN_TYPE(MeshRenderer)
 public:
  const Mesh* drawnMesh() const override;
  bool boundsFollowChanges() const override { return true; }

 private:
  mutable ObjectHandle filter_;  // the MeshFilter found last
};

}  // namespace engine
