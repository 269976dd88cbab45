#pragma once
// Tweens: a value driven from where it is to where it should be over a duration, through a getter
// and a setter, eased, delayed and looped; sequences that place tweens, intervals and callbacks on
// one timeline. The facility (Tweens) updates every playing tween once per frame, in the frame's
// update phase, with the scaled frame time, or the unscaled one for tweens that asked for it.
//
//   auto t = Tweens::To<float>([&] { return v; }, [&](float x) { v = x; }, 10.0f, 0.5f);
//   t->SetEase(Ease::OutBack).SetLoops(2, LoopType::Yoyo).OnComplete([] { ... });
//
// Lifetime: the facility keeps a tween while it is alive; Kill (or, with auto-kill, completion)
// ends it, and so does the destruction of its target object (SetTarget): it stops without
// completing. A killed tween is inert: its controls do nothing, so a holder may keep calling them.
// Start values are read when the tween first plays (after its delay), not when it is made.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/math.h"
#include "engine/tween/ease.h"

namespace engine {

enum class LoopType { Restart = 0, Yoyo = 1, Incremental = 2 };

class Sequence;

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  using Callback = std::function<void()>;
  virtual ~Tween() = default;
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  // ---- settings (chainable; ignored once the tween is killed or placed in a sequence where noted) ----
  Tween& SetEase(Ease ease);
  Tween& SetEase(Ease ease, float overshootOrAmplitude);
  Tween& SetEase(Ease ease, float amplitude, float period);
  Tween& SetEase(EaseFunction fn);
  // loops -1: forever (once inside a sequence). 0 counts as 1.
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  Tween& SetDelay(float seconds);
  // true: driven by unscaled time, unaffected by the time scale.
  Tween& SetUpdate(bool independentOfTimeScale);
  Tween& SetAutoKill(bool autoKill);
  Tween& SetId(std::string id);
  // The object the tween works on: its destruction kills the tween; Tweens::Kill(target) finds it.
  Tween& SetTarget(const Object* target);
  // End values are offsets from the start values.
  Tween& SetRelative(bool relative = true);
  Tween& SetTimeScale(float scale);
  Tween& OnStart(Callback cb);
  Tween& OnPlay(Callback cb);
  Tween& OnPause(Callback cb);
  Tween& OnUpdate(Callback cb);
  Tween& OnStepComplete(Callback cb);
  Tween& OnComplete(Callback cb);
  Tween& OnKill(Callback cb);

  // ---- control ----
  // Stops the tween for good; with complete, it first jumps to its end (OnComplete runs).
  void Kill(bool complete = false);
  // Jumps to the end of the last loop (forever-looping tweens: the end of the current loop).
  void Complete();
  void Pause();
  void Play();
  void TogglePause();
  // Back to the start (delay included) and playing.
  void Restart(bool includeDelay = true);
  // Back to the start values, paused.
  void Rewind();
  // To `seconds` after the delay, across loops; playing afterwards when andPlay.
  void Goto(float seconds, bool andPlay = false);

  // ---- state ----
  bool IsActive() const { return !killed_; }
  bool IsPlaying() const { return !killed_ && playing_; }
  bool IsComplete() const { return complete_; }
  bool IsInSequence() const { return owner_ != nullptr; }
  float Duration(bool includeLoops = true) const;  // without the delay; infinity when looping forever
  float Elapsed(bool includeLoops = true) const;
  float ElapsedPercentage(bool includeLoops = true) const;
  int CompletedLoops() const { return completedLoops_; }
  int Loops() const { return loops_; }
  float Delay() const { return delay_; }
  const std::string& id() const { return id_; }
  ObjectHandle target() const { return target_; }
  bool independentOfTimeScale() const { return unscaled_; }
  virtual bool isSequence() const { return false; }

  // The facility's frame step (and a sequence's step of its children): advances by dt seconds.
  void Advance(float dt);

 protected:
  explicit Tween(float duration) : duration_(duration) {}
  // The first play after the delay: read start values.
  virtual void Startup() {}
  // A killed tween lets go of what its functions hold (script functions that may hold the tween
  // in turn), so that nothing keeps the pair alive.
  virtual void Release();
  // Applies the tween at `time` into loop `loop` (0-based), already eased for tweeners; yoyo
  // loops run backwards. Sequences override ApplyTime to place their children.
  virtual void ApplyProgress(float progress, int loop) = 0;
  virtual void ApplyTime(float timeInLoop, int loop, bool backwards);
  // A target that is gone stops the tween (sequences: when any child's target is gone).
  virtual bool TargetGone() const;
  float EasedProgress(float timeInLoop) const;
  // Moves to `total` seconds since the start of the delay; runs the callbacks it passes.
  void MoveTo(double total, bool fromAdvance);
  void MoveToGuarded(double total, bool fromAdvance);
  float duration_;
  bool relative_ = false;
  bool started_ = false;
  LoopType loopType_ = LoopType::Restart;

 private:
  friend class Sequence;
  friend class Tweens;
  int EffectiveLoops() const;
  double FullDuration() const;  // delay + every loop; infinity when forever

  Ease ease_ = Ease::Unset;
  EaseFunction easeFn_;
  float overshoot_ = kDefaultOvershoot;
  float period_ = 0;
  int loops_ = 1;
  float delay_ = 0;
  float timeScale_ = 1;
  bool unscaled_ = false;
  bool autoKill_ = true;
  bool playing_ = true;
  bool complete_ = false;
  bool killed_ = false;
  bool playedOnce_ = false;
  int stepping_ = 0;  // inside a step: a kill releases after it
  int completedLoops_ = 0;
  int appliedLoop_ = -1;  // the loop the last step applied
  double position_ = 0;  // seconds since the start of the delay
  std::string id_;
  ObjectHandle target_;
  Sequence* owner_ = nullptr;
  Callback onStart_, onPlay_, onPause_, onUpdate_, onStepComplete_, onComplete_, onKill_;
};

// A value tween through a getter and a setter: float, Vector2, Vector3, Vector4, Color or
// Quaternion (rotations by the shortest way).
template <typename T>
class Tweener final : public Tween {
 public:
  using Getter = std::function<T()>;
  using Setter = std::function<void(T)>;
  Tweener(Getter get, Setter set, T end, float duration)
      : Tween(duration), get_(std::move(get)), set_(std::move(set)), end_(end) {}
  // Starts from `from` instead of reading the getter; the setter takes it at once.
  Tweener& From(T from);
  // Changes the end value; a playing tween keeps its start and continues towards the new end.
  void ChangeEndValue(T end) { end_ = end; }
  T startValue() const { return start_; }
  T endValue() const { return end_; }

 private:
  void Startup() override;
  void ApplyProgress(float progress, int loop) override;
  void Release() override {
    Tween::Release();
    get_ = nullptr;
    set_ = nullptr;
  }
  Getter get_;
  Setter set_;
  T start_{};
  T end_;
  T to_{};  // the end in absolute terms
  bool haveFrom_ = false;
};

// Tweens, intervals and callbacks on one timeline. A tween placed in a sequence belongs to it: the
// facility no longer updates it alone and its infinite loops count once.
class Sequence final : public Tween {
 public:
  Sequence() : Tween(0) {}
  Sequence& Append(const std::shared_ptr<Tween>& t);
  Sequence& Prepend(const std::shared_ptr<Tween>& t);
  // At the start of the last appended tween (the sequence's start when none).
  Sequence& Join(const std::shared_ptr<Tween>& t);
  Sequence& Insert(float at, const std::shared_ptr<Tween>& t);
  Sequence& AppendInterval(float seconds);
  Sequence& PrependInterval(float seconds);
  Sequence& AppendCallback(Callback cb);
  Sequence& InsertCallback(float at, Callback cb);
  bool isSequence() const override { return true; }

 private:
  struct Entry {
    float at;
    std::shared_ptr<Tween> tween;  // or a callback
    Callback callback;
  };
  bool Adopt(const std::shared_ptr<Tween>& t);
  void Place(float at, std::shared_ptr<Tween> t, Callback cb);
  void ApplyProgress(float, int) override {}
  void ApplyTime(float timeInLoop, int loop, bool backwards) override;
  bool TargetGone() const override;
  void Release() override;
  std::vector<Entry> entries_;
  float lastStart_ = 0;  // start of the last appended entry, for Join
  float lastTime_ = -1;  // timeline position of the last step (-1: not placed yet)
  int lastLoop_ = -1;
};

// The facility: every live tween, updated once per frame.
class Tweens {
 public:
  template <typename T>
  static std::shared_ptr<Tweener<T>> To(typename Tweener<T>::Getter get, typename Tweener<T>::Setter set, T end,
                                        float duration) {
    auto t = std::make_shared<Tweener<T>>(std::move(get), std::move(set), end, duration);
    Add(t);
    return t;
  }
  static std::shared_ptr<Sequence> MakeSequence();

  // Ease of tweens that set none (OutQuad unless changed).
  static Ease defaultEase();
  static void SetDefaultEase(Ease e);
  static void SetDefaultAutoKill(bool autoKill);

  // By target object or by id; the count of tweens affected.
  static int Kill(const Object* target, bool complete = false);
  static int Kill(const std::string& id, bool complete = false);
  static int KillAll(bool complete = false);
  static int Complete(const Object* target);
  static int Pause(const Object* target);
  static int Play(const Object* target);
  static bool IsTweening(const Object* target);
  static int TotalPlayingTweens();
  static int TotalActiveTweens();

  // One frame step; the engine loop calls it with the frame's scaled and unscaled times.
  static void Update(float deltaTime, float unscaledDeltaTime);
  // Tests: drops every tween without callbacks.
  static void Clear();

 private:
  friend class Tween;
  friend class Sequence;
  static void Add(std::shared_ptr<Tween> t);
  static void Remove(Tween* t);
};

// A tween of one property of an engine object, which becomes its target: get(obj) and
// set(obj, value) are called only while the object lives, and its destruction kills the tween.
template <typename T, typename O, typename G, typename S>
std::shared_ptr<Tweener<T>> TweenOn(O* obj, G get, S set, T end, float duration) {
  Ref<O> ref(obj);
  auto t = Tweens::To<T>(
      [ref, get]() -> T {
        O* o = ref.get();
        return o ? get(*o) : T{};
      },
      [ref, set](T v) {
        if (O* o = ref.get()) set(*o, v);
      },
      end, duration);
  t->SetTarget(obj);
  return t;
}

}  // namespace engine
