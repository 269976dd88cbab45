#include "engine/render/camera.h"

#include <cmath>

#include "engine/core/application.h"

namespace engine {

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
})

}  // namespace engine

namespace engine {

int Camera::pixelWidth() const { return Application::screenWidth(); }
int Camera::pixelHeight() const { return Application::screenHeight(); }

float Camera::aspect() const {
  int h = pixelHeight();
  return h > 0 ? static_cast<float>(pixelWidth()) / static_cast<float>(h) : 1.0f;
}

Ray Camera::ScreenPointToRay(Vector3 screenPoint) const {
  int w = pixelWidth(), h = pixelHeight();
  // Normalised device coordinates: -1..1 across the screen.
  float nx = w > 0 ? 2.0f * screenPoint.x / static_cast<float>(w) - 1.0f : 0.0f;
  float ny = h > 0 ? 2.0f * screenPoint.y / static_cast<float>(h) - 1.0f : 0.0f;
  Node* n = node();
  Vector3 pos = n ? n->position() : Vector3::zero();
  Quaternion rot = n ? n->rotation() : Quaternion::identity();
  if (orthographic) {
    Vector3 local{nx * orthographicSize * aspect(), ny * orthographicSize, nearClipPlane};
    return Ray(pos + rot * local, rot * Vector3::forward());
  }
  float t = std::tan(fieldOfView * 0.5f * 3.14159265358979f / 180.0f);
  Vector3 dir{nx * t * aspect(), ny * t, 1.0f};  // through the plane at distance 1
  return Ray(pos + rot * (dir * nearClipPlane), rot * dir);
}

}  // namespace engine
