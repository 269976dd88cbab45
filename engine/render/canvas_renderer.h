#pragma once
// The hook the UI draws through. The UI's canvas gives each graphic's canvas renderer its mesh (in
// the node's space), material, texture and colour, and its place in the canvas's draw order; the
// render layer draws them in the transparent queue by sorting layer, sorting order (the canvas's)
// and then that place, never by distance. Canvas renderers in screen space overlay draw after
// every camera, in pixels of the screen, in a pass of their own named "Overlay".
#include <memory>

#include "engine/render/renderer.h"
#include "engine/render/texture.h"

namespace engine {

class CanvasRenderer : public Renderer {
  ORVAN_TYPE(CanvasRenderer)
 public:
  CanvasRenderer();
  enum class Space { World = 0, ScreenOverlay = 1 };
  Space space = Space::World;
  bool cull = false;  // a graphic fully clipped or transparent: drawn by nobody

  void SetMesh(std::shared_ptr<Mesh> mesh) { mesh_ = std::move(mesh); }
  std::shared_ptr<Mesh> GetMesh() const { return mesh_; }
  void SetTexture(std::shared_ptr<Texture> texture);
  void SetColor(Color c);
  Color GetColor() const { return color_; }
  void SetDrawOrder(int order) { drawOrder = order; }

  // The masks above its graphic, set by the canvas each rebuild.
  void SetMasking(const DrawMasking& m) {
    masking_ = m;
    masked_ = true;
  }
  void ClearMasking() { masked_ = false; }
  void SetPopDrawOrder(int order) { masking_.popDrawOrder = order; }
  const DrawMasking* masking() const override { return masked_ ? &masking_ : nullptr; }

  const Mesh* drawnMesh() const override { return cull ? nullptr : mesh_.get(); }
  bool inScreenOverlay() const override { return space == Space::ScreenOverlay; }

 private:
  void UpdateBlock();
  std::shared_ptr<Mesh> mesh_;
  std::shared_ptr<Texture> texture_;
  Color color_ = Color::white();
  DrawMasking masking_;
  bool masked_ = false;
};

}  // namespace engine
