/*
 * Turns a UI element's rectangle, color and material into a mesh and material on its
 * CanvasRenderer. Changes do no drawing work themselves: they set a dirty flag and queue the
 * graphic with CanvasUpdateRegistry, and Rebuild does the flagged work at the PreRender stage. The
 * owning canvas is looked up once and cached until the graphic is enabled or the canvas hierarchy
 * changes, and the per-canvas registry has to follow that cache. Color fades run separately in
 * Update on a tint that is not part of the mesh.
 */
#include "engine/ui/graphic.h"

#include <algorithm>
#include <map>

#include "engine/core/field_types.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/camera.h"
#include "engine/render/canvas_renderer.h"
#include "engine/render/mesh.h"

namespace engine {

ORVAN_DEFINE_TYPE(Graphic, Behaviour, "Engine.UI.Graphic", [](auto& t) {
  t.Property("color", &Graphic::color, &Graphic::SetColor);
  t.Property("material", &Graphic::material, &Graphic::SetMaterial);
  t.Field("raycastTarget", &Graphic::raycastTarget);
  t.Field("maskable", &Graphic::maskable);
  t.Method("SetAllDirty", &Graphic::SetAllDirty);
  t.Method("SetVerticesDirty", &Graphic::SetVerticesDirty);
  t.Method("SetMaterialDirty", &Graphic::SetMaterialDirty);
  t.Method("SetLayoutDirty", &Graphic::SetLayoutDirty);
  t.Method("SetNativeSize", &Graphic::SetNativeSize);
})

namespace {
std::map<const Canvas*, std::vector<Graphic*>>& Registry() {
  static std::map<const Canvas*, std::vector<Graphic*>> r;
  return r;
}
}  // namespace

// The reference is to the live list: enabling or disabling graphics while looping over it changes
// the list, and removing the last one destroys it.
const std::vector<Graphic*>& GraphicRegistry::GetGraphicsForCanvas(const Canvas* canvas) {
  static const std::vector<Graphic*> none;
  auto it = Registry().find(canvas);
  return it == Registry().end() ? none : it->second;
}

void GraphicRegistry::Register(Canvas* canvas, Graphic* g) {
  if (!canvas) return;
  auto& v = Registry()[canvas];
  // OnEnable and OnCanvasHierarchyChanged may both register the same graphic, so duplicates are
  // dropped. The list is in order of registration.
  if (std::find(v.begin(), v.end(), g) == v.end()) v.push_back(g);
}

void GraphicRegistry::Unregister(Canvas* canvas, Graphic* g) {
  auto it = Registry().find(canvas);
  if (it == Registry().end()) return;
  auto& v = it->second;
  v.erase(std::remove(v.begin(), v.end(), g), v.end());
  if (v.empty()) Registry().erase(it);
}

Graphic::~Graphic() {
  // Uses the cached canvas rather than canvas(), which could walk the node hierarchy during
  // destruction.
  if (Canvas* c = canvas_.get()) GraphicRegistry::Unregister(c, this);
}

std::shared_ptr<Material> Graphic::defaultGraphicMaterial() { return BuiltinShaders::DefaultMaterial("UI/Default"); }

RectNode* Graphic::rectNode() const {
  // The type is checked before the cast, so an object with a plain node gives null and callers
  // must allow for it.
  Node* n = node();
  return n && n->GetType().IsSubclassOf(RectNode::StaticType()) ? static_cast<RectNode*>(n) : nullptr;
}

Canvas* Graphic::canvas() const {
  // A separate flag, so that "no canvas" is remembered too and is not searched for again on each
  // call.
  if (!canvasKnown_) {
    canvas_ = Ref<Canvas>(Canvas::FindFor(node()));
    canvasKnown_ = true;
  }
  return canvas_.get();
}

CanvasRenderer* Graphic::canvasRenderer() const { return GetComponent<CanvasRenderer>(); }

void Graphic::SetColor(Color c) {
  if (c == color_) return;
  color_ = c;
  SetVerticesDirty();
}

void Graphic::SetMaterial(std::shared_ptr<Material> m) {
  if (m == material_) return;
  material_ = std::move(m);
  SetMaterialDirty();
}

std::shared_ptr<Material> Graphic::materialForRendering() const {
  std::shared_ptr<Material> m = material_ ? material_ : defaultGraphicMaterial();
  // Modifiers run in component order, each receiving the previous one's result, so their order on
  // the object matters. Disabled ones are passed over.
  if (SceneObject* so = sceneObject())
    for (const auto& c : so->components())
      if (auto* mod = dynamic_cast<IMaterialModifier*>(c.get()); mod && c->isActiveAndEnabled())
        m = mod->GetModifiedMaterial(m);
  return m;
}

std::shared_ptr<Texture> Graphic::mainTexture() const { return nullptr; }

void Graphic::SetAllDirty() {
  SetLayoutDirty();
  SetVerticesDirty();
  SetMaterialDirty();
}

void Graphic::SetVerticesDirty() {
  // A change made while disabled is not lost: the new value is stored, and OnEnable marks
  // everything dirty.
  if (!isActiveAndEnabled()) return;
  verticesDirty_ = true;
  CanvasUpdateRegistry::RegisterCanvasElementForGraphicRebuild(this);
}

void Graphic::SetMaterialDirty() {
  if (!isActiveAndEnabled()) return;
  materialDirty_ = true;
  CanvasUpdateRegistry::RegisterCanvasElementForGraphicRebuild(this);
}

void Graphic::SetLayoutDirty() {
  if (!isActiveAndEnabled()) return;
  // Layout has no flag of its own here; the rect node is marked directly and Rebuild takes no
  // part.
  if (RectNode* r = rectNode()) RectNode::MarkLayoutForRebuild(r);
}

void Graphic::Awake() {
  if (!GetComponent<CanvasRenderer>()) sceneObject()->AddComponent<CanvasRenderer>();
}

void Graphic::OnEnable() {
  // The node may have been moved while the graphic was disabled, so the canvas is looked up
  // afresh.
  canvasKnown_ = false;
  if (Canvas* c = canvas()) {
    GraphicRegistry::Register(c, this);
    c->MarkOrderDirty();
  }
  if (CanvasRenderer* cr = canvasRenderer()) cr->SetEnabled(true);
  verticesDirty_ = materialDirty_ = false;  // so that SetAllDirty registers afresh
  SetAllDirty();
}

void Graphic::OnDisable() {
  // The cached canvas is the one this graphic was registered with; a new lookup could find another
  // and leave a stale pointer in the first one's list.
  if (Canvas* c = canvas_.get()) {
    GraphicRegistry::Unregister(c, this);
    c->MarkOrderDirty();
  }
  CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this);
  // The renderer component stays on the object, so its mesh is taken away to leave it nothing to
  // draw.
  if (CanvasRenderer* cr = canvasRenderer()) cr->SetMesh(nullptr);
  depth_ = -1;
  // Marked directly, since SetLayoutDirty does nothing for a graphic that is not active and
  // enabled.
  if (RectNode* r = rectNode()) RectNode::MarkLayoutForRebuild(r);
}

void Graphic::OnDestroy() {
  // Harmless after OnDisable: unregistering a graphic that is not in the list does nothing.
  if (Canvas* c = canvas_.get()) GraphicRegistry::Unregister(c, this);
  CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this);
}

void Graphic::OnCanvasHierarchyChanged() {
  // Read before the cache is dropped, as it is the only record of which list holds this graphic.
  Canvas* before = canvas_.get();
  canvasKnown_ = false;
  Canvas* now = canvas();
  // The cache is already refreshed here, so a disabled graphic only skips registration, which
  // OnEnable does later.
  if (before == now || !isActiveAndEnabled()) return;
  if (before) {
    GraphicRegistry::Unregister(before, this);
    before->MarkOrderDirty();
  }
  if (now) {
    GraphicRegistry::Register(now, this);
    now->MarkOrderDirty();
  }
  SetAllDirty();
}

void Graphic::Rebuild(CanvasUpdate stage) {
  // The other stages of the canvas update are ignored.
  if (stage != CanvasUpdate::PreRender) return;
  if (!isActiveAndEnabled() || !canvasRenderer()) return;
  if (!canvas()) {
    // outside any canvas nothing draws it; it rebuilds when it joins one
    canvasRenderer()->SetMesh(nullptr);
    return;
  }
  // The flags are independent: a new color rebuilds only the mesh, a new material only the
  // material.
  if (verticesDirty_) {
    UpdateGeometry();
    verticesDirty_ = false;
  }
  if (materialDirty_) {
    UpdateMaterial();
    materialDirty_ = false;
  }
}

// The rectangle is returned as it is, without rounding; with no rect node it is empty.
Rect Graphic::GetPixelAdjustedRect() const {
  RectNode* r = rectNode();
  return r ? r->rect() : Rect{};
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
  Rect r = GetPixelAdjustedRect();
  vh.Clear();
  UIVertex v;
  v.color = color_;
  std::array<UIVertex, 4> q{v, v, v, v};
  // Corners run bottom left, top left, top right, bottom right. A 100 x 40 rect at (-50, -20)
  // gives (-50, -20), (-50, 20), (50, 20), (50, -20), with texture coordinates from 0 to 1 across
  // it.
  q[0].position = {r.x, r.y, 0};
  q[0].uv0 = {0, 0};
  q[1].position = {r.x, r.y + r.height, 0};
  q[1].uv0 = {0, 1};
  q[2].position = {r.x + r.width, r.y + r.height, 0};
  q[2].uv0 = {1, 1};
  q[3].position = {r.x + r.width, r.y, 0};
  q[3].uv0 = {1, 0};
  vh.AddUIVertexQuad(q);
}

void Graphic::UpdateGeometry() {
  ++vertexRebuilds_;
  VertexHelper vh;
  RectNode* r = rectNode();
  // A negative size leaves the helper empty, so the mesh filled below replaces the old shape
  // instead of leaving it on screen. Mesh modifiers still run on the empty helper.
  if (r && r->rect().width >= 0 && r->rect().height >= 0) OnPopulateMesh(vh);
  for (const auto& c : sceneObject()->components())
    if (auto* mod = dynamic_cast<IMeshModifier*>(c.get()); mod && c->isActiveAndEnabled()) mod->ModifyMesh(vh);
  // One mesh is kept and refilled at each rebuild, marked dynamic because its contents change.
  if (!mesh_) {
    mesh_ = std::make_shared<Mesh>();
    mesh_->MarkDynamic();
  }
  vh.FillMesh(*mesh_);
  canvasRenderer()->SetMesh(mesh_);
}

void Graphic::UpdateMaterial() {
  ++materialRebuilds_;
  CanvasRenderer* cr = canvasRenderer();
  cr->SetMaterial(materialForRendering());
  cr->SetTexture(mainTexture());
}

bool Graphic::Raycast(Vector2 sp, const Camera* eventCamera) const {
  if (!isActiveAndEnabled()) return false;
  RectNode* r = rectNode();
  // Hits anywhere in the rectangle, whatever the texture shows there. raycastTarget is not looked
  // at here.
  return r && RectUtility::RectangleContainsScreenPoint(*r, sp, eventCamera);
}

void Graphic::CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB) {
  if (!useRGB && !useAlpha) return;
  // Starts from the current tint, so channels not asked for keep their value and a fade begun
  // during another continues from where that one had got to.
  Color to = tint_;
  if (useRGB) to.r = target.r, to.g = target.g, to.b = target.b;
  if (useAlpha) to.a = target.a;
  // Applied at once; this also keeps a zero duration out of the division in Update.
  if (duration <= 0) {
    fade_.active = false;
    tint_ = to;
    if (Canvas* c = canvas()) c->MarkOrderDirty();
    return;
  }
  fade_ = {tint_, to, duration, 0, ignoreTimeScale, true};
}

void Graphic::CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale) {
  // The zeros for red, green and blue are ignored because useRGB is false.
  CrossFadeColor({0, 0, 0, alpha}, duration, ignoreTimeScale, true, false);
}

void Graphic::Update() {
  if (!fade_.active) return;
  fade_.elapsed += fade_.ignoreTimeScale ? Time::unscaledDeltaTime() : Time::deltaTime();
  // With a duration of 0.5 and 0.2 elapsed, t is 0.4, so a fade from alpha 1 to 0 stands at 0.6.
  // The clamp keeps a long last frame from overshooting the target.
  float t = std::clamp(fade_.elapsed / fade_.duration, 0.0f, 1.0f);
  auto lerp = [t](float a, float b) { return a + (b - a) * t; };
  tint_ = {lerp(fade_.from.r, fade_.to.r), lerp(fade_.from.g, fade_.to.g), lerp(fade_.from.b, fade_.to.b),
           lerp(fade_.from.a, fade_.to.a)};
  if (t >= 1) fade_.active = false;
  // OnPopulateMesh writes color_ and not the tint, so a fade step notifies the canvas without
  // queuing a mesh rebuild.
  if (Canvas* c = canvas()) c->MarkOrderDirty();
}

}  // namespace engine
