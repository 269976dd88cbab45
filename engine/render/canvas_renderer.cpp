/*
 * Gathers the texture and tint set on a UI graphic into one property block, which overrides the
 * material for this renderer; each setter rebuilds it from both stored values.
 */
#include "engine/render/canvas_renderer.h"

#include "engine/render/builtin_shaders.h"

namespace engine {

ORVAN_DEFINE_TYPE(CanvasRenderer, Renderer, "Engine.CanvasRenderer", [](auto& t) {
  t.Field("cull", &CanvasRenderer::cull);
  t.Field("space", &CanvasRenderer::space);
})

CanvasRenderer::CanvasRenderer() {
  sortByDrawOrder = true;
  materials.push_back(BuiltinShaders::DefaultMaterial("UI/Default"));
}

void CanvasRenderer::SetTexture(std::shared_ptr<Texture> texture) {
  texture_ = std::move(texture);
  UpdateBlock();
}

void CanvasRenderer::SetColor(Color c) {
  color_ = c;
  UpdateBlock();
}

void CanvasRenderer::UpdateBlock() {
  // Starts empty, so a null texture or plain white drops the earlier override.
  MaterialPropertyBlock block;
  if (texture_) block.SetTexture(ShaderIds::PropertyToID("_MainTex"), texture_);
  if (!(color_ == Color::white())) block.SetColor(ShaderIds::PropertyToID("_Color"), color_);
  SetPropertyBlock(block);
}

}  // namespace engine
