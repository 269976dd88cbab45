/*
 * Samples keyframe curves, finds states, parameters and clips of a controller, and builds an
 * override controller as a copy of its base with some clips swapped. Override records each
 * replacement by clip name, so SetBase can copy another base and apply the recorded ones again.
 * The base is only read.
 */
#include "engine/anim/animation_clip.h"

#include <algorithm>

#include "engine/anim/animator_controller.h"

namespace engine {

ORVAN_DEFINE_TYPE(AnimationClip, Object, "Engine.AnimationClip", [](auto& t) {
  t.Field("length", &AnimationClip::length);
  t.Field("frameRate", &AnimationClip::frameRate);
  t.Field("wrapMode", &AnimationClip::wrapMode);
})
ORVAN_DEFINE_TYPE(AnimatorController, Object, "Engine.AnimatorController", [](auto&) {})
ORVAN_DEFINE_TYPE(AnimatorOverrideController, AnimatorController, "Engine.AnimatorOverrideController", [](auto&) {})

float AnimationCurve::Evaluate(float t) const {
  if (keys.empty()) return 0;
  if (t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  // For sorted keys the returns above leave t between the first and last key, so both neighbours
  // exist. Keys at 0, 1, 1 and 2 with t = 1 give the second key at 1 as lo.
  auto hi = std::upper_bound(keys.begin(), keys.end(), t, [](float x, const Keyframe& k) { return x < k.time; });
  auto lo = hi - 1;
  float dt = hi->time - lo->time;
  if (dt <= 0) return hi->value;
  float s = (t - lo->time) / dt;
  // cubic Hermite with the keys' tangents (per second)
  float s2 = s * s, s3 = s2 * s;
  float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
  // Multiplying by dt turns a slope into a change over the segment. With zero tangents, values 0
  // and 1 and s = 0.5 this gives 0.5.
  return h00 * lo->value + h10 * dt * lo->outTangent + h01 * hi->value + h11 * dt * hi->inTangent;
}

const AnimatorState* AnimatorLayer::FindState(const std::string& n) const {
  for (auto& s : states)
    if (s.name == n) return &s;
  return nullptr;
}

std::vector<std::shared_ptr<AnimationClip>> AnimatorController::animationClips() const {
  // Clips are compared by pointer, so one shared by two states is listed once, at its first use.
  std::vector<std::shared_ptr<AnimationClip>> out;
  for (auto& l : layers)
    for (auto& s : l.states)
      if (s.clip && std::find(out.begin(), out.end(), s.clip) == out.end()) out.push_back(s.clip);
  return out;
}

const AnimatorParameter* AnimatorController::FindParameter(const std::string& n) const {
  for (auto& p : parameters)
    if (p.name == n) return &p;
  return nullptr;
}

void AnimatorOverrideController::SetBase(std::shared_ptr<AnimatorController> base) {
  baseController = std::move(base);
  parameters = baseController ? baseController->parameters : std::vector<AnimatorParameter>{};
  layers = baseController ? baseController->layers : std::vector<AnimatorLayer>{};
  // Moved out first because Override appends to the same list while the loop runs.
  auto pending = std::move(overrides);
  overrides.clear();
  for (auto& [name, clip] : pending) Override(name, clip);
}

void AnimatorOverrideController::Override(const std::string& clipName, std::shared_ptr<AnimationClip> clip) {
  bool replaced = false;
  for (auto& o : overrides)
    if (o.first == clipName) {
      o.second = clip;
      replaced = true;
    }
  if (!replaced) overrides.emplace_back(clipName, clip);
  if (!baseController) return;
  // states whose base clip has that name play the override (or the base clip again when cleared)
  for (size_t l = 0; l < layers.size() && l < baseController->layers.size(); ++l)
    for (size_t s = 0; s < layers[l].states.size() && s < baseController->layers[l].states.size(); ++s) {
      // The name is taken from the base, since the copied state may already hold a replacement
      // with another name.
      auto& baseClip = baseController->layers[l].states[s].clip;
      if (baseClip && baseClip->name() == clipName) layers[l].states[s].clip = clip ? clip : baseClip;
    }
}

}  // namespace engine
