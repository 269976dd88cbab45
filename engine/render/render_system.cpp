/*
 * Turns the registered renderers and the cameras' command buffers into one CameraFrame per view, a
 * flat list of draw records and the ops that use them, and hands it to the RenderBackend. Start
 * hooks RenderFrame into the engine loop; for each active camera it culls, sorts, lets
 * CameraBuilder write the ops, uploads what they name and then calls RenderCamera, with screen
 * overlays last. The shared state sits in the single System behind S(). Between frames, renderer
 * and mesh changes are only queued; the next cull applies them before it reads the packed bounds.
 */
#include "engine/render/render_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/camera.h"
#include "engine/render/command_buffer.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/occlusion_query.h"
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "engine/render/static_batching.h"
#include "engine/render/texture.h"

namespace engine {
namespace {

// Index is the record's place in the unsorted draw list. Comparing it on equal keys makes
// std::sort give the same order as the stable radix sort.
struct SortItem {
  uint64_t key;
  uint32_t index;
  bool operator<(const SortItem& o) const { return key != o.key ? key < o.key : index < o.index; }
};

// Sorts by key, ties in index order (the order the items were made in, which is index order). A
// frame's list can hold every renderer, so large lists take a radix sort, linear in their length:
// one pass per byte of the key that differs between items, stable, so earlier passes' order holds.
void SortItems(std::vector<SortItem>& items, std::vector<SortItem>& spare) {
  const size_t n = items.size();
  if (n < 512) {
    std::sort(items.begin(), items.end());
    return;
  }
  static_assert(sizeof(SortItem::key) == 8);
  // One walk over the list fills the counts for all eight bytes. They stay right while the passes
  // reorder the items, because a count does not depend on order.
  uint32_t counts[8][256] = {};
  for (const SortItem& it : items)
    for (int b = 0; b < 8; ++b) ++counts[b][(it.key >> (8 * b)) & 0xFF];
  spare.resize(n);
  SortItem* from = items.data();
  SortItem* to = spare.data();
  for (int b = 0; b < 8; ++b) {
    uint32_t* c = counts[b];
    // Looking at the first item is enough: if its bucket holds all n items, no other bucket has
    // any, and the pass would only copy.
    if (c[(from[0].key >> (8 * b)) & 0xFF] == n) continue;  // every item has this byte alike
    // Turns the counts into start positions: counts 3, 0, 2 become 0, 3, 3. The copy below then
    // advances a bucket's position with each item it places, and walking forward keeps equal bytes
    // in their earlier order.
    uint32_t at = 0;
    for (int d = 0; d < 256; ++d) {
      uint32_t k = c[d];
      c[d] = at;
      at += k;
    }
    for (size_t i = 0; i < n; ++i) to[c[(from[i].key >> (8 * b)) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  // After an odd number of passes the result lies in the spare storage. Both vectors have n items
  // by now, so swapping them hands it over without a copy.
  if (from != items.data()) items.swap(spare);
}

// Culling's packed copy of one renderer's bounds, at the renderer's index in the registry: the cull
// loop walks these in order and reads a renderer only when its copy may be in view (or it keeps
// none), so frames with most renderers out of view stay within a few cache lines per renderer.
struct CullEntry {
  Bounds bounds;               // the drawn mesh's world bounds, while tracked
  const Mesh* mesh = nullptr;  // the mesh they came from; compared, never read
  bool tracked = false;        // the renderer's bounds follow changes and it has a mesh to draw
  bool batched = false;        // a static batch draws it
  bool dirty = true;           // to be taken again before the next cull
};

// Renderers and cull must stay the same length, with a renderer's registryIndex naming its slot in
// both. The backend is null until Start and after Stop.
struct System {
  std::unique_ptr<RenderBackend> backend;
  int hook = 0;
  long frame = 0;
  // Raised once per PrepareResources call. A material carrying the current value has already been
  // prepared for this view.
  uint64_t prepareStamp = 0;
  std::vector<Camera*> cameras;
  std::vector<Renderer*> renderers;
  std::vector<CullEntry> cull;          // one per renderer, same index
  std::vector<uint32_t> dirtyCull;      // indices whose copy is dirty (some may have moved on)
  std::unordered_map<const Mesh*, int> trackedMeshUse;  // tracked copies per mesh
  std::vector<const Mesh*> changedMeshes;                // tracked meshes changed since the last cull
  std::vector<std::shared_ptr<StaticBatch>> batches;
  bool batchesDirty = false;  // a batched renderer came or went
  RenderSystem::Stats stats;
  std::vector<DrawRecord> scratchDraws;
  std::vector<SortItem> scratchOrder;
  std::vector<SortItem> scratchSpare;  // the radix sort's other half
  CameraFrame scratchFrame;  // each camera's frame is built here, keeping its storage
  bool sawOverlay = false;    // a camera's culling passed over an overlay canvas renderer
};
// Never destroyed: components and textures left to static teardown still unregister safely.
System& S() {
  static System* s = new System;
  return *s;
}

// ---------------- sort keys ----------------

// Bits of a non-negative float keep their order as integers; 27 of them are plenty to sort by.
uint32_t DepthBits(float d) {
  if (!(d > 0)) return 0;  // behind the camera, zero or NaN
  uint32_t u;
  std::memcpy(&u, &d, 4);
  // The sign bit is 0 here, so 31 bits matter and dropping the low 4 leaves 27. For example 1.0
  // gives 0x3F80000 and 2.0 gives 0x4000000; depths that differ only in the dropped bits tie.
  return u >> 4;
}
constexpr uint64_t kDepthMask = (1ull << 27) - 1;

// The queue takes the top 13 bits, 51 to 63, so it outweighs everything else in a key. The clamp
// to 8191 (2^13 - 1) keeps a negative or huge queue from spilling over other bits.
uint64_t QueueBits(int queue) { return static_cast<uint64_t>(std::clamp(queue, 0, 8191)) << 51; }

// ---------------- resources ----------------

template <typename T, typename Upload>
void Ensure(T& obj, GpuKind kind, uint32_t version, Upload&& upload) {
  GpuSlot& g = obj.gpu();
  // Start and Stop make GpuResources forget its handles, so an object that outlives a backend can
  // come here with a dead one. It gets a new handle, and uploaded goes back to 0 so that any
  // version other than 0 is uploaded again.
  if (!GpuResources::Alive(g.handle)) {
    g.handle = GpuResources::Allocate(kind);
    g.uploaded = 0;
  }
  if (g.uploaded != version) {
    upload(g.handle);
    g.uploaded = version;
  }
}

// Null and released textures are passed over, so callers need not check. A texture that is neither
// a Texture2D nor a RenderTexture gets no upload here.
void EnsureTexture(Texture* t) {
  if (!t || t->released()) return;
  auto& b = *S().backend;
  if (auto* t2 = dynamic_cast<Texture2D*>(t))
    Ensure(*t2, GpuKind::Texture, t2->version(), [&](GpuHandle h) { b.UploadTexture(h, *t2); });
  else if (auto* rt = dynamic_cast<RenderTexture*>(t))
    Ensure(*rt, GpuKind::RenderTexture, rt->version(), [&](GpuHandle h) { b.CreateRenderTexture(h, *rt); });
}

void EnsureSheet(const PropertySheet& sheet) {
  for (auto& [id, v] : sheet.values())
    if (auto* t = std::get_if<std::shared_ptr<Texture>>(&v)) EnsureTexture(t->get());
}

// Many draws share a material, so the stamp lets its textures and shader be checked once per view
// instead of once per draw.
void EnsureMaterial(const Material* m) {
  if (!m || m->renderStamp == S().prepareStamp) return;
  m->renderStamp = S().prepareStamp;
  for (auto& [name, t] : m->textures) EnsureTexture(t.get());
  if (m->shader) {
    Shader& s = *m->shader;
    Ensure(s, GpuKind::Shader, s.version(), [&](GpuHandle h) { S().backend->UploadShader(h, s); });
  }
}

// Runs after the last op is written and before RenderCamera, so that the meshes, textures and
// shaders named by draws and ops have live handles with current contents when the backend reads
// them.
void PrepareResources(const CameraFrame& cf) {
  auto& b = *S().backend;
  ++S().prepareStamp;
  for (auto& d : cf.draws) {
    if (d.mesh) {
      Mesh& m = const_cast<Mesh&>(*d.mesh);
      Ensure(m, GpuKind::Mesh, m.version(), [&](GpuHandle h) { b.UploadMesh(h, m); });
    }
    EnsureMaterial(d.material);
    if (d.properties) EnsureSheet(*d.properties);
  }
  // Ops written in a row usually share one globals snapshot. Comparing pointers with the previous
  // op's skips going through the same sheet again.
  const GlobalShaderState* last = nullptr;
  for (auto& op : cf.ops) {
    if (op.target) EnsureTexture(op.target);
    if (op.source) EnsureTexture(op.source);
    if (op.material) EnsureMaterial(op.material);
    if (op.globals.get() != last) {
      last = op.globals.get();
      if (last) EnsureSheet(last->properties);
    }
  }
  if (cf.target) EnsureTexture(cf.target);
}

// ---------------- frustum ----------------

struct Plane {
  // A point p is on the inner side when Dot(n, p) + d is at least 0. The normal is not scaled to
  // length 1, so the sum gives a side, not a distance.
  Vector3 n;
  float d;
};

// The six planes of clip = m * world (Gribb and Hartmann), normals pointing inside.
void FrustumPlanes(const Matrix4x4& m, Plane (&out)[6]) {
  // The first index of m is the column, so a row is gathered from one element of each column.
  auto row = [&](int r) { return Vector4{m.m[0][r], m.m[1][r], m.m[2][r], m.m[3][r]}; };
  Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  // Row 3 gives w, so row 3 plus row 0 is w + x, which is at least 0 exactly when x >= -w; with s
  // = -1 it is x <= w. The z pair works the same way, which means clip depth runs from -w to w.
  auto mk = [](Vector4 a, Vector4 b, float s) {
    return Plane{{a.x + s * b.x, a.y + s * b.y, a.z + s * b.z}, a.w + s * b.w};
  };
  out[0] = mk(r3, r0, 1);
  out[1] = mk(r3, r0, -1);
  out[2] = mk(r3, r1, 1);
  out[3] = mk(r3, r1, -1);
  out[4] = mk(r3, r2, 1);
  out[5] = mk(r3, r2, -1);
}

// Tests the corner that lies furthest along each normal. With n = (1,0,0), d = 5 and a centre at x
// = -7, dist is -2: an x extent of 1 gives -1 and the box is outside, an extent of 3 gives 1 and
// it stays. False only means that no single plane rules the box out, so a box near a frustum
// corner can pass unseen. Unnormalized planes do no harm, as both terms scale alike.
bool BoxOutside(const Plane (&planes)[6], const Bounds& b) {
  for (auto& p : planes) {
    float dist = Vector3::Dot(p.n, b.center) + p.d;
    float radius = std::fabs(p.n.x) * b.extents.x + std::fabs(p.n.y) * b.extents.y + std::fabs(p.n.z) * b.extents.z;
    if (dist + radius < 0) return true;
  }
  return false;
}

Matrix4x4 Multiply(const Matrix4x4& a, const Matrix4x4& b) { return a * b; }

// ---------------- one camera ----------------

// Builds a camera's ops: its state in force, its temporaries, its draws.
class CameraBuilder {
 public:
  CameraBuilder(CameraFrame& cf, std::shared_ptr<const GlobalShaderState> globals) : cf_(cf), globals_(std::move(globals)) {}
  // Ops hold raw pointers to the temporaries, so the builder has to outlive the RenderCamera call
  // that reads them. Temporaries a buffer released itself have left temps_ and are not released
  // twice.
  ~CameraBuilder() {
    for (auto& [id, rt] : temps_) RenderTexture::ReleaseTemporary(rt);
    for (auto* rt : ownTemps_) RenderTexture::ReleaseTemporary(rt);
  }

  // The reference is good only until the next Op call, which may move the vector. The op shares
  // the globals in force now; later changes go to a copy and do not reach it.
  RenderOp& Op(RenderOp::Kind k) {
    cf_.ops.emplace_back();
    RenderOp& op = cf_.ops.back();
    op.kind = k;
    op.event = event_;
    op.globals = globals_;
    return op;
  }

  // Null means the camera's own target, drawn within the camera's viewport. A render texture is
  // drawn over its whole area.
  void SetTarget(RenderTexture* rt) {
    currentTarget_ = rt;
    RenderOp& op = Op(RenderOp::Kind::SetTarget);
    op.target = rt;
    op.viewport = rt ? Rect{0, 0, static_cast<float>(rt->width), static_cast<float>(rt->height)} : cf_.viewport;
  }

  void Clear(bool depth, bool color, Color c) {
    RenderOp& op = Op(RenderOp::Kind::Clear);
    op.clearDepth = depth;
    op.clearColor = color;
    op.color = c;
  }

  // The op names its record by index, not by pointer, because cf_.draws may move as it grows.
  void Draw(DrawRecord d) {
    cf_.draws.push_back(std::move(d));
    Op(RenderOp::Kind::Draw).draw = static_cast<uint32_t>(cf_.draws.size() - 1);
  }

  void Blit(Texture* source, RenderTexture* dest, const Material* material) {
    RenderOp& op = Op(RenderOp::Kind::Blit);
    op.source = source;
    op.target = dest;
    op.material = material;
    // A negative active level becomes 0, so a blit is still written where a mesh draw with such a
    // level would be dropped.
    op.shaderLevel = material && material->shader ? std::max(0, material->shader->ActiveLevelIndex()) : 0;
    currentTarget_ = dest;
  }

  RenderTexture* TakeTemporary(int w, int h, int depth) {
    RenderTexture* rt = RenderTexture::GetTemporary(w, h, depth);
    ownTemps_.push_back(rt);
    return rt;
  }

  // What the camera draws into before its image effects: null is its own target.
  RenderTexture* sceneTarget = nullptr;

  // The event is stamped on the ops and also decides what CameraTarget means while the buffers
  // run. Globals changed by a buffer stay changed for the rest of this camera; the next camera
  // starts again from the frame's snapshot.
  void RunBuffers(const Camera& cam, CameraEvent ev) {
    auto& buffers = cam.GetCommandBuffers(ev);
    if (buffers.empty()) return;
    event_ = static_cast<int8_t>(ev);
    for (auto& b : buffers)
      for (auto& c : b->commands()) Run(*b, c);
    event_ = -1;
  }

 private:
  GlobalShaderState& EditGlobals() {
    // copy on the first change of each run of changes; what ops took already stays as it was
    // (this builder holds it twice: as its own and as the state in force)
    if (!ownGlobals_ || ownGlobals_.use_count() > 2) {
      ownGlobals_ = std::make_shared<GlobalShaderState>(*globals_);
      globals_ = ownGlobals_;
    }
    return *ownGlobals_;
  }

  // A temporary or camera target is not owned by a shared pointer; an aliasing one names it.
  static std::shared_ptr<Texture> Unowned(Texture* t) { return std::shared_ptr<Texture>(std::shared_ptr<Texture>(), t); }

  Texture* Resolve(const RenderTargetIdentifier& id, const CommandBuffer& b) {
    switch (id.type) {
      case RenderTargetIdentifier::Type::CameraTarget:
        return currentCameraTarget();
      case RenderTargetIdentifier::Type::Texture:
        return id.texture.get();
      case RenderTargetIdentifier::Type::Temporary: {
        auto it = temps_.find(id.nameId);
        if (it != temps_.end()) return it->second;
        Log::Error("CommandBuffer " + b.name + ": temporary \"" + ShaderIds::NameOf(id.nameId) + "\" was never made (GetTemporaryRT)");
        return nullptr;
      }
    }
    return nullptr;
  }

  // Before AfterImageEffects the camera target is the scene target, which is a temporary when
  // effects are on. From that event on it is null, the camera's own target. The comparison relies
  // on the CameraEvent values being in drawing order.
  RenderTexture* currentCameraTarget() const {
    return event_ >= static_cast<int8_t>(CameraEvent::AfterImageEffects) ? nullptr : sceneTarget;
  }

  // The return value tells apart two cases that both leave out null: true with null is the
  // camera's own target, false means there is nothing to draw into and the command must be
  // skipped.
  bool ResolveTarget(const RenderTargetIdentifier& id, const CommandBuffer& b, RenderTexture*& out) {
    if (id.type == RenderTargetIdentifier::Type::CameraTarget) {
      out = currentCameraTarget();
      return true;
    }
    Texture* t = Resolve(id, b);
    out = dynamic_cast<RenderTexture*>(t);
    if (!out) {
      if (t) Log::Error("CommandBuffer " + b.name + ": " + t->name() + " is not a render texture and cannot be drawn into");
      return false;
    }
    return true;
  }

  void Run(const CommandBuffer& b, const CommandBuffer::Command& c) {
    using K = CommandBuffer::Command::Kind;
    switch (c.kind) {
      case K::SetGlobal:
        if (c.textureValue) {
          Texture* t = Resolve(c.source, b);
          // An identifier that owns its texture passes that ownership on to the globals. For a
          // temporary or the camera target only an unowned alias is stored.
          EditGlobals().properties.SetTexture(c.id, c.source.texture ? c.source.texture : Unowned(t));
        } else {
          EditGlobals().properties.SetValue(c.id, c.value);
        }
        break;
      case K::EnableKeyword:
        // Checking first spares a copy of the whole global state when the keyword is already set;
        // DisableKeyword does the same.
        if (!globals_->keywords.count(c.keyword)) EditGlobals().keywords.insert(c.keyword);
        break;
      case K::DisableKeyword:
        if (globals_->keywords.count(c.keyword)) EditGlobals().keywords.erase(c.keyword);
        break;
      case K::GetTemporary: {
        int w = c.width, h = c.height;
        // A negative size is a divisor of the camera's viewport: -2 in a viewport 1920 wide gives
        // 1920 / 2 = 960.
        if (w < 0) w = static_cast<int>(cf_.viewport.width) / -w;
        if (h < 0) h = static_cast<int>(cf_.viewport.height) / -h;
        // Asking again for an id gives back its earlier texture first, so temps_ holds one texture
        // per id and none is lost.
        if (auto it = temps_.find(c.id); it != temps_.end()) RenderTexture::ReleaseTemporary(it->second);
        RenderTexture* rt = RenderTexture::GetTemporary(w, h, c.depthBits, c.format);
        temps_[c.id] = rt;
        // The temporary also becomes a global texture under the same id, so shaders can read it
        // without a SetGlobal command.
        EditGlobals().properties.SetTexture(c.id, Unowned(rt));
        break;
      }
      case K::ReleaseTemporary:
        if (auto it = temps_.find(c.id); it != temps_.end()) {
          RenderTexture::ReleaseTemporary(it->second);
          temps_.erase(it);
        }
        break;
      case K::SetTarget: {
        RenderTexture* rt;
        // A target that cannot be resolved leaves the one in force unchanged.
        if (ResolveTarget(c.target, b, rt)) SetTarget(rt);
        break;
      }
      case K::ClearTarget:
        Clear(c.clearDepth, c.clearColor, c.color);
        break;
      case K::Blit: {
        RenderTexture* dest;
        Texture* src = Resolve(c.source, b);
        if (!ResolveTarget(c.target, b, dest)) break;
        if (src && src == dest) {
          Log::Error("CommandBuffer " + b.name + ": a blit cannot read and write " + src->name());
          break;
        }
        Blit(src, dest, c.material.get());
        break;
      }
      case K::OcclusionQuery: {
        if (!c.query || !c.mesh || c.mesh->subMeshCount() == 0) break;
        const Material* mat = c.material ? c.material.get() : BuiltinShaders::DefaultMaterial("Unlit/Color").get();
        int level = mat->shader ? mat->shader->ActiveLevelIndex() : 0;
        if (level < 0) break;
        GpuSlot& slot = c.query->gpu();
        // The op carries the query's handle itself, so it is allocated here. PrepareResources
        // deals with meshes, materials and textures, not queries.
        if (!GpuResources::Alive(slot.handle)) slot.handle = GpuResources::Allocate(GpuKind::Query);
        DrawRecord d;
        d.mesh = c.mesh.get();
        d.material = mat;
        d.matrix = c.matrix;
        d.queue = mat->effectiveRenderQueue();
        d.shaderLevel = level;
        // Pushed directly and not through Draw, which would add a visible Draw op as well. The
        // record still has to be in cf_.draws so that its mesh and material get uploaded.
        cf_.draws.push_back(std::move(d));
        RenderOp& op = Op(RenderOp::Kind::OcclusionQuery);
        op.draw = static_cast<uint32_t>(cf_.draws.size() - 1);
        op.query = slot.handle;
        break;
      }
      case K::DrawMesh:
      case K::DrawInstanced: {
        if (!c.mesh || !c.material) break;
        int level = c.material->shader ? c.material->shader->ActiveLevelIndex() : 0;
        // A negative level or a submesh outside the mesh drops the command without a message.
        if (level < 0 || c.subMesh < 0 || c.subMesh >= c.mesh->subMeshCount()) break;
        DrawRecord d;
        // The record takes raw pointers to what the command owns, so the buffer's commands must
        // stay as they are until RenderCamera returns.
        d.mesh = c.mesh.get();
        d.subMesh = c.subMesh;
        d.material = c.material.get();
        d.properties = c.properties.get();
        d.matrix = c.matrix;
        d.queue = c.material->effectiveRenderQueue();
        d.shaderLevel = level;
        if (c.kind == K::DrawInstanced) {
          d.instances = c.instances;
          d.instanceCount = static_cast<int>(c.instances->size());
          if (d.instanceCount == 0) break;
        }
        Draw(std::move(d));
        break;
      }
    }
  }

  CameraFrame& cf_;
  std::shared_ptr<const GlobalShaderState> globals_;
  std::shared_ptr<GlobalShaderState> ownGlobals_;
  std::map<int, RenderTexture*> temps_;
  std::vector<RenderTexture*> ownTemps_;
  RenderTexture* currentTarget_ = nullptr;
  int8_t event_ = -1;
};

// Counts how many tracked entries use a mesh. The entry is erased at 0, so a mesh found in the map
// is one whose change matters to the packed bounds.
void UseMesh(const Mesh* m, int delta) {
  auto& use = S().trackedMeshUse;
  auto it = use.try_emplace(m, 0).first;
  if ((it->second += delta) <= 0) use.erase(it);
}

void RefreshCull(size_t i) {
  Renderer* r = S().renderers[i];
  CullEntry& e = S().cull[i];
  // Taken before the entry is overwritten, so that the use counts move only when the tracked mesh
  // really changes.
  const Mesh* before = e.tracked ? e.mesh : nullptr;
  e.dirty = false;
  e.batched = r->staticBatched;
  const Mesh* mesh = nullptr;
  // A renderer that fails one of these tests keeps no packed bounds, and Collect reads it in full
  // for every view. That also covers a mesh without submeshes: if it gains some later, Collect
  // sees them although MeshChanged ignored it.
  if (r->boundsFollowChanges() && r->sceneObject() && !r->needsCameraPrepare && !r->inScreenOverlay()) mesh = r->drawnMesh();
  e.tracked = !e.batched && mesh && mesh->subMeshCount() > 0;
  e.mesh = e.tracked ? mesh : nullptr;
  if (e.tracked) e.bounds = r->cachedWorldBounds(*mesh);
  if (before != e.mesh) {
    if (before) UseMesh(before, -1);
    if (e.mesh) UseMesh(e.mesh, 1);
  }
}

// Brings the packed copies up to date with what changed since the last cull.
void FlushCullChanges() {
  auto& s = S();
  // Removal moves entries between slots, so a queued index may lie past the end or name a clean
  // entry. Both are skipped.
  for (uint32_t i : s.dirtyCull)
    if (i < s.cull.size() && s.cull[i].dirty) RefreshCull(i);
  s.dirtyCull.clear();
  if (s.changedMeshes.empty()) return;
  // Sorted for the binary search, so one pass over the entries serves all changed meshes.
  std::sort(s.changedMeshes.begin(), s.changedMeshes.end());
  for (size_t i = 0; i < s.cull.size(); ++i)
    if (s.cull[i].tracked && std::binary_search(s.changedMeshes.begin(), s.changedMeshes.end(), s.cull[i].mesh))
      RefreshCull(i);
  s.changedMeshes.clear();
}

// Static batches: one draw each, placed by their root, culled as a whole. Returns how many were
// culled; batches whose root is gone are dropped.
long CollectBatches(const Camera* cam, const Plane (&planes)[6], Vector3 camPos, Vector3 camFwd, int mask,
                    std::vector<DrawRecord>& draws, std::vector<SortItem>& items) {
  auto& s = S();
  if (s.batches.empty()) return 0;
  // Dropping batches whose root is gone comes first, because the loop below uses the resolved root
  // without a null check.
  std::erase_if(s.batches, [](const std::shared_ptr<StaticBatch>& b) { return b->hasRoot && !Object::Resolve(b->root); });
  // The flag does not say which batch lost or gained a renderer, so each one is marked to be
  // refreshed.
  if (s.batchesDirty)
    for (auto& b : s.batches) b->dirty = true;
  s.batchesDirty = false;
  long culled = 0;
  for (auto& bp : s.batches) {
    StaticBatch& b = *bp;
    Matrix4x4 world;
    if (b.hasRoot) {
      auto* root = static_cast<SceneObject*>(Object::Resolve(b.root));
      // A batch under an inactive root is skipped and does not count as culled.
      if (!root->activeInHierarchy()) continue;
      world = root->node()->localToWorldMatrix();
    }
    if (b.dirty) b.Refresh();
    if (!b.drawnAs || b.mesh->subMeshes[0].empty()) continue;
    const Material* mat = b.material.get();
    int level = mat->shader ? mat->shader->ActiveLevelIndex() : 0;
    if (level < 0) continue;
    const int layer = b.layer & 31;
    Bounds wb = b.mesh->bounds.Transformed(world);
    Vector3 toCenter = wb.center - camPos;
    float depth = Vector3::Dot(toCenter, camFwd);
    // Without a camera the limit is 0, and the test below then stops before it touches cam.
    float limit = cam ? cam->layerCullDistances[layer] : 0;
    if (!(mask & (1 << layer)) ||
        (limit > 0 && (cam->layerCullSpherical ? toCenter.magnitude() : depth) > limit) || BoxOutside(planes, wb)) {
      ++culled;
      continue;
    }
    const Renderer* r = b.drawnAs;
    DrawRecord d;
    d.mesh = b.mesh.get();
    d.material = mat;
    d.matrix = world;
    d.queue = mat->effectiveRenderQueue();
    d.shaderLevel = level;
    d.renderer = r;
    d.sortKey = d.queue <= kOpaqueQueueLimit
                    ? OpaqueSortKey(d.queue, mat->GetInstanceID(), depth)
                    : TransparentSortKey(d.queue, SortingLayers::Rank(r->sortingLayerID), r->sortingOrder, depth, false, 0);
    items.push_back({d.sortKey, static_cast<uint32_t>(draws.size())});
    draws.push_back(std::move(d));
  }
  return culled;
}

// A masking clip rectangle as the view sees it: the box of its corners in the target's pixels,
// pixel centres inside it kept, within the viewport.
Rect ClipInPixels(const DrawMasking& m, const CameraFrame& cf) {
  // Read from right to left: clip rectangle space to world, world to view, view to clip space.
  Matrix4x4 toClip = cf.projection * cf.view * m.clipToWorld;
  const Rect& c = m.clipRect;
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (Vector3 corner : {Vector3{c.x, c.y, 0}, Vector3{c.x + c.width, c.y, 0}, Vector3{c.x, c.y + c.height, 0},
                         Vector3{c.x + c.width, c.y + c.height, 0}}) {
    const auto& m = toClip.m;
    float w = m[0][3] * corner.x + m[1][3] * corner.y + m[2][3] * corner.z + m[3][3];
    // a corner behind the eye has no place on the screen: clip to nothing narrower than the view
    if (!(w > 1e-6f)) return c.width > 0 && c.height > 0 ? cf.viewport : Rect{};
    Vector3 ndc = toClip.MultiplyPoint(corner);
    // Maps -1..1 to the viewport's pixels: ndc.x = 0 in a viewport at x = 0 and 800 wide lands on
    // 400.
    float px = cf.viewport.x + (ndc.x * 0.5f + 0.5f) * cf.viewport.width;
    float py = cf.viewport.y + (ndc.y * 0.5f + 0.5f) * cf.viewport.height;
    minX = std::min(minX, px), maxX = std::max(maxX, px);
    minY = std::min(minY, py), maxY = std::max(maxY, py);
  }
  // An empty rectangle or a coordinate that is not finite gives a zero-sized result, which makes
  // Collect drop the renderer.
  if (!(c.width > 0 && c.height > 0) || !std::isfinite(minX + minY + maxX + maxY)) return {};
  // Rounding decides by pixel centres: a left edge at 10.4 becomes 10, since the centre 10.5 is
  // inside, while 10.6 becomes 11.
  float x0 = std::max(std::round(minX), cf.viewport.x), y0 = std::max(std::round(minY), cf.viewport.y);
  float x1 = std::min(std::round(maxX), cf.viewport.x + cf.viewport.width);
  float y1 = std::min(std::round(maxY), cf.viewport.y + cf.viewport.height);
  // When the rectangle lies wholly beside the viewport, x1 or y1 ends up below its start; the size
  // is held at 0 instead of going negative.
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Culls the renderers for one view into draw records and their order (`order`, sorted); returns
// how many were culled. Both vectors keep their storage from frame to frame.
long Collect(const Camera* cam, CameraFrame& cf, bool overlay, std::vector<DrawRecord>& draws, std::vector<SortItem>& items) {
  Plane planes[6];
  FrustumPlanes(Multiply(cf.projection, cf.view), planes);
  Vector3 camPos = cf.position;
  // The third row of the view matrix is the camera's forward axis in world space, so depth grows
  // with distance ahead and is negative behind.
  Vector3 camFwd{cf.view.m[0][2], cf.view.m[1][2], cf.view.m[2][2]};
  // With no camera, -1 sets every bit and lets all layers through.
  int mask = cam ? cam->cullingMask : -1;
  long culled = 0;
  long frame = S().frame;
  draws.clear();
  items.clear();
  draws.reserve(S().renderers.size());
  items.reserve(S().renderers.size());
  FlushCullChanges();
  // This pointer and the count rn are taken once, so no renderer may be added or removed during
  // the loop, including from PrepareForCamera.
  const CullEntry* entries = S().cull.data();
  for (size_t ri = 0, rn = S().renderers.size(); ri < rn; ++ri) {
    if (entries[ri].batched) continue;
    if (entries[ri].tracked) {
      // tracked copies are never screen overlays; out of view here is out of view for good
      if (overlay) continue;
      if (BoxOutside(planes, entries[ri].bounds)) {
        ++culled;
        continue;
      }
    }
    Renderer* r = S().renderers[ri];
    SceneObject* so = r->sceneObject();
    if (!so) continue;
    if (r->inScreenOverlay() != overlay) {
      // Lets RenderOverlay return early, without a search, when no camera's cull came across an
      // overlay renderer.
      S().sawOverlay = true;
      continue;
    }
    int layer = so->layer & 31;
    if (!(mask & (1 << layer))) {
      ++culled;
      continue;
    }
    const Mesh* mesh = r->drawnMesh();
    if (!mesh || mesh->subMeshCount() == 0) continue;
    const Bounds& wb = r->cachedWorldBounds(*mesh);
    Vector3 toCenter = wb.center - camPos;
    float depth = Vector3::Dot(toCenter, camFwd);
    // A limit of 0 or less means no limit for that layer. The distance is measured from the
    // bounds' centre, either straight from the camera or along its forward axis.
    if (cam) {
      float limit = cam->layerCullDistances[layer];
      if (limit > 0) {
        float dist = cam->layerCullSpherical ? toCenter.magnitude() : depth;
        if (dist > limit) {
          ++culled;
          continue;
        }
      }
    }
    if (BoxOutside(planes, wb)) {
      ++culled;
      continue;
    }
    const DrawMasking* masking = r->masking();
    bool scissor = false;
    Rect scissorRect;
    if (masking && masking->clip) {
      scissor = true;
      scissorRect = ClipInPixels(*masking, cf);
      if (scissorRect.width <= 0 || scissorRect.height <= 0) {
        ++culled;  // clipped away whole
        continue;
      }
    }
    // Comes after every culling test, so only renderers that will be drawn pay for being prepared.
    if (r->needsCameraPrepare) r->PrepareForCamera(cf);
    r->MarkVisible(frame);
    int rank = r->sortByDrawOrder || overlay ? SortingLayers::Rank(r->sortingLayerID) : 0;
    // Adds one record and its sort item. A missing material or a negative shader level adds
    // neither.
    auto addDraw = [&](const Material* mat, int subMesh, const StencilState& stencil, int drawOrder) {
      if (!mat) return;
      int level = mat->shader ? mat->shader->ActiveLevelIndex() : 0;
      if (level < 0) return;
      DrawRecord d;
      d.mesh = mesh;
      // Materials beyond the last submesh draw that submesh again: three materials on a mesh with
      // two submeshes draw 0, 1, 1.
      d.subMesh = std::min(subMesh, mesh->subMeshCount() - 1);
      d.material = mat;
      d.properties = r->propertyBlock();
      d.matrix = r->cachedWorld();
      d.queue = mat->effectiveRenderQueue();
      d.shaderLevel = level;
      d.renderer = r;
      if (d.queue <= kOpaqueQueueLimit)
        d.sortKey = OpaqueSortKey(d.queue, mat->GetInstanceID(), depth);
      else
        d.sortKey = TransparentSortKey(d.queue, r->sortByDrawOrder || overlay ? rank : SortingLayers::Rank(r->sortingLayerID),
                                       r->sortingOrder, depth, r->sortByDrawOrder, drawOrder);
      d.stencil = stencil;
      d.scissor = scissor;
      d.scissorRect = scissorRect;
      // The index is read before the push, so it names the record added on the next line.
      items.push_back({d.sortKey, static_cast<uint32_t>(draws.size())});
      draws.push_back(std::move(d));
    };
    const StencilState noStencil;
    for (size_t i = 0; i < r->materials.size(); ++i)
      addDraw(r->materials[i].get(), static_cast<int>(i), masking ? masking->stencil : noStencil, r->drawOrder);
    // a mask's second draw, after everything it masks, clears its shape from the stencil
    if (masking && masking->pop && !r->materials.empty())
      addDraw(r->materials[0].get(), 0, masking->popStencil, masking->popDrawOrder);
  }
  if (!overlay) culled += CollectBatches(cam, planes, camPos, camFwd, mask, draws, items);
  // Only the items are sorted. The records stay where they were made and must be reached through
  // an item's index.
  SortItems(items, S().scratchSpare);
  return culled;
}

// Moves each record out of the list. An index occurs once in the order, so nothing is moved twice,
// but the source records must not be read afterwards.
void EmitDraws(CameraBuilder& b, std::vector<DrawRecord>& draws, const std::vector<SortItem>& order, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) b.Draw(std::move(draws[order[i].index]));
}

// Empties a frame for reuse; its vectors keep their storage.
CameraFrame& FreshFrame() {
  // There is one scratch frame, so taking it again ends the previous view's contents. Name, order,
  // viewport and target size are not reset; a caller has to set them.
  CameraFrame& cf = S().scratchFrame;
  cf.draws.clear();
  cf.ops.clear();
  cf.camera = nullptr;
  cf.target = nullptr;
  cf.targetFace = 0;
  cf.view = cf.projection = Matrix4x4{};
  cf.position = {};
  return cf;
}

// Writes the camera's ops in drawing order: target and clear, opaque draws, transparent draws,
// image effects, with the command buffers of each event in between. The frame is then prepared and
// rendered while the builder still holds the temporaries.
void RenderOneCamera(Camera& cam, int order, const std::shared_ptr<const GlobalShaderState>& globals) {
  auto& s = S();
  CameraFrame& cf = FreshFrame();
  cf.camera = &cam;
  cf.name = cam.sceneObject() ? cam.sceneObject()->name() : "";
  cf.order = order;
  cf.view = cam.worldToCameraMatrix();
  cf.projection = cam.projectionMatrix();
  cf.position = cam.node() ? cam.node()->position() : Vector3{};
  cf.target = cam.targetTexture.get();
  cf.targetFace = static_cast<int>(cam.targetFace);
  cf.targetWidth = cam.targetWidth();
  cf.targetHeight = cam.targetHeight();
  cf.viewport = cam.pixelRect();
  {
    CameraBuilder b(cf, globals);
    std::vector<const Material*> effects;
    for (auto& e : cam.imageEffects)
      if (e.enabled && e.material) effects.push_back(e.material.get());
    int vw = std::max(1, static_cast<int>(cf.viewport.width)), vh = std::max(1, static_cast<int>(cf.viewport.height));
    // With effects the scene goes into a temporary they can read from. Without them sceneTarget
    // stays null and the scene is drawn straight into the camera's own target.
    if (!effects.empty()) b.sceneTarget = b.TakeTemporary(vw, vh, 24);
    b.SetTarget(b.sceneTarget);
    switch (cam.clearFlags) {
      case Camera::ClearFlags::Skybox:
      case Camera::ClearFlags::SolidColor:
        b.Clear(true, true, cam.backgroundColor);
        break;
      case Camera::ClearFlags::Depth:
        b.Clear(true, false, cam.backgroundColor);
        break;
      case Camera::ClearFlags::Nothing:
        break;
    }
    b.RunBuffers(cam, CameraEvent::BeforeForwardOpaque);
    auto& draws = s.scratchDraws;
    auto& order = s.scratchOrder;
    long culled = Collect(&cam, cf, false, draws, order);
    s.stats.considered += static_cast<long>(s.renderers.size());
    s.stats.culled += culled;
    s.stats.draws += static_cast<long>(order.size());
    // The queue is the top part of the sort key, so opaque draws come first and split is where
    // they end. It has to be found before EmitDraws moves the records away.
    size_t split = 0;
    while (split < order.size() && draws[order[split].index].queue <= kOpaqueQueueLimit) ++split;
    cf.draws.reserve(cf.draws.size() + order.size());
    cf.ops.reserve(cf.ops.size() + order.size() + 8);
    EmitDraws(b, draws, order, 0, split);
    b.RunBuffers(cam, CameraEvent::AfterForwardOpaque);
    EmitDraws(b, draws, order, split, order.size());
    b.RunBuffers(cam, CameraEvent::BeforeImageEffects);
    if (!effects.empty()) {
      Texture* src = b.sceneTarget;
      // Each effect reads what the one before wrote, and the last writes to the camera's own
      // target. Two effects run scene to temporary, then temporary to target; a single one needs
      // no extra temporary.
      for (size_t i = 0; i < effects.size(); ++i) {
        bool last = i + 1 == effects.size();
        RenderTexture* dst = last ? nullptr : b.TakeTemporary(vw, vh, 0);
        b.Blit(src, dst, effects[i]);
        src = dst;
      }
      b.sceneTarget = nullptr;
      b.SetTarget(nullptr);
    }
    b.RunBuffers(cam, CameraEvent::AfterImageEffects);
    b.RunBuffers(cam, CameraEvent::AfterEverything);
    PrepareResources(cf);
    s.backend->RenderCamera(cf);
  }  // the camera's temporaries are free again for the next camera
}

// Screen-space overlay canvases: after every camera, in screen pixels.
void RenderOverlay(int order, const std::shared_ptr<const GlobalShaderState>& globals) {
  // the cameras' culling saw every renderer; without cameras, look
  bool any = S().sawOverlay;
  if (order == 0)
    for (Renderer* r : S().renderers)
      if (r->inScreenOverlay()) {
        any = true;
        break;
      }
  if (!any) return;
  CameraFrame& cf = FreshFrame();
  cf.name = "Overlay";
  cf.order = order;
  float w = static_cast<float>(std::max(1, Application::screenWidth()));
  float h = static_cast<float>(std::max(1, Application::screenHeight()));
  cf.targetWidth = static_cast<int>(w);
  cf.targetHeight = static_cast<int>(h);
  cf.viewport = {0, 0, w, h};
  // Maps pixels to -1..1 together with the -1 offsets below: at a width of 1920, x = 0 gives -1
  // and x = 1920 gives 1.
  cf.projection.m[0][0] = 2 / w;
  cf.projection.m[1][1] = 2 / h;
  cf.projection.m[2][2] = 2.0f / 2000;  // z from -1000 to 1000
  cf.projection.m[3][0] = -1;
  cf.projection.m[3][1] = -1;
  // Placed at the near end of the z range so that depths are not negative: z = -200 gives 800.
  // DepthBits turns negative depths into 0, and their order would be lost.
  cf.position = {0, 0, -1000};
  CameraBuilder b(cf, globals);
  b.SetTarget(nullptr);
  auto& draws = S().scratchDraws;
  auto& sorted = S().scratchOrder;
  Collect(nullptr, cf, true, draws, sorted);
  S().stats.draws += static_cast<long>(sorted.size());
  EmitDraws(b, draws, sorted, 0, sorted.size());
  PrepareResources(cf);
  S().backend->RenderCamera(cf);
}

}  // namespace

// From the top: 13 bits of queue, 24 of material id, 27 of depth. Within a queue, draws are
// grouped by material and go front to back inside a group. Ids that agree in their low 24 bits
// share a group.
uint64_t OpaqueSortKey(int queue, int materialId, float depth) {
  return QueueBits(queue) | (static_cast<uint64_t>(static_cast<uint32_t>(materialId) & 0xFFFFFF) << 27) |
         (DepthBits(depth) & kDepthMask);
}

// From the top: 13 bits of queue, 8 of sorting layer, 16 of sorting order, 27 of draw order or
// depth. Adding 32768 keeps negative orders in front: -1 becomes 32767 and 0 becomes 32768. Depth
// is subtracted from the mask so that farther draws get smaller keys and are drawn first.
uint64_t TransparentSortKey(int queue, int sortingLayerRank, int sortingOrder, float depth, bool byDrawOrder, int drawOrder) {
  uint64_t layer = static_cast<uint64_t>(std::clamp(sortingLayerRank, 0, 255)) << 43;
  uint64_t order = static_cast<uint64_t>(std::clamp(sortingOrder + 32768, 0, 65535)) << 27;
  uint64_t last = byDrawOrder ? static_cast<uint64_t>(std::clamp(drawOrder, 0, static_cast<int>(kDepthMask)))
                              : kDepthMask - (DepthBits(depth) & kDepthMask);
  return QueueBits(queue) | layer | order | last;
}

// Stops first, so an earlier hook is removed and released handles go back to the backend that made
// them. Forgetting the handles then makes Ensure upload everything again for the new one.
void RenderSystem::Start(std::unique_ptr<RenderBackend> backend) {
  Stop();
  auto& s = S();
  s.backend = std::move(backend);
  GpuResources::ForgetAll();
  s.frame = 0;
  s.hook = EngineLoop::AddHook(FramePhase::Render, [] { RenderSystem::RenderFrame(); });
}

// Can be called when nothing runs. Released handles must reach the backend before it is reset.
// Cameras and renderers stay registered, so a later Start goes on with them.
void RenderSystem::Stop() {
  auto& s = S();
  if (s.hook) EngineLoop::RemoveHook(s.hook);
  s.hook = 0;
  RenderTexture::DestroyAllTemporaries();
  if (s.backend)
    for (GpuHandle h : GpuResources::TakeReleased()) s.backend->Release(h);
  s.backend.reset();
  GpuResources::ForgetAll();
  // The scratch records hold raw pointers to meshes, materials and renderers, so they are emptied
  // along with the backend.
  s.scratchDraws = {};
  s.scratchOrder = {};
  s.scratchSpare = {};
  s.scratchFrame = {};
}

RenderBackend* RenderSystem::backend() { return S().backend.get(); }
long RenderSystem::frameCount() { return S().frame; }
const RenderSystem::Stats& RenderSystem::lastStats() { return S().stats; }

bool RenderSystem::ReadRenderTexture(RenderTexture& texture, RgbaImage* out, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (!S().backend) return fail("no renderer is running");
  if (texture.released()) return fail("the render texture was destroyed");
  if (texture.format == RenderTextureFormat::Depth) return fail("a depth-only render texture has no colour to read");
  // A texture that no frame has used yet has no GPU object; this makes one before its handle is
  // read.
  EnsureTexture(&texture);
  return S().backend->ReadRenderTexture(texture.gpu().handle, out, error);
}

void RenderSystem::RenderFrame() {
  auto& s = S();
  if (!s.backend) return;
  ++s.frame;
  s.stats = {};
  s.sawOverlay = false;
  Renderer::SetRenderedFrame(s.frame);
  RenderTexture::CollectTemporaries(s.frame);
  for (GpuHandle h : GpuResources::TakeReleased()) s.backend->Release(h);
  s.backend->BeginFrame({s.frame, Application::screenWidth(), Application::screenHeight()});
  // Fog and ambient must be written before the snapshot is taken, as the snapshot is what all
  // cameras of this frame start from.
  RenderSettings::ApplyToShaderGlobals();
  auto globals = ShaderGlobals::Snapshot();
  // The camera list is copied because the pre- and post-render callbacks can add or destroy
  // cameras. That is also why ref and the active state are checked again after RunPreRender.
  std::vector<Ref<Camera>> cams;
  for (Camera* c : Camera::allCameras()) cams.emplace_back(c);
  int order = 0;
  for (auto& ref : cams) {
    Camera* cam = ref.get();
    if (!cam || !cam->isActiveAndEnabled()) continue;
    cam->RunPreRender();
    if (!ref || !cam->isActiveAndEnabled()) continue;
    RenderOneCamera(*cam, order++, globals);
    ++s.stats.cameras;
    if (ref) cam->RunPostRender();
  }
  RenderOverlay(order, globals);
  s.backend->EndFrame();
}

void RenderSystem::AddCamera(Camera* c) {
  auto& v = S().cameras;
  if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
}

void RenderSystem::RemoveCamera(Camera* c) { std::erase(S().cameras, c); }
const std::vector<Camera*>& RenderSystem::cameras() { return S().cameras; }

void RenderSystem::AddRenderer(Renderer* r) {
  auto& v = S().renderers;
  // Comparing the slot with r finds a repeated add without a search.
  if (r->registryIndex < v.size() && v[r->registryIndex] == r) return;
  r->registryIndex = v.size();
  v.push_back(r);
  S().cull.emplace_back();
  // A new entry starts out dirty, and MarkBoundsChanged ignores dirty entries, so it has to be
  // queued here.
  S().dirtyCull.push_back(static_cast<uint32_t>(r->registryIndex));
  if (r->staticBatched) S().batchesDirty = true;
}

void RenderSystem::RemoveRenderer(Renderer* r) {
  auto& v = S().renderers;
  size_t i = r->registryIndex;
  if (i >= v.size() || v[i] != r) return;
  // the last one takes the slot: removing stays cheap when thousands go at once
  auto& cull = S().cull;
  // Has to come before the slot is overwritten, or the count for this mesh would never go down.
  if (cull[i].tracked) UseMesh(cull[i].mesh, -1);
  v[i] = v.back();
  v[i]->registryIndex = i;
  v.pop_back();
  cull[i] = cull.back();
  cull.pop_back();
  // A dirty entry that moved was queued under its old index, so it is queued again under the new
  // one.
  if (i < cull.size() && cull[i].dirty) S().dirtyCull.push_back(static_cast<uint32_t>(i));
  // Set last: when r is itself the last renderer, the move above has just written i back into its
  // index.
  r->registryIndex = static_cast<size_t>(-1);
  if (r->staticBatched) S().batchesDirty = true;
}

void RenderSystem::AddStaticBatch(std::shared_ptr<StaticBatch> batch) { S().batches.push_back(std::move(batch)); }
size_t RenderSystem::staticBatchCount() { return S().batches.size(); }

void RenderSystem::MarkBoundsChanged(Renderer* r) {
  auto& s = S();
  size_t i = r->registryIndex;
  // An unregistered renderer is ignored, and one that is already dirty is already queued, so many
  // changes in a frame cost one refresh.
  if (i >= s.renderers.size() || s.renderers[i] != r || s.cull[i].dirty) return;
  s.cull[i].dirty = true;
  s.dirtyCull.push_back(static_cast<uint32_t>(i));
}

void RenderSystem::MeshChanged(const Mesh* m) {
  auto& s = S();
  // A mesh that no packed entry uses needs no note, since Collect reads its renderers directly.
  if (s.trackedMeshUse.empty() || !s.trackedMeshUse.count(m)) return;
  auto& v = s.changedMeshes;
  // Catches the common run of edits to one mesh. Other repeats may stay in the list, because
  // FlushCullChanges only searches it.
  if (!v.empty() && v.back() == m) return;
  v.push_back(m);
  if (v.size() > 4096) {  // edited often with no frame between: keep each once
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }
}

size_t RenderSystem::rendererCount() { return S().renderers.size(); }

}  // namespace engine
