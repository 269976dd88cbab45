// The tweening classes as scripts see them (BindDll): Engine.Tweening.Tween (tweens and
// sequences), Engine.Tweening.Tweens (making and finding tweens), and the Ease and LoopType
// enumerations. Settings return the tween itself, so that scripts chain them:
//   Engine.Tweening.Tweens.To(get, set, 1, 0.5):SetEase(Engine.Tweening.Ease.OutBack):SetLoops(2)
#include "engine/tween/tween_lua.h"

#include <functional>
#include <optional>
#include <string>

#include "engine/core/object.h"

namespace engine::lua {
namespace {

using Cb = std::function<void()>;
using Box = TweenBox;

// Sequences and single tweens reach scripts as the same userdata class, so the kind is checked at
// run time, by the cast. A failed cast becomes a Lua error that names the method called, as in
// "Append: the tween is not a sequence", and it is thrown before the sequence is touched. The
// pointer returned is borrowed from the box's shared_ptr: use it within the call, don't store it.
Sequence* AsSequence(Box* b, const char* member) {
  auto* s = dynamic_cast<Sequence*>(b->tween.get());
  if (!s) throw LuaError(std::string(member) + ": the tween is not a sequence");
  return s;
}

// A chained setting: applies f to the tween and returns the same userdata.
template <typename... A, typename F>
auto Chain(F f) {
  // A is spelled out at the call and F is deduced, so Chain<float>(...) yields a callable taking
  // (Box*, lua_State*, float). That makes the script-side argument types visible in the signature,
  // which a generic lambda would hide. f is captured by value because the callable outlives this
  // call.
  return [f](Box* b, lua_State* L, A... a) {
    // The arguments are passed on as lvalues, so an f that takes its parameter by value gets its
    // own copy. That is why the callback settings below can move from theirs.
    f(*b->tween, a...);
    // Stack slot 1 holds the userdata the method was called on. Returning that slot, not the
    // Tween& that the C++ setter gives back, keeps the script on the same object through a whole
    // chain.
    return LuaRef(L, 1);
  };
}

// One class serves tweens and sequences alike; the sequence-only methods go through AsSequence and
// raise an error on a plain tween. C++ default arguments don't carry over into a lambda's
// signature, so optional script arguments arrive as std::optional and each default is filled in
// here. Where tween.h declares a default for the same argument, the two must be kept equal.
void BindTween(lua_State* L) {
  ClassBuilder<Box>(L, kTweenClass)
      .Method("SetEase", [](Box* b, lua_State* L, Ease e, std::optional<float> overshoot, std::optional<float> period) {
        // The period is tested first because it needs the three-argument overload even when the
        // overshoot was left out. With overshoot absent and period 0.3, the call is SetEase(e,
        // kDefaultOvershoot, 0.3); with overshoot 2 alone it is SetEase(e, 2); with neither, the
        // one-argument form leaves both parameters out.
        if (period) b->tween->SetEase(e, overshoot.value_or(kDefaultOvershoot), *period);
        else if (overshoot) b->tween->SetEase(e, *overshoot);
        else b->tween->SetEase(e);
        return LuaRef(L, 1);
      }, "ease, overshootOrAmplitude, period -> self: Engine.Tweening.Tween")
      .Method("SetEase", [](Box* b, lua_State* L, std::function<float(float, float, float, float)> fn) {
        // The explicit EaseFunction picks the overload that takes a function, apart from those
        // that take an Ease value.
        b->tween->SetEase(EaseFunction(std::move(fn)));
        return LuaRef(L, 1);
      }, "easeFunction -> self: Engine.Tweening.Tween", "a function (time, duration, overshootOrAmplitude, period) -> progress")
      .Method("SetLoops", [](Box* b, lua_State* L, int loops, std::optional<LoopType> type) {
        // SetLoops(3) from a script therefore means three loops of the Restart type, as it does in
        // C++.
        b->tween->SetLoops(loops, type.value_or(LoopType::Restart));
        return LuaRef(L, 1);
      }, "loops, loopType -> self: Engine.Tweening.Tween", "-1 loops forever")
      .Method("SetDelay", Chain<float>([](Tween& t, float s) { t.SetDelay(s); }), "delay -> self: Engine.Tweening.Tween")
      .Method("SetUpdate", Chain<bool>([](Tween& t, bool u) { t.SetUpdate(u); }), "isIndependentUpdate -> self: Engine.Tweening.Tween",
              "true: unscaled time")
      .Method("SetAutoKill", [](Box* b, lua_State* L, std::optional<bool> k) {
        // The C++ setter has no default for this argument; calling it from a script with nothing
        // means true.
        b->tween->SetAutoKill(k.value_or(true));
        return LuaRef(L, 1);
      }, "autoKillOnCompletion -> self: Engine.Tweening.Tween")
      .Method("SetId", Chain<std::string>([](Tween& t, const std::string& id) { t.SetId(id); }), "id -> self: Engine.Tweening.Tween")
      .Method("SetTarget", Chain<Object*>([](Tween& t, Object* o) { t.SetTarget(o); }), "target -> self: Engine.Tweening.Tween")
      .Method("SetRelative", [](Box* b, lua_State* L, std::optional<bool> r) {
        b->tween->SetRelative(r.value_or(true));
        return LuaRef(L, 1);
      }, "isRelative -> self: Engine.Tweening.Tween")
      .Method("SetTimeScale", Chain<float>([](Tween& t, float s) { t.SetTimeScale(s); }), "timeScale -> self: Engine.Tweening.Tween")
      .Method("OnStart", Chain<Cb>([](Tween& t, Cb f) { t.OnStart(std::move(f)); }), "action -> self: Engine.Tweening.Tween")
      .Method("OnPlay", Chain<Cb>([](Tween& t, Cb f) { t.OnPlay(std::move(f)); }), "action -> self: Engine.Tweening.Tween")
      .Method("OnPause", Chain<Cb>([](Tween& t, Cb f) { t.OnPause(std::move(f)); }), "action -> self: Engine.Tweening.Tween")
      .Method("OnUpdate", Chain<Cb>([](Tween& t, Cb f) { t.OnUpdate(std::move(f)); }), "action -> self: Engine.Tweening.Tween")
      .Method("OnStepComplete", Chain<Cb>([](Tween& t, Cb f) { t.OnStepComplete(std::move(f)); }), "action -> self: Engine.Tweening.Tween")
      .Method("OnComplete", Chain<Cb>([](Tween& t, Cb f) { t.OnComplete(std::move(f)); }), "action -> self: Engine.Tweening.Tween")
      .Method("OnKill", Chain<Cb>([](Tween& t, Cb f) { t.OnKill(std::move(f)); }), "action -> self: Engine.Tweening.Tween")
      .Method("Kill", [](Box* b, std::optional<bool> complete) { b->tween->Kill(complete.value_or(false)); },
              "complete")
      .Method("Complete", [](Box* b) { b->tween->Complete(); })
      .Method("Pause", [](Box* b, lua_State* L) {
        // Pause and Play return nothing in C++, yet they hand back self here so that they can
        // stand in a chain. Kill, Complete, TogglePause, Restart, Rewind and Goto return nothing
        // and so end one.
        b->tween->Pause();
        return LuaRef(L, 1);
      }, "-> self: Engine.Tweening.Tween")
      .Method("Play", [](Box* b, lua_State* L) {
        b->tween->Play();
        return LuaRef(L, 1);
      }, "-> self: Engine.Tweening.Tween")
      .Method("TogglePause", [](Box* b) { b->tween->TogglePause(); })
      .Method("Restart", [](Box* b, std::optional<bool> delay) { b->tween->Restart(delay.value_or(true)); },
              "includeDelay")
      .Method("Rewind", [](Box* b) { b->tween->Rewind(); })
      .Method("Goto", [](Box* b, float t, std::optional<bool> play) { b->tween->Goto(t, play.value_or(false)); },
              "to, andPlay", "seconds after the delay, across loops")
      .Method("IsActive", [](Box* b) { return b->tween->IsActive(); })
      .Method("IsPlaying", [](Box* b) { return b->tween->IsPlaying(); })
      .Method("IsComplete", [](Box* b) { return b->tween->IsComplete(); })
      .Method("Duration", [](Box* b, std::optional<bool> loops) { return b->tween->Duration(loops.value_or(true)); },
              "includeLoops -> seconds")
      .Method("Elapsed", [](Box* b, std::optional<bool> loops) { return b->tween->Elapsed(loops.value_or(true)); },
              "includeLoops -> seconds")
      .Method("ElapsedPercentage",
              [](Box* b, std::optional<bool> loops) { return b->tween->ElapsedPercentage(loops.value_or(true)); },
              "includeLoops -> fraction")
      .Method("CompletedLoops", [](Box* b) { return b->tween->CompletedLoops(); })
      .Method("Loops", [](Box* b) { return b->tween->Loops(); })
      .Method("Delay", [](Box* b) { return b->tween->Delay(); })
      .Method("IsSequence", [](Box* b) { return b->tween->isSequence(); })
      // Sequences.
      .Method("Append", [](Box* b, lua_State* L, std::shared_ptr<Tween> t) {
        // A sequence's entries hold their tweens by shared_ptr, so a script needn't keep its own
        // reference to a tween it has placed.
        AsSequence(b, "Append")->Append(t);
        return LuaRef(L, 1);
      }, "tween -> self: Engine.Tweening.Tween")
      .Method("Prepend", [](Box* b, lua_State* L, std::shared_ptr<Tween> t) {
        AsSequence(b, "Prepend")->Prepend(t);
        return LuaRef(L, 1);
      }, "tween -> self: Engine.Tweening.Tween")
      .Method("Join", [](Box* b, lua_State* L, std::shared_ptr<Tween> t) {
        // With a 1 s and then a 2 s tween appended to an empty sequence, the last one starts at 1
        // s, and so does the joined one.
        AsSequence(b, "Join")->Join(t);
        return LuaRef(L, 1);
      }, "tween -> self: Engine.Tweening.Tween", "at the start of the last appended tween")
      .Method("Insert", [](Box* b, lua_State* L, float at, std::shared_ptr<Tween> t) {
        AsSequence(b, "Insert")->Insert(at, t);
        return LuaRef(L, 1);
      }, "atPosition, tween -> self: Engine.Tweening.Tween")
      .Method("AppendInterval", [](Box* b, lua_State* L, float s) {
        AsSequence(b, "AppendInterval")->AppendInterval(s);
        return LuaRef(L, 1);
      }, "interval -> self: Engine.Tweening.Tween")
      .Method("PrependInterval", [](Box* b, lua_State* L, float s) {
        AsSequence(b, "PrependInterval")->PrependInterval(s);
        return LuaRef(L, 1);
      }, "interval -> self: Engine.Tweening.Tween")
      .Method("AppendCallback", [](Box* b, lua_State* L, Cb f) {
        AsSequence(b, "AppendCallback")->AppendCallback(std::move(f));
        return LuaRef(L, 1);
      }, "callback -> self: Engine.Tweening.Tween")
      .Method("InsertCallback", [](Box* b, lua_State* L, float at, Cb f) {
        AsSequence(b, "InsertCallback")->InsertCallback(at, std::move(f));
        return LuaRef(L, 1);
      }, "atPosition, callback -> self: Engine.Tweening.Tween");
}

// Every value type comes back as the base Tween, so a single bound class covers all the
// instantiations below. The price is that members of Tweener<T> itself, such as From and
// ChangeEndValue, are out of reach through the result.
template <typename T>
std::shared_ptr<Tween> To(std::function<T()> get, std::function<void(T)> set, T end, float duration) {
  // Calling an empty std::function throws std::bad_function_call, and that would only happen once
  // the tween plays, far from the script line at fault. Checking first reports it at the call,
  // before Tweens::To adds anything to the facility.
  if (!get || !set) throw LuaError("a tween needs a getter and a setter");
  // Tweens::To registers the tween, and playing_ starts out true, so no separate Play call is
  // needed to set it going.
  return Tweens::To<T>(std::move(get), std::move(set), end, duration);
}

// Only static members are bound, so no Tweens object is involved. Lambdas wrap the functions that
// are overloaded or have default arguments, since a bare address would be ambiguous or lose the
// default; TotalPlayingTweens has neither and is passed directly. Sequence casts to the base
// pointer so that it returns the same type as the To family. Update is not bound here: stepping
// stays with the engine loop.
void BindTweens(lua_State* L) {
  ClassBuilder<Tweens>(L, "Engine.Tweening.Tweens")
      .Static("To", &To<float>, "getter, setter, endValue, duration -> tween")
      .Static("ToVector2", &To<Vector2>, "getter, setter, endValue, duration -> tween")
      .Static("ToVector3", &To<Vector3>, "getter, setter, endValue, duration -> tween")
      .Static("ToVector4", &To<Vector4>, "getter, setter, endValue, duration -> tween")
      .Static("ToColor", &To<Color>, "getter, setter, endValue, duration -> tween")
      .Static("ToQuaternion", &To<Quaternion>, "getter, setter, endValue, duration -> tween",
              "rotations by the shortest way")
      .Static("Sequence", [] { return std::static_pointer_cast<Tween>(Tweens::MakeSequence()); }, "-> sequence")
      .Static("Kill", [](const std::string& id, std::optional<bool> c) { return Tweens::Kill(id, c.value_or(false)); },
              "id, complete -> count")
      .Static("Kill", [](Object* target, std::optional<bool> c) { return Tweens::Kill(target, c.value_or(false)); },
              "target, complete -> count")
      .Static("KillAll", [](std::optional<bool> c) { return Tweens::KillAll(c.value_or(false)); }, "complete -> count")
      .Static("Complete", [](Object* target) { return Tweens::Complete(target); }, "target -> count")
      .Static("Pause", [](Object* target) { return Tweens::Pause(target); }, "target -> count")
      .Static("Play", [](Object* target) { return Tweens::Play(target); }, "target -> count")
      .Static("IsTweening", [](Object* target) { return Tweens::IsTweening(target); }, "target -> tweening")
      .Static("TotalPlayingTweens", &Tweens::TotalPlayingTweens, "-> count")
      .StaticProperty("defaultEase", &Tweens::defaultEase, &Tweens::SetDefaultEase);
}

void BindEnums(lua_State* L) {
  // The numbers repeat the enumerators of LoopType in tween.h by hand. Nothing here checks them
  // against each other, so a change there must be made here too.
  RegisterEnum(L, "Engine.Tweening.LoopType", {{"Restart", 0}, {"Yoyo", 1}, {"Incremental", 2}});
  // These values must likewise agree with the Ease enum. From 2 to 31 each curve takes three
  // consecutive numbers in the order In, Out, InOut: InBack is 26, so OutBack is 27 and InOutBack
  // 28. A curve inserted in the middle would shift all that follow.
  RegisterEnum(L, "Engine.Tweening.Ease",
               {{"Unset", 0}, {"Linear", 1}, {"InSine", 2}, {"OutSine", 3}, {"InOutSine", 4}, {"InQuad", 5},
                {"OutQuad", 6}, {"InOutQuad", 7}, {"InCubic", 8}, {"OutCubic", 9}, {"InOutCubic", 10}, {"InQuart", 11},
                {"OutQuart", 12}, {"InOutQuart", 13}, {"InQuint", 14}, {"OutQuint", 15}, {"InOutQuint", 16}, {"InExpo", 17},
                {"OutExpo", 18}, {"InOutExpo", 19}, {"InCirc", 20}, {"OutCirc", 21}, {"InOutCirc", 22}, {"InElastic", 23},
                {"OutElastic", 24}, {"InOutElastic", 25}, {"InBack", 26}, {"OutBack", 27}, {"InOutBack", 28}, {"InBounce", 29},
                {"OutBounce", 30}, {"InOutBounce", 31}, {"Custom", 32}});
}

}  // namespace

// The binders live in the unnamed namespace, so they can be named only within this translation
// unit, and nothing else here calls them. A new Bind function needs its own line in this list.
ORVAN_LUA_BIND(BindDll, 1, BindTween)
ORVAN_LUA_BIND(BindDll, 2, BindTweens)
ORVAN_LUA_BIND(BindDll, 3, BindEnums)

}  // namespace engine::lua
