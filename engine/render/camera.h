#pragma once
// A camera: what it sees (culling mask, near and far planes, per-layer cull distances, the
// frustum of its field of view or orthographic size), where it draws (viewport, target texture),
// how it starts (clear flags and colour), when among the cameras (depth), and what runs around it
// (command buffers at its events, before- and after-render callbacks, an image-effect chain of
// materials from the rendered picture to its target).
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/render/render_backend.h"
#include "engine/render/texture.h"

namespace engine {

class CommandBuffer;
class Material;
class RenderTexture;

enum class DepthTextureMode { None = 0, Depth = 1, DepthNormals = 2 };

class Camera : public Behaviour {
  ORVAN_TYPE(Camera)
 public:
  ~Camera() override;
  enum class ClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };
  static constexpr int kLayerCount = 32;

  Color backgroundColor{0.19f, 0.3f, 0.47f, 0};
  ClearFlags clearFlags = ClearFlags::Skybox;  // Skybox clears to the background colour too
  float depth = 0;                             // lower renders first
  int cullingMask = -1;
  bool orthographic = false;
  float orthographicSize = 5;  // half the view height in world units
  float fieldOfView = 60;      // vertical, degrees
  float nearClipPlane = 0.3f, farClipPlane = 1000;
  Rect rect{0, 0, 1, 1};       // viewport as a fraction of the target
  std::shared_ptr<RenderTexture> targetTexture;  // null: the screen
  CubemapFace targetFace = CubemapFace::PositiveX;  // the face drawn into when the target is a cube map
  int depthTextureMode = 0;    // DepthTextureMode flags, kept for the backend and effects
  // Per layer: beyond this distance a renderer of the layer is culled; 0 uses the far plane.
  std::array<float, kLayerCount> layerCullDistances{};
  bool layerCullSpherical = false;  // distance from the camera rather than along its view

  // Target size in pixels (the target texture's, else the screen's) and the viewport within it.
  int targetWidth() const;
  int targetHeight() const;
  Rect pixelRect() const;
  float aspect() const;
  Matrix4x4 worldToCameraMatrix() const;
  Matrix4x4 projectionMatrix() const;
  // Screen points are pixels of the target with (0, 0) at the bottom left; z is the distance from
  // the camera along its view.
  Vector3 WorldToScreenPoint(Vector3 world) const;
  Vector3 ScreenToWorldPoint(Vector3 screen) const;
  Vector3 WorldToViewportPoint(Vector3 world) const;
  // The viewport's size in pixels.
  int pixelWidth() const { return static_cast<int>(pixelRect().width); }
  int pixelHeight() const { return static_cast<int>(pixelRect().height); }
  // The ray from the camera through a screen point (pixels, origin at the bottom left; z is not
  // used): it starts on the near plane; an orthographic camera's rays all run along its forward.
  Ray ScreenPointToRay(Vector3 screenPoint) const;

  // Command buffers run at their event each time this camera renders, in the order added.
  void AddCommandBuffer(CameraEvent event, std::shared_ptr<CommandBuffer> buffer);
  void RemoveCommandBuffer(CameraEvent event, const std::shared_ptr<CommandBuffer>& buffer);
  void RemoveCommandBuffers(CameraEvent event);
  void RemoveAllCommandBuffers();
  const std::vector<std::shared_ptr<CommandBuffer>>& GetCommandBuffers(CameraEvent event) const;
  int commandBufferCount() const;

  // Called just before and after this camera renders (after culling callbacks of components:
  // their reflected OnPreRender / OnPostRender methods run too). Returns an id for removal.
  int AddPreRender(std::function<void(Camera&)> fn);
  int AddPostRender(std::function<void(Camera&)> fn);
  void RemoveCallback(int id);

  // Image effects: the camera renders into a temporary target, then each enabled effect's material
  // draws the previous picture into the next, the last into the camera's target.
  struct ImageEffect {
    std::shared_ptr<Material> material;
    bool enabled = true;
  };
  std::vector<ImageEffect> imageEffects;
  void AddImageEffect(std::shared_ptr<Material> m) { imageEffects.push_back({std::move(m), true}); }

  // The first enabled camera tagged "MainCamera"; every enabled camera by depth.
  static Camera* main();
  static std::vector<Camera*> allCameras();

  // Render layer: callbacks of this camera.
  void RunPreRender();
  void RunPostRender();

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  std::array<std::vector<std::shared_ptr<CommandBuffer>>, kCameraEventCount> buffers_;
  struct Callback {
    int id;
    bool pre;
    std::function<void(Camera&)> fn;
  };
  std::vector<Callback> callbacks_;
  int nextCallback_ = 1;
};

}  // namespace engine
