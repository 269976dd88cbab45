/*
 * Implements the camera's registration, its viewport and projection maths, and the command buffers
 * and callbacks that run around its rendering. The conversions build on each other: pixelRect
 * gives the aspect, the aspect shapes the projection, and the point conversions combine these with
 * the view matrix. Nothing is cached, so a changed field or a moved node counts from the next
 * call. Enabled cameras are listed in RenderSystem, which allCameras and main read.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/application.h"
#include "engine/core/field_types.h"
#include "engine/render/command_buffer.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

namespace engine {

// targetFace, layerCullDistances and imageEffects are not registered here; the Lua binding adds
// layerCullDistances by hand.
ORVAN_DEFINE_TYPE(Camera, Behaviour, "Engine.Camera", [](auto& t) {
  t.Field("backgroundColor", &Camera::backgroundColor);
  t.Field("clearFlags", &Camera::clearFlags);
  t.Field("depth", &Camera::depth);
  t.Field("cullingMask", &Camera::cullingMask);
  t.Field("orthographic", &Camera::orthographic);
  t.Field("orthographicSize", &Camera::orthographicSize);
  t.Field("fieldOfView", &Camera::fieldOfView);
  t.Field("nearClipPlane", &Camera::nearClipPlane);
  t.Field("farClipPlane", &Camera::farClipPlane);
  t.Field("rect", &Camera::rect);
  t.Field("targetTexture", &Camera::targetTexture);
  t.Field("depthTextureMode", &Camera::depthTextureMode);
  t.Field("layerCullSpherical", &Camera::layerCullSpherical);
})

Camera::~Camera() { RenderSystem::RemoveCamera(this); }
// The render system lists cameras by raw pointer, so one must be off the list before it dies. The
// destructor removes it as well as OnDisable, so a camera may be removed twice.
void Camera::OnEnable() { RenderSystem::AddCamera(this); }
void Camera::OnDisable() { RenderSystem::RemoveCamera(this); }

int Camera::targetWidth() const { return targetTexture ? targetTexture->width : Application::screenWidth(); }
int Camera::targetHeight() const { return targetTexture ? targetTexture->height : Application::screenHeight(); }

Rect Camera::pixelRect() const {
  // the normalized rect clipped to the target, in whole pixels
  float w = static_cast<float>(targetWidth()), h = static_cast<float>(targetHeight());
  // The edges are clamped, not the size: x -0.25 with width 0.5 covers 0 to 0.25, which is 50
  // pixels of a target 200 wide.
  float x0 = std::clamp(rect.x, 0.0f, 1.0f), y0 = std::clamp(rect.y, 0.0f, 1.0f);
  float x1 = std::clamp(rect.x + rect.width, 0.0f, 1.0f), y1 = std::clamp(rect.y + rect.height, 0.0f, 1.0f);
  float px = std::round(x0 * w), py = std::round(y0 * h);
  // Sizes are differences of rounded edges, so neighbouring viewports meet without a gap: halves
  // of 101 pixels become 0 to 51 and 51 to 101.
  return {px, py, std::max(0.0f, std::round(x1 * w) - px), std::max(0.0f, std::round(y1 * h) - py)};
}

float Camera::aspect() const {
  Rect r = pixelRect();
  return r.height > 0 ? r.width / r.height : 1.0f;
}

// Scale is left out so that a scaled parent does not stretch the view.
Matrix4x4 Camera::worldToCameraMatrix() const {
  if (!node()) return Matrix4x4::identity();
  // the camera's placement without scale, inverted
  return Matrix4x4::TRS(node()->position(), node()->rotation(), Vector3::one()).Inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
  // m is indexed column first, as in ToClip: m[3][2] is the z offset and m[2][3] carries z into w.
  Matrix4x4 p;
  float n = nearClipPlane, f = farClipPlane;
  // Equal planes would divide by zero below.
  if (f - n == 0) f = n + 1e-3f;
  float a = aspect();
  if (orthographic) {
    float h = orthographicSize != 0 ? orthographicSize : 1e-3f;
    // With size 5 and aspect 2 the scales are 0.1 and 0.2, so x from -10 to 10 and y from -5 to 5
    // fill the view.
    p.m[0][0] = 1.0f / (h * a);
    p.m[1][1] = 1.0f / h;
    p.m[2][2] = 2.0f / (f - n);
    p.m[3][2] = -(f + n) / (f - n);
  } else {
    // The clamp keeps the tangent finite and above zero; 60 degrees gives t = 1.732.
    float t = 1.0f / std::tan(std::clamp(fieldOfView, 1e-3f, 179.0f) * 0.5f * kDeg2Rad);
    p.m[0][0] = t / a;
    p.m[1][1] = t;
    // After the division by w, depth runs from -1 at the near plane to 1 at the far plane.
    p.m[2][2] = (f + n) / (f - n);
    p.m[3][2] = -2.0f * f * n / (f - n);
    p.m[2][3] = 1.0f;  // w is the distance along the view
    p.m[3][3] = 0.0f;
  }
  return p;
}

namespace {
// clip = P * V * (x, y, z, 1); returns normalized device coordinates and the camera-space depth
Vector4 ToClip(const Matrix4x4& m, Vector3 p) {
  // Nothing is divided here; the caller divides by c.w.
  Vector4 c;
  c.x = m.m[0][0] * p.x + m.m[1][0] * p.y + m.m[2][0] * p.z + m.m[3][0];
  c.y = m.m[0][1] * p.x + m.m[1][1] * p.y + m.m[2][1] * p.z + m.m[3][1];
  c.z = m.m[0][2] * p.x + m.m[1][2] * p.y + m.m[2][2] * p.z + m.m[3][2];
  c.w = m.m[0][3] * p.x + m.m[1][3] * p.y + m.m[2][3] * p.z + m.m[3][3];
  return c;
}
}  // namespace

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
  Vector3 cam = worldToCameraMatrix().MultiplyPoint(world);
  Vector4 c = ToClip(projectionMatrix(), cam);
  // In perspective, w is 0 for points level with the camera. Behind it w is negative and x and y
  // come out mirrored; the negative z returned tells such points apart.
  float w = c.w != 0 ? c.w : 1e-6f;
  return {(c.x / w) * 0.5f + 0.5f, (c.y / w) * 0.5f + 0.5f, cam.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  Vector3 v = WorldToViewportPoint(world);
  Rect r = pixelRect();
  return {r.x + v.x * r.width, r.y + v.y * r.height, v.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
  Rect r = pixelRect();
  // Undoes WorldToScreenPoint; an empty viewport counts as its centre.
  float nx = r.width > 0 ? (screen.x - r.x) / r.width * 2 - 1 : 0;
  float ny = r.height > 0 ? (screen.y - r.y) / r.height * 2 - 1 : 0;
  Matrix4x4 p = projectionMatrix();
  // camera-space point at depth z whose projection is (nx, ny)
  float z = screen.z;
  Vector3 cam;
  if (orthographic) {
    cam = {nx / p.m[0][0], ny / p.m[1][1], z};
  } else {
    // Multiplying by z undoes the perspective division: at 90 degrees and aspect 1, nx 0.5 at
    // depth 10 gives x = 5. At depth 0 every pixel gives the camera's own position.
    cam = {nx * z / p.m[0][0], ny * z / p.m[1][1], z};
  }
  return worldToCameraMatrix().Inverse().MultiplyPoint(cam);
}

void Camera::AddCommandBuffer(CameraEvent event, std::shared_ptr<CommandBuffer> buffer) {
  // Null is ignored, but a buffer added twice is listed twice; RemoveCommandBuffer takes out both.
  if (buffer) buffers_[static_cast<int>(event)].push_back(std::move(buffer));
}

void Camera::RemoveCommandBuffer(CameraEvent event, const std::shared_ptr<CommandBuffer>& buffer) {
  std::erase(buffers_[static_cast<int>(event)], buffer);
}

void Camera::RemoveCommandBuffers(CameraEvent event) { buffers_[static_cast<int>(event)].clear(); }

void Camera::RemoveAllCommandBuffers() {
  for (auto& b : buffers_) b.clear();
}

// This is the live list, so adding or removing buffers for the event while iterating over it
// breaks the loop.
const std::vector<std::shared_ptr<CommandBuffer>>& Camera::GetCommandBuffers(CameraEvent event) const {
  return buffers_[static_cast<int>(event)];
}

int Camera::commandBufferCount() const {
  int n = 0;
  for (auto& b : buffers_) n += static_cast<int>(b.size());
  return n;
}

int Camera::AddPreRender(std::function<void(Camera&)> fn) {
  // Both kinds draw ids from one counter, so RemoveCallback needs only the id.
  callbacks_.push_back({nextCallback_, true, std::move(fn)});
  return nextCallback_++;
}

int Camera::AddPostRender(std::function<void(Camera&)> fn) {
  callbacks_.push_back({nextCallback_, false, std::move(fn)});
  return nextCallback_++;
}

void Camera::RemoveCallback(int id) {
  std::erase_if(callbacks_, [&](const Callback& c) { return c.id == id; });
}

namespace {
void Run(Camera& cam, bool pre, const std::vector<std::function<void(Camera&)>>& fns) {
  // The handle, unlike the reference, can tell whether the camera still exists after a callback.
  ObjectHandle h = cam.handle();
  for (auto& fn : fns) {
    if (!Object::Resolve(h)) return;  // a callback destroyed the camera
    fn(cam);
  }
  if (Object::Resolve(h) && cam.sceneObject()) cam.sceneObject()->SendMessage(pre ? "OnPreRender" : "OnPostRender");
}
}  // namespace

// The functions are copied first, so callbacks may add or remove others while running; such
// changes count from the next run.
void Camera::RunPreRender() {
  std::vector<std::function<void(Camera&)>> fns;
  for (auto& c : callbacks_)
    if (c.pre) fns.push_back(c.fn);
  Run(*this, true, fns);
}

void Camera::RunPostRender() {
  std::vector<std::function<void(Camera&)>> fns;
  for (auto& c : callbacks_)
    if (!c.pre) fns.push_back(c.fn);
  Run(*this, false, fns);
}

Camera* Camera::main() {
  for (Camera* c : allCameras())
    if (c->sceneObject() && c->sceneObject()->tag == "MainCamera") return c;
  return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
  std::vector<Camera*> out = RenderSystem::cameras();
  // Sorts a copy, leaving the render system's list as it is; cameras of equal depth keep their
  // order there.
  std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return out;
}

Ray Camera::ScreenPointToRay(Vector3 screenPoint) const {
  Rect r = pixelRect();
  // Normalised device coordinates: -1..1 across the viewport.
  float nx = r.width > 0 ? 2.0f * (screenPoint.x - r.x) / r.width - 1.0f : 0.0f;
  float ny = r.height > 0 ? 2.0f * (screenPoint.y - r.y) / r.height - 1.0f : 0.0f;
  Node* n = node();
  Vector3 pos = n ? n->position() : Vector3::zero();
  Quaternion rot = n ? n->rotation() : Quaternion::identity();
  if (orthographic) {
    // Half the view's width and height scaled by nx and ny: size 5, aspect 2 and nx 1 give x = 10.
    Vector3 local{nx * orthographicSize * aspect(), ny * orthographicSize, nearClipPlane};
    return Ray(pos + rot * local, rot * Vector3::forward());
  }
  float t = std::tan(fieldOfView * 0.5f * kDeg2Rad);
  Vector3 dir{nx * t * aspect(), ny * t, 1.0f};  // through the plane at distance 1
  // dir has z = 1, so scaling it by nearClipPlane puts the start on the near plane itself, not at
  // that distance along the ray.
  return Ray(pos + rot * (dir * nearClipPlane), rot * dir);
}

}  // namespace engine
