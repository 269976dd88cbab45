/*
 * Keeps the table that turns weak handles into live objects, runs deferred destruction, and
 * answers lookups on reflected types. An object takes a slot when constructed and gives it up in
 * Unregister, which raises the slot's generation so that older handles stop resolving. Destroy
 * only queues a handle; FlushDestroyed later resolves it and destroys what is still there. The
 * tables are plain shared state with no locking.
 */
#include "engine/core/object.h"

#include <algorithm>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/reflection.h"
#include "engine/core/time.h"

namespace engine {
namespace {

struct Slot {
  Object* obj = nullptr;
  // Starts at 1 because a handle with generation 0 is not valid.
  uint32_t gen = 1;
};

// Never destroyed: singletons and statics that own objects are torn down at exit in any order,
// and their objects still unregister here.
std::vector<Slot>& Slots() {
  static auto* v = new std::vector<Slot>(1);  // slot 0 is never used
  return *v;
}
std::vector<uint32_t>& FreeSlots() {
  static auto* v = new std::vector<uint32_t>();
  return *v;
}
size_t gLive = 0;
// Counts up for each object and, unlike slots, is not handed out again after destruction.
int gNextInstanceId = 1;

// Holds a handle, not a pointer, so an entry whose object has gone in the meantime is simply
// skipped.
struct PendingDestroy {
  ObjectHandle h;
  double at;
};
std::vector<PendingDestroy>& Pending() {
  static auto* v = new std::vector<PendingDestroy>();
  return *v;
}

}  // namespace

// Takes the most recently freed slot first. The first object gets {1, 1}; once it is gone, the
// next one gets {1, 2}, and the old handle {1, 1} resolves to null.
Object::Object() : instanceId_(gNextInstanceId++) {
  uint32_t slot;
  if (!FreeSlots().empty()) {
    slot = FreeSlots().back();
    FreeSlots().pop_back();
  } else {
    slot = static_cast<uint32_t>(Slots().size());
    Slots().push_back({});
  }
  Slots()[slot].obj = this;
  handle_ = {slot, Slots()[slot].gen};
  ++gLive;
}

Object::~Object() { Unregister(); }

// Can run twice: DestroyNow calls it and so does the destructor, and the cleared handle makes the
// second call return at once.
void Object::Unregister() {
  if (!handle_.valid()) return;
  Slot& s = Slots()[handle_.slot];
  if (s.obj == this) {
    s.obj = nullptr;
    if (++s.gen == 0) s.gen = 1;  // generation 0 means "no object"
    FreeSlots().push_back(handle_.slot);
    --gLive;
  }
  handle_ = {};
}

// Written out by hand because ORVAN_DEFINE_TYPE needs a base type. Here base stays null, which
// ends the walks up the type chain.
const TypeInfo& Object::StaticType() {
  static const TypeInfo& t = [] () -> const TypeInfo& {
    auto* ti = new TypeInfo();
    ti->name = "Engine.Object";
    ti->nativeName = "Object";
    TypeRegistry::Register(ti);
    return *ti;
  }();
  return t;
}

const TypeInfo& Object::GetType() const { return StaticType(); }

bool Object::IsA(const TypeInfo& t) const { return GetType().IsSubclassOf(t); }

Object* Object::Resolve(ObjectHandle h) {
  if (!h.valid() || h.slot >= Slots().size()) return nullptr;
  const Slot& s = Slots()[h.slot];
  if (s.gen != h.gen || !s.obj) return nullptr;
  return s.obj;
}

size_t Object::LiveCount() { return gLive; }

// With a positive delay, destroying() stays false until the destruction really starts. Queuing an
// object twice is harmless, as the second entry no longer resolves once the first has unregistered
// it.
void Object::Destroy(Object* obj, float delay) {
  if (!obj || !obj->handle_.valid()) return;
  if (delay <= 0) obj->destroying_ = true;
  Pending().push_back({obj->handle_, Time::time() + std::max(0.0f, delay)});
}

void Object::DestroyImmediate(Object* obj) {
  if (!obj || !obj->handle_.valid()) return;
  obj->destroying_ = true;
  obj->DestroyNow();
}

void Object::DestroyNow() { Unregister(); }

void Object::FlushDestroyed() {
  // Destruction may schedule more destruction (OnDestroy handlers): those run next frame.
  std::vector<PendingDestroy> due;
  // The small margin lets an entry count as due when rounding puts its time just past the current
  // one.
  double now = Time::time() + 1e-6;
  auto split = std::stable_partition(Pending().begin(), Pending().end(),
                                     [now](const PendingDestroy& p) { return p.at > now; });
  due.assign(split, Pending().end());
  // Due entries leave the queue before any of them runs, since handlers may push to Pending and
  // invalidate its iterators.
  Pending().erase(split, Pending().end());
  for (auto& p : due)
    if (Object* o = Resolve(p.h)) DestroyImmediate(o);
}

size_t Object::PendingDestroyCount() { return Pending().size(); }

double FieldValue::AsNumber(double def) const {
  if (auto* b = get_if<bool>()) return *b ? 1 : 0;
  if (auto* i = get_if<int64_t>()) return static_cast<double>(*i);
  if (auto* d = get_if<double>()) return *d;
  return def;
}

const char* FieldKindName(FieldKind k) {
  switch (k) {
    case FieldKind::Bool: return "bool";
    case FieldKind::Int: return "integer";
    case FieldKind::Float: return "number";
    case FieldKind::String: return "string";
    case FieldKind::Vector2: return "Vector2";
    case FieldKind::Vector3: return "Vector3";
    case FieldKind::Vector4: return "Vector4";
    case FieldKind::Quaternion: return "Quaternion";
    case FieldKind::Color: return "Color";
    case FieldKind::Rect: return "Rect";
    case FieldKind::Object: return "object";
    case FieldKind::List: return "list";
  }
  return "?";
}

bool TypeInfo::IsSubclassOf(const TypeInfo& other) const {
  for (const TypeInfo* t = this; t; t = t->base)
    if (t == &other) return true;
  return false;
}

// Collects types from derived to base, then reads them backwards. The pointers refer into each
// type's own field list.
std::vector<const FieldInfo*> TypeInfo::AllFields() const {
  std::vector<const TypeInfo*> chain;
  for (const TypeInfo* t = this; t; t = t->base) chain.push_back(t);
  std::vector<const FieldInfo*> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (auto& f : (*it)->fields) out.push_back(&f);
  return out;
}

// Searches the derived type first, so a field declared again hides the base's.
const FieldInfo* TypeInfo::FindField(std::string_view n) const {
  for (const TypeInfo* t = this; t; t = t->base)
    for (auto& f : t->fields)
      if (f.name == n) return &f;
  return nullptr;
}

const MethodInfo* TypeInfo::FindMethod(std::string_view n) const {
  for (const TypeInfo* t = this; t; t = t->base)
    for (auto& m : t->methods)
      if (m.name == n) return &m;
  return nullptr;
}

// Keeps one prototype per type for later calls. Each is a real Object, so it holds a slot and
// counts in LiveCount.
FieldValue TypeInfo::DefaultValue(std::string_view field) const {
  const FieldInfo* f = FindField(field);
  if (!f || !factory) return {};
  static std::vector<std::pair<const TypeInfo*, std::unique_ptr<Object>>> prototypes;
  for (auto& [t, o] : prototypes)
    if (t == this) return f->get(*o);
  auto proto = factory();
  // Read before the prototype is moved into the list, which leaves proto empty.
  FieldValue v = f->get(*proto);
  prototypes.emplace_back(this, std::move(proto));
  return v;
}

namespace {
std::vector<const TypeInfo*>& Types() {
  static auto* v = new std::vector<const TypeInfo*>();
  return *v;
}
}  // namespace

void TypeRegistry::Register(const TypeInfo* t) {
  auto& v = Types();
  if (std::find(v.begin(), v.end(), t) == v.end()) v.push_back(t);
}

const TypeInfo* TypeRegistry::Find(std::string_view name) {
  for (auto* t : Types())
    if (t->name == name || t->nativeName == name) return t;
  return nullptr;
}

std::vector<const TypeInfo*> TypeRegistry::All() {
  auto v = Types();
  // Registration order depends on static initialization across source files, so sorting gives a
  // stable listing.
  std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->name < b->name; });
  return v;
}

}  // namespace engine
