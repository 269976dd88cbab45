#pragma once
// Reflected field kinds beyond the core ones, for assets and descriptor classes:
//
// - std::shared_ptr<T> of an engine object (a sprite on an image, the clips of a model
//   descriptor): seen by reflection as an object reference. Values travel as handles; the shared
//   owner is found again through SharedObjects, where every shared asset that passes through a
//   field is listed (weakly).
// - Records: plain structs of fields nested in a component or descriptor (a layout's sprite
//   entries). A record travels as a FieldList of its fields in declared order.
//
//   struct SpriteInfo {
//     ORVAN_RECORD(SpriteInfo)
//     std::string transformPath;
//   };
//   ORVAN_DEFINE_RECORD(SpriteInfo, "OrvanClient.SpriteInfo", [](auto& r) {
//     r.Field("transformPath", &SpriteInfo::transformPath);
//   })
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/reflection.h"

namespace engine {

// Weak list of engine objects that are owned through shared pointers, by handle. Main thread.
class SharedObjects {
 public:
  static void Register(const std::shared_ptr<Object>& obj);
  // The live shared owner of the object behind `h`, or null (unknown, expired or destroyed).
  static std::shared_ptr<Object> Find(ObjectHandle h);
};

template <typename T>
struct FieldTraits<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static constexpr FieldKind kind = FieldKind::Object;
  static std::string TypeName() { return T::StaticType().name; }
  static FieldValue To(const std::shared_ptr<T>& p) {
    if (!p) return {};
    SharedObjects::Register(p);
    return p->handle();
  }
  static void From(const FieldValue& v, std::shared_ptr<T>& out) {
    if (auto* h = v.get_if<ObjectHandle>()) {
      out = std::dynamic_pointer_cast<T>(SharedObjects::Find(*h));
    } else if (v.empty()) {
      out.reset();
    }
  }
};

struct RecordFieldInfo {
  std::string name;
  FieldKind kind;
  std::string (*typeName)() = nullptr;
  std::function<FieldValue(const void*)> get;
  std::function<void(void*, const FieldValue&)> set;
};

struct RecordInfo {
  std::string name;  // dotted script name
  std::vector<RecordFieldInfo> fields;  // declared order
  int IndexOf(std::string_view field) const;  // -1 when absent
};

class RecordRegistry {
 public:
  static void Register(const RecordInfo* r);
  static const RecordInfo* Find(std::string_view name);
};

template <typename R>
class RecordBuilder {
 public:
  explicit RecordBuilder(RecordInfo& r) : r_(r) {}
  template <typename M>
  RecordBuilder& Field(const char* name, M R::*member) {
    using Tr = FieldTraits<M>;
    RecordFieldInfo f;
    f.name = name;
    f.kind = Tr::kind;
    f.typeName = &Tr::TypeName;
    f.get = [member](const void* o) { return Tr::To(static_cast<const R*>(o)->*member); };
    f.set = [member](void* o, const FieldValue& v) { Tr::From(v, static_cast<R*>(o)->*member); };
    r_.fields.push_back(std::move(f));
    return *this;
  }

 private:
  RecordInfo& r_;
};

#define ORVAN_RECORD(Record) \
 public:                     \
  static const ::engine::RecordInfo& StaticRecord();

#define ORVAN_DEFINE_RECORD(Record, ScriptName, ...)                   \
  const ::engine::RecordInfo& Record::StaticRecord() {                 \
    static const ::engine::RecordInfo& r = [] () -> const ::engine::RecordInfo& { \
      auto* info = new ::engine::RecordInfo();                         \
      info->name = ScriptName;                                         \
      ::engine::RecordBuilder<Record> b(*info);                        \
      (__VA_ARGS__)(b);                                                \
      ::engine::RecordRegistry::Register(info);                        \
      return *info;                                                    \
    }();                                                               \
    return r;                                                          \
  }                                                                    \
  static const bool orvan_record_##Record [[maybe_unused]] = (Record::StaticRecord(), true);

// A record's value is the list of its fields in declared order; empty entries leave the field as
// it is, so a partial list (or a missing field in a file) keeps the defaults.
template <typename R>
struct FieldTraits<R, std::void_t<decltype(&R::StaticRecord)>> {
  static constexpr FieldKind kind = FieldKind::List;
  static std::string TypeName() { return R::StaticRecord().name; }
  static FieldValue To(const R& r) {
    FieldList l;
    for (auto& f : R::StaticRecord().fields) l.push_back(f.get(&r));
    return l;
  }
  static void From(const FieldValue& v, R& out) {
    auto* l = v.get_if<FieldList>();
    if (!l) return;
    auto& fs = R::StaticRecord().fields;
    for (size_t i = 0; i < fs.size() && i < l->size(); ++i)
      if (!(*l)[i].empty()) fs[i].set(&out, (*l)[i]);
  }
};

}  // namespace engine
