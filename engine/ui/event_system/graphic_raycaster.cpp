/*
 * Finds the graphics under a screen point for one canvas and the nested canvases it answers for.
 * Raycast gathers candidates, rejects points outside the view, narrows the graphics by flags,
 * rectangle and raycast filters, and appends a result for each one that survives the facing and
 * distance checks. The priorities and rootRaycaster feed EventSystem's comparer, which merges
 * these results with those of other ray casters.
 */
#include "engine/ui/event_system/graphic_raycaster.h"

#include <algorithm>

#include "engine/core/application.h"
#include "engine/render/camera.h"
#include "engine/render/canvas_renderer.h"
#include "engine/ui/graphic.h"

namespace engine {

ORVAN_DEFINE_TYPE(GraphicRaycaster, BaseRaycaster, "Engine.UI.GraphicRaycaster", [](auto& t) {
  t.Field("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics);
})

namespace {

// The nearest enabled GraphicRaycaster at the canvas or above it; a disabled one is passed over
// and the search goes on upward.
GraphicRaycaster* OwnerOf(const Canvas* c) {
  for (const Node* n = c->node(); n; n = n->parent()) {
    if (auto* r = n->GetComponent<GraphicRaycaster>(); r && r->isActiveAndEnabled()) return r;
  }
  return nullptr;
}

}  // namespace

Camera* GraphicRaycaster::eventCamera() const {
  Canvas* c = canvas();
  return c ? c->eventCamera() : nullptr;
}

int GraphicRaycaster::sortOrderPriority() const {
  Canvas* c = canvas();
  // Only canvases under an overlay root take part with their own sorting order; others report the
  // base class value.
  if (c && c->rootCanvas()->renderMode() == Canvas::RenderMode::ScreenSpaceOverlay) return c->sortingOrder();
  return BaseRaycaster::sortOrderPriority();
}

int GraphicRaycaster::renderOrderPriority() const {
  Canvas* c = canvas();
  if (c && c->rootCanvas()->renderMode() == Canvas::RenderMode::ScreenSpaceOverlay) return c->rootCanvas()->renderOrder();
  return BaseRaycaster::renderOrderPriority();
}

const BaseRaycaster* GraphicRaycaster::rootRaycaster() const {
  Canvas* c = canvas();
  if (!c) return this;
  // Nested ray casters under one root canvas share this answer, and that is what lets the comparer
  // weigh their depths against each other.
  GraphicRaycaster* root = OwnerOf(c->rootCanvas());
  return root ? root : this;
}

std::vector<Graphic*> GraphicRaycaster::GraphicsOfCanvasTree() const {
  std::vector<Graphic*> out;
  Canvas* mine = canvas();
  if (!mine || !mine->isActiveAndEnabled()) return out;
  for (Component* comp : sceneObject()->GetComponentsInChildren(Canvas::StaticType())) {
    auto* c = static_cast<Canvas*>(comp);
    // A nested canvas with an enabled ray caster of its own is left to that one, so its graphics
    // are not reported twice.
    if (!c->isActiveAndEnabled() || (c != mine && OwnerOf(c) != this)) continue;
    const auto& gs = GraphicRegistry::GetGraphicsForCanvas(c);
    out.insert(out.end(), gs.begin(), gs.end());
  }
  return out;
}

bool GraphicRaycaster::AcceptsRaycast(const Graphic* g, Vector2 sp, const Camera* cam) {
  if (!g->Raycast(sp, cam)) return false;
  if (!CanvasGroup::GroupsAllowRaycast(g->node())) return false;
  for (const Node* n = g->node(); n; n = n->parent()) {
    SceneObject* so = n->sceneObject();
    // Filters on a self-sorting canvas's own object still apply, because they are tested before
    // the break.
    for (const auto& c : so->components()) {
      auto* f = dynamic_cast<const ICanvasRaycastFilter*>(c.get());
      if (f && c->isActiveAndEnabled() && !f->IsRaycastLocationValid(sp, cam)) return false;
    }
    // A canvas that sorts itself is a world of its own: filters above it do not clip it.
    if (auto* canvas = so->GetComponent<Canvas>(); canvas && canvas->isActiveAndEnabled() && canvas->overrideSorting)
      break;
  }
  return true;
}

void GraphicRaycaster::RaycastGraphics(const std::vector<Graphic*>& graphics, Vector2 sp, const Camera* cam,
                                       std::vector<Graphic*>& out) {
  out.clear();
  for (Graphic* g : graphics) {
    if (!g || g->depth() == -1 || !g->raycastTarget || !g->isActiveAndEnabled()) continue;
    if (CanvasRenderer* cr = g->canvasRenderer(); cr && cr->cull) continue;
    RectNode* r = g->rectNode();
    if (!r || !RectUtility::RectangleContainsScreenPoint(*r, sp, cam)) continue;
    if (cam && cam->WorldToScreenPoint(g->node()->position()).z > cam->farClipPlane) continue;
    if (AcceptsRaycast(g, sp, cam)) out.push_back(g);
  }
  std::stable_sort(out.begin(), out.end(), [](const Graphic* a, const Graphic* b) { return a->depth() > b->depth(); });
}

void GraphicRaycaster::Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) {
  Canvas* mine = canvas();
  if (!mine) return;
  std::vector<Graphic*> graphics = GraphicsOfCanvasTree();
  if (graphics.empty()) return;

  Camera* cam = eventCamera();
  Vector2 sp = eventData.position;
  Rect screen = cam ? cam->pixelRect()
                    : Rect{0, 0, static_cast<float>(Application::screenWidth()), static_cast<float>(Application::screenHeight())};
  // Both edges count as inside: on a screen 800 wide, x from 0 to 800 passes.
  if (sp.x < screen.x || sp.y < screen.y || sp.x > screen.x + screen.width || sp.y > screen.y + screen.height) return;

  std::vector<Graphic*> hit;
  RaycastGraphics(graphics, sp, cam, hit);
  Ray ray = RectUtility::ScreenPointToRay(cam, sp);
  bool overlay = !cam || mine->rootCanvas()->renderMode() == Canvas::RenderMode::ScreenSpaceOverlay;
  int index = 0;
  for (Graphic* g : hit) {
    Node* n = g->node();
    Vector3 forward = n->forward();
    if (ignoreReversedGraphics) {
      bool facing;
      if (!cam) {
        facing = Vector3::Dot(Vector3::forward(), forward) > 0;
      } else {
        Vector3 nearPoint = cam->node()->forward() * cam->nearClipPlane;
        // A graphic 10 units ahead with a near plane at 1 gives 9 when it shares the camera's
        // forward, and -9 when turned around, which is skipped.
        facing = Vector3::Dot(n->position() - cam->node()->position() - nearPoint, forward) >= 0;
      }
      if (!facing) continue;
    }
    float distance = 0;
    if (!overlay) {
      float along = Vector3::Dot(forward, ray.direction);
      // The ray runs parallel to the graphic's plane and has no single crossing; the division
      // below would be by zero.
      if (along == 0) continue;
      // Distance along the ray to the graphic's plane: with the plane 10 ahead and along 0.8, it
      // is 10 / 0.8 = 12.5.
      distance = Vector3::Dot(forward, n->position() - ray.origin) / along;
      if (distance < 0) continue;
    }
    Canvas* own = g->canvas();
    RaycastResult r;
    r.sceneObject = g->sceneObject();
    r.module = this;
    r.distance = distance;
    r.screenPosition = sp;
    // Counted only for accepted graphics, so indexes have no gaps and follow the depth order of
    // hit.
    r.index = index++;
    r.depth = g->depth();
    r.sortingLayer = own ? own->sortingLayerID : mine->sortingLayerID;
    r.sortingOrder = own ? own->sortingOrder() : mine->sortingOrder();
    r.worldPosition = ray.origin + ray.direction * distance;
    r.worldNormal = -forward;
    results.push_back(std::move(r));
  }
}

}  // namespace engine
