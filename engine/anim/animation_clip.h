#pragma once
// Animation clips and animator controllers as data. The animator that plays them comes later;
// these carry what it and the asset checks need: length, events, curves, states and parameters.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/reflection.h"

namespace engine {

struct AnimationEvent {
  float time = 0;
  std::string functionName;
  std::string stringParameter;
  float floatParameter = 0;
  int intParameter = 0;
};

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0, outTangent = 0;
};

// One animated value: the node at `path` (relative, slash-separated; empty for the root), the
// component type and its property ("localPosition.x").
struct AnimationCurve {
  std::string path;
  std::string type = "Engine.Node";
  std::string property;
  std::vector<Keyframe> keys;
  float Evaluate(float t) const;  // linear between keys (Hermite with tangents)
};

enum class WrapMode { Once = 0, Loop = 1, PingPong = 2, ClampForever = 3 };

class AnimationClip : public Object {
  ORVAN_TYPE(AnimationClip)
 public:
  float length = 0;  // seconds
  float frameRate = 30;
  WrapMode wrapMode = WrapMode::Once;
  bool isLooping() const { return wrapMode == WrapMode::Loop || wrapMode == WrapMode::PingPong; }
  std::vector<AnimationEvent> events;  // by time
  std::vector<AnimationCurve> curves;
};

}  // namespace engine
