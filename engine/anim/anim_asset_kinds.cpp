// The animation asset kinds: clips, animator controllers and override controllers (JSON, read on
// the parse stage; the objects and their references are made on the main thread).
#include <algorithm>

#include "engine/anim/animator_controller.h"
#include "engine/assets/asset_kinds.h"
#include "engine/core/log.h"

namespace engine {

using json = AssetJson;

namespace {

// Typed member with a default; a member of the wrong type is an error.
template <typename T>
bool Member(const json& j, const char* key, T& out, std::string& error) {
  // An absent key counts as success and leaves out as it was, so callers set their default before
  // the call. A key that is present with null is a wrong type, not a default.
  auto it = j.find(key);
  if (it == j.end()) return true;
  bool ok;
  // bool has to be tested first because std::is_integral_v<bool> is also true, and the integer
  // branch would then reject true and false. The integer branch refuses 1.5, while a float field
  // accepts a plain 1.
  if constexpr (std::is_same_v<T, bool>)
    ok = it->is_boolean();
  else if constexpr (std::is_same_v<T, std::string>)
    ok = it->is_string();
  else if constexpr (std::is_integral_v<T>)
    ok = it->is_number_integer();
  else
    ok = it->is_number();
  if (!ok) {
    error = std::string("\"") + key + "\" has the wrong type: " + it->dump();
    return false;
  }
  out = it->get<T>();
  return true;
}

// Returns the array stored in j, or a shared empty one when the key is absent or has the wrong
// type. A wrong type also clears ok, so a caller's loop simply runs zero times and the caller must
// test ok afterwards. ok is never set back to true here, so one flag can cover several calls.
const json& Array(const json& j, const char* key, bool& ok, std::string& error) {
  static const json empty = json::array();
  auto it = j.find(key);
  if (it == j.end()) return empty;
  if (!it->is_array()) {
    ok = false;
    error = std::string("\"") + key + "\" must be an array";
    return empty;
  }
  return *it;
}

// The spellings accepted in a clip file. The error text in LoadAnimationClip repeats them by hand,
// so a new mode has to be added in both places.
constexpr std::pair<const char*, WrapMode> kWrapModes[] = {
    {"Once", WrapMode::Once}, {"Loop", WrapMode::Loop}, {"PingPong", WrapMode::PingPong},
    {"ClampForever", WrapMode::ClampForever}};

// Reads a key in short or long form. The short form is [time, value, inTangent, outTangent] with
// the tangents optional: [1.5, 1] sets time 1.5 and value 1 and leaves both tangents at the
// Keyframe defaults. A malformed short key returns false without a message, and LoadAnimationClip
// then writes one that names the curve.
bool ReadKey(const json& k, Keyframe& key, std::string& e) {
  if (k.is_array()) {
    if (k.size() < 2 || k.size() > 4) return false;
    float* f[] = {&key.time, &key.value, &key.inTangent, &key.outTangent};
    for (size_t i = 0; i < k.size(); ++i) {
      if (!k[i].is_number()) return false;
      *f[i] = k[i].get<float>();
    }
    return true;
  }
  return k.is_object() && Member(k, "time", key.time, e) && Member(k, "value", key.value, e) &&
         Member(k, "inTangent", key.inTangent, e) && Member(k, "outTangent", key.outTangent, e);
}

// Builds a clip, or returns null with the reason in r.error. The simple members are checked first,
// then events and curves are read, sorted by time, and used to work out a length the file leaves
// out.
std::shared_ptr<Object> LoadAnimationClip(const LoadRequest& r) {
  json doc;
  if (!ParseJsonObject(r, doc)) return nullptr;
  auto c = std::make_shared<AnimationClip>();
  std::string name = AssetStem(r.path), wrap = "Once";
  // Presence is remembered apart from the value, so an explicit length of 0 stays 0 instead of
  // being replaced by the time of the last key.
  bool hasLength = doc.contains("length");
  std::string& e = r.error;
  if (!Member(doc, "name", name, e) || !Member(doc, "length", c->length, e) || !Member(doc, "frameRate", c->frameRate, e) ||
      !Member(doc, "wrapMode", wrap, e))
    return nullptr;
  if (!ValueOfName(kWrapModes, wrap, c->wrapMode)) {
    e = "unknown wrapMode " + wrap + " (Once, Loop, PingPong, ClampForever)";
    return nullptr;
  }
  // A frame rate of 0 is refused here as well as a negative one, whereas a length of 0 is allowed.
  if (c->length < 0 || c->frameRate <= 0) {
    e = "length must not be negative and frameRate must be positive";
    return nullptr;
  }
  c->SetName(name);
  bool ok = true;
  for (auto& ev : Array(doc, "events", ok, e)) {
    AnimationEvent a;
    // The empty name is tested last, after any Member call has had the chance to report a wrong
    // type. The general message below is used only when no more exact one was written.
    if (!ev.is_object() || !Member(ev, "time", a.time, e) || !Member(ev, "functionName", a.functionName, e) ||
        !Member(ev, "stringParameter", a.stringParameter, e) || !Member(ev, "floatParameter", a.floatParameter, e) ||
        !Member(ev, "intParameter", a.intParameter, e) || a.functionName.empty()) {
      if (e.empty()) e = "an event needs a \"functionName\"";
      return nullptr;
    }
    c->events.push_back(std::move(a));
  }
  for (auto& cv : Array(doc, "curves", ok, e)) {
    AnimationCurve curve;
    if (!cv.is_object() || !Member(cv, "path", curve.path, e) || !Member(cv, "type", curve.type, e) ||
        !Member(cv, "property", curve.property, e) || curve.property.empty()) {
      if (e.empty()) e = "a curve needs a \"property\"";
      return nullptr;
    }
    for (auto& k : Array(cv, "keys", ok, e)) {
      Keyframe key;
      if (!ReadKey(k, key, e)) {
        if (e.empty()) e = "bad key " + k.dump() + " of curve " + curve.property;
        return nullptr;
      }
      curve.keys.push_back(key);
    }
    // AnimationCurve::Evaluate does a binary search and treats the first and last key as the ends,
    // so the keys must be in time order. The stable sort keeps file order for equal times, which
    // makes steps possible: keys [0,0], [1,0], [1,5], [2,5] give 5 at time 1.
    std::stable_sort(curve.keys.begin(), curve.keys.end(), [](auto& a, auto& b) { return a.time < b.time; });
    c->curves.push_back(std::move(curve));
  }
  // One test covers events, curves and the keys of each curve, since a list of the wrong type was
  // read as empty and only cleared ok.
  if (!ok) return nullptr;
  std::stable_sort(c->events.begin(), c->events.end(), [](auto& a, auto& b) { return a.time < b.time; });
  // The sort above puts each curve's latest key at the back, so one look per curve is enough. A
  // last key at 1.5 with events at 0.2 and 0.8 gives 1.5, provided the default length is not
  // larger.
  if (!hasLength) {
    // the end of the last key or event
    for (auto& cv : c->curves)
      if (!cv.keys.empty()) c->length = std::max(c->length, cv.keys.back().time);
    for (auto& ev : c->events) c->length = std::max(c->length, ev.time);
  }
  return c;
}

constexpr std::pair<const char*, AnimatorParameterType> kParameterTypes[] = {
    {"Float", AnimatorParameterType::Float}, {"Int", AnimatorParameterType::Int},
    {"Bool", AnimatorParameterType::Bool}, {"Trigger", AnimatorParameterType::Trigger}};

// Checks only the form of a transition. Whether its target and parameters exist is left to
// CheckTransitions, because a state may name another that comes later in the file.
bool ReadTransition(const json& j, AnimatorTransition& t, std::string& e) {
  if (!j.is_object() || !Member(j, "to", t.to, e) || !Member(j, "duration", t.duration, e) ||
      !Member(j, "hasExitTime", t.hasExitTime, e) || !Member(j, "exitTime", t.exitTime, e))
    return false;
  if (t.to.empty()) {
    e = "a transition needs \"to\"";
    return false;
  }
  bool ok = true;
  for (auto& c : Array(j, "conditions", ok, e)) {
    AnimatorCondition cond;
    if (!c.is_object() || !Member(c, "parameter", cond.parameter, e) || !Member(c, "mode", cond.mode, e) ||
        !Member(c, "threshold", cond.threshold, e))
      return false;
    static const char* modes[] = {"If", "IfNot", "Greater", "Less", "Equals", "NotEqual"};
    if (std::none_of(std::begin(modes), std::end(modes), [&](const char* m) { return cond.mode == m; })) {
      e = "unknown condition mode '" + cond.mode + "'";
      return false;
    }
    t.conditions.push_back(std::move(cond));
  }
  return ok;
}

// Needs the layer's full state list and the controller's full parameter list. A target is looked
// up in its own layer only, so a transition cannot lead into another layer.
bool CheckTransitions(const AnimatorController& c, const AnimatorLayer& l, const std::vector<AnimatorTransition>& ts,
                      std::string& e) {
  for (auto& t : ts) {
    if (!l.FindState(t.to)) {
      e = "transition to unknown state '" + t.to + "' in layer " + l.name;
      return false;
    }
    for (auto& cond : t.conditions)
      if (!c.FindParameter(cond.parameter)) {
        e = "condition on unknown parameter '" + cond.parameter + "'";
        return false;
      }
  }
  return true;
}

// Reads the parameters before the layers, because the conditions in each layer are checked against
// them. Each layer is completed and checked before it is added, and the first error drops the
// whole controller.
std::shared_ptr<Object> LoadAnimatorController(const LoadRequest& r) {
  json doc;
  if (!ParseJsonObject(r, doc)) return nullptr;
  auto c = std::make_shared<AnimatorController>();
  c->SetName(AssetStem(r.path));
  std::string& e = r.error;
  FieldReadContext ctx = ReadContextFor(r);
  bool ok = true;
  for (auto& p : Array(doc, "parameters", ok, e)) {
    AnimatorParameter par;
    std::string type;
    // A missing type leaves the string empty, which matches no entry of kParameterTypes and so
    // ends in the same error as an unknown type.
    if (!p.is_object() || !Member(p, "name", par.name, e) || !Member(p, "type", type, e) || par.name.empty() ||
        !ValueOfName(kParameterTypes, type, par.type)) {
      if (e.empty()) e = "parameter " + p.dump() + " needs a \"name\" and a \"type\" (Float, Int, Bool, Trigger)";
      return nullptr;
    }
    if (p.contains("default")) {
      const json& d = p["default"];
      // Float takes any number, so 1 fits as well as 0.5. Int refuses 0.5, and Bool and Trigger
      // both need true or false.
      bool fits = par.type == AnimatorParameterType::Float   ? d.is_number()
                  : par.type == AnimatorParameterType::Int   ? d.is_number_integer()
                                                             : d.is_boolean();
      if (!fits) {
        e = "default of parameter " + par.name + " does not fit its type";
        return nullptr;
      }
      if (par.type == AnimatorParameterType::Float) par.defaultFloat = d.get<float>();
      if (par.type == AnimatorParameterType::Int) par.defaultInt = d.get<int>();
      if (par.type == AnimatorParameterType::Bool || par.type == AnimatorParameterType::Trigger) par.defaultBool = d.get<bool>();
    }
    // FindParameter returns the first match, so a second parameter of the same name could never be
    // reached.
    if (c->FindParameter(par.name)) {
      e = "parameter " + par.name + " is declared twice";
      return nullptr;
    }
    c->parameters.push_back(std::move(par));
  }
  for (auto& lj : Array(doc, "layers", ok, e)) {
    AnimatorLayer layer;
    if (!lj.is_object() || !Member(lj, "name", layer.name, e) || !Member(lj, "weight", layer.weight, e) ||
        !Member(lj, "defaultState", layer.defaultState, e))
      return nullptr;
    for (auto& sj : Array(lj, "states", ok, e)) {
      AnimatorState st;
      if (!sj.is_object() || !Member(sj, "name", st.name, e) || !Member(sj, "tag", st.tag, e) ||
          !Member(sj, "speed", st.speed, e) || !Member(sj, "clip", st.clipPath, e) || st.name.empty()) {
        if (e.empty()) e = "a state needs a \"name\"";
        return nullptr;
      }
      // Transitions and the default state refer to states by name, so a name must be unique within
      // its layer. Two layers may use the same name.
      if (layer.FindState(st.name)) {
        e = "state " + st.name + " is declared twice in layer " + layer.name;
        return nullptr;
      }
      // a missing clip is logged by the resolver step and leaves the state empty
      if (!st.clipPath.empty())
        st.clip = std::dynamic_pointer_cast<AnimationClip>(ResolveAsset(st.clipPath, &AnimationClip::StaticType(), ctx));
      for (auto& tj : Array(sj, "transitions", ok, e)) {
        AnimatorTransition t;
        if (!ReadTransition(tj, t, e)) return nullptr;
        st.transitions.push_back(std::move(t));
      }
      layer.states.push_back(std::move(st));
    }
    for (auto& tj : Array(lj, "anyStateTransitions", ok, e)) {
      AnimatorTransition t;
      if (!ReadTransition(tj, t, e)) return nullptr;
      layer.anyStateTransitions.push_back(std::move(t));
    }
    // Tested before the checks below, which would otherwise hide the real cause. If "states" were
    // an object, the layer would look empty and a given default state would be reported as unknown
    // in place of the type error.
    if (!ok) return nullptr;
    // Without a given default the first state in the file is used, so the order of states matters.
    // A layer with no states keeps an empty default and is accepted.
    if (layer.defaultState.empty() && !layer.states.empty()) layer.defaultState = layer.states.front().name;
    if (!layer.defaultState.empty() && !layer.FindState(layer.defaultState)) {
      e = "default state '" + layer.defaultState + "' of layer " + layer.name + " is not one of its states";
      return nullptr;
    }
    for (auto& st : layer.states)
      if (!CheckTransitions(*c, layer, st.transitions, e)) return nullptr;
    if (!CheckTransitions(*c, layer, layer.anyStateTransitions, e)) return nullptr;
    c->layers.push_back(std::move(layer));
  }
  // Still needed after the test inside the loop: when "layers" itself has the wrong type, the loop
  // body never runs.
  if (!ok) return nullptr;
  return c;
}

std::shared_ptr<Object> LoadAnimatorOverrideController(const LoadRequest& r) {
  json doc;
  if (!ParseJsonObject(r, doc)) return nullptr;
  auto c = std::make_shared<AnimatorOverrideController>();
  c->SetName(AssetStem(r.path));
  FieldReadContext ctx = ReadContextFor(r);
  std::string base;
  if (!Member(doc, "baseController", base, r.error)) return nullptr;
  if (auto o = doc.find("overrides"); o != doc.end()) {
    if (!o->is_object()) {
      r.error = "\"overrides\" must map clip names to clip paths";
      return nullptr;
    }
    // No base is set yet, so Override only records each pair here, and SetBase further down
    // applies them all. The keys are names of clips in the base, not names of states.
    for (auto& [name, path] : o->items()) {
      if (!path.is_string() && !path.is_null()) {
        r.error = "override of " + name + " must be a clip path or null";
        return nullptr;
      }
      // A null path is recorded as a null clip, which leaves the base clip playing. A path that
      // does not resolve to an animation clip ends the same way.
      c->Override(name, path.is_string() ? std::dynamic_pointer_cast<AnimationClip>(
                                               ResolveAsset(path, &AnimationClip::StaticType(), ctx))
                                         : nullptr);
    }
  }
  // Without a base the controller is still returned, with its overrides recorded but no layers or
  // parameters. A base that is named but cannot be resolved is an error, unlike a missing clip.
  if (!base.empty()) {
    auto b = std::dynamic_pointer_cast<AnimatorController>(ResolveAsset(base, &AnimatorController::StaticType(), ctx));
    if (!b) {
      r.error = "base controller " + base + " is not available";
      return nullptr;
    }
    c->SetBase(b);
  }
  return c;
}

// These constants have to be linked into the program for their file extensions to be known. The
// override extension is written in lower case here, while the test loads a file ending in
// ".overrideController".
const AssetKindRegistration kClip(JsonAssetKind("animation clip", {".anim"}, LoadAnimationClip));
const AssetKindRegistration kController(JsonAssetKind("animator controller", {".controller"}, LoadAnimatorController));
const AssetKindRegistration kOverride(JsonAssetKind("animator override controller", {".overridecontroller"},
                                                    LoadAnimatorOverrideController));

}  // namespace
}  // namespace engine
