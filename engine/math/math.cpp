/*
 * Implements the rotation and transform maths of the engine's vector, quaternion and matrix types.
 * Quaternions pass through 3x3 row matrices to read Euler angles, build a look rotation or compose
 * a transform, while 4x4 products and inverses go to glm. Lengths close to zero are caught before
 * a division, giving a zero vector or the identity instead of NaN. Several functions normalise
 * their quaternions first, but Slerp and the rotation of a vector use them as given and need unit
 * input.
 */
#include "engine/math/math.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <glm/glm.hpp>

namespace engine {
namespace {

float Wrap360(float deg) {
  // fmod keeps the sign of its input, so -450 becomes -90 and then 270.
  float r = std::fmod(deg, 360.0f);
  if (r < 0) r += 360.0f;
  if (r >= 360.0f - 1e-4f) r = 0;  // avoid reading back 359.99997 for 0
  return r;
}

// Rotation matrix (rows) of a unit quaternion.
void ToMatrix(const Quaternion& q, float M[3][3]) {
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  M[0][0] = 1 - 2 * (yy + zz); M[0][1] = 2 * (xy - wz);     M[0][2] = 2 * (xz + wy);
  M[1][0] = 2 * (xy + wz);     M[1][1] = 1 - 2 * (xx + zz); M[1][2] = 2 * (yz - wx);
  M[2][0] = 2 * (xz - wy);     M[2][1] = 2 * (yz + wx);     M[2][2] = 1 - 2 * (xx + yy);
}

// Quaternion from a rotation matrix given by its rows (orthonormal).
Quaternion FromMatrix(const float M[3][3]) {
  Quaternion q;
  // Each branch solves for a component that is at least one half in size, so s, four times that
  // component, is never close to zero. A half turn about x has the diagonal (1, -1, -1) and trace
  // -1: the second branch gets s = 4 and x = 1.
  float trace = M[0][0] + M[1][1] + M[2][2];
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q.w = 0.25f * s;
    q.x = (M[2][1] - M[1][2]) / s;
    q.y = (M[0][2] - M[2][0]) / s;
    q.z = (M[1][0] - M[0][1]) / s;
  } else if (M[0][0] > M[1][1] && M[0][0] > M[2][2]) {
    float s = std::sqrt(1.0f + M[0][0] - M[1][1] - M[2][2]) * 2;
    q.w = (M[2][1] - M[1][2]) / s;
    q.x = 0.25f * s;
    q.y = (M[0][1] + M[1][0]) / s;
    q.z = (M[0][2] + M[2][0]) / s;
  } else if (M[1][1] > M[2][2]) {
    float s = std::sqrt(1.0f + M[1][1] - M[0][0] - M[2][2]) * 2;
    q.w = (M[0][2] - M[2][0]) / s;
    q.x = (M[0][1] + M[1][0]) / s;
    q.y = 0.25f * s;
    q.z = (M[1][2] + M[2][1]) / s;
  } else {
    float s = std::sqrt(1.0f + M[2][2] - M[0][0] - M[1][1]) * 2;
    q.w = (M[1][0] - M[0][1]) / s;
    q.x = (M[0][2] + M[2][0]) / s;
    q.y = (M[1][2] + M[2][1]) / s;
    q.z = 0.25f * s;
  }
  return q.Normalized();
}

glm::mat4 ToGlm(const Matrix4x4& a) {
  glm::mat4 g;
  // Both types store columns first, so the 16 floats copy straight across without a transpose.
  std::memcpy(&g[0][0], &a.m[0][0], sizeof a.m);
  return g;
}

Matrix4x4 FromGlm(const glm::mat4& g) {
  Matrix4x4 a;
  std::memcpy(&a.m[0][0], &g[0][0], sizeof a.m);
  return a;
}

}  // namespace

Vector3 Vector3::normalized() const {
  float m = magnitude();
  return m > 1e-5f ? *this / m : zero();
}

float Vector3::Angle(Vector3 a, Vector3 b) {
  float d = std::sqrt(a.sqrMagnitude() * b.sqrMagnitude());
  if (d < 1e-15f) return 0;
  // Rounding can push the quotient slightly past 1, where acos would return NaN.
  return std::acos(std::clamp(Dot(a, b) / d, -1.0f, 1.0f)) * kRad2Deg;
}

Quaternion Quaternion::operator*(const Quaternion& b) const {
  const Quaternion& a = *this;
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
          a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vector3 Quaternion::operator*(Vector3 v) const {
  // v' = v + 2w(u x v) + 2u x (u x v), with u the vector part (right-handed cross product form).
  Vector3 u{x, y, z};
  auto cross = [](Vector3 a, Vector3 b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  Vector3 t = cross(u, v) * 2.0f;
  return v + t * w + cross(u, t);
}

Quaternion Quaternion::Inverse() const {
  float n = x * x + y * y + z * z + w * w;
  if (n < 1e-12f) return identity();
  // Dividing by the squared length gives the true inverse for non-unit quaternions too; for a unit
  // one this is just the conjugate.
  return {-x / n, -y / n, -z / n, w / n};
}

Quaternion Quaternion::Normalized() const {
  float n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n < 1e-12f) return identity();
  return {x / n, y / n, z / n, w / n};
}

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
  Quaternion qx = AngleAxis(xDeg, Vector3::right());
  Quaternion qy = AngleAxis(yDeg, Vector3::up());
  Quaternion qz = AngleAxis(zDeg, Vector3::forward());
  return qy * qx * qz;
}

Vector3 Quaternion::eulerAngles() const {
  float M[3][3];
  ToMatrix(Normalized(), M);
  float sx = std::clamp(-M[1][2], -1.0f, 1.0f);
  float ex = std::asin(sx), ey, ez;
  // For yaw * pitch * roll, M[1][2] is minus the sine of the pitch. The limit switches to the
  // other branch within about 0.26 degrees of straight up or down, where the terms used here all
  // shrink towards zero.
  if (std::fabs(sx) < 0.99999f) {
    ey = std::atan2(M[0][2], M[2][2]);
    ez = std::atan2(M[1][0], M[1][1]);
  } else {  // gimbal lock: fold roll into yaw
    // Only a combination of yaw and roll can be recovered here, so roll is set to 0. Euler(90, 30,
    // 10) reads back as about (90, 20, 0): the same rotation, but not the same angles.
    ey = std::atan2(-M[2][0], M[0][0]);
    ez = 0;
  }
  return {Wrap360(ex * kRad2Deg), Wrap360(ey * kRad2Deg), Wrap360(ez * kRad2Deg)};
}

Quaternion Quaternion::AngleAxis(float deg, Vector3 axis) {
  Vector3 n = axis.normalized();
  if (n == Vector3::zero()) return identity();
  float h = deg * kDeg2Rad * 0.5f;
  float s = std::sin(h);
  return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  Vector3 f = forward.normalized();
  if (f == Vector3::zero()) return identity();
  Vector3 r = Vector3::Cross(up, f);
  // A zero up vector ends up here as well.
  if (r.sqrMagnitude() < 1e-10f) {
    // up parallel to forward: any perpendicular right will do; keep it stable
    r = Vector3::Cross(std::fabs(f.y) < 0.9f ? Vector3::up() : Vector3::forward(), f);
  }
  r = r.normalized();
  Vector3 u = Vector3::Cross(f, r);
  // Right, up and forward form the columns. They are unit length and perpendicular, as FromMatrix
  // requires.
  float M[3][3] = {{r.x, u.x, f.x}, {r.y, u.y, f.y}, {r.z, u.z, f.z}};
  return FromMatrix(M);
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  Vector3 a = from.normalized(), b = to.normalized();
  if (a == Vector3::zero() || b == Vector3::zero()) return identity();
  float d = std::clamp(Vector3::Dot(a, b), -1.0f, 1.0f);
  if (d > 0.999999f) return identity();
  // For opposite vectors the cross product vanishes and gives no axis, so any perpendicular one
  // serves. If a lies along x, the first choice is zero too, and up is crossed with it instead.
  if (d < -0.999999f) {
    Vector3 axis = Vector3::Cross(Vector3::right(), a);
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), a);
    return AngleAxis(180.0f, axis);
  }
  Vector3 c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  // The cross product and 1 + cosine are the half-angle quaternion up to scale. At 90 degrees both
  // parts have length 1 and normalise to 0.707, the sine and cosine of 45 degrees.
  return Quaternion{c.x, c.y, c.z, 1.0f + d}.Normalized();
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
  // q and -q are the same rotation, so the absolute value keeps the result within 0 to 180. Angles
  // below about 0.16 degrees are returned as exactly 0.
  float d = std::min(std::fabs(Dot(a.Normalized(), b.Normalized())), 1.0f);
  return d > 0.999999f ? 0.0f : 2.0f * std::acos(d) * kRad2Deg;
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& bIn, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  Quaternion b = bIn;
  float d = Dot(a, b);
  // Negating b leaves its rotation unchanged but makes the blend take the shorter arc.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // For nearly equal rotations the sine below approaches 0, so a normalised linear blend replaces
  // the division.
  if (d > 0.9995f) {
    return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                      a.w + (b.w - a.w) * t}.Normalized();
  }
  float th = std::acos(d), s = std::sin(th);
  float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

Matrix4x4 Matrix4x4::TRS(Vector3 t, const Quaternion& r, Vector3 s) {
  float R[3][3];
  ToMatrix(r.Normalized(), R);
  Matrix4x4 out;
  float sc[3] = {s.x, s.y, s.z};
  for (int c = 0; c < 3; ++c) {
    // Scaling whole columns applies the scale before the rotation; the translation in column 3
    // comes last.
    for (int row = 0; row < 3; ++row) out.m[c][row] = R[row][c] * sc[c];
    out.m[c][3] = 0;
  }
  out.m[3][0] = t.x;
  out.m[3][1] = t.y;
  out.m[3][2] = t.z;
  out.m[3][3] = 1;
  return out;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& b) const { return FromGlm(ToGlm(*this) * ToGlm(b)); }

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
  glm::vec4 r = ToGlm(*this) * glm::vec4(p.x, p.y, p.z, 1);
  // A matrix from TRS leaves w at 1 and skips this. The divide serves projective matrices, and a w
  // close to 0 returns the point undivided.
  if (std::fabs(r.w) > 1e-12f && r.w != 1.0f) return {r.x / r.w, r.y / r.w, r.z / r.w};
  return {r.x, r.y, r.z};
}

Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
  // With w = 0 the translation drops out, while rotation and scale still apply.
  glm::vec4 r = ToGlm(*this) * glm::vec4(v.x, v.y, v.z, 0);
  return {r.x, r.y, r.z};
}

// The matrix must be invertible; one built with a zero scale on some axis is not.
Matrix4x4 Matrix4x4::Inverse() const { return FromGlm(glm::inverse(ToGlm(*this))); }

bool Approximately(float a, float b, float eps) { return std::fabs(a - b) <= eps; }
bool Approximately(Vector3 a, Vector3 b, float eps) {
  return Approximately(a.x, b.x, eps) && Approximately(a.y, b.y, eps) && Approximately(a.z, b.z, eps);
}
bool SameRotation(const Quaternion& a, const Quaternion& b, float eps) {
  // The tolerance applies to the dot product, not to the angle: the default of 1e-4 accepts
  // rotations up to about 1.6 degrees apart.
  return std::fabs(std::fabs(Quaternion::Dot(a.Normalized(), b.Normalized())) - 1.0f) <= eps;
}

std::string ToString(Vector3 v) {
  char buf[96];
  // snprintf cuts the text at the buffer size, so enormous components shorten it rather than
  // overflow.
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
  return buf;
}

std::string ToString(const Quaternion& q) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.5f, %.5f, %.5f, %.5f)", q.x, q.y, q.z, q.w);
  return buf;
}

}  // namespace engine
