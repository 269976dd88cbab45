/*
 * Creates a canvas with a box and a label under it, then sizes and places both from the label's
 * text. Build has to run before Show, which does nothing while the label or box is missing.
 * Callers give y downwards, while the rect nodes count it upwards from the parent's top edge, so
 * Show negates it.
 */
#include "host/platform/screen_label.h"

#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/text.h"

namespace OrvanClient {
namespace {

constexpr int kUILayer = 5;

// A rect node anchored at its parent's upper-left corner, placed by that corner.
engine::RectNode* UpperLeftChild(engine::Node* parent, const char* name) {
  auto* obj = engine::SceneObject::Create(name, engine::RectNode::StaticType());
  obj->layer = kUILayer;
  auto* r = static_cast<engine::RectNode*>(obj->node());
  r->SetParent(parent, false);
  // Both anchors and the pivot are the upper-left corner, so the anchored position is the offset
  // between the two corners and the size delta is the full size. Show depends on both.
  r->SetAnchorMin({0, 1});
  r->SetAnchorMax({0, 1});
  r->SetPivot({0, 1});
  return r;
}

}  // namespace

void ScreenLabel::Build(engine::SceneObject* owner, const std::string& name, engine::Color textColor,
                        engine::Color boxColor) {
  auto* obj = engine::SceneObject::Create(name, engine::RectNode::StaticType());
  obj->layer = kUILayer;
  obj->node()->SetParent(owner->node(), false);
  auto* canvas = obj->AddComponent<engine::Canvas>();
  canvas->SetRenderMode(engine::Canvas::RenderMode::ScreenSpaceOverlay);
  canvas->SetSortingOrder(kSortingOrder);
  canvas_ = canvas;

  auto* box = UpperLeftChild(obj->node(), "box")->sceneObject()->AddComponent<engine::Image>();
  box->SetColor(boxColor);
  box->raycastTarget = false;
  box_ = box;

  auto* label = UpperLeftChild(obj->node(), "label")->sceneObject()->AddComponent<engine::Text>();
  label->SetColor(textColor);
  label->SetFontSize(16);
  label->SetAlignment(engine::TextAnchor::UpperLeft);
  // Show fits the rect to the text afterwards, so the text must not wrap or be cut at the rect's
  // previous size.
  label->SetHorizontalOverflow(engine::HorizontalWrapMode::Overflow);
  label->SetVerticalOverflow(engine::VerticalWrapMode::Overflow);
  label->SetSupportRichText(false);
  label->raycastTarget = false;
  label_ = label;
}

void ScreenLabel::Show(const std::string& text, engine::Vector2 labelAt, float margin) {
  engine::Text* label = label_.get();
  engine::Image* box = box_.get();
  if (!label || !box) return;
  if (label->text() != text) label->SetText(text);
  // Measured after SetText, so the size belongs to the new text.
  const engine::Vector2 size{label->preferredWidth(), label->preferredHeight()};
  auto* lr = static_cast<engine::RectNode*>(label->node());
  lr->SetAnchoredPosition({labelAt.x, -labelAt.y});
  lr->SetSizeDelta(size);
  auto* br = static_cast<engine::RectNode*>(box->node());
  // With the label at (50, 10) and a margin of 4, the box goes to (46, -6) and is 8 pixels wider
  // and higher than the label.
  br->SetAnchoredPosition({labelAt.x - margin, -(labelAt.y - margin)});
  br->SetSizeDelta({size.x + 2 * margin, size.y + 2 * margin});
}

}  // namespace OrvanClient
