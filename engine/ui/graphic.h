#pragma once
// A graphic: a UI component that draws itself on its canvas. It keeps dirty flags; the canvas
// rebuild (once per frame, after LateUpdate) asks dirty graphics for their vertices
// (OnPopulateMesh, then the mesh effects of the object) and hands the mesh, material, texture and
// colour to the object's canvas renderer.
#include <memory>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/ui_vertex.h"

namespace engine {

class Camera;
class CanvasRenderer;

// A component that changes the material its object's graphic draws with.
class IMaterialModifier {
 public:
  virtual ~IMaterialModifier() = default;
  virtual std::shared_ptr<Material> GetModifiedMaterial(std::shared_ptr<Material> base) = 0;
};

class Graphic : public Behaviour, public ICanvasElement, public IRectChangeListener {
  ORVAN_TYPE(Graphic)
 public:
  ~Graphic() override;

  Color color() const { return color_; }
  void SetColor(Color c);
  // Null uses the default UI material (the built-in UI shader).
  std::shared_ptr<Material> material() const { return material_; }
  void SetMaterial(std::shared_ptr<Material> m);
  bool raycastTarget = true;
  // Takes part in the masks (stencil) and clip rectangles above it (see mask.h, rect_mask_2d.h).
  bool maskable = true;

  RectNode* rectNode() const;
  // The nearest enabled canvas at or above this object; null outside any.
  Canvas* canvas() const;
  CanvasRenderer* canvasRenderer() const;
  // Position in its canvas's draw order (hierarchy order); -1 when not drawn.
  int depth() const { return depth_; }

  // The material and texture drawn: the own (or default) material after the object's material
  // modifiers (masks); the texture graphics of a kind supply (sprites, atlases).
  virtual std::shared_ptr<Material> materialForRendering() const;
  virtual std::shared_ptr<Texture> mainTexture() const;
  static std::shared_ptr<Material> defaultGraphicMaterial();

  void SetAllDirty();
  void SetVerticesDirty();
  void SetMaterialDirty();
  void SetLayoutDirty();
  bool verticesDirty() const { return verticesDirty_; }
  bool materialDirty() const { return materialDirty_; }
  // How many times this graphic rebuilt its vertices / material (what tests and benches watch).
  int vertexRebuilds() const { return vertexRebuilds_; }
  int materialRebuilds() const { return materialRebuilds_; }

  // Whether a screen point hits this graphic; the default: inside its rectangle. Graphics of a
  // kind refine it (alpha of an image's sprite).
  virtual bool Raycast(Vector2 screenPoint, const Camera* eventCamera) const;

  // Tints the drawn colour towards `target` over `duration` seconds (0: at once), without
  // changing `color`: what selectables' colour transitions use.
  void CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB = true);
  void CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale);
  Color tint() const { return tint_; }

  // Makes the rectangle the size of the content (sprite, texture); nothing for most graphics.
  virtual void SetNativeSize() {}

  // ICanvasElement
  void Rebuild(CanvasUpdate stage) override;
  Node* canvasElementNode() const override { return node(); }

  void OnRectDimensionsChanged() override { SetVerticesDirty(); }
  void OnCanvasHierarchyChanged() override;

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;

  // Fills the vertices of this graphic, in the node's space; the default: its rectangle, in
  // its colour.
  virtual void OnPopulateMesh(VertexHelper& vh);
  void UpdateGeometry();
  void UpdateMaterial();

  // Sets a value the vertices depend on; marks them dirty when it changed.
  template <typename T>
  void SetVerticesDirtyIfChanged(T& field, T value) {
    if (field == value) return;
    field = value;
    SetVerticesDirty();
  }

  // The rectangle pixel-adjusted: what OnPopulateMesh draws.
  Rect GetPixelAdjustedRect() const;

 private:
  friend class Canvas;
  Color color_ = Color::white();
  std::shared_ptr<Material> material_;
  bool verticesDirty_ = true;
  bool materialDirty_ = true;
  int vertexRebuilds_ = 0;
  int materialRebuilds_ = 0;
  int depth_ = -1;
  Color tint_ = Color::white();
  struct Fade {
    Color from, to;
    float duration = 0, elapsed = 0;
    bool ignoreTimeScale = false, active = false;
  } fade_;
  mutable Ref<Canvas> canvas_;
  mutable bool canvasKnown_ = false;
  std::shared_ptr<Mesh> mesh_;
};

// Every enabled graphic by its canvas, in no order: what graphic ray-casters walk.
class GraphicRegistry {
 public:
  static const std::vector<Graphic*>& GetGraphicsForCanvas(const Canvas* canvas);
  static void Register(Canvas* canvas, Graphic* g);
  static void Unregister(Canvas* canvas, Graphic* g);
};

}  // namespace engine
