/*
 * Computes a tween's progress from its time with one formula per curve, without keeping any state.
 * EvaluateEase clamps the time and normalises it to x in 0..1, and the formulas depend on both.
 * Most InOut curves double x, use the In shape below 1 and a shifted Out shape above it. A table
 * translates between curves and names by position, so it must follow the order of the Ease enum.
 */
#include "engine/tween/ease.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace engine {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = kPi / 2;
constexpr float kTwoPi = kPi * 2;

// Four parabolas of the same steepness. The first reaches 1 at t = 1/2.75, as 2.75 squared is
// 7.5625; the later ones dip to 0.75, 0.9375 and 0.984375, and the last ends at 0.015625 +
// 0.984375 = 1.
float OutBounce(float t, float d) {
  t /= d;
  if (t < 1 / 2.75f) return 7.5625f * t * t;
  if (t < 2 / 2.75f) {
    t -= 1.5f / 2.75f;
    return 7.5625f * t * t + 0.75f;
  }
  if (t < 2.5f / 2.75f) {
    t -= 2.25f / 2.75f;
    return 7.5625f * t * t + 0.9375f;
  }
  t -= 2.625f / 2.75f;
  return 7.5625f * t * t + 0.984375f;
}
// The Out curve with both time and progress mirrored.
float InBounce(float t, float d) { return 1 - OutBounce(d - t, d); }

// The Elastic curves take an amplitude of at least 1 and derive the phase shift from it.
float ElasticShift(float& a, float p) {
  // asin(1 / a) has no value below 1, so a is raised in the caller's variable too. The quarter
  // period is what the formula below gives for a = 1.
  if (a < 1) {
    a = 1;
    return p / 4;
  }
  return p / kTwoPi * std::asin(1 / a);
}

constexpr std::array<std::string_view, 33> kNames = {
    "Unset",     "Linear",     "InSine",       "OutSine",   "InOutSine",  "InQuad",       "OutQuad",
    "InOutQuad", "InCubic",    "OutCubic",     "InOutCubic", "InQuart",   "OutQuart",     "InOutQuart",
    "InQuint",   "OutQuint",   "InOutQuint",   "InExpo",    "OutExpo",    "InOutExpo",    "InCirc",
    "OutCirc",   "InOutCirc",  "InElastic",    "OutElastic", "InOutElastic", "InBack",    "OutBack",
    "InOutBack", "InBounce",   "OutBounce",    "InOutBounce", "Custom"};

}  // namespace

float EvaluateEase(Ease ease, float time, float d, float s, float p) {
  // Comes before the division by d; a negative duration counts as complete as well.
  if (d <= 0) return 1;
  // Clamping yields exactly 0 or d at the ends, which the equality tests of the Expo and Elastic
  // cases rely on, and keeps the square roots of the Circ cases real.
  float t = std::clamp(time, 0.0f, d);
  float x = t / d;
  switch (ease) {
    case Ease::Unset:  // callers resolve the default before; treat as the facility's default
    case Ease::OutQuad: return -x * (x - 2);
    case Ease::Linear:
    case Ease::Custom: return x;
    case Ease::InSine: return 1 - std::cos(x * kHalfPi);
    case Ease::OutSine: return std::sin(x * kHalfPi);
    case Ease::InOutSine: return -0.5f * (std::cos(kPi * x) - 1);
    case Ease::InQuad: return x * x;
    case Ease::InOutQuad:
      // At x = 0.25 the doubled value 0.5 gives 0.125; at x = 0.75 it is 1.5, shifted to 0.5, and
      // gives 0.875.
      x *= 2;
      if (x < 1) return 0.5f * x * x;
      x -= 1;
      return -0.5f * (x * (x - 2) - 1);
    case Ease::InCubic: return x * x * x;
    case Ease::OutCubic: x -= 1; return x * x * x + 1;
    case Ease::InOutCubic:
      x *= 2;
      if (x < 1) return 0.5f * x * x * x;
      x -= 2;
      return 0.5f * (x * x * x + 2);
    case Ease::InQuart: return x * x * x * x;
    case Ease::OutQuart: x -= 1; return -(x * x * x * x - 1);
    case Ease::InOutQuart:
      x *= 2;
      if (x < 1) return 0.5f * x * x * x * x;
      x -= 2;
      return -0.5f * (x * x * x * x - 2);
    case Ease::InQuint: return x * x * x * x * x;
    case Ease::OutQuint: x -= 1; return x * x * x * x * x + 1;
    case Ease::InOutQuint:
      x *= 2;
      if (x < 1) return 0.5f * x * x * x * x * x;
      x -= 2;
      return 0.5f * (x * x * x * x * x + 2);
    // The power is still about 0.001 at the start, so zero needs its own answer or the tween would
    // begin with a small jump.
    case Ease::InExpo: return t == 0 ? 0 : std::pow(2.0f, 10 * (x - 1));
    case Ease::OutExpo: return t == d ? 1 : 1 - std::pow(2.0f, -10 * x);
    case Ease::InOutExpo:
      if (t == 0) return 0;
      if (t == d) return 1;
      x *= 2;
      if (x < 1) return 0.5f * std::pow(2.0f, 10 * (x - 1));
      return 0.5f * (2 - std::pow(2.0f, -10 * (x - 1)));
    case Ease::InCirc: return -(std::sqrt(1 - x * x) - 1);
    case Ease::OutCirc: x -= 1; return std::sqrt(1 - x * x);
    case Ease::InOutCirc:
      x *= 2;
      if (x < 1) return -0.5f * (std::sqrt(1 - x * x) - 1);
      x -= 2;
      return 0.5f * (std::sqrt(1 - x * x) + 1);
    case Ease::InElastic: {
      if (t == 0) return 0;
      if (t == d) return 1;
      // A duration of 2 gives a period of 0.6.
      if (p == 0) p = d * 0.3f;
      float a = s;
      float shift = ElasticShift(a, p);
      x -= 1;
      return -(a * std::pow(2.0f, 10 * x) * std::sin((x * d - shift) * kTwoPi / p));
    }
    case Ease::OutElastic: {
      if (t == 0) return 0;
      if (t == d) return 1;
      if (p == 0) p = d * 0.3f;
      float a = s;
      float shift = ElasticShift(a, p);
      return a * std::pow(2.0f, -10 * x) * std::sin((x * d - shift) * kTwoPi / p) + 1;
    }
    case Ease::InOutElastic: {
      if (t == 0) return 0;
      if (t == d) return 1;
      if (p == 0) p = d * (0.3f * 1.5f);
      float a = s;
      float shift = ElasticShift(a, p);
      // Now -1..1: the swing grows over the negative half and dies away over the positive one,
      // meeting at 0.5 plus or minus half the sine term.
      x = x * 2 - 1;
      if (x < 0) return -0.5f * (a * std::pow(2.0f, 10 * x) * std::sin((x * d - shift) * kTwoPi / p));
      return a * std::pow(2.0f, -10 * x) * std::sin((x * d - shift) * kTwoPi / p) * 0.5f + 1;
    }
    case Ease::InBack: return x * x * ((s + 1) * x - s);
    case Ease::OutBack: x -= 1; return x * x * ((s + 1) * x + s) + 1;
    case Ease::InOutBack: {
      // The default overshoot of 1.70158 becomes about 2.595.
      float k = s * 1.525f;
      x *= 2;
      if (x < 1) return 0.5f * (x * x * ((k + 1) * x - k));
      x -= 2;
      return 0.5f * (x * x * ((k + 1) * x + k) + 2);
    }
    case Ease::InBounce: return InBounce(t, d);
    case Ease::OutBounce: return OutBounce(t, d);
    case Ease::InOutBounce:
      // Each half plays a whole bounce at double speed and half height: with d = 1, t = 0.25 gives
      // InBounce(0.5) / 2, about 0.117.
      if (t < d * 0.5f) return InBounce(t * 2, d) * 0.5f;
      return OutBounce(t * 2 - d, d) * 0.5f + 0.5f;
  }
  // Reached only by a value outside the enum, which then runs linearly.
  return x;
}

std::string_view EaseName(Ease ease) {
  // A negative value becomes very large in size_t, so the one bound check covers both sides.
  auto i = static_cast<size_t>(ease);
  return i < kNames.size() ? kNames[i] : "Unset";
}

Ease EaseFromName(std::string_view name) {
  // The comparison is exact, letter case included.
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<Ease>(i);
  return Ease::Unset;
}

}  // namespace engine
