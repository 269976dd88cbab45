#include "engine/math/math.h"

#include <gtest/gtest.h>

namespace engine {

TEST(Math, LeftHandedAxesAndRotationSense) {
  EXPECT_EQ(Vector3::Cross(Vector3::right(), Vector3::up()), Vector3::forward());
  // yaw of +90 turns forward to the right; pitch of +90 turns forward down; roll +90 turns up to left
  EXPECT_TRUE(Approximately(Quaternion::Euler(0, 90, 0) * Vector3::forward(), Vector3::right()));
  EXPECT_TRUE(Approximately(Quaternion::Euler(90, 0, 0) * Vector3::forward(), Vector3::down()));
  EXPECT_TRUE(Approximately(Quaternion::Euler(0, 0, 90) * Vector3::up(), Vector3::left()));
}

TEST(Math, EulerRoundTripsInZeroTo360) {
  struct Case { Vector3 in, out; };
  Case cases[] = {
      {{10, 20, 30}, {10, 20, 30}},
      {{-10, -20, -30}, {350, 340, 330}},
      {{0, 400, 0}, {0, 40, 0}},
      {{0, 0, 0}, {0, 0, 0}},
      {{45, 180, 0}, {45, 180, 0}},
  };
  for (auto& c : cases) {
    Vector3 e = Quaternion::Euler(c.in).eulerAngles();
    EXPECT_TRUE(Approximately(e, c.out, 1e-2f)) << ToString(c.in) << " -> " << ToString(e);
    EXPECT_TRUE(SameRotation(Quaternion::Euler(e), Quaternion::Euler(c.in)));
  }
  // order z, x, y: the same angles applied one by one
  Quaternion q = Quaternion::Euler(30, 60, 45);
  Quaternion byAxes = Quaternion::AngleAxis(60, Vector3::up()) * Quaternion::AngleAxis(30, Vector3::right()) *
                      Quaternion::AngleAxis(45, Vector3::forward());
  EXPECT_TRUE(SameRotation(q, byAxes));
  // gimbal lock still reproduces the rotation
  Quaternion g = Quaternion::Euler(90, 30, 20);
  EXPECT_TRUE(SameRotation(Quaternion::Euler(g.eulerAngles()), g));
}

TEST(Math, LookAndFromToRotations) {
  Vector3 dirs[] = {{1, 0, 0}, {0, 0, -1}, {1, 1, 1}, {-3, 0.5f, 2}, {0, 1, 0}, {0, -1, 0}};
  for (Vector3 d : dirs) {
    Quaternion look = Quaternion::LookRotation(d);
    EXPECT_TRUE(Approximately(look * Vector3::forward(), d.normalized())) << ToString(d);
    Quaternion ft = Quaternion::FromToRotation(Vector3::forward(), d);
    EXPECT_TRUE(Approximately(ft * Vector3::forward(), d.normalized())) << ToString(d);
  }
  // look rotation keeps up as up where it can: no roll
  Quaternion look = Quaternion::LookRotation({1, 0, 1});
  EXPECT_TRUE(Approximately(look * Vector3::up(), Vector3::up()));
  EXPECT_TRUE(Approximately(look.eulerAngles(), {0, 45, 0}, 1e-3f));
  EXPECT_EQ(Quaternion::LookRotation(Vector3::zero()), Quaternion::identity());
  // opposite vectors: a half turn
  Quaternion half = Quaternion::FromToRotation({0, 0, 1}, {0, 0, -1});
  EXPECT_TRUE(Approximately(half * Vector3::forward(), Vector3::back()));
}

TEST(Math, MatrixTrsAndInverse) {
  Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(0, 90, 0), {2, 2, 2});
  EXPECT_TRUE(Approximately(m.MultiplyPoint({0, 0, 1}), {3, 2, 3}));
  EXPECT_TRUE(Approximately(m.Inverse().MultiplyPoint({3, 2, 3}), {0, 0, 1}));
  EXPECT_TRUE(Approximately(m.MultiplyVector({0, 0, 1}), {2, 0, 0}));
}

}  // namespace engine
