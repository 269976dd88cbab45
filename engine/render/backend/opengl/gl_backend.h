#pragma once
// The OpenGL 3.3 core backend. Headless, its context comes from EGL on Mesa's surfaceless platform
// (no display, no window system; llvmpipe renders on the CPU when there is no GPU); in a window,
// from the window (engine/window), which hands it a Surface. Either way the screen is drawn into
// an offscreen framebuffer the size of the frame's screen, so that read-back and screenshots are
// the same in both; a window's frame is that framebuffer copied into the window's and presented
// at the end of the frame. It executes the render
// layer's ops as they come (see render_backend.h): programs are compiled per shader level and
// keyword set on first use and kept; meshes, textures and render targets live in GL objects by
// handle and go on Release; blend, depth and cull state changes only where a draw needs another.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/render_backend.h"

namespace engine {

class GlBackend : public RenderBackend {
 public:
  // Null, with the reason in *error, when no OpenGL 3.3 core context can be made here.
  static std::unique_ptr<GlBackend> Create(std::string* error);

  // What a window gives the backend: its drawable's size and the buffer swap. The context is the
  // window's, current on this thread, and outlives the backend.
  class Surface {
   public:
    virtual ~Surface() = default;
    virtual void DrawableSize(int* width, int* height) = 0;
    virtual void Present() = 0;
  };
  // A backend on the current context, presenting each frame to `surface`. Null, with the reason
  // in *error, when the context is not OpenGL 3.3 core or later.
  static std::unique_ptr<GlBackend> CreateForSurface(Surface* surface, std::string* error);
  ~GlBackend() override;
  const char* name() const override { return "gl"; }

  void UploadMesh(GpuHandle h, const Mesh& mesh) override;
  void UploadTexture(GpuHandle h, const Texture2D& texture) override;
  void CreateRenderTexture(GpuHandle h, const RenderTexture& texture) override;
  void UploadShader(GpuHandle h, const Shader& shader) override;
  void Release(GpuHandle h) override;

  void BeginFrame(const FrameInfo& info) override;
  void RenderCamera(const CameraFrame& camera) override;
  void EndFrame() override;
  // A cube map reads as its first face (PositiveX).
  bool ReadRenderTexture(GpuHandle h, RgbaImage* out, std::string* error) override;
  bool OcclusionQueryResult(GpuHandle h, uint64_t* samples) override;

  // The screen as the last frame left it; empty before the first frame.
  RgbaImage ReadScreen();
  // GL objects held for handles now (meshes, textures, targets, shaders), for leak checks.
  size_t liveResources() const;
  size_t programCount() const;
  // Draw calls of the last frame: a run of small meshes with the same material is one (see
  // gl_backend.cpp, BatchRun).
  int drawCalls() const;
  // Shader compile and link failures so far, each logged once per variant.
  const std::vector<std::string>& shaderErrors() const;

  struct Impl;

 private:
  GlBackend();
  std::unique_ptr<Impl> impl_;
};

// Writes the image as a PNG file; false, with the reason in *error, when it cannot.
bool WritePng(const std::string& path, const RgbaImage& image, std::string* error);

}  // namespace engine
