#pragma once
// The one interface between the render layer and a backend (recording, OpenGL).
//
// For the author of a backend. The scene side never calls a graphics API; it resolves every rule
// (culling, sorting, the shader level each draw uses under the quality limits, which global shader
// state and keywords are in force for each op: a command buffer's changes last only for its
// camera) and hands the backend a flat list of ops to execute in order. Once per rendered frame:
//
//   Upload*/CreateRenderTexture  for every mesh, texture, render texture and shader that the
//                                frame uses and that is new or changed since its last upload
//   Release                      for every handle given up since the last frame
//   BeginFrame(FrameInfo)
//   RenderCamera(CameraFrame)    per enabled camera, lowest depth first
//   EndFrame()
//
// A CameraFrame's ops start with SetTarget (the camera's target and viewport) and Clear (as its
// clear flags say; none for "Nothing"), then run in this order: command buffers at
// BeforeForwardOpaque, the opaque draws (queue <= 2500, front to back, grouped by material), command
// buffers at AfterForwardOpaque, the transparent draws (back to front), command buffers at
// BeforeImageEffects, the image-effect blits, AfterImageEffects, AfterEverything. Each op names the
// event that issued it (-1: the camera's own).
//
// An OcclusionQuery op draws its draw record without writing colour or depth and counts the
// samples that pass the depth test under the query's handle; the count is read later, between
// frames, with OcclusionQueryResult, which never waits for the GPU.
//
// A camera whose target is a cube map draws into the face CameraFrame::targetFace; other ops that
// name a cube map as their target draw into its first face (PositiveX).
//
// The stencil of a target reads 0 after each SetTarget op; a draw whose stencil state is off
// leaves it alone. A draw's scissor and stencil state hold for that draw only.
//
// Handles are a slot and a generation (GpuResources). A released handle reads as absent
// (GpuResources::Alive is false) and never names another resource; a texture slot whose texture
// is absent or released draws as the shader property's default ("white", "black", ...). Pointers
// in a CameraFrame are valid during the call only; what a backend keeps beyond it (the recording
// backend keeps whole frames) it copies, except the state snapshots, which are shared and
// immutable.
//
// Conventions: matrices are column-major (m[column][row]); world and camera space are left-handed
// with the camera looking along +z; `projection` maps camera space to OpenGL clip space (z from -1
// at the near plane to 1 at the far plane). A camera whose target is the screen draws into the
// backend's default framebuffer; targets are in pixels with (0, 0) at the bottom left.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/math.h"
#include "engine/render/gpu_resources.h"
#include "engine/render/shader.h"
#include "engine/render/shader_state.h"

namespace engine {

class Camera;
class Material;
class Mesh;
class Renderer;
class RenderTexture;
class Shader;
class Texture;
class Texture2D;

enum class CameraEvent : int8_t {
  BeforeForwardOpaque = 0,
  AfterForwardOpaque = 1,
  BeforeImageEffects = 2,
  AfterImageEffects = 3,
  AfterEverything = 4,
};
constexpr int kCameraEventCount = 5;

// One draw: a sub-mesh with a material, at a place, in a queue. Small and flat on purpose: the
// render layer makes one per visible renderer and material each frame.
struct DrawRecord {
  const Mesh* mesh = nullptr;
  int subMesh = 0;
  const Material* material = nullptr;
  const MaterialPropertyBlock* properties = nullptr;  // the renderer's overrides; null: none
  Matrix4x4 matrix;           // object to world (unused when instanced)
  int queue = 2000;           // render queue in force (the material's, else its shader's)
  uint64_t sortKey = 0;       // what the list is sorted by, kept for inspection
  int shaderLevel = 0;        // index of the material's shader level in force
  // Instanced draws: one object-to-world matrix per instance (at most 1023); null: one draw.
  std::shared_ptr<const std::vector<Matrix4x4>> instances;
  int instanceCount = 1;
  const Renderer* renderer = nullptr;  // null for command-buffer draws
  // Masks: the stencil test and writes, and a scissor rectangle in the target's pixels (bottom
  // left origin) outside which nothing is drawn.
  StencilState stencil;
  bool scissor = false;
  Rect scissorRect;
};

struct RenderOp {
  enum class Kind : uint8_t { SetTarget, Clear, Draw, Blit, OcclusionQuery };
  Kind kind = Kind::Draw;
  int8_t event = -1;  // the CameraEvent whose command buffer issued it; -1: the camera's own
  uint32_t draw = 0;  // Draw, OcclusionQuery: index in CameraFrame::draws
  GpuHandle query;    // OcclusionQuery: whose count it is
  // SetTarget: null is the camera's own target (its target texture, else the screen). Blit: the
  // destination, null likewise.
  RenderTexture* target = nullptr;
  Rect viewport;  // SetTarget: in the target's pixels
  // Clear
  bool clearColor = false, clearDepth = false;
  Color color;
  // Blit: source drawn over the whole destination through `material` (null: a plain copy).
  Texture* source = nullptr;
  const Material* material = nullptr;
  int shaderLevel = 0;
  // Global properties and keywords in force for this op (never null in a CameraFrame).
  std::shared_ptr<const GlobalShaderState> globals;
};

struct CameraFrame {
  const Camera* camera = nullptr;
  std::string name;       // the camera's object name, for logs and recordings
  int order = 0;          // place among this frame's cameras
  Matrix4x4 view;         // world to camera
  Matrix4x4 projection;   // camera to clip
  Vector3 position;       // of the camera, in the world
  RenderTexture* target = nullptr;  // the camera's target texture; null: the screen
  int targetFace = 0;               // CubemapFace drawn into when the target is a cube map
  int targetWidth = 0, targetHeight = 0;
  Rect viewport;          // pixels of the target the camera draws in
  std::vector<DrawRecord> draws;
  std::vector<RenderOp> ops;
};

// Pixels read back from a target.
struct RgbaImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGBA8, rows from the top
};

struct FrameInfo {
  long frame = 0;          // rendered frames so far, this one included
  int screenWidth = 0, screenHeight = 0;
};

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  virtual const char* name() const = 0;

  // Resources. Upload is called again, with the same handle, whenever the contents change.
  virtual void UploadMesh(GpuHandle h, const Mesh& mesh) = 0;
  virtual void UploadTexture(GpuHandle h, const Texture2D& texture) = 0;
  virtual void CreateRenderTexture(GpuHandle h, const RenderTexture& texture) = 0;
  virtual void UploadShader(GpuHandle h, const Shader& shader) = 0;
  virtual void Release(GpuHandle h) = 0;

  // The frame.
  virtual void BeginFrame(const FrameInfo& info) = 0;
  virtual void RenderCamera(const CameraFrame& camera) = 0;
  virtual void EndFrame() = 0;

  // Read-back of a render texture's colour as the last frame left it, between frames. A backend
  // that keeps no pixels says so in *error and returns false.
  virtual bool ReadRenderTexture(GpuHandle h, RgbaImage* out, std::string* error) {
    (void)h, (void)out;
    if (error) *error = std::string("the ") + name() + " renderer keeps no pixels to read back";
    return false;
  }

  // The visible-sample count of the latest finished occlusion query of `h`, between frames;
  // false while none has finished.
  virtual bool OcclusionQueryResult(GpuHandle h, uint64_t* samples) {
    (void)h, (void)samples;
    return false;
  }
};

}  // namespace engine
