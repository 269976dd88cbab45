/*
 * Runs tweens: a process-wide list holds the top-level ones, and an engine loop hook steps them
 * each frame through Update, Advance and MoveTo. MoveTo turns a position, counted in seconds with
 * the delay included, into a loop number and a time within that loop, applies the value and then
 * runs the callbacks. A Tweener interpolates one value through its getter and setter; a Sequence
 * takes its children out of the list and places them on its own timeline. Callbacks may kill or
 * pause the tween that runs them, so the code tests killed_ again after such calls.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/core/time.h"

namespace engine {
namespace {

// Only top-level tweens are listed; those in a sequence are held by its entries. A hook of 0 means
// none has been added yet.
struct State {
  std::vector<std::shared_ptr<Tween>> tweens;
  int hook = 0;
  Ease defaultEase = Ease::OutQuad;
  bool defaultAutoKill = true;
};
State& S() {
  // Never deleted, so it remains usable by code that runs while the program exits.
  static auto* s = new State();
  return *s;
}

constexpr double kForever = std::numeric_limits<double>::infinity();

// Callbacks run on a copy: a callback may replace itself or kill its tween.
void Run(const Tween::Callback& cb) {
  if (!cb) return;
  Tween::Callback keep = cb;
  keep();
}

// The number and vector forms do not clamp t, which lets Elastic and Back overshoot: from 0 to 10
// at progress 1.1 gives 11.
template <typename T>
T Lerp(const T& a, const T& b, float t);
template <>
float Lerp(const float& a, const float& b, float t) { return a + (b - a) * t; }
template <>
Vector2 Lerp(const Vector2& a, const Vector2& b, float t) { return a + (b - a) * t; }
template <>
Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
template <>
Vector4 Lerp(const Vector4& a, const Vector4& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}
template <>
Color Lerp(const Color& a, const Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
template <>
Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t) { return Quaternion::Slerp(a, b, t); }

// Offsets for incremental loops: a + d * k; rotations compose.
float Shift(float a, float d, int k) { return a + d * static_cast<float>(k); }
Vector2 Shift(Vector2 a, Vector2 d, int k) { return a + d * static_cast<float>(k); }
Vector3 Shift(Vector3 a, Vector3 d, int k) { return a + d * static_cast<float>(k); }
Vector4 Shift(Vector4 a, Vector4 d, int k) {
  float f = static_cast<float>(k);
  return {a.x + d.x * f, a.y + d.y * f, a.z + d.z * f, a.w + d.w * f};
}
Color Shift(Color a, Color d, int k) {
  float f = static_cast<float>(k);
  return {a.r + d.r * f, a.g + d.g * f, a.b + d.b * f, a.a + d.a * f};
}
// Diff(a, b) is the rotation that takes b to a when multiplied on the left, so each repeat is
// applied on the left too. Plus, used for relative ends, multiplies on the right.
Quaternion Shift(Quaternion a, Quaternion d, int k) {
  for (int i = 0; i < k; ++i) a = d * a;
  return a;
}
float Diff(float a, float b) { return a - b; }
Vector2 Diff(Vector2 a, Vector2 b) { return a - b; }
Vector3 Diff(Vector3 a, Vector3 b) { return a - b; }
Vector4 Diff(Vector4 a, Vector4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Color Diff(Color a, Color b) { return {a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a}; }
Quaternion Diff(Quaternion a, Quaternion b) { return a * b.Inverse(); }
float Plus(float a, float b) { return a + b; }
Vector2 Plus(Vector2 a, Vector2 b) { return a + b; }
Vector3 Plus(Vector3 a, Vector3 b) { return a + b; }
Vector4 Plus(Vector4 a, Vector4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Color Plus(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }
Quaternion Plus(Quaternion a, Quaternion b) { return a * b; }

}  // namespace

// ---- Tween ----

Tween& Tween::SetEase(Ease ease) {
  // Choosing a named curve drops a custom function set earlier; overshoot and period keep their
  // values unless an overload sets them.
  ease_ = ease;
  easeFn_ = nullptr;
  return *this;
}
Tween& Tween::SetEase(Ease ease, float overshootOrAmplitude) {
  SetEase(ease);
  overshoot_ = overshootOrAmplitude;
  return *this;
}
Tween& Tween::SetEase(Ease ease, float amplitude, float period) {
  SetEase(ease, amplitude);
  period_ = period;
  return *this;
}
Tween& Tween::SetEase(EaseFunction fn) {
  // Tested before the move empties fn. An empty function falls back to the default ease.
  ease_ = fn ? Ease::Custom : Ease::Unset;
  easeFn_ = std::move(fn);
  return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
  // Any negative count means endless and is stored as -1; zero is raised to one loop.
  loops_ = loops < 0 ? -1 : std::max(1, loops);
  loopType_ = type;
  return *this;
}
Tween& Tween::SetDelay(float seconds) {
  // Ignored after the start, because position_ counts the delay and a change would shift the
  // running tween.
  if (!started_) delay_ = std::max(0.0f, seconds);
  return *this;
}
Tween& Tween::SetUpdate(bool independentOfTimeScale) {
  unscaled_ = independentOfTimeScale;
  return *this;
}
Tween& Tween::SetAutoKill(bool autoKill) {
  autoKill_ = autoKill;
  return *this;
}
Tween& Tween::SetId(std::string id) {
  id_ = std::move(id);
  return *this;
}
Tween& Tween::SetTarget(const Object* target) {
  // Keeps a handle and not the pointer, so TargetGone can tell later that the object no longer
  // exists.
  target_ = target ? target->handle() : ObjectHandle{};
  return *this;
}
Tween& Tween::SetRelative(bool relative) {
  if (!started_) relative_ = relative;
  return *this;
}
Tween& Tween::SetTimeScale(float scale) {
  // A negative scale becomes 0, which holds the tween still; it cannot run backwards this way.
  timeScale_ = std::max(0.0f, scale);
  return *this;
}
Tween& Tween::OnStart(Callback cb) { onStart_ = std::move(cb); return *this; }
Tween& Tween::OnPlay(Callback cb) { onPlay_ = std::move(cb); return *this; }
Tween& Tween::OnPause(Callback cb) { onPause_ = std::move(cb); return *this; }
Tween& Tween::OnUpdate(Callback cb) { onUpdate_ = std::move(cb); return *this; }
Tween& Tween::OnStepComplete(Callback cb) { onStepComplete_ = std::move(cb); return *this; }
Tween& Tween::OnComplete(Callback cb) { onComplete_ = std::move(cb); return *this; }
Tween& Tween::OnKill(Callback cb) { onKill_ = std::move(cb); return *this; }

int Tween::EffectiveLoops() const {
  // Endless loops count as one inside a sequence, which needs a finite length to place what
  // follows.
  if (loops_ < 0) return owner_ ? 1 : -1;
  return loops_;
}

double Tween::FullDuration() const {
  int loops = EffectiveLoops();
  if (loops < 0) return kForever;
  // A delay of 1, a duration of 2 and 3 loops make 7 seconds.
  return static_cast<double>(delay_) + static_cast<double>(duration_) * loops;
}

float Tween::Duration(bool includeLoops) const {
  if (!includeLoops) return duration_;
  int loops = EffectiveLoops();
  return loops < 0 ? std::numeric_limits<float>::infinity() : duration_ * static_cast<float>(loops);
}

// Leaves out the delay. With delay 1, duration 2 and position 6, five seconds have run; two loops
// are complete, so the time in the current loop is 1.
float Tween::Elapsed(bool includeLoops) const {
  double t = std::max(0.0, position_ - delay_);
  if (includeLoops) return static_cast<float>(t);
  // The subtraction below would give 0 at the end of the last loop.
  if (complete_) return duration_;
  return duration_ > 0 ? static_cast<float>(t - duration_ * completedLoops_) : 0;
}

float Tween::ElapsedPercentage(bool includeLoops) const {
  float d = Duration(includeLoops);
  // An endless tween has no overall share, so the share of the current loop is returned; a zero
  // length gives 0 or 1 by completion.
  if (!(d > 0) || std::isinf(d)) return complete_ ? 1 : (d > 0 ? Elapsed(false) / duration_ : 0);
  return std::clamp(Elapsed(includeLoops) / d, 0.0f, 1.0f);
}

float Tween::EasedProgress(float timeInLoop) const {
  if (ease_ == Ease::Custom && easeFn_) return easeFn_(timeInLoop, duration_, overshoot_, period_);
  // Resolved at every evaluation, so changing the default ease also affects running tweens that
  // set none.
  Ease e = ease_ == Ease::Unset ? Tweens::defaultEase() : ease_;
  return EvaluateEase(e, timeInLoop, duration_, overshoot_, period_);
}

void Tween::ApplyTime(float timeInLoop, int loop, bool backwards) {
  // Time is mirrored before easing, so a Yoyo's way back passes through the same values in
  // reverse: 0.5 seconds into a backward loop of 2 is evaluated at 1.5.
  ApplyProgress(EasedProgress(backwards ? duration_ - timeInLoop : timeInLoop), loop);
}

// A tween that never had a target does not count as gone.
bool Tween::TargetGone() const { return target_.valid() && !Object::Resolve(target_); }

// Counts nested steps so that a kill from inside one delays Release until the outermost step ends.
// Freeing earlier would destroy the ease function or a sequence's entries while they are still in
// use.
void Tween::MoveTo(double total, bool fromAdvance) {
  if (killed_) return;
  ++stepping_;
  MoveToGuarded(total, fromAdvance);
  if (--stepping_ == 0 && killed_) Release();
}

void Tween::Release() {
  onStart_ = onPlay_ = onPause_ = onUpdate_ = onStepComplete_ = onComplete_ = onKill_ = nullptr;
  easeFn_ = nullptr;
}

// Order matters here: start if needed, finish the old loop, apply the value, then run update, step
// and completion callbacks.
void Tween::MoveToGuarded(double total, bool fromAdvance) {
  double full = FullDuration();
  total = std::clamp(total, 0.0, full);
  position_ = total;
  // A tween that has started passes even below its delay, so moving back to 0 applies the start
  // value again.
  if (total < delay_ && !started_) return;  // still waiting
  if (!started_) {
    started_ = true;
    // Happens after the delay, so the start value is read from the target as it stands then.
    Startup();
    Run(onStart_);
    if (killed_) return;
  }
  int loops = EffectiveLoops();
  double t = std::max(0.0, total - delay_);
  bool done = loops >= 0 && total >= full;
  int loop = 0;
  float inLoop = 0;
  if (done) {
    // Stays at the end of the last loop. With duration 2 and 3 loops, dividing 6 by 2 would name a
    // fourth loop and apply its start.
    loop = loops - 1;
    inLoop = duration_;
  } else if (duration_ > 0) {
    loop = static_cast<int>(std::floor(t / duration_));
    inLoop = static_cast<float>(t - static_cast<double>(duration_) * loop);
  }
  int completed = done ? loops : loop;
  // More than one when a long frame crosses several loops, and onStepComplete then runs once for
  // each. Methods that move back clear completedLoops_ first, so it is counted from zero.
  int passed = completed - completedLoops_;
  completedLoops_ = completed;
  auto backwards = [this](int l) { return loopType_ == LoopType::Yoyo && l % 2 == 1; };
  if (appliedLoop_ >= 0 && loop > appliedLoop_) {
    // The loop that was playing ends first, so that what sits at its end happens (a sequence's
    // last callbacks and tweens).
    ApplyTime(duration_, appliedLoop_, backwards(appliedLoop_));
    if (killed_) return;
  }
  appliedLoop_ = loop;
  ApplyTime(inLoop, loop, backwards(loop));
  if (killed_) return;
  Run(onUpdate_);
  for (int i = 0; i < passed && !killed_; ++i) Run(onStepComplete_);
  if (killed_) return;
  if (!done) {
    complete_ = false;
    return;
  }
  // A second move to the end must not report completion again.
  if (complete_) return;
  complete_ = true;
  if (fromAdvance) playing_ = false;
  Run(onComplete_);
  // Tweens in a sequence survive their completion, since the sequence may play them again in its
  // next loop.
  if (autoKill_ && !owner_ && !killed_) Kill(false);
}

void Tween::Advance(float dt) {
  if (killed_ || !playing_) return;
  if (!playedOnce_) {
    playedOnce_ = true;
    Run(onPlay_);
    // onPlay may have paused or killed the tween, in which case this frame must not move it.
    if (killed_ || !playing_) return;
  }
  MoveTo(position_ + static_cast<double>(dt) * timeScale_, true);
}

void Tween::Kill(bool complete) {
  if (killed_) return;
  if (complete && !complete_) {
    // With auto-kill on, completing already kills the tween, hence the check that follows.
    Complete();
    if (killed_) return;
  }
  // Set before onKill runs, so a Kill from inside that callback returns at once.
  killed_ = true;
  playing_ = false;
  Run(onKill_);
  if (stepping_ == 0) Release();
  // Comes last, because the list may hold the final reference to this tween.
  if (!owner_) Tweens::Remove(this);
}

void Tween::Complete() {
  if (killed_ || complete_) return;
  if (EffectiveLoops() < 0) {
    // Looping forever has no end: the current loop completes and the tween stops there.
    if (!started_) MoveTo(delay_, false);
    int loop = completedLoops_;
    ApplyTime(duration_, loop, loopType_ == LoopType::Yoyo && loop % 2 == 1);
    playing_ = false;
    return;
  }
  MoveTo(FullDuration(), false);
}

void Tween::Pause() {
  if (killed_ || !playing_) return;
  playing_ = false;
  Run(onPause_);
}

void Tween::Play() {
  // A completed tween does not resume here; Restart or Rewind clears the completion first.
  if (killed_ || playing_ || complete_) return;
  playing_ = true;
  Run(onPlay_);
}

void Tween::TogglePause() { playing_ ? Pause() : Play(); }

void Tween::Restart(bool includeDelay) {
  if (killed_) return;
  // Cleared before moving, so loops are counted afresh and completion can be reported again.
  completedLoops_ = 0;
  complete_ = false;
  MoveTo(includeDelay ? 0 : delay_, false);
  playing_ = true;
}

void Tween::Rewind() {
  if (killed_) return;
  completedLoops_ = 0;
  complete_ = false;
  // Only for a started tween: with no delay, moving to 0 would start it and run onStart.
  if (started_) MoveTo(0, false);
  position_ = 0;
  playing_ = false;
}

// Seconds are counted after the delay. A jump backwards clears the loop count and completion
// first, as MoveTo expects.
void Tween::Goto(float seconds, bool andPlay) {
  if (killed_) return;
  if (seconds < Elapsed()) {
    completedLoops_ = 0;
    complete_ = false;
  }
  MoveTo(static_cast<double>(delay_) + std::max(0.0f, seconds), false);
  // A jump that lands on the end leaves the tween stopped even if andPlay is true.
  if (!killed_) playing_ = andPlay && !complete_;
}

// ---- Tweener ----

template <typename T>
Tweener<T>& Tweener<T>::From(T from) {
  if (started_) return *this;
  start_ = from;
  haveFrom_ = true;
  if (set_) set_(from);
  return *this;
}

template <typename T>
void Tweener<T>::Startup() {
  if (!haveFrom_ && get_) start_ = get_();
  // A relative end is added to the start: from 3 with an end of 5 the tween goes to 8.
  to_ = relative_ ? Plus(start_, end_) : end_;
}

template <typename T>
void Tweener<T>::ApplyProgress(float progress, int loop) {
  T v = Lerp(start_, to_, progress);
  // Each further loop adds the whole distance once: from 0 to 10, halfway through the loop with
  // index 2, gives 5 + 20 = 25.
  if (loopType_ == LoopType::Incremental && loop > 0) v = Shift(v, Diff(to_, start_), loop);
  if (set_) set_(v);
}

// The member templates are defined in this file, so each value type has to be instantiated here. A
// further type also needs its own Lerp, Shift, Diff and Plus.
template class Tweener<float>;
template class Tweener<Vector2>;
template class Tweener<Vector3>;
template class Tweener<Vector4>;
template class Tweener<Color>;
template class Tweener<Quaternion>;

// ---- Sequence ----

bool Sequence::Adopt(const std::shared_ptr<Tween>& t) {
  if (!t || t.get() == this) return false;
  if (started_) {
    Log::Warning("a sequence that has started takes no more tweens");
    return false;
  }
  if (t->killed_ || t->owner_) {
    Log::Warning("a killed tween, or one already in a sequence, cannot join a sequence");
    return false;
  }
  // Set before the callers ask for FullDuration, which then counts endless loops as one and stays
  // finite.
  t->owner_ = this;
  t->playing_ = true;
  // Off the list, the child is no longer stepped by Update and moves only with the sequence.
  Tweens::Remove(t.get());
  return true;
}

void Sequence::Place(float at, std::shared_ptr<Tween> t, Callback cb) {
  at = std::max(0.0f, at);
  float end = at + (t ? static_cast<float>(t->FullDuration()) : 0.0f);
  entries_.push_back({at, std::move(t), std::move(cb)});
  // A stable sort keeps entries with equal times in the order they were added, and that is the
  // order they run in.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.at < b.at; });
  duration_ = std::max(duration_, end);
}

Sequence& Sequence::Append(const std::shared_ptr<Tween>& t) {
  if (!Adopt(t)) return *this;
  // Remembered for Join: several joins in a row all start together with this tween.
  lastStart_ = duration_;
  Place(duration_, t, nullptr);
  return *this;
}

Sequence& Sequence::Prepend(const std::shared_ptr<Tween>& t) {
  if (!Adopt(t)) return *this;
  float shift = static_cast<float>(t->FullDuration());
  // Everything already placed moves later: entries at 0 and 2 become 1.5 and 3.5 after a prepended
  // tween of 1.5 seconds. lastStart_ moves along, so Join still refers to the same tween.
  for (auto& e : entries_) e.at += shift;
  duration_ += shift;
  lastStart_ += shift;
  Place(0, t, nullptr);
  return *this;
}

Sequence& Sequence::Join(const std::shared_ptr<Tween>& t) {
  if (!Adopt(t)) return *this;
  Place(lastStart_, t, nullptr);
  return *this;
}

Sequence& Sequence::Insert(float at, const std::shared_ptr<Tween>& t) {
  if (!Adopt(t)) return *this;
  Place(at, t, nullptr);
  return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
  // A gap is no entry, only a longer duration, from which the next Append starts.
  if (!started_) duration_ += std::max(0.0f, seconds);
  return *this;
}

Sequence& Sequence::PrependInterval(float seconds) {
  if (started_ || seconds <= 0) return *this;
  for (auto& e : entries_) e.at += seconds;
  duration_ += seconds;
  lastStart_ += seconds;
  return *this;
}

Sequence& Sequence::AppendCallback(Callback cb) {
  if (!started_) Place(duration_, nullptr, std::move(cb));
  return *this;
}

Sequence& Sequence::InsertCallback(float at, Callback cb) {
  if (!started_) Place(at, nullptr, std::move(cb));
  return *this;
}

void Sequence::ApplyTime(float timeInLoop, int loop, bool backwards) {
  float at = backwards ? duration_ - timeInLoop : timeInLoop;
  // The sequence's own ease bends its whole timeline; the children then apply theirs to the
  // resulting time.
  if (duration_ > 0) at = EasedProgress(at) * duration_;
  // Yoyo is left out because its odd loops run the same timeline back, so nothing has to be reset.
  if (lastLoop_ >= 0 && loop != lastLoop_ && loopType_ != LoopType::Yoyo) {
    // A new loop from the start: the children go back, last placed first, and callbacks re-arm.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->tween && it->tween->started_) it->tween->MoveTo(0, false);
    // Below any entry time, so a callback placed at 0 fires again.
    lastTime_ = -1;
  }
  lastLoop_ = loop;
  float prev = lastTime_;
  lastTime_ = at;
  auto step = [&](Entry& e) {
    if (!e.tween) {
      // Fires when the step crosses the entry: from 0.9 to 1.1 it runs one placed at 1. Moving
      // backwards leaves the range empty, so no callback runs then.
      if (prev < e.at && e.at <= at) Run(e.callback);
      return;
    }
    Tween& t = *e.tween;
    if (t.killed_) return;
    double local = static_cast<double>(at) - e.at;
    // The timeline now lies before this child, so a child that had moved returns to its start.
    if (local < 0) {
      if (t.started_ && t.position_ > 0) {
        t.completedLoops_ = 0;
        t.complete_ = false;
        t.MoveTo(0, false);
      }
      return;
    }
    local = std::min(local, t.FullDuration());
    // Already there: applying again would repeat the setter and onUpdate on every frame after the
    // child has ended.
    if (t.started_ && t.position_ == local) return;
    if (local < t.position_) {
      t.completedLoops_ = 0;
      t.complete_ = false;
    }
    t.MoveTo(local, false);
  };
  // Forwards in time order, backwards in reverse. Where two children drive the same property, the
  // later one wins going forwards and the earlier one is applied last going back.
  if (at >= prev) {
    for (size_t i = 0; i < entries_.size() && !killed_; ++i) step(entries_[i]);
  } else {
    for (size_t i = entries_.size(); i-- > 0 && !killed_;) step(entries_[i]);
  }
}

void Sequence::Release() {
  Tween::Release();
  // Moved out before the kills, so an onKill callback that reaches this sequence finds no entries.
  auto entries = std::move(entries_);
  entries_.clear();
  for (auto& e : entries)
    if (e.tween) e.tween->Kill(false);
}

// One lost target among the living children is enough: Update then kills the whole sequence.
bool Sequence::TargetGone() const {
  if (Tween::TargetGone()) return true;
  for (const auto& e : entries_)
    if (e.tween && !e.tween->killed_ && e.tween->TargetGone()) return true;
  return false;
}

// ---- Tweens ----

std::shared_ptr<Sequence> Tweens::MakeSequence() {
  auto s = std::make_shared<Sequence>();
  // Linear keeps the timeline even; with the default ease the children would run at a changing
  // speed.
  s->SetEase(Ease::Linear);
  Add(s);
  return s;
}

Ease Tweens::defaultEase() { return S().defaultEase; }
// Unset and Custom cannot be the default: an unset ease is resolved through it, and no function
// goes with it.
void Tweens::SetDefaultEase(Ease e) { S().defaultEase = e == Ease::Unset || e == Ease::Custom ? Ease::OutQuad : e; }
void Tweens::SetDefaultAutoKill(bool autoKill) { S().defaultAutoKill = autoKill; }

void Tweens::Add(std::shared_ptr<Tween> t) {
  State& s = S();
  if (s.hook == 0 || !EngineLoop::HasHook(s.hook)) {
    // A reset engine loop dropped the hook: tweens of the run before it are gone with it.
    if (s.hook != 0) s.tweens.clear();
    s.hook = EngineLoop::AddHook(FramePhase::Update,
                                 [] { Tweens::Update(Time::deltaTime(), Time::unscaledDeltaTime()); });
  }
  // Overwrites the tween's own setting, so SetAutoKill has an effect only after the tween has been
  // added.
  t->autoKill_ = s.defaultAutoKill;
  s.tweens.push_back(std::move(t));
}

void Tweens::Remove(Tween* t) {
  auto& v = S().tweens;
  // A tween that is not listed, such as a child of a sequence, is simply not found.
  auto it = std::find_if(v.begin(), v.end(), [t](const std::shared_ptr<Tween>& p) { return p.get() == t; });
  if (it != v.end()) v.erase(it);
}

namespace {
template <typename Pred, typename Fn>
int ForEach(Pred pred, Fn fn) {
  auto list = S().tweens;  // the actions may remove tweens
  int n = 0;
  for (auto& t : list)
    if (t->IsActive() && pred(*t)) {
      fn(*t);
      ++n;
    }
  return n;
}
}  // namespace

// Searches top-level tweens only: a sequence's children left the list when they joined, so their
// targets are not matched here.
int Tweens::Kill(const Object* target, bool complete) {
  if (!target) return 0;
  ObjectHandle h = target->handle();
  return ForEach([h](Tween& t) { return t.target() == h; }, [complete](Tween& t) { t.Kill(complete); });
}

int Tweens::Kill(const std::string& id, bool complete) {
  return ForEach([&id](Tween& t) { return t.id() == id; }, [complete](Tween& t) { t.Kill(complete); });
}

int Tweens::KillAll(bool complete) {
  return ForEach([](Tween&) { return true; }, [complete](Tween& t) { t.Kill(complete); });
}

int Tweens::Complete(const Object* target) {
  if (!target) return 0;
  ObjectHandle h = target->handle();
  return ForEach([h](Tween& t) { return t.target() == h; }, [](Tween& t) { t.Complete(); });
}

int Tweens::Pause(const Object* target) {
  if (!target) return 0;
  ObjectHandle h = target->handle();
  // Tweens already paused are filtered out, so the result counts only those that this call stops.
  return ForEach([h](Tween& t) { return t.target() == h && t.IsPlaying(); }, [](Tween& t) { t.Pause(); });
}

int Tweens::Play(const Object* target) {
  if (!target) return 0;
  ObjectHandle h = target->handle();
  return ForEach([h](Tween& t) { return t.target() == h && !t.IsPlaying() && !t.IsComplete(); },
                 [](Tween& t) { t.Play(); });
}

bool Tweens::IsTweening(const Object* target) {
  if (!target) return false;
  ObjectHandle h = target->handle();
  for (auto& t : S().tweens)
    if (t->IsPlaying() && t->target() == h) return true;
  return false;
}

int Tweens::TotalPlayingTweens() {
  int n = 0;
  for (auto& t : S().tweens) n += t->IsPlaying() ? 1 : 0;
  return n;
}

int Tweens::TotalActiveTweens() { return static_cast<int>(S().tweens.size()); }

void Tweens::Update(float deltaTime, float unscaledDeltaTime) {
  auto list = S().tweens;  // tweens made during the step start with the next one
  for (auto& t : list) {
    // An earlier tween's callback in this same step may have killed this one or put it into a
    // sequence.
    if (!t->IsActive() || t->IsInSequence()) continue;
    // Checked before advancing, so the setter is not run for an object that no longer exists.
    if (t->TargetGone()) {
      t->Kill(false);
      continue;
    }
    t->Advance(t->independentOfTimeScale() ? unscaledDeltaTime : deltaTime);
  }
}

// Drops the references without calling Kill, so no onKill callback runs from here.
void Tweens::Clear() { S().tweens.clear(); }

}  // namespace engine
