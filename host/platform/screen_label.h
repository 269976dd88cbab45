#pragma once
// A text in a box, drawn by the UI toolkit over every camera: the frame-rate counter and the
// memory monitor show themselves in one. Places are in screen pixels from the upper-left corner,
// y down, as an immediate-mode overlay gives them; the box takes the label's own size plus a
// margin on every side.
#include <string>

#include "engine/core/scene_object.h"
#include "engine/math/math.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

namespace OrvanClient {

class ScreenLabel {
 public:
  // Above the game's own overlay canvases.
  static constexpr int kSortingOrder = 30000;

  // Builds the canvas, box and label as a child object `name` of `owner`, so they follow its
  // activity and go with it.
  void Build(engine::SceneObject* owner, const std::string& name, engine::Color textColor, engine::Color boxColor);
  // The label's upper-left corner at `labelAt`; the box `margin` pixels around it. Only a
  // changed text is laid out again.
  void Show(const std::string& text, engine::Vector2 labelAt, float margin);

  engine::Canvas* canvas() const { return canvas_.get(); }
  engine::Image* box() const { return box_.get(); }
  engine::Text* label() const { return label_.get(); }

 private:
  engine::Ref<engine::Canvas> canvas_;
  engine::Ref<engine::Image> box_;
  engine::Ref<engine::Text> label_;
};

}  // namespace OrvanClient
