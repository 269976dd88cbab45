/*
 * Turns backend calls into bookkeeping: uploads are counted per slot and generation, and camera
 * frames are copied into a queue of the latest frames. BeginFrame opens a frame and moves the
 * cameras of dropped ones to a spare list, which RenderCamera uses up before it adds new storage.
 * An occlusion query gets an answer once RenderCamera has seen its handle, until Release erases
 * it.
 */
#include "engine/render/backend/recording/recording_backend.h"

#include "engine/render/material.h"

namespace engine {

namespace {
std::pair<uint32_t, uint32_t> Key(GpuHandle h) { return {h.slot, h.gen}; }
}  // namespace

void RecordingBackend::UploadMesh(GpuHandle h, const Mesh&) { ++uploads_[Key(h)]; }
void RecordingBackend::UploadTexture(GpuHandle h, const Texture2D&) { ++uploads_[Key(h)]; }
void RecordingBackend::CreateRenderTexture(GpuHandle h, const RenderTexture&) { ++uploads_[Key(h)]; }
void RecordingBackend::UploadShader(GpuHandle h, const Shader&) { ++uploads_[Key(h)]; }

void RecordingBackend::Release(GpuHandle h) {
  // Counts only a handle that had uploads, so a repeated release leaves the total as it was.
  if (uploads_.erase(Key(h))) ++releases_;
  queries_.erase(Key(h));
}

bool RecordingBackend::OcclusionQueryResult(GpuHandle h, uint64_t* samples) {
  if (!queries_.count(Key(h))) return false;
  *samples = occlusionSamples;
  return true;
}

int RecordingBackend::uploadCount(GpuHandle h) const {
  auto it = uploads_.find(Key(h));
  return it == uploads_.end() ? 0 : it->second;
}

void RecordingBackend::BeginFrame(const FrameInfo& info) {
  frames_.push_back({info, {}});
  while (frames_.size() > keep_) {
    // the dropped frame's storage records the next ones: copying into it allocates nothing
    for (auto& c : frames_.front().cameras) spare_.push_back(std::move(c));
    frames_.pop_front();
  }
}

void RecordingBackend::RenderCamera(const CameraFrame& camera) {
  // A camera rendered before the first BeginFrame gets a frame with default info, as back() needs
  // a non-empty deque.
  if (frames_.empty()) frames_.push_back({});
  for (auto& op : camera.ops)
    if (op.kind == RenderOp::Kind::OcclusionQuery) queries_.insert(Key(op.query));
  if (spare_.empty()) {
    frames_.back().cameras.push_back(camera);
    return;
  }
  frames_.back().cameras.push_back(std::move(spare_.back()));
  spare_.pop_back();
  frames_.back().cameras.back() = camera;
}

void RecordingBackend::EndFrame() {}

const CameraFrame* RecordingBackend::LastCamera(const std::string& cameraName) const {
  if (frames_.empty()) return nullptr;
  for (auto& c : frames_.back().cameras)
    if (c.name == cameraName) return &c;
  return nullptr;
}

std::set<std::string> KeywordsInForce(const Material* material, const GlobalShaderState& globals) {
  std::set<std::string> all = globals.keywords;
  if (material) all.insert(material->keywords.begin(), material->keywords.end());
  return all;
}

// The pairs point into `camera` and hold only until it is destroyed or overwritten. A Draw op with
// an out-of-range index is skipped.
std::vector<RecordedDraw> DrawsOf(const CameraFrame& camera) {
  std::vector<RecordedDraw> out;
  for (auto& op : camera.ops)
    if (op.kind == RenderOp::Kind::Draw && op.draw < camera.draws.size()) out.push_back({&op, &camera.draws[op.draw]});
  return out;
}

}  // namespace engine
