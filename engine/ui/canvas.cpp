/*
 * Keeps the UI's canvases placed, laid out and drawn in order. Elements that changed wait in two
 * lists, layout and graphics, of one shared registry; an engine loop hook, or ForceUpdateCanvases,
 * works them off in PerformUpdate. The pass runs in a fixed order: the callbacks that set scales,
 * the placing of root canvases, layout, graphics, then the draw order, as later steps use what
 * earlier ones settled. The scaler feeds a root canvas its scale, and canvas groups multiply alpha
 * on the way down the tree. The registry holds plain pointers, so elements and canvases take
 * themselves out when they go.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/core/field_types.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/canvas_renderer.h"
#include "engine/render/mesh.h"
#include "engine/ui/graphic.h"
#include "engine/ui/mask.h"
#include "engine/ui/rect_mask_2d.h"

namespace engine {

ORVAN_DEFINE_TYPE(Canvas, Behaviour, "Engine.UI.Canvas", [](auto& t) {
  t.Property("renderMode", &Canvas::renderMode, &Canvas::SetRenderMode);
  t.Field("worldCamera", &Canvas::worldCamera);
  t.Field("planeDistance", &Canvas::planeDistance);
  t.Property("sortingOrder", &Canvas::sortingOrder, &Canvas::SetSortingOrder);
  t.Field("sortingLayerID", &Canvas::sortingLayerID);
  t.Field("overrideSorting", &Canvas::overrideSorting);
  t.Field("pixelPerfect", &Canvas::pixelPerfect);
  t.Property("scaleFactor", &Canvas::scaleFactor, &Canvas::SetScaleFactor);
  t.Field("referencePixelsPerUnit", &Canvas::referencePixelsPerUnit);
})
ORVAN_DEFINE_TYPE(CanvasScaler, Behaviour, "Engine.UI.CanvasScaler", [](auto& t) {
  t.Field("uiScaleMode", &CanvasScaler::uiScaleMode);
  t.Field("scaleFactor", &CanvasScaler::scaleFactor);
  t.Field("referenceResolution", &CanvasScaler::referenceResolution);
  t.Field("screenMatchMode", &CanvasScaler::screenMatchMode);
  t.Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
  t.Field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit);
  t.Field("physicalUnitDpi", &CanvasScaler::physicalUnitDpi);
  t.Field("fallbackScreenDPI", &CanvasScaler::fallbackScreenDPI);
  t.Field("defaultSpriteDPI", &CanvasScaler::defaultSpriteDPI);
})
ORVAN_DEFINE_TYPE(CanvasGroup, Behaviour, "Engine.UI.CanvasGroup", [](auto& t) {
  t.Property("alpha", &CanvasGroup::alpha, &CanvasGroup::SetAlpha);
  t.Field("interactable", &CanvasGroup::interactable);
  t.Field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
  t.Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
})

// ---- the rebuild ----

namespace {
// The shared state of the rebuild. Nothing here is owned, and an entry of the element lists may be
// null: that is an element that left while it was waiting.
struct Registry {
  std::vector<ICanvasElement*> layout, graphics;
  bool rebuildingLayout = false, rebuildingGraphics = false;
  std::vector<Canvas*> canvases;  // enabled ones
  std::map<int, std::function<void()>> willRebuild;
  int nextWill = 1;
  int hook = 0;
  std::vector<ICanvasElement*>* walking = nullptr;  // the graphics being rebuilt now
};
Registry& R() {
  static Registry r;
  return r;
}

// Counts the element's node and those above it: 1 for a root, 3 for a grandchild of one.
int Depth(const ICanvasElement* e) {
  int d = 0;
  for (Node* n = e->canvasElementNode(); n; n = n->parent()) ++d;
  return d;
}

bool Add(std::vector<ICanvasElement*>& v, ICanvasElement* e) {
  if (!e || std::find(v.begin(), v.end(), e) != v.end()) return false;
  v.push_back(e);
  return true;
}

void EnsureHooked() {
  Registry& r = R();
  // The id alone does not tell whether the loop still has the hook, so the loop is asked and the
  // hook added again if it is gone.
  if (r.hook && EngineLoop::HasHook(r.hook)) return;
  r.hook = EngineLoop::AddHook(FramePhase::CanvasRebuild, [] { CanvasUpdateRegistry::PerformUpdate(); });
}
}  // namespace

// Only compares the pointer, so it works although the derived part is already destroyed.
ICanvasElement::~ICanvasElement() { CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this); }

// An element added while layout runs goes to the end of the list being walked: it gets the current
// stage and the later ones, but not the stages already done.
bool CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(ICanvasElement* e) {
  if (R().rebuildingLayout && std::find(R().layout.begin(), R().layout.end(), e) != R().layout.end()) return false;
  return Add(R().layout, e);
}

bool CanvasUpdateRegistry::RegisterCanvasElementForGraphicRebuild(ICanvasElement* e) {
  if (R().rebuildingGraphics) {
    // a graphic changed by another's rebuild is rebuilt next frame
    return false;
  }
  return Add(R().graphics, e);
}

void CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(ICanvasElement* e) {
  // null out rather than erase: the rebuild may be walking the list
  for (auto& x : R().layout)
    if (x == e) x = nullptr;
  for (auto& x : R().graphics)
    if (x == e) x = nullptr;
  // During the graphics pass the elements are in a list local to PerformUpdate, which the
  // registry's own list no longer shows.
  if (R().walking)
    for (auto& x : *R().walking)
      if (x == e) x = nullptr;
}

bool CanvasUpdateRegistry::IsRebuildingLayout() { return R().rebuildingLayout; }
bool CanvasUpdateRegistry::IsRebuildingGraphics() { return R().rebuildingGraphics; }

int CanvasUpdateRegistry::AddWillRebuild(std::function<void()> fn) {
  int id = R().nextWill++;
  R().willRebuild[id] = std::move(fn);
  return id;
}

void CanvasUpdateRegistry::RemoveWillRebuild(int id) { R().willRebuild.erase(id); }

void CanvasUpdateRegistry::Clear() {
  R().layout.clear();
  R().graphics.clear();
}

void CanvasUpdateRegistry::PerformUpdate() {
  Registry& r = R();
  {
    // Copied first, as a callback may add or remove callbacks. One removed during the walk still
    // runs this time, so callbacks must cope with an owner that is gone.
    std::vector<std::function<void()>> will;
    for (auto& [id, fn] : r.willRebuild) will.push_back(fn);
    for (auto& fn : will) fn();
  }
  {
    // Handles, not pointers: if placing one canvas brings down another, its handle resolves to
    // null, where a pointer would dangle.
    std::vector<ObjectHandle> roots;
    for (Canvas* c : r.canvases)
      if (c->isRootCanvas()) roots.push_back(c->handle());
    for (ObjectHandle h : roots)
      if (auto* c = static_cast<Canvas*>(Object::Resolve(h))) c->PlaceOnScreen();
  }

  // layout: parents before children, each stage over the whole list; registrations made while
  // laying out join this pass
  r.rebuildingLayout = true;
  for (int stage = 0; stage <= static_cast<int>(CanvasUpdate::PostLayout); ++stage) {
    // Sorted again at each stage, as elements may have joined. Nulls go first, which gives the
    // sort a consistent order without asking them for a depth; equal depths keep their order of
    // registration.
    std::stable_sort(r.layout.begin(), r.layout.end(), [](ICanvasElement* a, ICanvasElement* b) {
      if (!a || !b) return b != nullptr && a == nullptr;
      return Depth(a) < Depth(b);
    });
    // By index, with the size read each time: a Rebuild may push to this vector and move its
    // storage.
    for (size_t i = 0; i < r.layout.size(); ++i) {
      ICanvasElement* e = r.layout[i];
      if (!e) continue;
      try {
        e->Rebuild(static_cast<CanvasUpdate>(stage));
      } catch (const std::exception& ex) {
        Log::Error(std::string("layout rebuild failed: ") + ex.what());
      }
    }
  }
  std::vector<ICanvasElement*> laid;
  // Emptied before LayoutComplete runs, so an element that registers from there waits for the next
  // pass.
  laid.swap(r.layout);
  for (ICanvasElement* e : laid)
    if (e) e->LayoutComplete();
  r.rebuildingLayout = false;

  r.rebuildingGraphics = true;
  std::vector<ICanvasElement*> graphics;
  graphics.swap(r.graphics);
  r.walking = &graphics;  // a graphic destroyed by an earlier one's rebuild is nulled here
  for (auto stage : {CanvasUpdate::PreRender, CanvasUpdate::LatePreRender}) {
    for (size_t i = 0; i < graphics.size(); ++i) {
      if (!graphics[i]) continue;
      try {
        graphics[i]->Rebuild(stage);
      } catch (const std::exception& ex) {
        Log::Error(std::string("graphic rebuild failed: ") + ex.what());
      }
    }
  }
  for (size_t i = 0; i < graphics.size(); ++i)
    if (graphics[i]) graphics[i]->GraphicUpdateComplete();
  r.walking = nullptr;
  r.rebuildingGraphics = false;

  std::vector<ObjectHandle> roots;
  for (Canvas* c : r.canvases)
    if (c->isRootCanvas()) roots.push_back(c->handle());
  for (ObjectHandle h : roots)
    if (auto* c = static_cast<Canvas*>(Object::Resolve(h))) c->RebuildDrawOrder();
}

// ---- canvas ----

Canvas::~Canvas() {
  auto& v = R().canvases;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

RectNode* Canvas::rectNode() const {
  Node* n = node();
  return n && n->GetType().IsSubclassOf(RectNode::StaticType()) ? static_cast<RectNode*>(n) : nullptr;
}

void Canvas::SetRenderMode(RenderMode m) {
  if (m == renderMode_) return;
  renderMode_ = m;
  MarkOrderDirty();
}

int Canvas::sortingOrder() const { return sortingOrder_; }

void Canvas::SetSortingOrder(int order) {
  sortingOrder_ = order;
  MarkOrderDirty();
}

// A nested canvas answers with its root's factor; in world space the stored factor is kept but 1
// is reported.
float Canvas::scaleFactor() const {
  const Canvas* root = rootCanvas();
  if (root && root != this) return root->scaleFactor();
  return renderMode_ == RenderMode::WorldSpace ? 1.0f : scaleFactor_;
}

void Canvas::SetScaleFactor(float f) {
  // Written as !(f > 0) so that NaN is refused too. PlaceOnScreen divides by this factor, and a
  // refused value leaves the old one in place.
  if (!(f > 0) || !std::isfinite(f)) {
    Log::Error("Canvas.scaleFactor must be a positive number");
    return;
  }
  scaleFactor_ = f;
}

// The nearest enabled canvas, starting at the node itself; to look above a canvas, callers pass
// its parent node.
Canvas* Canvas::FindFor(const Node* node) {
  for (const Node* n = node; n; n = n->parent())
    if (auto* c = n->GetComponent<Canvas>(); c && c->isActiveAndEnabled()) return c;
  return nullptr;
}

bool Canvas::isRootCanvas() const {
  Node* n = node();
  return !n || !FindFor(n->parent());
}

// Climbs from canvas to canvas and returns the topmost, or this one when none is above, so the
// result is never null.
Canvas* Canvas::rootCanvas() const {
  const Canvas* c = this;
  for (Canvas* up = node() ? FindFor(node()->parent()) : nullptr; up; up = FindFor(up->node()->parent())) c = up;
  return const_cast<Canvas*>(c);
}

Camera* Canvas::eventCamera() const {
  const Canvas* root = rootCanvas();
  if (root->renderMode_ == RenderMode::ScreenSpaceOverlay) return nullptr;
  return root->worldCamera.get();
}

Rect Canvas::pixelRect() const {
  const Canvas* root = rootCanvas();
  if (root->renderMode_ == RenderMode::ScreenSpaceCamera && root->worldCamera) return root->worldCamera->pixelRect();
  return {0, 0, static_cast<float>(Application::screenWidth()), static_cast<float>(Application::screenHeight())};
}

void Canvas::ForceUpdateCanvases() { CanvasUpdateRegistry::PerformUpdate(); }

void Canvas::OnEnable() {
  EnsureHooked();
  auto& v = R().canvases;
  if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
  if (RectNode* r = rectNode()) r->NotifyCanvasHierarchyChanged();
  MarkOrderDirty();
}

void Canvas::OnDisable() {
  auto& v = R().canvases;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  if (RectNode* r = rectNode()) r->NotifyCanvasHierarchyChanged();
}

void Canvas::OnDestroy() {
  auto& v = R().canvases;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void Canvas::MarkOrderDirty() {
  // Marked on the root, whose RebuildDrawOrder also walks the canvases nested under it.
  if (Canvas* root = rootCanvas()) root->orderDirty_ = true;
}

void Canvas::PlaceOnScreen() {
  RectNode* r = rectNode();
  if (!r || renderMode_ == RenderMode::WorldSpace) return;
  Rect px = pixelRect();
  float sf = scaleFactor_;
  // In canvas units: 1920 pixels at a factor of 2 make 960 units, and the overlay's local scale
  // set below brings them back to 1920.
  Vector2 size{px.width / sf, px.height / sf};
  r->SetAnchorMin({0.5f, 0.5f});
  r->SetAnchorMax({0.5f, 0.5f});
  r->SetPivot({0.5f, 0.5f});
  r->SetSizeDelta(size);
  Camera* cam = worldCamera.get();
  if (renderMode_ == RenderMode::ScreenSpaceOverlay || !cam) {
    Vector3 pos{px.x + px.width / 2, px.y + px.height / 2, 0};
    // Compared first, here and below, so a canvas that has not moved is not written each frame.
    if (!(r->localPosition() == pos)) r->SetLocalPosition(pos);
    if (!(r->localRotation() == Quaternion::identity())) r->SetLocalRotation(Quaternion::identity());
    if (!(r->localScale() == Vector3{sf, sf, sf})) r->SetLocalScale({sf, sf, sf});
    return;
  }
  // in front of the camera, filling its view at planeDistance
  float d = std::clamp(planeDistance, cam->nearClipPlane, cam->farClipPlane);
  // The height of the view at distance d: with a 60 degree field of view and d = 10, 2 * 10 *
  // tan(30 degrees) = 11.55.
  float worldHeight = cam->orthographic ? 2 * cam->orthographicSize
                                        : 2 * d * std::tan(cam->fieldOfView * 0.5f * 3.14159265358979f / 180);
  // World units per canvas unit: 11.55 over a height of 1080 gives about 0.0107.
  float s = worldHeight / size.y;
  Node* cn = cam->node();
  Vector3 pos = cn->position() + cn->forward() * d;
  if (!Approximately(r->position(), pos, 1e-5f)) r->SetPosition(pos);
  if (!SameRotation(r->rotation(), cn->rotation(), 1e-6f)) r->SetRotation(cn->rotation());
  if (!Approximately(r->localScale(), {s, s, s}, 1e-7f)) r->SetLocalScale({s, s, s});
}

namespace {
// The box of a mesh's bounds in another space; what a clip rectangle culls by.
Rect BoxIn(const Bounds& b, const Matrix4x4& toSpace) {
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  Vector3 lo = b.center - b.extents, hi = b.center + b.extents;
  for (Vector3 c : {lo, Vector3{hi.x, lo.y, lo.z}, Vector3{lo.x, hi.y, lo.z}, Vector3{hi.x, hi.y, lo.z}}) {
    Vector3 p = toSpace.MultiplyPoint(c);
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}
}  // namespace

void Canvas::RebuildDrawOrder() {
  // hierarchy order over this root's subtree; nested canvases that override the sorting draw at
  // their own sorting order, apart from the masks above them. Masks are worked out on the way:
  // the stencil depth and the clip rectangle (in this canvas's space) each node passes down, and
  // after a mask's subtree the place of its second, stencil-clearing draw.
  drawOrder_.clear();
  bool overlay = renderMode_ == RenderMode::ScreenSpaceOverlay;
  // What a node hands down to its children, copied for each so that siblings do not affect one
  // another.
  struct Item {
    Node* n;
    const Canvas* sorting;
    float alpha;
    int stencilDepth = 0;
    bool clipped = false;
    Rect clip;
    CanvasRenderer* pop = nullptr;  // set: the end of this mask's subtree
  };
  bool spaceKnown = false;
  Matrix4x4 toCanvas, fromCanvas;
  auto canvasSpace = [&] {
    if (!spaceKnown) fromCanvas = node()->localToWorldMatrix(), toCanvas = fromCanvas.Inverse(), spaceKnown = true;
  };
  std::vector<Item> stack{{node(), this, 1.0f}};
  int order = 0;
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    // Comes up once the mask's whole subtree is numbered: a mask at 0 with two children at 1 and 2
    // is popped at 3.
    if (it.pop) {
      it.pop->SetPopDrawOrder(order++);
      continue;
    }
    SceneObject* so = it.n->sceneObject();
    if (!so->activeInHierarchy()) continue;
    const Canvas* sorting = it.sorting;
    // The root itself is left out, since its own sorting already applies. A nested canvas sorted
    // apart may draw before the masks above it, so it starts without stencil or clip.
    if (auto* c = so->GetComponent<Canvas>(); c && c != this && c->isActiveAndEnabled() && c->overrideSorting) {
      sorting = c;
      it.stencilDepth = 0;
      it.clipped = false;
    }
    float alpha = it.alpha;
    Mask* mask = nullptr;
    RectMask2D* rectMask = nullptr;
    for (const auto& comp : so->components()) {
      const TypeInfo& type = comp->GetType();
      if (!comp->isActiveAndEnabled()) continue;
      if (type.IsSubclassOf(CanvasGroup::StaticType())) {
        auto* g = static_cast<CanvasGroup*>(comp.get());
        // Parent 0.5 and own 0.5 give 0.25, or 0.5 when the group ignores its parents.
        alpha = g->ignoreParentGroups ? g->alpha() : alpha * g->alpha();
      } else if (type.IsSubclassOf(Mask::StaticType())) {
        mask = static_cast<Mask*>(comp.get());
      } else if (type.IsSubclassOf(RectMask2D::StaticType())) {
        rectMask = static_cast<RectMask2D*>(comp.get());
      }
    }
    Item below{nullptr, sorting, alpha, it.stencilDepth, it.clipped, it.clip};
    CanvasRenderer* popAfter = nullptr;
    if (auto* g = so->GetComponent<Graphic>(); g && g->isActiveAndEnabled() && g->canvas()) {
      CanvasRenderer* cr = g->canvasRenderer();
      if (cr) {
        g->depth_ = order;
        drawOrder_.push_back(g);
        if (cr->drawOrder != order) cr->SetDrawOrder(order);
        // From the nearest canvas that overrides the sorting, or the root; a nested canvas without
        // the override has no say.
        cr->sortingOrder = sorting->sortingOrder_;
        cr->sortingLayerID = sorting->sortingLayerID;
        auto space = overlay ? CanvasRenderer::Space::ScreenOverlay : CanvasRenderer::Space::World;
        if (cr->space != space) cr->space = space;
        Color tint = g->tint();
        tint.a *= alpha;
        if (!(cr->GetColor() == tint)) cr->SetColor(tint);
        bool clippedAway = false;
        DrawMasking m;
        if (mask && mask->MaskEnabled() && it.stencilDepth < Mask::kMaxDepth) {
          m.stencil = Mask::WriteState(it.stencilDepth, mask->showMaskGraphic());
          m.pop = true;
          m.popStencil = Mask::PopState(it.stencilDepth);
          below.stencilDepth = it.stencilDepth + 1;
          popAfter = cr;
        } else if (g->maskable) {
          m.stencil = Mask::MaskedState(it.stencilDepth);
        }
        if (it.clipped && g->maskable) {
          canvasSpace();
          m.clip = true;
          m.clipRect = it.clip;
          m.clipToWorld = fromCanvas;
          const Mesh* mesh = cr->GetMesh().get();
          // Both rectangles must be in canvas space to be compared. A graphic without a mesh
          // counts as clipped away.
          Rect box = mesh ? BoxIn(mesh->bounds, toCanvas * g->node()->localToWorldMatrix()) : Rect{};
          Rect inside = RectMask2D::Intersect(box, it.clip);
          clippedAway = !mesh || inside.width <= 0 || inside.height <= 0;
        }
        if (m.stencil.enabled || m.clip) cr->SetMasking(m);
        else if (cr->masking()) cr->ClearMasking();
        // A culled graphic keeps its number, so the ones after it do not shift.
        cr->cull = alpha <= 0 || clippedAway;
        ++order;
      }
    }
    // Done after the node's own graphic, so a rect mask clips its children and not itself; nested
    // ones narrow the rectangle.
    if (rectMask) {
      canvasSpace();
      Rect own = rectMask->RectIn(toCanvas);
      below.clip = below.clipped ? RectMask2D::Intersect(below.clip, own) : own;
      below.clipped = true;
      rectMask->canvasRect_ = below.clip;
    }
    // Pushed before the children, so it comes off the stack after all of them.
    if (popAfter) {
      Item end = below;
      end.pop = popAfter;
      stack.push_back(end);
    }
    const auto& kids = it.n->children();
    // In reverse, because the stack hands back the last one first: children are then numbered
    // first to last.
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) {
      below.n = *k;
      stack.push_back(below);
    }
  }
  orderDirty_ = false;
}

// ---- scaler ----

float CanvasScaler::ScaleFactorFor(Vector2 screen) const {
  switch (uiScaleMode) {
    case ScaleMode::ConstantPixelSize:
      return scaleFactor;
    case ScaleMode::ConstantPhysicalSize:
      // With 96 and 72 this gives 1.33; the floor avoids a division by zero.
      return fallbackScreenDPI / std::max(physicalUnitDpi, 1e-3f);
    case ScaleMode::ScaleWithScreenSize:
      break;
  }
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
  float rw = screen.x / referenceResolution.x, rh = screen.y / referenceResolution.y;
  switch (screenMatchMode) {
    case ScreenMatchMode::Expand:
      // For ratios 2 and 1.5, Expand takes 1.5, so the whole reference area fits; Shrink takes 2,
      // so the screen shows no more than that area in either direction.
      return std::min(rw, rh);
    case ScreenMatchMode::Shrink:
      return std::max(rw, rh);
    case ScreenMatchMode::MatchWidthOrHeight:
      break;
  }
  // the log-average: matching half-way between a screen twice as wide and one twice as high
  // gives the same factor for both
  float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  // Ratios 2 and 0.5 have logs 1 and -1; half-way is 0, a factor of 1, where a plain average would
  // give 1.25.
  float lw = std::log2(rw), lh = std::log2(rh);
  return std::exp2(lw + (lh - lw) * m);
}

void CanvasScaler::Handle() {
  Canvas* c = GetComponent<Canvas>();
  // A nested canvas takes its root's scale, and a world-space one is not scaled to the screen.
  if (!c || !c->isRootCanvas() || c->renderMode() == Canvas::RenderMode::WorldSpace) return;
  Rect px = c->pixelRect();
  float f = ScaleFactorFor({px.width, px.height});
  if (f > 0 && std::isfinite(f) && f != c->scaleFactor()) c->SetScaleFactor(f);
  c->referencePixelsPerUnit = referencePixelsPerUnit;
}

void CanvasScaler::OnEnable() {
  if (!hook_) {
    // The callback holds a handle, not this: PerformUpdate may call its copy after the scaler is
    // gone.
    ObjectHandle self = handle();
    hook_ = CanvasUpdateRegistry::AddWillRebuild([self] {
      if (auto* s = static_cast<CanvasScaler*>(Object::Resolve(self))) s->Handle();
    });
  }
  Handle();
}

void CanvasScaler::OnDisable() {
  if (hook_) CanvasUpdateRegistry::RemoveWillRebuild(hook_);
  hook_ = 0;
  // Nothing keeps the factor in step with the screen any more, so it goes back to 1.
  if (Canvas* c = GetComponent<Canvas>()) c->SetScaleFactor(1);
}

void CanvasScaler::OnDestroy() {
  if (hook_) CanvasUpdateRegistry::RemoveWillRebuild(hook_);
  hook_ = 0;
}

// ---- group ----

void CanvasGroup::SetAlpha(float a) {
  a = std::clamp(a, 0.0f, 1.0f);
  if (a == alpha_) return;
  alpha_ = a;
  SubtreeChanged();
}

void CanvasGroup::OnEnable() { SubtreeChanged(); }
void CanvasGroup::OnDisable() { SubtreeChanged(); }

void CanvasGroup::SubtreeChanged() {
  if (Canvas* c = Canvas::FindFor(node())) c->MarkOrderDirty();
}

namespace {
// Asks each enabled group from the node upwards and stops at the first refusal. A group that
// ignores its parents is asked itself, then ends the walk; with no groups the answer is true.
template <typename F>
bool AllGroups(const Node* node, F allows) {
  for (const Node* n = node; n; n = n->parent()) {
    for (const auto& comp : n->sceneObject()->components()) {
      if (!comp->GetType().IsSubclassOf(CanvasGroup::StaticType()) || !comp->isActiveAndEnabled()) continue;
      auto* g = static_cast<CanvasGroup*>(comp.get());
      if (!allows(*g)) return false;
      if (g->ignoreParentGroups) return true;
    }
  }
  return true;
}
}  // namespace

float CanvasGroup::GroupAlpha(const Node* node) {
  float a = 1;
  // The walk is used for its side effect: always allowing keeps it going, so 0.5 under 0.5 gives
  // 0.25.
  AllGroups(node, [&a](const CanvasGroup& g) {
    a *= g.alpha();
    return true;
  });
  return a;
}

bool CanvasGroup::GroupsAllowInteraction(const Node* node) {
  return AllGroups(node, [](const CanvasGroup& g) { return g.interactable; });
}

bool CanvasGroup::GroupsAllowRaycast(const Node* node) {
  return AllGroups(node, [](const CanvasGroup& g) { return g.blocksRaycasts; });
}

}  // namespace engine
