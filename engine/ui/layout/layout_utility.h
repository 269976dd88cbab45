#pragma once
// Reading the layout figures of an object, and setting a rect along one axis the way controllers
// do. Axis 0 is the width (x), axis 1 the height (y).
#include <functional>
#include <vector>

#include "engine/ui/axis.h"
#include "engine/ui/layout/layout_element.h"

namespace engine {

namespace LayoutUtility {
// The figure the object's enabled layout elements state, by priority then size; `fallback` when
// none states one (a negative value states nothing).
float GetLayoutProperty(const RectNode* rect, const std::function<float(const ILayoutElement&)>& property,
                        float fallback);
float GetMinSize(const RectNode* rect, int axis);
float GetPreferredSize(const RectNode* rect, int axis);  // never below the min size
float GetFlexibleSize(const RectNode* rect, int axis);
inline float GetMinWidth(const RectNode* r) { return GetMinSize(r, 0); }
inline float GetMinHeight(const RectNode* r) { return GetMinSize(r, 1); }
inline float GetPreferredWidth(const RectNode* r) { return GetPreferredSize(r, 0); }
inline float GetPreferredHeight(const RectNode* r) { return GetPreferredSize(r, 1); }
inline float GetFlexibleWidth(const RectNode* r) { return GetFlexibleSize(r, 0); }
inline float GetFlexibleHeight(const RectNode* r) { return GetFlexibleSize(r, 1); }
}  // namespace LayoutUtility

// The enabled components of an object that implement I, in component order.
template <typename I>
std::vector<I*> EnabledComponentsOf(const SceneObject* so) {
  std::vector<I*> out;
  if (!so) return out;
  for (const auto& c : so->components()) {
    auto* i = dynamic_cast<I*>(c.get());
    if (i && c->enabledSelf()) out.push_back(i);
  }
  return out;
}

}  // namespace engine
