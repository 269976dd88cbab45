#pragma once
// Stencil masks. The graphic beside a Mask writes its shape into the stencil, the maskable
// graphics under it draw only inside that shape, and after the last of them the mask's graphic
// draws again to take its shape out (so that a sibling drawn later is not clipped). Nested masks
// each take one more stencil bit: a graphic under n masks draws where the lowest n bits are all
// set, so it shows only inside all of them. At most eight masks deep; a deeper one masks nothing.
//
// The canvas works out each graphic's stencil state in its rebuild, in draw order (Canvas walks
// the hierarchy); a canvas that overrides the sorting starts again without masks, since it draws
// apart from them.
#include "engine/core/scene_object.h"
#include "engine/render/shader.h"
#include "engine/ui/event_system/graphic_raycaster.h"

namespace engine {

class Graphic;
class RectNode;

class Mask : public Behaviour, public ICanvasRaycastFilter {
  ORVAN_TYPE(Mask)
 public:
  // false: the mask's graphic writes the stencil without being seen (a scroll view's viewport).
  bool showMaskGraphic() const { return showMaskGraphic_; }
  void SetShowMaskGraphic(bool show);

  Graphic* graphic() const;
  RectNode* rectNode() const;
  // Enabled, on an active object, with an active graphic beside it: only then does it mask.
  bool MaskEnabled() const;

  // Points outside the mask's rectangle hit nothing under it.
  bool IsRaycastLocationValid(Vector2 screenPoint, const Camera* eventCamera) const override;

  static constexpr int kMaxDepth = 8;
  // The stencil state of a mask with `depth` masks above it: writing its shape, and taking it out.
  static StencilState WriteState(int depth, bool showGraphic);
  static StencilState PopState(int depth);
  // The stencil state of a maskable graphic under `depth` masks (off for none).
  static StencilState MaskedState(int depth);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Changed();
  bool showMaskGraphic_ = true;
};

}  // namespace engine
