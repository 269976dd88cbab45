#pragma once
// Ease curves: map the time into a tween (0..duration) to its progress (0 at the start, 1 at the
// end; Elastic and Back overshoot on the way). The classic family of curves, each in an In, an
// Out and an InOut form, plus a caller's own function.
#include <functional>
#include <string_view>

namespace engine {

enum class Ease {
  Unset = 0,  // the tween facility's default ease
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InElastic, OutElastic, InOutElastic,
  InBack, OutBack, InOutBack,
  InBounce, OutBounce, InOutBounce,
  Custom,  // an EaseFunction stands for the curve
};

// (time, duration, overshootOrAmplitude, period) -> progress.
using EaseFunction = std::function<float(float time, float duration, float overshootOrAmplitude, float period)>;

inline constexpr float kDefaultOvershoot = 1.70158f;  // Back: about 10 % past the end

// Progress of `ease` at `time` of `duration`. Time is clamped to 0..duration; a zero duration is
// complete. `period` 0 lets the Elastic curves choose theirs from the duration.
float EvaluateEase(Ease ease, float time, float duration, float overshootOrAmplitude = kDefaultOvershoot,
                   float period = 0);

// The names scripts use ("InOutBounce"); Unset for an unknown name.
std::string_view EaseName(Ease ease);
Ease EaseFromName(std::string_view name);

}  // namespace engine
