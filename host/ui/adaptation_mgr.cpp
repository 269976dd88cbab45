/*
 * Works out where UI nodes go from a recorded canvas size and design size. initUICanvasWH stores
 * both and sets the scaler's match; it should run before the placing calls, because nodes placed
 * without a parent, full-screen nodes and backgrounds all use the stored canvas size. That size is
 * a snapshot, so a later canvas change is not seen until it is recorded again. The nine placing
 * methods share one path: getChildAndParentSize gathers sizes and a pivot-corrected offset, a
 * formula per axis turns them into a position, and setAnchoredPosition applies it.
 */
#include "host/ui/adaptation_mgr.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_node.h"

namespace OrvanClient {

namespace {
// A float's full precision (seven significant digits): 1666.667, not 1666.67.
std::string Num(float v) {
  std::ostringstream s;
  s << std::setprecision(7) << v;
  return s.str();
}
}  // namespace

void AdaptationMgr::initUICanvasWH(engine::RectNode* canvasTrans, float designW, float designH) {
  panelWidth = designW;
  panelHeight = designH;
  // Without a canvas the previously stored size stays, and the ratio and the log line are made
  // from it.
  if (canvasTrans) {
    engine::Rect r = canvasTrans->rect();
    canvas_width = r.width;
    canvas_height = r.height;
  }
  // A height of zero gives a ratio of 0 instead of a division by zero.
  canvasWHScale = canvas_height != 0 ? canvas_width / canvas_height : 0;
  // Comes after the sizes are stored, since the match is worked out from those members and not
  // from arguments.
  setMatchWidthOrHeight(canvasTrans);
  engine::Log::Info("====== canvas_width=" + Num(canvas_width) + ",canvas_height=" + Num(canvas_height) +
                    ",panelWidth=" + Num(panelWidth) + ",panelHeight=" + Num(panelHeight));
}

// Compares aspects by the stored sizes. For a 1334 x 750 design (about 1.78), a 2000 x 750 canvas
// (about 2.67) gives 1 and a 1024 x 768 one (about 1.33) gives 0. A width of zero also gives 0,
// and without a scaler nothing happens.
void AdaptationMgr::setMatchWidthOrHeight(engine::RectNode* canvasTrans) {
  auto* scaler = canvasTrans ? canvasTrans->sceneObject()->GetComponent<engine::CanvasScaler>() : nullptr;
  if (!scaler) return;
  // Equal aspects match the height here (the UI manager's own rule matches the width).
  scaler->matchWidthOrHeight = canvas_width > 0 && canvas_width / canvas_height >= panelWidth / panelHeight ? 1.f : 0.f;
}

bool AdaptationMgr::isSafeArea() const { return engine::Application::safeArea().x > 0; }

PivotInfo AdaptationMgr::getChildAndParentSize(engine::RectNode* nodeTrans, engine::RectNode* parentTrans,
                                               float offsetX, float offsetY, float width, float height) const {
  PivotInfo info;
  // No parent means the node is placed against the whole recorded canvas.
  if (parentTrans) {
    engine::Rect pr = parentTrans->rect();
    info.pW = pr.width;
    info.pH = pr.height;
  } else {
    info.pW = canvas_width;
    info.pH = canvas_height;
  }
  engine::Rect own = nodeTrans->rect();
  // A width or height of zero or less stands for the node's own; each side is decided separately.
  info.cW = width > 0 ? width : own.width;
  info.cH = height > 0 ? height : own.height;
  engine::Vector2 pivot = nodeTrans->pivot();
  // Turns an offset of the node's upper-left corner into one of its pivot, which is what an
  // anchored position describes. A 200 x 100 node with pivot (0.5, 0.5) and offset (10, -20) gives
  // x 100 + 10 = 110 and y -50 - 20 = -70.
  info.offsetX = info.cW * pivot.x + offsetX;
  info.offsetY = info.cH * (pivot.y - 1) + offsetY;
  return info;
}

void AdaptationMgr::setAnchoredPosition(engine::RectNode* nodeTrans, float uiX, float uiY) {
  nodeTrans->SetAnchoredPosition({uiX, uiY});
}

// The nine places: x from the left, the centre or the right; y from the top, the middle or the
// bottom of the parent.
#define ORVAN_ANCHOR_OP(Name, X, Y, ...)                                                                   \
  void AdaptationMgr::Name(engine::RectNode* n, engine::RectNode* p, float ox, float oy, float w, float h \
                               __VA_ARGS__) {                                                              \
    if (!n) return;                                                                                        \
    const PivotInfo i = getChildAndParentSize(n, p, ox, oy, w, h);                                         \
    setAnchoredPosition(n, X, Y);                                                                          \
  }
// These expand inside the generated methods and rely on their local i. For a 1000 x 500 parent and
// a 200 x 100 node with a centred pivot and no offset, LEFT, CENTER and RIGHT give 100, 500 and
// 900; TOP, MIDDLE and BOTTOM give -50, -250 and -450. At 900 the node's right edge is at 1000,
// the parent's own.
#define LEFT i.offsetX
#define CENTER i.offsetX + (i.pW - i.cW) * 0.5f
#define RIGHT i.offsetX + i.pW - i.cW
#define TOP i.offsetY
#define MIDDLE i.offsetY + (i.cH - i.pH) * 0.5f
#define BOTTOM i.offsetY + i.cH - i.pH
// The empty argument makes the variadic part start with a comma, which appends an unnamed bool to
// the parameter list. The centre column leaves it out and so has six parameters.
ORVAN_ANCHOR_OP(setUpperLeft, LEFT, TOP, , bool)
ORVAN_ANCHOR_OP(setMiddleLeft, LEFT, MIDDLE, , bool)
ORVAN_ANCHOR_OP(setLowerLeft, LEFT, BOTTOM, , bool)
ORVAN_ANCHOR_OP(setUpperRight, RIGHT, TOP, , bool)
ORVAN_ANCHOR_OP(setMiddleRight, RIGHT, MIDDLE, , bool)
ORVAN_ANCHOR_OP(setLowerRight, RIGHT, BOTTOM, , bool)
ORVAN_ANCHOR_OP(setUpperCenter, CENTER, TOP)
ORVAN_ANCHOR_OP(setMiddleCenter, CENTER, MIDDLE)
ORVAN_ANCHOR_OP(setLowerCenter, CENTER, BOTTOM)
#undef LEFT
#undef CENTER
#undef RIGHT
#undef TOP
#undef MIDDLE
#undef BOTTOM
#undef ORVAN_ANCHOR_OP

void AdaptationMgr::setAllScreenSize(engine::RectNode* n, engine::RectNode*, float, float, float, float) {
  if (!n) return;
  // Both anchors are brought to one point first, because only then is the size delta the full
  // size. The position is set last, under the new anchors and pivot. Parent, offsets and sizes
  // passed in are not used.
  n->SetAnchorMin({0, 1});
  n->SetAnchorMax({0, 1});
  n->SetPivot({0, 1});
  n->SetSizeDelta({canvas_width, canvas_height});
  setAnchoredPosition(n, 0, 0);
}

void AdaptationMgr::setAdaptationByType(int32_t adaptationType, engine::RectNode* n, engine::RectNode* p, float ox,
                                        float oy, float w, float h, bool) {
  switch (static_cast<AdaptationType>(adaptationType)) {
    case AdaptationType::UpperLeft: setUpperLeft(n, p, ox, oy, w, h, false); break;
    case AdaptationType::MiddleLeft: setMiddleLeft(n, p, ox, oy, w, h, false); break;
    case AdaptationType::LowerLeft: setLowerLeft(n, p, ox, oy, w, h, false); break;
    case AdaptationType::UpperCenter: setUpperCenter(n, p, ox, oy, w, h); break;
    case AdaptationType::MiddleCenter: setMiddleCenter(n, p, ox, oy, w, h); break;
    case AdaptationType::LowerCenter: setLowerCenter(n, p, ox, oy, w, h); break;
    case AdaptationType::UpperRight: setUpperRight(n, p, ox, oy, w, h, false); break;
    case AdaptationType::MiddleRight: setMiddleRight(n, p, ox, oy, w, h, false); break;
    case AdaptationType::LowerRight: setLowerRight(n, p, ox, oy, w, h, false); break;
    case AdaptationType::AllScreenSize: setAllScreenSize(n, p, ox, oy, w, h); break;
    default: break;
  }
}

void AdaptationMgr::bgAspectScreen(engine::RectNode* bgTrans, bool isResetPosition) {
  // The design sizes are divisors below, so they must be positive.
  if (!bgTrans || panelWidth <= 0 || panelHeight <= 0) return;
  // The larger ratio covers both sides; the smaller would leave a gap. A 1334 x 750 design on a
  // 1334 x 1500 canvas has ratios 1 and 2, so the background becomes 2668 x 1500 and is wider than
  // the canvas.
  const float s = std::max(canvas_width / panelWidth, canvas_height / panelHeight);
  const float w = s * panelWidth, h = s * panelHeight;
  bgTrans->SetSizeDelta({w, h});
  if (isResetPosition) {
    // Read first so that the node's depth is kept while x and y are replaced.
    engine::Vector3 p = bgTrans->localPosition();
    bgTrans->SetLocalPosition({w / 2, -h / 2, p.z});
  }
}

}  // namespace OrvanClient
