#pragma once
// An animator controller: parameters and layers of states joined by transitions.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animation_clip.h"

namespace engine {

enum class AnimatorParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };

struct AnimatorParameter {
  std::string name;
  AnimatorParameterType type = AnimatorParameterType::Float;
  float defaultFloat = 0;
  int defaultInt = 0;
  bool defaultBool = false;
};

struct AnimatorCondition {
  std::string parameter;
  std::string mode;  // "If", "IfNot", "Greater", "Less", "Equals", "NotEqual"
  float threshold = 0;
};

struct AnimatorTransition {
  std::string to;  // state name
  float duration = 0.25f;  // cross-fade, in normalized time of the source state
  bool hasExitTime = false;
  float exitTime = 1;
  std::vector<AnimatorCondition> conditions;
};

struct AnimatorState {
  std::string name;
  std::string tag;
  std::shared_ptr<AnimationClip> clip;  // may be absent (an empty state)
  std::string clipPath;
  float speed = 1;
  std::vector<AnimatorTransition> transitions;
};

struct AnimatorLayer {
  std::string name = "Base Layer";
  float weight = 1;
  std::string defaultState;
  std::vector<AnimatorState> states;
  std::vector<AnimatorTransition> anyStateTransitions;
  const AnimatorState* FindState(const std::string& name) const;
};

class AnimatorController : public Object {
  ORVAN_TYPE(AnimatorController)
 public:
  std::vector<AnimatorParameter> parameters;
  std::vector<AnimatorLayer> layers;
  std::vector<std::shared_ptr<AnimationClip>> animationClips() const;  // every state's clip, once
  const AnimatorParameter* FindParameter(const std::string& name) const;
};

// A controller that plays another controller's states with some clips replaced, matched by the
// replaced clip's name. Its own parameters and layers are those of the base.
class AnimatorOverrideController : public AnimatorController {
  ORVAN_TYPE(AnimatorOverrideController)
 public:
  std::shared_ptr<AnimatorController> baseController;
  std::vector<std::pair<std::string, std::shared_ptr<AnimationClip>>> overrides;  // clip name -> clip
  // Sets the base (copying its parameters and layers) and applies the overrides to the states.
  void SetBase(std::shared_ptr<AnimatorController> base);
  void Override(const std::string& clipName, std::shared_ptr<AnimationClip> clip);
};

}  // namespace engine
