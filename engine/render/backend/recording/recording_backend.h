#pragma once
// The recording backend: draws nothing and keeps, per frame and camera, exactly what the render
// layer handed over (the ops in order, the draw records, the state snapshots in force), for tests
// to assert on and for runs without a GPU. It keeps the last `keepFrames` frames (default 1), so
// a long headless run does not grow. It also tracks the resources it holds, so tests can see
// uploads, re-uploads and releases.
#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/render/render_backend.h"

namespace engine {

struct RecordedFrame {
  FrameInfo info;
  std::vector<CameraFrame> cameras;
};

class RecordingBackend : public RenderBackend {
 public:
  explicit RecordingBackend(size_t keepFrames = 1) : keep_(keepFrames ? keepFrames : 1) {}
  const char* name() const override { return "recording"; }

  void UploadMesh(GpuHandle h, const Mesh& mesh) override;
  void UploadTexture(GpuHandle h, const Texture2D& texture) override;
  void CreateRenderTexture(GpuHandle h, const RenderTexture& texture) override;
  void UploadShader(GpuHandle h, const Shader& shader) override;
  void Release(GpuHandle h) override;

  void BeginFrame(const FrameInfo& info) override;
  void RenderCamera(const CameraFrame& camera) override;
  void EndFrame() override;

  // Frames kept, oldest first; the one being recorded is last.
  const std::deque<RecordedFrame>& frames() const { return frames_; }
  const RecordedFrame* lastFrame() const { return frames_.empty() ? nullptr : &frames_.back(); }
  // The last frame's record of the camera with this object name; null when it did not render.
  const CameraFrame* LastCamera(const std::string& cameraName) const;

  // Resources the backend holds now, and how often each handle was uploaded.
  size_t liveResources() const { return uploads_.size(); }
  int uploadCount(GpuHandle h) const;
  long releaseCount() const { return releases_; }

  // Nothing is rasterized: every occlusion query recorded so far answers this count (1: visible;
  // 0 makes it hidden).
  uint64_t occlusionSamples = 1;
  bool OcclusionQueryResult(GpuHandle h, uint64_t* samples) override;

 private:
  size_t keep_;
  std::deque<RecordedFrame> frames_;
  std::vector<CameraFrame> spare_;
  std::map<std::pair<uint32_t, uint32_t>, int> uploads_;  // (slot, gen) -> uploads
  long releases_ = 0;
  std::set<std::pair<uint32_t, uint32_t>> queries_;  // handles seen in a recorded op
};

// The keywords in force for a draw or blit: its material's and the global ones.
std::set<std::string> KeywordsInForce(const Material* material, const GlobalShaderState& globals);

// The draw ops of a recorded camera in execution order, as (op, draw) pairs.
struct RecordedDraw {
  const RenderOp* op;
  const DrawRecord* draw;
};
std::vector<RecordedDraw> DrawsOf(const CameraFrame& camera);

}  // namespace engine
