#pragma once
// Reflection: each class declares its serialized fields and callable methods once. That one
// declaration drives template loading, cloning, the Lua fields and the API listing.
//
//   class Mover : public Behaviour {
//     ORVAN_TYPE(Mover)
//    public:
//     float speed = 1;
//     Ref<SceneObject> target;
//     void Jump();
//   };
//   ORVAN_DEFINE_TYPE(Mover, Behaviour, "Engine.Mover", [](auto& t) {
//     t.Field("speed", &Mover::speed);
//     t.Field("target", &Mover::target);
//     t.Method("Jump", &Mover::Jump);
//   })
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/math.h"

namespace engine {

struct FieldValue;
using FieldList = std::vector<FieldValue>;

// The value of a reflected field, in a form every consumer (templates, cloning, Lua) understands.
struct FieldValue {
  std::variant<std::monostate, bool, int64_t, double, std::string, Vector2, Vector3, Vector4,
               Quaternion, Color, Rect, ObjectHandle, FieldList>
      v;
  FieldValue() = default;
  template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, FieldValue>>>
  FieldValue(T&& x) : v(std::forward<T>(x)) {}
  bool empty() const { return std::holds_alternative<std::monostate>(v); }
  template <typename T>
  const T* get_if() const { return std::get_if<T>(&v); }
  double AsNumber(double def = 0) const;  // bool, integer or float
  bool operator==(const FieldValue&) const = default;
};

enum class FieldKind { Bool, Int, Float, String, Vector2, Vector3, Vector4, Quaternion, Color, Rect, Object, List };

const char* FieldKindName(FieldKind k);

template <typename M, typename = void>
struct FieldTraits;  // specialisations below: To(const M&) -> FieldValue, From(const FieldValue&, M&)

struct FieldInfo {
  std::string name;
  FieldKind kind;
  // Element or object type name for lists and references; a function because a type may refer
  // to itself while it is being declared.
  std::string (*typeName)() = nullptr;
  std::function<FieldValue(const Object&)> get;
  std::function<void(Object&, const FieldValue&)> set;
};

struct MethodInfo {
  std::string name;
  bool takesText = false;  // void(const std::string&) rather than void()
  std::function<void(Object&, const std::string&)> call;
};

struct TypeInfo {
  std::string name;  // dotted script name, e.g. "Engine.SceneObject"
  std::string nativeName;
  const TypeInfo* base = nullptr;
  std::function<std::unique_ptr<Object>()> factory;  // empty for abstract types
  std::vector<FieldInfo> fields;    // declared by this type only
  std::vector<MethodInfo> methods;  // declared by this type only

  bool IsSubclassOf(const TypeInfo& other) const;  // also true for the same type
  std::vector<const FieldInfo*> AllFields() const;  // base fields first
  const FieldInfo* FindField(std::string_view n) const;
  const MethodInfo* FindMethod(std::string_view n) const;
  // Value of a field on a default-made instance (a lazily made prototype); empty when abstract.
  FieldValue DefaultValue(std::string_view field) const;
};

class TypeRegistry {
 public:
  static void Register(const TypeInfo* t);
  static const TypeInfo* Find(std::string_view name);  // dotted or native name
  static std::vector<const TypeInfo*> All();            // sorted by name
};

template <typename C>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& t) : t_(t) {}

  template <typename M>
  TypeBuilder& Field(const char* name, M C::*member) {
    using Tr = FieldTraits<M>;
    FieldInfo f;
    f.name = name;
    f.kind = Tr::kind;
    f.typeName = &Tr::TypeName;
    f.get = [member](const Object& o) { return Tr::To(static_cast<const C&>(o).*member); };
    f.set = [member](Object& o, const FieldValue& v) { Tr::From(v, static_cast<C&>(o).*member); };
    t_.fields.push_back(std::move(f));
    return *this;
  }

  // A property: getter and setter functions in place of a member.
  template <typename M>
  TypeBuilder& Property(const char* name, M (C::*getter)() const, void (C::*setter)(M)) {
    using V = std::decay_t<M>;
    using Tr = FieldTraits<V>;
    FieldInfo f;
    f.name = name;
    f.kind = Tr::kind;
    f.typeName = &Tr::TypeName;
    f.get = [getter](const Object& o) { return Tr::To((static_cast<const C&>(o).*getter)()); };
    f.set = [setter](Object& o, const FieldValue& v) {
      V x{};
      Tr::From(v, x);
      (static_cast<C&>(o).*setter)(x);
    };
    t_.fields.push_back(std::move(f));
    return *this;
  }

  TypeBuilder& Method(const char* name, void (C::*fn)()) {
    t_.methods.push_back({name, false, [fn](Object& o, const std::string&) { (static_cast<C&>(o).*fn)(); }});
    return *this;
  }
  TypeBuilder& Method(const char* name, void (C::*fn)(const std::string&)) {
    t_.methods.push_back({name, true, [fn](Object& o, const std::string& s) { (static_cast<C&>(o).*fn)(s); }});
    return *this;
  }

 private:
  TypeInfo& t_;
};

namespace detail {
template <typename C>
std::function<std::unique_ptr<Object>()> FactoryFor() {
  if constexpr (std::is_abstract_v<C> || !std::is_default_constructible_v<C>)
    return {};
  else
    return [] { return std::unique_ptr<Object>(new C()); };
}

template <typename C, typename Fn>
const TypeInfo& MakeType(const char* scriptName, const char* nativeName, const TypeInfo* base, Fn&& declare) {
  auto* t = new TypeInfo();  // types live for the whole run
  t->name = scriptName;
  t->nativeName = nativeName;
  t->base = base;
  t->factory = FactoryFor<C>();
  TypeBuilder<C> b(*t);
  declare(b);
  TypeRegistry::Register(t);
  return *t;
}
}  // namespace detail

// In the class body.
#define ORVAN_TYPE(Class)                                          \
 public:                                                           \
  static const ::engine::TypeInfo& StaticType();                   \
  const ::engine::TypeInfo& GetType() const override { return StaticType(); } \
                                                                   \
 private:

// In one source file. The static registrar makes the type findable by name from the start.
#define ORVAN_DEFINE_TYPE(Class, Base, ScriptName, ...)                                        \
  const ::engine::TypeInfo& Class::StaticType() {                                              \
    static const ::engine::TypeInfo& t =                                                       \
        ::engine::detail::MakeType<Class>(ScriptName, #Class, &Base::StaticType(), __VA_ARGS__); \
    return t;                                                                                  \
  }                                                                                            \
  static const bool orvan_registered_##Class [[maybe_unused]] = (Class::StaticType(), true);

// ---- field traits ----

template <>
struct FieldTraits<bool> {
  static constexpr FieldKind kind = FieldKind::Bool;
  static std::string TypeName() { return "bool"; }
  static FieldValue To(bool v) { return v; }
  static void From(const FieldValue& v, bool& out) { out = v.AsNumber(out ? 1 : 0) != 0; }
};

// A value that does not fit the integer type (or is not finite) leaves the field as it was:
// converting it would be undefined, and outside data (templates, scripts) can hold anything.
template <typename I>
void IntegralFromField(const FieldValue& v, I& out) {
  using L = std::numeric_limits<I>;
  if (const int64_t* i = v.get_if<int64_t>()) {
    if constexpr (std::is_signed_v<I>) {
      if (*i >= static_cast<int64_t>(L::min()) && *i <= static_cast<int64_t>(L::max())) out = static_cast<I>(*i);
    } else if (*i >= 0 && static_cast<uint64_t>(*i) <= static_cast<uint64_t>(L::max())) {
      out = static_cast<I>(*i);
    }
    return;
  }
  double d = v.AsNumber(std::numeric_limits<double>::quiet_NaN());
  const double lo = static_cast<double>(L::min());
  const double hi = 2.0 * static_cast<double>(L::max() / 2 + 1);  // 2^bits exactly, first value past max
  if (std::isfinite(d) && d >= lo && d < hi) out = static_cast<I>(d);
}

template <typename I>
struct FieldTraits<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static constexpr FieldKind kind = FieldKind::Int;
  static std::string TypeName() { return "integer"; }
  static FieldValue To(I v) { return static_cast<int64_t>(v); }
  static void From(const FieldValue& v, I& out) { IntegralFromField(v, out); }
};

template <typename E>
struct FieldTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
  static constexpr FieldKind kind = FieldKind::Int;
  static std::string TypeName() { return "integer"; }
  static FieldValue To(E v) { return static_cast<int64_t>(v); }
  static void From(const FieldValue& v, E& out) {
    auto raw = static_cast<std::underlying_type_t<E>>(out);
    IntegralFromField(v, raw);
    out = static_cast<E>(raw);
  }
};

template <typename F>
struct FieldTraits<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static constexpr FieldKind kind = FieldKind::Float;
  static std::string TypeName() { return "number"; }
  static FieldValue To(F v) { return static_cast<double>(v); }
  static void From(const FieldValue& v, F& out) { out = static_cast<F>(v.AsNumber(out)); }
};

template <>
struct FieldTraits<std::string> {
  static constexpr FieldKind kind = FieldKind::String;
  static std::string TypeName() { return "string"; }
  static FieldValue To(const std::string& v) { return v; }
  static void From(const FieldValue& v, std::string& out) {
    if (auto* s = v.get_if<std::string>()) out = *s;
  }
};

#define ORVAN_VALUE_TRAITS(T, K, N)                                              \
  template <>                                                                   \
  struct FieldTraits<T> {                                                       \
    static constexpr FieldKind kind = FieldKind::K;                              \
    static std::string TypeName() { return N; }                                  \
    static FieldValue To(const T& v) { return v; }                               \
    static void From(const FieldValue& v, T& out) {                              \
      if (auto* p = v.get_if<T>()) out = *p;                                     \
    }                                                                            \
  };
ORVAN_VALUE_TRAITS(Vector2, Vector2, "Vector2")
ORVAN_VALUE_TRAITS(Vector3, Vector3, "Vector3")
ORVAN_VALUE_TRAITS(Vector4, Vector4, "Vector4")
ORVAN_VALUE_TRAITS(Quaternion, Quaternion, "Quaternion")
ORVAN_VALUE_TRAITS(Color, Color, "Color")
ORVAN_VALUE_TRAITS(Rect, Rect, "Rect")
#undef ORVAN_VALUE_TRAITS

template <typename T>
struct FieldTraits<Ref<T>> {
  static constexpr FieldKind kind = FieldKind::Object;
  static std::string TypeName() { return T::StaticType().name; }
  static FieldValue To(const Ref<T>& r) { return r.handle(); }
  static void From(const FieldValue& v, Ref<T>& out) {
    if (auto* h = v.get_if<ObjectHandle>()) {
      Object* o = Object::Resolve(*h);
      out = (o && o->IsA(T::StaticType())) ? Ref<T>(*h) : Ref<T>();
    } else if (v.empty()) {
      out.reset();
    }
  }
};

template <typename E>
struct FieldTraits<std::vector<E>> {
  static constexpr FieldKind kind = FieldKind::List;
  static std::string TypeName() { return FieldTraits<E>::TypeName(); }
  static FieldValue To(const std::vector<E>& xs) {
    FieldList l;
    l.reserve(xs.size());
    for (const auto& x : xs) l.push_back(FieldTraits<E>::To(x));
    return l;
  }
  static void From(const FieldValue& v, std::vector<E>& out) {
    auto* l = v.get_if<FieldList>();
    if (!l) return;
    out.clear();
    for (const auto& x : *l) {
      E e{};
      FieldTraits<E>::From(x, e);
      out.push_back(std::move(e));
    }
  }
};

}  // namespace engine
