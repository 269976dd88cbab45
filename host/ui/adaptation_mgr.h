#pragma once
// Screen adaptation helpers: the root canvas's size and the design size recorded at start-up,
// the root canvas's width-or-height match, and anchoring of a rect node at one of nine places
// of its parent (nodes anchored at their parent's upper-left corner; y grows upwards, so places
// below the top are negative).
#include "engine/math/math.h"
#include "host/core/singleton.h"

namespace engine {
class Node;
class RectNode;
}  // namespace engine

namespace OrvanClient {

enum class AdaptationType : int32_t {
  UpperLeft = 1,
  MiddleLeft = 2,
  LowerLeft = 3,
  UpperCenter = 4,
  MiddleCenter = 5,
  LowerCenter = 6,
  UpperRight = 7,
  MiddleRight = 8,
  LowerRight = 9,
  AllScreenSize = 10,
};

// Parent size, node size and the node's pivot-corrected offset.
struct PivotInfo {
  float pW = 0, pH = 0, cW = 0, cH = 0, offsetX = 0, offsetY = 0;
};

class AdaptationMgr : public Singleton<AdaptationMgr> {
 public:
  static AdaptationMgr& GetInstance() { return Instance(); }

  float canvas_width = 0, canvas_height = 0, canvasWHScale = 0;
  float panelWidth = 1334, panelHeight = 750;
  int32_t liuHaiWidth = 64;

  // Records the design size and the canvas's current size, sets the canvas scaler's match (1
  // when the canvas is at least as wide as the design aspect) and logs the four values.
  void initUICanvasWH(engine::RectNode* canvasTrans, float designW, float designH);
  // The screen's safe area starts right of its left edge.
  bool isSafeArea() const;

  // Dispatches to the operation of the type; any other value does nothing. Never applies the
  // safe-area offset.
  void setAdaptationByType(int32_t adaptationType, engine::RectNode* nodeTrans, engine::RectNode* parentTrans,
                           float offsetX, float offsetY, float width, float height, bool isSafeAreaOffset);
  void setUpperLeft(engine::RectNode* n, engine::RectNode* p, float ox, float oy, float w, float h, bool safe = false);
  void setMiddleLeft(engine::RectNode* n, engine::RectNode* p, float ox, float oy, float w, float h, bool safe = false);
  void setLowerLeft(engine::RectNode* n, engine::RectNode* p, float ox, float oy, float w, float h, bool safe = false);
  void setUpperRight(engine::RectNode* n, engine::RectNode* p, float ox, float oy, float w, float h, bool safe = false);
  void setMiddleRight(engine::RectNode* n, engine::RectNode* p, float ox, float oy, float w, float h, bool safe = false);
  void setLowerRight(engine::RectNode* n, engine::RectNode* p, float ox, float oy, float w, float h, bool safe = false);
  void setUpperCenter(engine::RectNode* n, engine::RectNode* p, float ox, float oy, float w, float h);
  void setMiddleCenter(engine::RectNode* n, engine::RectNode* p, float ox, float oy, float w, float h);
  void setLowerCenter(engine::RectNode* n, engine::RectNode* p, float ox, float oy, float w, float h);
  // Fills the canvas: size of the canvas, at (0, 0) of an upper-left anchor and pivot.
  void setAllScreenSize(engine::RectNode* n, engine::RectNode* p, float ox, float oy, float w, float h);
  // Scales a background to cover the canvas, keeping the design aspect; optionally centres it
  // under an upper-left anchor.
  void bgAspectScreen(engine::RectNode* bgTrans, bool isResetPosition);

 private:
  void setMatchWidthOrHeight(engine::RectNode* canvasTrans);
  PivotInfo getChildAndParentSize(engine::RectNode* nodeTrans, engine::RectNode* parentTrans, float offsetX,
                                  float offsetY, float width, float height) const;
  void setAnchoredPosition(engine::RectNode* nodeTrans, float uiX, float uiY);
};

}  // namespace OrvanClient
