// TransformExtensions of the UI: rect-node layout, images and sprites, text, graphic colour and the
// UI tweens.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/canvas_renderer.h"
#include "engine/render/renderer.h"
#include "engine/tween/node_tweens.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout/grid_layout_group.h"
#include "engine/ui/layout/layout_group.h"
#include "engine/ui/mesh_effect.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/text.h"
#include "host/assets/depot_manager.h"
#include "host/assets/ui_desc.h"
#include "host/script/transform_extensions.h"

namespace OrvanClient {

using engine::Color;
using engine::Node;
using engine::RectNode;
using engine::Vector2;
using engine::Vector3;

namespace {

// Gives null for a node of another kind and for a null node, so the setters built on it quietly do
// nothing in both cases and the getters return zeros.
RectNode* Rect(Node* t) { return dynamic_cast<RectNode*>(t); }

// Looks at the node's own scene object, not its children. Unlike Rect it dereferences t at once,
// so t must not be null.
template <typename T>
T* On(Node* t) {
  return t->sceneObject()->GetComponent<T>();
}

// The strict counterpart of Rect: op names the calling operation in the exception text, so a
// script error shows which call got the wrong node.
RectNode* NeedRect(Node* t, const char* op) {
  RectNode* r = Rect(t);
  if (!r) throw std::invalid_argument(std::string(op) + ": " + t->sceneObject()->name() + " is not a rect node");
  return r;
}

// The lookup goes by T's runtime type object, which is what makes the unchecked static_cast below
// valid; T must therefore be a class with its own StaticType().
template <typename T>
std::vector<T*> InChildren(Node* t, bool includeInactive) {
  std::vector<T*> out;
  for (engine::Component* c : t->sceneObject()->GetComponentsInChildren(T::StaticType(), includeInactive))
    out.push_back(static_cast<T*>(c));
  return out;
}

// Maps 0..255 to 0..1 without clamping: 255 gives 1, and 510 would give 2. Callers that start from
// a float channel go through ColorByte first, which does clamp.
Color FromBytes(int r, int g, int b, int a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }

}  // namespace

// Rounds to the nearest byte, with exact halves going to the even neighbour. 0.5 scales to 127.5,
// whose lower byte 127 is odd, so the result is 128; a scaled value of 126.5 would stay at 126.
// Channels outside 0..1 end up as 0 or 255.
int TransformExtensions::ColorByte(float channel) {
  float v = std::clamp(channel, 0.0f, 1.0f) * 255.0f;
  float down = std::floor(v);
  float frac = v - down;
  if (frac > 0.5f) return static_cast<int>(down) + 1;
  if (frac < 0.5f) return static_cast<int>(down);
  int d = static_cast<int>(down);
  return d % 2 == 0 ? d : d + 1;
}

// ---- rect-node layout ----

void TransformExtensions::SetUIPosition(Node* t, float x, float y) {
  if (RectNode* r = Rect(t)) r->SetAnchoredPosition({x, y});
}

// A node that is not a rect node reads as (0, 0), which a caller can't tell from a rect node that
// really sits there.
TransformExtensions::Vec2 TransformExtensions::GetUIPosition(Node* t) {
  RectNode* r = Rect(t);
  if (!r) return {0.0f, 0.0f};
  Vector2 p = r->anchoredPosition();
  return {p.x, p.y};
}

void TransformExtensions::SetUIPosition3D(Node* t, float x, float y, float z) {
  if (RectNode* r = Rect(t)) r->SetAnchoredPosition3D({x, y, z});
}
void TransformExtensions::SetUIAnchorMin(Node* t, float x, float y) {
  if (RectNode* r = Rect(t)) r->SetAnchorMin({x, y});
}
void TransformExtensions::SetUIAnchorMax(Node* t, float x, float y) {
  if (RectNode* r = Rect(t)) r->SetAnchorMax({x, y});
}
void TransformExtensions::SetUISize(Node* t, float x, float y) {
  if (RectNode* r = Rect(t)) r->SetSizeDelta({x, y});
}

// Reads the resolved rect, whereas SetUISize writes the size delta. The two need not agree: with
// the anchors apart, the delta is added to the span between them.
TransformExtensions::Vec2 TransformExtensions::GetUISize(Node* t) {
  RectNode* r = Rect(t);
  if (!r) return {0.0f, 0.0f};
  engine::Rect rc = r->rect();
  return {rc.width, rc.height};
}

void TransformExtensions::SetUIPivot(Node* t, float x, float y) {
  if (RectNode* r = Rect(t)) r->SetPivot({x, y});
}

// Unlike SetUIPivot, this and the two single-axis setters below throw on a node that is not a rect
// node.
void TransformExtensions::SetPivot(Node* t, float x, float y) { NeedRect(t, "SetPivot")->SetPivot({x, y}); }

// The pivot is written as a pair, so the other axis is read back and passed through unchanged.
void TransformExtensions::SetPivotX(Node* t, float x) {
  RectNode* r = NeedRect(t, "SetPivotX");
  r->SetPivot({x, r->pivot().y});
}

void TransformExtensions::SetPivotY(Node* t, float y) {
  RectNode* r = NeedRect(t, "SetPivotY");
  r->SetPivot({r->pivot().x, y});
}

// Measures from a chosen point of the parent to a chosen point of the node, both given as
// fractions of their rects. The node's lower-left corner is first found from the parent's
// lower-left corner: offsetMin plus the anchor's share of the parent size. With a parent 1000
// wide, anchorMin.x 0.5, offsetMin.x -50, a node 100 wide and both fractions 0.5, the corner is at
// 450 and the result is 450 + 50 - 500 = 0. The node's own scale and rotation play no part.
TransformExtensions::Vec2 TransformExtensions::GetRectTransformPos(RectNode* t, float pivotPosX, float pivotPosY,
                                                                  float parentPivotPosX, float parentPivotPosY) {
  RectNode* parent = t->parentRectNode();
  if (!parent) return {0.0f, 0.0f};
  engine::Rect pr = parent->rect(), r = t->rect();
  float W = pr.width, H = pr.height;
  Vector2 offsetMin = t->offsetMin(), anchorMin = t->anchorMin();
  float cornerX = offsetMin.x + W * anchorMin.x;
  float cornerY = offsetMin.y + H * anchorMin.y;
  return {cornerX + r.width * pivotPosX - W * parentPivotPosX, cornerY + r.height * pivotPosY - H * parentPivotPosY};
}

// Uses the two nodes' own pivots as the points to measure between. The parent is checked here as
// well because its pivot is read before the longer overload runs.
TransformExtensions::Vec2 TransformExtensions::GetRectTransformPos(RectNode* t) {
  RectNode* parent = t->parentRectNode();
  if (!parent) return {0.0f, 0.0f};
  return GetRectTransformPos(t, t->pivot().x, t->pivot().y, parent->pivot().x, parent->pivot().y);
}

// Moves by difference: it measures the present place with the same fractions and shifts the
// anchored position by what is lacking. If the node measures 30 and 100 is wanted, the anchored x
// grows by 70. This works whatever the anchors are, since they don't change during the move.
void TransformExtensions::SetRectTransformPos(RectNode* t, float newPosX, float newPosY, float pivotPosX,
                                              float pivotPosY, float parentPivotPosX, float parentPivotPosY) {
  auto [x, y] = GetRectTransformPos(t, pivotPosX, pivotPosY, parentPivotPosX, parentPivotPosY);
  Vector2 p = t->anchoredPosition();
  t->SetAnchoredPosition({p.x + (newPosX - x), p.y + (newPosY - y)});
}

void TransformExtensions::SetRectTransformPos(RectNode* t, float newPosX, float newPosY) {
  RectNode* parent = t->parentRectNode();
  // Must come before the call below, which reads the parent's pivot. The node is left where it is
  // and a warning is logged.
  if (!parent) {
    engine::Log::Warning("没有父节点，设置位置失败");
    return;
  }
  SetRectTransformPos(t, newPosX, newPosY, t->pivot().x, t->pivot().y, parent->pivot().x, parent->pivot().y);
}

// Resizes while the point at the given fraction stays in place, by sharing the growth between the
// two edges. Going from 100 to 140 wide with pivotPosX 0.25, the left edge moves by -10 and the
// right by +30, so the point 25 from the old left edge is 35 from the new one, the same spot. The
// size is reached through the offsets, so it holds for stretched anchors too.
void TransformExtensions::SetRectTransformSize(RectNode* t, float newSizeX, float newSizeY, float pivotPosX,
                                               float pivotPosY) {
  engine::Rect r = t->rect();
  float dx = newSizeX - r.width, dy = newSizeY - r.height;
  // Both offsets are read before either is written, so the second write does not depend on the
  // effect of the first.
  Vector2 mn = t->offsetMin(), mx = t->offsetMax();
  t->SetOffsetMin({mn.x - dx * pivotPosX, mn.y - dy * pivotPosY});
  t->SetOffsetMax({mx.x + dx * (1 - pivotPosX), mx.y + dy * (1 - pivotPosY)});
}

void TransformExtensions::SetRectTransformSize(RectNode* t, float newSizeX, float newSizeY) {
  SetRectTransformSize(t, newSizeX, newSizeY, t->pivot().x, t->pivot().y);
}

void TransformExtensions::SetPadding(Node* t, int left, int right, int top, int bottom) {
  if (auto* g = On<engine::LayoutGroup>(t)) g->SetPadding({left, right, top, bottom});
}

void TransformExtensions::SetLayoutGridCellSize(Node* t, float x, float y) {
  if (auto* g = On<engine::GridLayoutGroup>(t)) g->SetCellSize({x, y});
}

void TransformExtensions::SetLayoutGridSpacing(Node* t, float x, float y) {
  if (auto* g = On<engine::GridLayoutGroup>(t)) g->SetSpacing({x, y});
}

void TransformExtensions::SetLayoutGridConstraintCount(Node* t, int count) {
  if (auto* g = On<engine::GridLayoutGroup>(t)) g->SetConstraintCount(count);
}

void TransformExtensions::SetLayoutHOrVSpacing(Node* t, float x) {
  if (auto* g = On<engine::HorizontalOrVerticalLayoutGroup>(t)) g->SetSpacing(x);
}

void TransformExtensions::SetCanvasGroupAlpha(Node* t, float value) {
  if (auto* g = On<engine::CanvasGroup>(t)) g->SetAlpha(value);
}

void TransformExtensions::SetCanvasDistance(Node* t, float value) {
  if (auto* c = On<engine::Canvas>(t)) c->planeDistance = value;
}

namespace {
// The renderers in children that keep an order of their own: a graphic's canvas renderer takes its
// canvas's order at every rebuild, so the UI is ordered through its canvases alone.
std::vector<engine::Renderer*> OrderedRenderers(Node* t, bool includeInactive) {
  std::vector<engine::Renderer*> out = InChildren<engine::Renderer>(t, includeInactive);
  std::erase_if(out, [](engine::Renderer* r) { return dynamic_cast<engine::CanvasRenderer*>(r) != nullptr; });
  return out;
}
}  // namespace

// A canvas on the node itself takes the order alone; includeInactive then has no effect and the
// children are not visited. Only without a canvas is the order given to the child renderers.
void TransformExtensions::SetSortingOrder(Node* t, int sortingOrder, bool includeInactive) {
  if (auto* c = On<engine::Canvas>(t)) {
    c->SetSortingOrder(sortingOrder);
    return;
  }
  for (auto* r : OrderedRenderers(t, includeInactive)) r->sortingOrder = sortingOrder;
}

// Adds to the present order instead of replacing it, so repeated calls add up: from 5, two calls
// with 2 end at 9. Canvas and renderers are chosen as in SetSortingOrder.
void TransformExtensions::SetSortingOrderOff(Node* t, int sortingOrder, bool includeInactive) {
  if (auto* c = On<engine::Canvas>(t)) {
    c->SetSortingOrder(c->sortingOrder() + sortingOrder);
    return;
  }
  for (auto* r : OrderedRenderers(t, includeInactive)) r->sortingOrder += sortingOrder;
}

void TransformExtensions::SetSortingLayer(Node* t, int layerID) {
  if (auto* c = On<engine::Canvas>(t)) c->sortingLayerID = layerID;
}

// The search starts at the node itself, then climbs, and the nearest canvas wins. The 0 for no
// canvas looks the same as a canvas whose order is 0.
int TransformExtensions::GetParentCanvasSortingOrder(Node* t) {
  for (Node* n = t; n; n = n->parent())
    if (auto* c = On<engine::Canvas>(n)) return c->sortingOrder();
  return 0;
}

// ---- images, sprites and grey ----

void TransformExtensions::SetSprite(Node* t, const std::string& bundleName, const std::string& spName,
                                    bool nativeSize, bool resetPivot) {
  // When the sprite can't be set, size and pivot stay untouched as well.
  if (!SetAtlasSprite(t->sceneObject(), bundleName, spName)) return;
  auto* image = On<engine::Image>(t);
  if (nativeSize) image->SetNativeSize();
  RectNode* r = Rect(t);
  auto sprite = image->sprite();
  // Runs after SetNativeSize, so sizeDelta is already the new size when that was asked for. The
  // sprite's pivot is turned into pixels and then into a fraction of the node: a sprite 100 wide
  // with pivot 0.5 has it at pixel 50, which on a node 200 wide gives 0.25.
  if (resetPivot && r && sprite) {
    Vector2 size = r->sizeDelta();
    Vector2 px{sprite->pivot.x * sprite->rect.width, sprite->pivot.y * sprite->rect.height};
    // A zero side would divide by zero; the pivot is then left alone.
    if (size.x != 0 && size.y != 0) r->SetPivot({px.x / size.x, px.y / size.y});
  }
}

std::shared_ptr<engine::Sprite> TransformExtensions::GetSprite(Node* t) {
  auto* image = On<engine::Image>(t);
  return image ? image->sprite() : nullptr;
}

void TransformExtensions::SetPercent(Node* t, float val) {
  if (auto* image = On<engine::Image>(t)) image->SetFillAmount(val);
}

// Without an image the result is 0, the same as for an image with nothing filled.
float TransformExtensions::GetPercent(Node* t) {
  auto* image = On<engine::Image>(t);
  return image ? image->fillAmount() : 0;
}

void TransformExtensions::SetAlphaHit(Node* t, float alpha) {
  if (auto* image = On<engine::Image>(t)) image->alphaHitTestMinimumThreshold = alpha;
}

void TransformExtensions::SetImageMaterial(Node* t, MaterialPtr mat) {
  if (auto* image = On<engine::Image>(t)) image->SetMaterial(std::move(mat));
}

// Covers inactive children too, so they have the right look when shown later. Turning grey off
// assigns the stock materials, not the ones in use before, so a material given by
// SetImageMaterial, SetTextMaterial or SetShader does not come back.
void TransformExtensions::SetGray(Node* t, bool isSetGray) {
  auto images = InChildren<engine::Image>(t, true);
  if (!images.empty()) {
    auto mat = DepotManager::GetInstance().GetMaterial(isSetGray ? "default/mat_ui_gray.mat" : "default/mat_ui_default.mat");
    if (!mat) return;  // texts stay as they are too
    for (auto* i : images) i->SetMaterial(mat);
  }
  auto texts = InChildren<engine::Text>(t, true);
  if (!texts.empty()) {
    // Texts share the grey material with images but go back to the font material, so the two kinds
    // need separate lookups.
    auto mat = DepotManager::GetInstance().GetMaterial(isSetGray ? "default/mat_ui_gray.mat" : "default/mat_default_font.mat");
    if (!mat) return;
    for (auto* x : texts) x->SetMaterial(mat);
  }
}

// An unknown shader name changes nothing. Each image gets a material of its own, so later changes
// to one don't reach others that shared its former material.
void TransformExtensions::SetShader(Node* t, const std::string& shaderName) {
  auto shader = engine::BuiltinShaders::Find(shaderName);
  if (!shader) return;
  for (auto* image : InChildren<engine::Image>(t, true)) {
    // An image without a material starts from the default graphic one, so the copy still has
    // properties to carry over.
    auto base = image->material() ? image->material() : engine::Graphic::defaultGraphicMaterial();
    auto copy = std::make_shared<engine::Material>(shader);
    // Carries over everything but the shader, so colours, textures and keywords set earlier are
    // kept. If there is no default material either, the copy stays as the shader alone made it.
    if (base) {
      copy->SetName(base->name());
      copy->renderQueue = base->renderQueue;
      copy->floats = base->floats;
      copy->colors = base->colors;
      copy->vectors = base->vectors;
      copy->textures = base->textures;
      copy->textureScaleOffset = base->textureScaleOffset;
      copy->keywords = base->keywords;
    }
    copy->shaderName = shaderName;
    image->SetMaterial(std::move(copy));
  }
}

// Plays the frames by tweening a number from 0 to 1 and mapping it to an index. A frame lasts
// 0.125 at speed 1, so 12 frames at speed 2 take 12 * 0.125 / 2 = 0.75; a speed of zero or less
// counts as 1.
TransformExtensions::TweenPtr TransformExtensions::DoSpriteAnimation(Node* t, const std::string& bundleName,
                                                                     const std::string& aniName, float speed,
                                                                     int times) {
  auto* image = On<engine::Image>(t);
  std::shared_ptr<UIAtlasDesc> atlas = image ? DepotManager::GetInstance().GetUIAtlasDesc(bundleName) : nullptr;
  const std::vector<UIAtlasDesc::SpritePtr>* frames = atlas ? atlas->GetAnimationSprites(aniName) : nullptr;
  // Reached by a missing image, atlas or animation alike, since each lookup above passes null on
  // to the next.
  if (!frames || frames->empty()) {
    // Nothing to animate: a tween that changes nothing, so scripts get a tween all the same.
    auto idle = std::make_shared<float>(0.0f);
    // The value starts at 1.0f's counterpart in its own shared float, which the two lambdas keep
    // alive; no node is touched. It has the same loop count as a real animation, with a length of
    // 1 per loop.
    auto tween = engine::Tweens::To<float>([idle] { return *idle; }, [idle](float v) { *idle = v; }, 1.0f, 1.0f);
    tween->SetEase(engine::Ease::Linear).SetLoops(times);
    return tween;
  }
  // The tween outlives this call, so it holds its own shared copy of the frame list and does not
  // rely on the atlas's vector staying in place.
  auto list = std::make_shared<std::vector<UIAtlasDesc::SpritePtr>>(*frames);
  const int n = static_cast<int>(list->size());
  auto tween = engine::TweenOn<float>(
      image, [](engine::Image&) { return 0.0f; },
      [list, n](engine::Image& img, float v) {
        // With 4 frames, 0.5 gives index 2. At the end 1.0 gives 4, one past the last, so it is
        // cut to 3; the lower bound covers an ease or value below 0.
        int index = std::min(static_cast<int>(v * static_cast<float>(n)), n - 1);
        const auto& frame = (*list)[std::max(0, index)];
        // Many steps fall within one frame; the sprite and size are set only when the frame
        // changes.
        if (img.sprite() != frame) {
          img.SetSprite(frame);
          img.SetNativeSize();
        }
      },
      1.0f, static_cast<float>(n) * 0.125f / (speed > 0 ? speed : 1.0f));
  // Linear, so that each frame gets an equal share of the time.
  tween->SetEase(engine::Ease::Linear).SetLoops(times);
  return tween;
}

// ---- text ----

void TransformExtensions::SetText(Node* t, const std::string& str) {
  // An input field takes precedence over a text on the same node, here and in GetText, so what is
  // written is also what is read back.
  if (auto* field = On<engine::InputField>(t)) {
    // Setting the same string again is skipped, which spares the field a needless update.
    if (field->text() != str) field->SetText(str);
    return;
  }
  if (auto* text = On<engine::Text>(t)) text->SetText(str);  // unchanged: no rebuild
}

std::string TransformExtensions::GetText(Node* t) {
  if (auto* field = On<engine::InputField>(t)) return field->text();
  if (auto* text = On<engine::Text>(t)) return text->text();
  return "";
}

void TransformExtensions::SetFontSize(Node* t, int sz) {
  if (auto* text = On<engine::Text>(t)) text->SetFontSize(sz);
}

// The number is cast as it is, so scripts must pass one of TextAnchor's values.
void TransformExtensions::SetTextAlignment(Node* t, int alignment) {
  if (auto* text = On<engine::Text>(t)) text->SetAlignment(static_cast<engine::TextAnchor>(alignment));
}

float TransformExtensions::GetTextPreferredHeight(Node* t) {
  auto* text = On<engine::Text>(t);
  return text ? text->preferredHeight() : 0;
}

float TransformExtensions::GetTextPreferredWdith(Node* t) {
  auto* text = On<engine::Text>(t);
  return text ? text->preferredWidth() : 0;
}

void TransformExtensions::SetTextMaterial(Node* t, MaterialPtr mat) {
  if (auto* text = On<engine::Text>(t)) text->SetMaterial(std::move(mat));
}

// Adds an outline only if the node has none and otherwise recolours it, so repeated calls don't
// pile up effects. A node without a text is left alone.
void TransformExtensions::SetTextOutline(Node* t, int r, int g, int b, int a) {
  engine::SceneObject* so = t->sceneObject();
  if (!so->GetComponent<engine::Text>()) return;
  auto* outline = so->GetComponent<engine::Outline>();
  if (!outline) outline = so->AddComponent<engine::Outline>();
  outline->SetEffectColor(FromBytes(r, g, b, a));
}

// ---- graphic colour ----

void TransformExtensions::SetColor(Node* t, int r, int g, int b) {
  auto* graphic = On<engine::Graphic>(t);
  if (!graphic) return;
  // Through the bytes: the alpha passes the byte rounding too.
  SetColor(t, r, g, b, ColorByte(graphic->color().a));
}

void TransformExtensions::SetColor(Node* t, int r, int g, int b, int a) {
  if (auto* graphic = On<engine::Graphic>(t)) graphic->SetColor(FromBytes(r, g, b, a));
}

// The alpha is a byte here, while DOAlphaF takes a fraction. The other channels pass through bytes
// as well, so a red of 0.5 becomes 128 / 255, about 0.502.
void TransformExtensions::SetAlpha(Node* t, int a) {
  auto* graphic = On<engine::Graphic>(t);
  if (!graphic) return;
  Color c = graphic->color();
  SetColor(t, ColorByte(c.r), ColorByte(c.g), ColorByte(c.b), a);
}

// ---- UI tweens ----

TransformExtensions::TweenPtr TransformExtensions::DOMoveUI(Node* t, float x, float y, float duration,
                                                            engine::Ease ease) {
  RectNode* r = Rect(t);
  if (!r) return nullptr;
  return Eased(engine::TweenOn<Vector2>(
                   r, [](RectNode& n) { return n.anchoredPosition(); },
                   [](RectNode& n, Vector2 p) { n.SetAnchoredPosition(p); }, Vector2{x, y}, duration),
               ease);
}

// The target is fixed when the call is made: from x 100 with a delta of 50 it heads for 150, even
// if the node is moved before the tween runs.
TransformExtensions::TweenPtr TransformExtensions::DOMoveDeltaUI(Node* t, float x, float y, float duration,
                                                                 engine::Ease ease) {
  RectNode* r = Rect(t);
  if (!r) return nullptr;
  Vector2 p = r->anchoredPosition();
  return DOMoveUI(t, p.x + x, p.y + y, duration, ease);
}

// Needs no rect node. The target is the full Euler triple, so x and y head for 0 along with z
// reaching val.
TransformExtensions::TweenPtr TransformExtensions::DORotateUI(Node* t, float val, float duration, engine::Ease ease) {
  return Eased(engine::NodeTweens::DOLocalRotate(t, {0, 0, val}, duration, engine::RotateMode::FastBeyond360), ease);
}

TransformExtensions::TweenPtr TransformExtensions::DoScaleUI(Node* t, float x, float y, float duration,
                                                             engine::Ease ease) {
  RectNode* r = Rect(t);
  if (!r) return nullptr;
  return Eased(engine::TweenOn<Vector2>(
                   r,
                   [](RectNode& n) {
                     Vector3 s = n.localScale();
                     return Vector2{s.x, s.y};
                   },
                   [](RectNode& n, Vector2 s) { n.SetLocalScale({s.x, s.y, 0}); }, Vector2{x, y}, duration),
               ease);
}

// The graphic's alpha in the end colour only fills the fourth channel; the setter ignores the
// tweened alpha and reads the graphic's own at each step. Red, green and blue are rounded to whole
// bytes on the way.
TransformExtensions::TweenPtr TransformExtensions::DOColor(Node* t, int r, int g, int b, float duration,
                                                           engine::Ease ease) {
  auto* graphic = On<engine::Graphic>(t);
  if (!graphic) return nullptr;
  Color end{r / 255.0f, g / 255.0f, b / 255.0f, graphic->color().a};
  return Eased(engine::TweenOn<Color>(
                   graphic, [](engine::Graphic& gr) { return gr.color(); },
                   [](engine::Graphic& gr, Color c) {
                     // The alpha is not tweened: the current one, cut to a whole byte.
                     int alpha = static_cast<int>(gr.color().a * 255.0f);
                     gr.SetColor(FromBytes(ColorByte(c.r), ColorByte(c.g), ColorByte(c.b), alpha));
                   },
                   end, duration),
               ease);
}

// A canvas group is preferred over a graphic on the same node. The target is a fraction, and
// unlike the colour tween nothing is rounded to bytes.
TransformExtensions::TweenPtr TransformExtensions::DOAlphaF(Node* t, float a, float duration, engine::Ease ease) {
  if (auto* group = On<engine::CanvasGroup>(t))
    return Eased(engine::TweenOn<float>(
                     group, [](engine::CanvasGroup& g) { return g.alpha(); },
                     [](engine::CanvasGroup& g, float v) { g.SetAlpha(v); }, a, duration),
                 ease);
  auto* graphic = On<engine::Graphic>(t);
  if (!graphic) return nullptr;
  return Eased(engine::TweenOn<float>(
                   graphic, [](engine::Graphic& gr) { return gr.color().a; },
                   [](engine::Graphic& gr, float v) {
                     // The colour is read afresh at each step and only its alpha replaced, so a
                     // colour change made during the fade is kept.
                     Color c = gr.color();
                     c.a = v;
                     gr.SetColor(c);
                   },
                   a, duration),
               ease);
}

}  // namespace OrvanClient
