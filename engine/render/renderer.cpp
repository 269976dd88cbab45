/*
 * Registers the renderer types, keeps the sorting layer list, and caches each renderer's draw
 * matrix and world bounds. The caches are filled on demand by const getters and dropped by
 * MarkPlacementChanged, which node moves, enabling and mesh swaps all reach and which also makes
 * culling copy the bounds again. Assigning a MeshFilter's slot takes that path for the renderers
 * on the same object, and MeshRenderer gets back to the filter through a remembered handle.
 */
#include "engine/render/renderer.h"

#include <algorithm>

#include "engine/core/field_types.h"
#include "engine/render/render_system.h"

namespace engine {

ORVAN_DEFINE_TYPE(Renderer, Behaviour, "Engine.Renderer", [](auto& t) {
  t.Field("materials", &Renderer::materials);
  t.Field("sortingLayerID", &Renderer::sortingLayerID);
  t.Field("sortingOrder", &Renderer::sortingOrder);
  t.Field("receiveShadows", &Renderer::receiveShadows);
  t.Field("shadowCastingMode", &Renderer::shadowCastingMode);
  t.Field("lightmapIndex", &Renderer::lightmapIndex);
  t.Field("lightmapScaleOffset", &Renderer::lightmapScaleOffset);
  t.Field("isStatic", &Renderer::isStatic);
})
ORVAN_DEFINE_TYPE(MeshFilter, Component, "Engine.MeshFilter", [](auto& t) {
  t.Property("mesh", &MeshFilter::sharedMesh, &MeshFilter::SetSharedMesh);
})
ORVAN_DEFINE_TYPE(MeshRenderer, Renderer, "Engine.MeshRenderer", [](auto&) {})

// ---------------- sorting layers ----------------

namespace {
struct Layer {
  std::string name;
  int id;
};
std::vector<Layer>& Layers() {
  static std::vector<Layer> l{{"Default", 0}};
  return l;
}
int gNextLayerId = 1;
}  // namespace

int SortingLayers::Add(const std::string& name) {
  // Real ids start at 0, so the -1 from IdOf can only mean that the name is new.
  if (int id = IdOf(name); id >= 0) return id;
  Layers().push_back({name, gNextLayerId});
  return gNextLayerId++;
}

int SortingLayers::IdOf(const std::string& name) {
  for (auto& l : Layers())
    if (l.name == name) return l.id;
  return -1;
}

// The rank is the position in the list, not the id. An id that is not listed takes the place of id
// 0: with Default and one added layer, Rank(1) is 1 and Rank(7) is 0.
int SortingLayers::Rank(int id) {
  auto& ls = Layers();
  int def = 0;
  for (size_t i = 0; i < ls.size(); ++i) {
    if (ls[i].id == id) return static_cast<int>(i);
    if (ls[i].id == 0) def = static_cast<int>(i);
  }
  return def;
}

std::vector<std::string> SortingLayers::Names() {
  std::vector<std::string> out;
  for (auto& l : Layers()) out.push_back(l.name);
  return out;
}

void SortingLayers::Reset() {
  Layers() = {{"Default", 0}};
  // Ids are handed out from 1 again, so a sortingLayerID kept from before the reset may name a
  // different layer afterwards.
  gNextLayerId = 1;
}

// ---------------- renderers ----------------

Renderer::~Renderer() { RenderSystem::RemoveRenderer(this); }

void Renderer::OnEnable() {
  // Placement is not watched while disabled, so a move made in that time went unnoticed and the
  // caches must be dropped here.
  MarkPlacementChanged();
  WatchPlacement(true);
  RenderSystem::AddRenderer(this);
}

void Renderer::OnDisable() {
  WatchPlacement(false);
  RenderSystem::RemoveRenderer(this);
}

void Renderer::MarkPlacementChanged() {
  worldKnown_ = boundsKnown_ = false;
  RenderSystem::MarkBoundsChanged(this);
}

const Matrix4x4& Renderer::cachedWorld() const {
  if (!worldKnown_) {
    world_ = drawMatrix();
    worldKnown_ = true;
  }
  return world_;
}

const Bounds& Renderer::cachedWorldBounds(const Mesh& mesh) const {
  // The version catches a mesh edited in place, the pointer a different mesh. boundsMesh_ is only
  // compared, never followed, and does not keep the mesh alive.
  if (!boundsKnown_ || !worldKnown_ || boundsMesh_ != &mesh || boundsVersion_ != mesh.version()) {
    worldBounds_ = mesh.bounds.Transformed(cachedWorld());
    boundsMesh_ = &mesh;
    boundsVersion_ = mesh.version();
    boundsKnown_ = true;
  }
  return worldBounds_;
}

void Renderer::SetMaterial(std::shared_ptr<Material> m) {
  if (materials.empty())
    materials.push_back(std::move(m));
  else
    materials[0] = std::move(m);
}

void Renderer::SetPropertyBlock(const MaterialPropertyBlock& block) {
  // An empty block is stored as null, so HasPropertyBlock turns false. Otherwise the block is
  // copied, and later edits to the caller's block need another call.
  if (block.empty())
    block_.reset();
  else
    block_ = std::make_unique<MaterialPropertyBlock>(block);
}

Matrix4x4 Renderer::drawMatrix() const { return node() ? node()->localToWorldMatrix() : Matrix4x4::identity(); }

// Worked out afresh on each call, past the caches; without a mesh, a default Bounds is transformed
// instead.
Bounds Renderer::bounds() const {
  const Mesh* m = drawnMesh();
  Bounds local = m ? m->bounds : Bounds{};
  return local.Transformed(drawMatrix());
}

MeshFilter::Slot& MeshFilter::Slot::operator=(std::shared_ptr<Mesh> m) {
  // Assigning the same mesh keeps the caches; edits inside that mesh show through its version.
  if (m == mesh_) return *this;
  mesh_ = std::move(m);
  owner_->MeshChanged();
  return *this;
}

void MeshFilter::OnDestroy() { MeshChanged(); }

void MeshFilter::MeshChanged() {
  if (SceneObject* so = sceneObject())
    for (Component* c : so->GetComponents(Renderer::StaticType())) static_cast<Renderer*>(c)->MarkPlacementChanged();
}

const Mesh* MeshRenderer::drawnMesh() const {
  // The filter is looked up once; its handle says whether it is still there.
  auto* f = static_cast<MeshFilter*>(Object::Resolve(filter_));
  // While no filter is found the handle stays empty, so each call searches again and picks up a
  // filter added later.
  if (!f) {
    f = GetComponent<MeshFilter>();
    filter_ = f ? f->handle() : ObjectHandle{};
  }
  return f ? f->mesh.get() : nullptr;
}

}  // namespace engine
