#pragma once
// Canvases: the roots UI graphics draw under, and the once-per-frame rebuild of what changed.
//
// A root canvas places its rect node over the screen (screen space overlay: in screen pixels,
// drawn after every camera; screen space camera: in front of its camera at planeDistance,
// drawn by that camera) or leaves it in the world (world space). A nested canvas draws with its
// root unless it overrides the sorting.
//
// The rebuild runs after LateUpdate (EngineLoop phase CanvasRebuild): first the layout of every
// element registered for it, then every graphic registered for a graphic rebuild (its vertices
// and material), then each canvas's draw order and batches, in hierarchy order.
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/ui/rect_node.h"

namespace engine {

class Camera;

enum class CanvasUpdate { Prelayout = 0, Layout = 1, PostLayout = 2, PreRender = 3, LatePreRender = 4 };

// What the rebuild calls. An element unregisters itself when destroyed.
class ICanvasElement {
 public:
  virtual ~ICanvasElement();
  virtual void Rebuild(CanvasUpdate stage) = 0;
  virtual void LayoutComplete() {}
  virtual void GraphicUpdateComplete() {}
  // The node whose depth in the hierarchy orders layout rebuilds (parents first).
  virtual Node* canvasElementNode() const = 0;
};

class CanvasUpdateRegistry {
 public:
  // Each element once until the next rebuild; false when it was already registered. A
  // registration made during the layout stage of the rebuild joins that same rebuild.
  static bool RegisterCanvasElementForLayoutRebuild(ICanvasElement* e);
  static bool RegisterCanvasElementForGraphicRebuild(ICanvasElement* e);
  static void UnRegisterCanvasElementForRebuild(ICanvasElement* e);
  static bool IsRebuildingLayout();
  static bool IsRebuildingGraphics();
  // The whole rebuild: layout, graphics, then the canvases' draw order. Called by the frame loop;
  // tests call it directly.
  static void PerformUpdate();
  // Drops every registration (engine reset).
  static void Clear();
  // Runs before the layout stage each rebuild (canvas scalers, screen size).
  static int AddWillRebuild(std::function<void()> fn);
  static void RemoveWillRebuild(int id);
};

class Canvas : public Behaviour {
  ORVAN_TYPE(Canvas)
 public:
  enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };
  ~Canvas() override;

  RenderMode renderMode() const { return renderMode_; }
  void SetRenderMode(RenderMode m);
  // The camera of a screen space camera canvas (its event camera in world space).
  Ref<Camera> worldCamera;
  float planeDistance = 100;
  int sortingOrder() const;
  void SetSortingOrder(int order);
  int sortingLayerID = 0;
  bool overrideSorting = false;
  bool pixelPerfect = false;
  // The scale of a root screen space canvas (its scaler sets it); 1 in world space.
  float scaleFactor() const;
  void SetScaleFactor(float f);
  float referencePixelsPerUnit = 100;

  bool isRootCanvas() const;
  Canvas* rootCanvas() const;
  // The order among all canvases in which this canvas (with its root) draws: overlays last.
  int renderOrder() const { return renderOrder_; }
  // The screen area covered by a root screen space canvas, in pixels.
  Rect pixelRect() const;
  RectNode* rectNode() const;

  // The camera events and graphics of this canvas see: null in screen space overlay.
  Camera* eventCamera() const;

  // Nearest enabled canvas at or above the node; null when none.
  static Canvas* FindFor(const Node* node);
  // Forces the rebuild now (what a script calls before reading a laid-out size).
  static void ForceUpdateCanvases();

  // Something changed the draw order, sorting or tint of graphics under this canvas.
  void MarkOrderDirty();

  // Graphics of this canvas in draw order after the last rebuild (what tests and ray-casters read).
  const std::vector<class Graphic*>& drawOrder() const { return drawOrder_; }

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class CanvasUpdateRegistry;
  friend class Graphic;
  // Places a root screen space canvas over the screen or in front of its camera.
  void PlaceOnScreen();
  void RebuildDrawOrder();

  RenderMode renderMode_ = RenderMode::ScreenSpaceOverlay;
  int sortingOrder_ = 0;
  float scaleFactor_ = 1;
  int renderOrder_ = 0;
  bool orderDirty_ = true;
  std::vector<class Graphic*> drawOrder_;
};

// Sets the scale factor of the root canvas on its object from the screen size.
class CanvasScaler : public Behaviour {
  ORVAN_TYPE(CanvasScaler)
 public:
  enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
  enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float scaleFactor = 1;  // constant pixel size
  Vector2 referenceResolution{800, 600};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  // 0 matches the width, 1 the height, between: the log-average of both ratios.
  float matchWidthOrHeight = 0;
  float referencePixelsPerUnit = 100;
  float physicalUnitDpi = 96;  // constant physical size: the screen's assumed density
  float fallbackScreenDPI = 96;
  float defaultSpriteDPI = 96;

  // The factor for a screen of this size under the current settings.
  float ScaleFactorFor(Vector2 screenSize) const;
  // Applies it to the canvas now.
  void Handle();

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  int hook_ = 0;
};

// Fades and blocks a subtree: alpha multiplies the alpha of every graphic below (times parent
// groups' unless ignoreParentGroups); interactable false turns selectables below off;
// blocksRaycasts false lets pointer rays pass through the subtree's graphics.
class CanvasGroup : public Behaviour {
  ORVAN_TYPE(CanvasGroup)
 public:
  float alpha() const { return alpha_; }
  void SetAlpha(float a);
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;

  // The product of the enabled groups' alphas at and above the node.
  static float GroupAlpha(const Node* node);
  // Whether the groups at and above the node let it be interacted with / hit by rays.
  static bool GroupsAllowInteraction(const Node* node);
  static bool GroupsAllowRaycast(const Node* node);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void SubtreeChanged();
  float alpha_ = 1;
};

}  // namespace engine
