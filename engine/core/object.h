#pragma once
// Base of every engine object: an instance id, a name, a reflected type, and a slot in the
// handle table so that weak handles read as absent once the object is destroyed.
#include <cstdint>
#include <string>

namespace engine {

struct TypeInfo;

struct ObjectHandle {
  uint32_t slot = 0;
  uint32_t gen = 0;  // 0 = no object
  bool valid() const { return gen != 0; }
  bool operator==(const ObjectHandle&) const = default;
};

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  int GetInstanceID() const { return instanceId_; }
  ObjectHandle handle() const { return handle_; }
  const std::string& name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }

  static const TypeInfo& StaticType();
  virtual const TypeInfo& GetType() const;
  bool IsA(const TypeInfo& t) const;
  template <typename T>
  bool Is() const { return IsA(T::StaticType()); }

  // Live object behind a handle, or nullptr once it is destroyed.
  static Object* Resolve(ObjectHandle h);
  static size_t LiveCount();

  // Deferred to the end of the frame (or `delay` game seconds later); DestroyImmediate is at once.
  static void Destroy(Object* obj, float delay = 0);
  static void DestroyImmediate(Object* obj);
  // True once destruction has begun or been scheduled to run this frame.
  bool destroying() const { return destroying_; }

  // End of frame: runs the deferred destructions that are due. Frame loop only.
  static void FlushDestroyed();
  static size_t PendingDestroyCount();

 protected:
  // Releases the object. SceneObject and Component remove themselves from their owner; other
  // objects (assets) free their resources here and stay allocated for their owner to delete.
  virtual void DestroyNow();
  // Makes weak handles read as absent. Called by DestroyNow implementations.
  void Unregister();
  bool destroying_ = false;

 private:
  int instanceId_;
  ObjectHandle handle_;
  std::string name_;
};

// Weak handle to an object of type T: null once the object is destroyed.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const T* obj) : h_(obj ? obj->handle() : ObjectHandle{}) {}
  explicit Ref(ObjectHandle h) : h_(h) {}

  T* get() const {
    Object* o = Object::Resolve(h_);
    return o ? dynamic_cast<T*>(o) : nullptr;
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  ObjectHandle handle() const { return h_; }
  bool operator==(const Ref& o) const { return h_ == o.h_; }
  void reset() { h_ = {}; }

 private:
  ObjectHandle h_;
};

}  // namespace engine

// Handles as keys of unordered maps: one slot's generations are different keys.
template <>
struct std::hash<engine::ObjectHandle> {
  size_t operator()(engine::ObjectHandle h) const noexcept {
    return std::hash<uint64_t>{}(uint64_t{h.slot} << 32 | h.gen);
  }
};
