#pragma once
// The ray caster of a canvas: the graphics under a screen point that take ray casts (active,
// raycastTarget, drawn, not culled), inside their rectangle as the canvas's event camera sees it,
// accepted by the graphic itself (an image's alpha threshold) and by every raycast filter above
// it (masks, clip rectangles) and by the canvas groups (blocksRaycasts). Deepest graphic first.
//
// It sits beside the canvas; graphics of nested canvases without a ray caster of their own are
// its too.
#include <vector>

#include "engine/ui/canvas.h"
#include "engine/ui/event_system/base_raycaster.h"

namespace engine {

class Graphic;

// A component that refuses ray casts at some points of the graphics at or below it (a mask
// outside its shape, a clip rectangle outside its rectangle).
class ICanvasRaycastFilter {
 public:
  virtual ~ICanvasRaycastFilter() = default;
  virtual bool IsRaycastLocationValid(Vector2 screenPoint, const Camera* eventCamera) const = 0;
};

class GraphicRaycaster : public BaseRaycaster {
  ORVAN_TYPE(GraphicRaycaster)
 public:
  // Graphics turned away from the camera (seen from behind) are not hit.
  bool ignoreReversedGraphics = true;

  void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) override;
  Camera* eventCamera() const override;
  // An overlay canvas's sorting order and render order; others compare by their camera.
  int sortOrderPriority() const override;
  int renderOrderPriority() const override;
  const BaseRaycaster* rootRaycaster() const override;

  Canvas* canvas() const { return GetComponent<Canvas>(); }

  // The graphics under the point, deepest (front) first. Public for tests and tools.
  static void RaycastGraphics(const std::vector<Graphic*>& graphics, Vector2 screenPoint, const Camera* cam,
                              std::vector<Graphic*>& out);
  // The graphic's own test and every filter and canvas group above it, up to its canvas.
  static bool AcceptsRaycast(const Graphic* g, Vector2 screenPoint, const Camera* cam);

 private:
  std::vector<Graphic*> GraphicsOfCanvasTree() const;
};

}  // namespace engine
