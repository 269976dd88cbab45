/*
 * Runs frame routines from a table of entries, where an entry pairs a resumable body with the wait
 * it last reported. Start steps a body at once up to its first wait. After that RunPhase asks
 * Ready whether a wait is over, and Step resumes the body and arms the next wait. Stopping only
 * sets a flag; EraseEnded frees the body later and drops the entry from gEntries and gByOwner
 * together. Both tables are plain globals without locks, so calls belong on one thread.
 */
#include "engine/core/routine.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/time.h"

namespace engine {

void AsyncOperation::Complete() {
  if (done_) return;
  done_ = true;
  progress_ = 1;
  if (completed) {
    // Moved to a local first, so the callback can assign `completed` anew without destroying the
    // function that is running.
    auto cb = std::move(completed);
    completed = nullptr;
    cb(*this);
  }
}

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (h_) h_.destroy();
    h_ = o.h_;
    // Leaves one owner for the frame, otherwise both destructors would destroy it.
    o.h_ = {};
  }
  return *this;
}

Routine::~Routine() {
  // The final suspend keeps a finished frame alive, so it is freed here too. Destroying a frame
  // that is still waiting runs the destructors of its locals.
  if (h_) h_.destroy();
}

class CoroutineBody : public RoutineBody {
 public:
  explicit CoroutineBody(Routine r) : r_(std::move(r)) {}
  bool Resume(YieldInstruction& next) override {
    auto h = r_.h_;
    if (!h || h.done()) return false;
    h.resume();
    // Checked before done(): a coroutine that threw is also done, and returning false first would
    // lose the error that Step logs.
    if (h.promise().error) {
      auto e = h.promise().error;
      h.promise().error = nullptr;
      std::rethrow_exception(e);
    }
    if (h.done()) return false;
    next = std::move(h.promise().wait);
    return true;
  }

 private:
  Routine r_;
};

std::unique_ptr<RoutineBody> Routine::ToBody() && { return std::make_unique<CoroutineBody>(std::move(*this)); }

namespace {

// Example: a 0.1f wait begun at 0.02 ends at about 0.1200000015, because the float is slightly
// above 0.1. At time 0.12 only the epsilon makes it ready; without it the routine would resume a
// frame late.
constexpr double kTimeEpsilon = 1e-6;  // fixed steps add up with rounding error

struct Entry {
  uint64_t id;
  ObjectHandle owner;
  std::unique_ptr<RoutineBody> body;
  YieldInstruction wait;
  long sinceFrame;       // frame in which the wait began
  double resumeAt = 0;   // for timed waits
  bool stopped = false;
  bool running = false;  // inside Resume: a stop must not free the body under its own feet
};

// Held by pointer so that an Entry keeps its address when the vector grows, as gByOwner and a
// running Step rely on.
std::vector<std::unique_ptr<Entry>> gEntries;
// Id 0 marks an invalid handle.
uint64_t gNextId = 1;
// The entries of each owner, so that stopping one object's routines (each object destroyed or
// deactivated does) does not walk everyone's.
std::unordered_map<ObjectHandle, std::vector<Entry*>> gByOwner;

// Drops the ended entries that are not inside their own Resume.
void EraseEnded() {
  std::erase_if(gEntries, [](const std::unique_ptr<Entry>& e) {
    if (!e->stopped || e->running) return false;
    auto it = gByOwner.find(e->owner);
    if (it != gByOwner.end()) {
      std::erase(it->second, e.get());
      if (it->second.empty()) gByOwner.erase(it);
    }
    return true;
  });
}

// A stopped entry counts as gone even before it is freed, so IsRunning turns false right after
// Stop.
Entry* FindEntry(uint64_t id) {
  for (auto& e : gEntries)
    if (e->id == id && !e->stopped) return e.get();
  return nullptr;
}

void Arm(Entry& e) {
  e.sinceFrame = Time::frameCount();
  if (e.wait.kind == YieldInstruction::Kind::GameSeconds) e.resumeAt = Time::time() + e.wait.seconds;
  if (e.wait.kind == YieldInstruction::Kind::RealSeconds) e.resumeAt = Time::realtimeSinceStartup() + e.wait.seconds;
}

// Resumes once; returns false when the routine has ended.
bool Step(Entry& e) {
  e.running = true;
  bool more = false;
  try {
    more = e.body->Resume(e.wait);
  } catch (const std::exception& ex) {
    Log::Error(std::string("routine failed: ") + ex.what());
    more = false;
  }
  e.running = false;
  // The body may have stopped itself or destroyed its owner during Resume, so both are checked
  // before a new wait is armed.
  if (e.stopped) return false;
  if (!more) return false;
  if (!Object::Resolve(e.owner)) return false;
  Arm(e);
  return true;
}

bool Ready(const Entry& e, bool endOfFrame) {
  using K = YieldInstruction::Kind;
  const auto& w = e.wait;
  if (endOfFrame) return w.kind == K::EndOfFrame;
  switch (w.kind) {
    // Strictly greater: a wait begun in frame 4 is ready from frame 5, even if frame 4's routine
    // phase is still to come.
    case K::NextFrame: return Time::frameCount() > e.sinceFrame;
    case K::EndOfFrame: return false;
    case K::GameSeconds: return Time::time() + kTimeEpsilon >= e.resumeAt;
    case K::RealSeconds: return Time::realtimeSinceStartup() >= e.resumeAt;
    case K::Until: return !w.condition || w.condition();
    case K::Operation: return !w.operation || w.operation->isDone();
    // An invalid handle is not running either, so waiting on a routine that ended inside Start
    // finishes at the next check.
    case K::Routine: return !RoutineScheduler::IsRunning(w.routine);
  }
  return true;
}

void RunPhase(bool endOfFrame) {
  // Routines started during this pass run their first step at once, so only the ones present
  // when the pass began are resumed here.
  size_t n = gEntries.size();
  // The size is tested again because a body that calls Clear can shrink the table during the pass.
  for (size_t i = 0; i < n && i < gEntries.size(); ++i) {
    Entry* e = gEntries[i].get();
    if (e->stopped) continue;
    if (!Object::Resolve(e->owner)) {
      e->stopped = true;
      continue;
    }
    bool ready;
    try {
      ready = Ready(*e, endOfFrame);
    } catch (const std::exception& ex) {
      Log::Error(std::string("routine wait condition failed: ") + ex.what());
      e->stopped = true;
      continue;
    }
    if (ready && !Step(*e)) e->stopped = true;
  }
  EraseEnded();
}

}  // namespace

RoutineHandle RoutineScheduler::Start(ObjectHandle owner, std::unique_ptr<RoutineBody> body) {
  if (!body || !Object::Resolve(owner)) return {};
  auto e = std::make_unique<Entry>();
  e->id = gNextId++;
  e->owner = owner;
  e->body = std::move(body);
  Entry* raw = e.get();
  gEntries.push_back(std::move(e));
  // Listed in both tables before the first step, so a StopAll made from inside that step finds
  // this entry.
  gByOwner[owner].push_back(raw);
  if (!Step(*raw)) {
    raw->stopped = true;
    return {};
  }
  return {raw->id};
}

void RoutineScheduler::Stop(RoutineHandle h) {
  if (Entry* e = FindEntry(h.id)) e->stopped = true;
}

void RoutineScheduler::StopAll(ObjectHandle owner) {
  auto it = gByOwner.find(owner);
  if (it == gByOwner.end()) return;
  for (Entry* e : it->second) e->stopped = true;
}

bool RoutineScheduler::IsRunning(RoutineHandle h) { return h.valid() && FindEntry(h.id) != nullptr; }

size_t RoutineScheduler::Count() {
  return std::count_if(gEntries.begin(), gEntries.end(), [](auto& e) { return !e->stopped; });
}

size_t RoutineScheduler::CountFor(ObjectHandle owner) {
  auto it = gByOwner.find(owner);
  if (it == gByOwner.end()) return 0;
  return std::count_if(it->second.begin(), it->second.end(), [](const Entry* e) { return !e->stopped; });
}

void RoutineScheduler::RunFramePhase() { RunPhase(false); }
void RoutineScheduler::RunEndOfFramePhase() { RunPhase(true); }

void RoutineScheduler::Clear() {
  // An entry inside its own Resume is only flagged here and is freed by a later pass.
  for (auto& e : gEntries) e->stopped = true;
  EraseEnded();
}

}  // namespace engine
