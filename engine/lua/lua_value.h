#pragma once
// Conversion of native values to and from the Lua stack: LuaType<T>::Push / Is / Check / Name.
//
//   numbers, enums          Lua numbers (integers stay integers; a float given for an integer is
//                           truncated)
//   bool                    boolean (Check also takes nil as false)
//   std::string             string, byte-exact (embedded zeros kept); Check also takes numbers
//   std::vector<uint8_t>    string (byte strings)
//   std::vector<T>          sequence table 1..n
//   std::map<K, V>          table
//   std::optional<T>        nil <-> nullopt
//   Vector2/3/4, Quaternion tables {x=,y=,(z=,w=)}; Color {r=,g=,b=,a=}; Rect {x=,y=,width=,height=}
//   Color, Rect             with the metatable of Engine.Vector3 etc. (methods, arithmetic).
//   Ray                     {origin=Vector3, direction=Vector3} with Engine.Ray's metatable
//                           Check reads the fields of any table (missing fields read 0).
//   T* / Ref<T>, T engine   userdata over a weak handle; nil for null; a destroyed object reads
//   object                  as nil (Check gives nullptr), never a dangling pointer
//   T* other registered     userdata over the pointer (singletons and other objects that outlive
//   class                   the state); see ClassBuilder
//   const TypeInfo*         a class table (Engine.UI.Image) or its dotted name
//   LuaRef                  any value, referenced
//   lua_State*              (parameter only) the calling state; takes no Lua argument
//   Out<T>                  (parameter only) takes no Lua argument; its value is an extra result
//   InOut<T>                (parameter only) read like T and returned as an extra result
//   std::tuple<...>         (result only) several results in order
// Delegates and std::function: engine/lua/lua_delegate.h.
//
// Check throws LuaError on a mismatch; bound calls turn it into a Lua error after their native
// frames are gone. Is is the overload test: true when the value can be read as T.
#include <lua.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/lua/lua_bytes.h"
#include "engine/lua/lua_server.h"
#include "engine/math/math.h"

namespace engine::lua {

struct LuaError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct LuaClass;

// "bad argument #idx (expected X, got Y)"
[[noreturn]] void ThrowArgError(lua_State* L, int idx, const std::string& expected);
std::string TypeNameAt(lua_State* L, int idx);  // Lua type, or the class name of our userdata

// Objects and pointers (lua_class.cpp).
void PushObject(lua_State* L, Object* obj);
// The same for an object under shared ownership, which a std::shared_ptr<T> parameter can then
// take back (ToSharedObject): nullptr with *matches false when idx holds an object of that type
// that native code never handed out shared.
void PushSharedObject(lua_State* L, const std::shared_ptr<Object>& obj);
std::shared_ptr<Object> ToSharedObject(lua_State* L, int idx, const TypeInfo* want, bool* matches);
// The live object at idx that is a `want` (any object when want is null). nil, a destroyed object
// and a non-object give nullptr; *isObject tells a destroyed object from a wrong value.
Object* ToObject(lua_State* L, int idx, const TypeInfo* want, bool* matches);
void PushPointer(lua_State* L, void* p, std::type_index type);
void* ToPointer(lua_State* L, int idx, std::type_index type, bool* matches);
std::string NativeClassName(std::type_index type);  // registered Lua name, or "userdata"
// Value-type tables: pushes a new table with the metatable registered for `meta`.
void PushValueTable(lua_State* L, const char* meta, std::initializer_list<std::pair<const char*, double>> fields);
// Gives the table at the top the metatable registered for `meta` (when there is one).
void SetValueMetatable(lua_State* L, const char* meta);
double FieldNumber(lua_State* L, int idx, const char* field);  // raw read; 0 when absent
// Reflected field values (lists as sequence tables, object handles as userdata or nil).
void PushFieldValue(lua_State* L, const FieldValue& v);
FieldValue CheckFieldValue(lua_State* L, int idx, const FieldInfo& f);
const TypeInfo* CheckTypeInfo(lua_State* L, int idx);  // class table or dotted name

template <typename T>
class Out {
 public:
  explicit Out(T& r) : p_(&r) {}
  Out& operator=(const T& v) {
    *p_ = v;
    return *this;
  }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }

 private:
  T* p_;
};
template <typename T>
class InOut : public Out<T> {
 public:
  using Out<T>::Out;
  using Out<T>::operator=;
};

template <typename T, typename = void>
struct LuaType;

template <>
struct LuaType<bool> {
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
  static bool Check(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t != LUA_TBOOLEAN && t != LUA_TNIL && t != LUA_TNONE) ThrowArgError(L, i, "boolean");
    return lua_toboolean(L, i);
  }
  static std::string Name() { return "boolean"; }
};

template <typename I>
struct LuaType<I, std::enable_if_t<(std::is_integral_v<I> && !std::is_same_v<I, bool>) || std::is_enum_v<I>>> {
  static void Push(lua_State* L, I v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
  static I Check(lua_State* L, int i) {
    int ok = 0;
    lua_Integer n = lua_tointegerx(L, i, &ok);
    if (ok) return static_cast<I>(n);
    if (lua_type(L, i) != LUA_TNUMBER) ThrowArgError(L, i, "integer");
    return static_cast<I>(static_cast<int64_t>(lua_tonumber(L, i)));
  }
  static std::string Name() { return "integer"; }
};

template <typename F>
struct LuaType<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static void Push(lua_State* L, F v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
  static F Check(lua_State* L, int i) {
    int ok = 0;
    lua_Number n = lua_tonumberx(L, i, &ok);  // numeric strings too, as luaL_checknumber
    if (!ok) ThrowArgError(L, i, "number");
    return static_cast<F>(n);
  }
  static std::string Name() { return "number"; }
};

template <>
struct LuaType<std::string> {
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static std::string Check(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) ThrowArgError(L, i, "string");
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return std::string(s, n);
  }
  static std::string Name() { return "string"; }
};

template <>
struct LuaType<std::string_view> {
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  // Points into the Lua string: valid for the duration of the call.
  static std::string_view Check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TSTRING) ThrowArgError(L, i, "string");
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return {s, n};
  }
  static std::string Name() { return "string"; }
};

template <>
struct LuaType<const char*> {
  static void Push(lua_State* L, const char* v) {
    if (v)
      lua_pushstring(L, v);
    else
      lua_pushnil(L);
  }
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static const char* Check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TSTRING) ThrowArgError(L, i, "string");
    return lua_tostring(L, i);
  }
  static std::string Name() { return "string"; }
};

// Byte arrays: out as Engine.Bytes values, in from those or from strings (lua_bytes.h).
template <>
struct LuaType<std::vector<uint8_t>> {
  static void Push(lua_State* L, const std::vector<uint8_t>& v) { PushBytes(L, v); }
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING || ToBytes(L, i) != nullptr; }
  static std::vector<uint8_t> Check(lua_State* L, int i) {
    if (lua_type(L, i) == LUA_TSTRING) {
      size_t n = 0;
      const char* s = lua_tolstring(L, i, &n);
      return std::vector<uint8_t>(s, s + n);
    }
    if (const std::vector<uint8_t>* b = ToBytes(L, i)) return *b;
    ThrowArgError(L, i, "Engine.Bytes or string");
  }
  static std::string Name() { return "Engine.Bytes"; }
  static std::string ParamName() { return "Engine.Bytes|string"; }
};

template <typename T>
struct LuaType<std::optional<T>> {
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v)
      LuaType<T>::Push(L, *v);
    else
      lua_pushnil(L);
  }
  static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || LuaType<T>::Is(L, i); }
  static std::optional<T> Check(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return std::nullopt;
    return LuaType<T>::Check(L, i);
  }
  static std::string Name() { return LuaType<T>::Name() + "?"; }
};

template <typename T>
struct LuaType<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
  static void Push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t k = 0; k < v.size(); ++k) {
      LuaType<T>::Push(L, v[k]);
      lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
    }
  }
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  static std::vector<T> Check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TTABLE) ThrowArgError(L, i, "table");
    i = lua_absindex(L, i);
    std::vector<T> out;
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, i));
    out.reserve(static_cast<size_t>(n));
    for (lua_Integer k = 1; k <= n; ++k) {
      lua_rawgeti(L, i, k);
      try {
        out.push_back(LuaType<T>::Check(L, -1));
      } catch (...) {
        lua_pop(L, 1);
        throw;
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static std::string Name() { return LuaType<T>::Name() + "[]"; }
};

template <typename K, typename V>
struct LuaType<std::map<K, V>> {
  static void Push(lua_State* L, const std::map<K, V>& m) {
    lua_createtable(L, 0, static_cast<int>(m.size()));
    for (const auto& [k, v] : m) {
      LuaType<K>::Push(L, k);
      LuaType<V>::Push(L, v);
      lua_rawset(L, -3);
    }
  }
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  static std::map<K, V> Check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TTABLE) ThrowArgError(L, i, "table");
    i = lua_absindex(L, i);
    std::map<K, V> out;
    lua_pushnil(L);
    while (lua_next(L, i)) {
      // Keys are read from a copy: lua_tolstring on a number key would confuse lua_next.
      lua_pushvalue(L, -2);
      try {
        K k = LuaType<K>::Check(L, -1);
        out[std::move(k)] = LuaType<V>::Check(L, -2);
      } catch (...) {
        lua_pop(L, 3);
        throw;
      }
      lua_pop(L, 2);
    }
    return out;
  }
  static std::string Name() { return "table<" + LuaType<K>::Name() + "," + LuaType<V>::Name() + ">"; }
};

#define ORVAN_LUA_VALUE_TYPE(T, META, PUSH, READ)                              \
  template <>                                                                 \
  struct LuaType<T> {                                                         \
    static void Push(lua_State* L, const T& v) { PushValueTable(L, META, PUSH); } \
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; } \
    static T Check(lua_State* L, int i) {                                     \
      if (lua_type(L, i) != LUA_TTABLE) ThrowArgError(L, i, META);            \
      auto f = [&](const char* k) { return static_cast<float>(FieldNumber(L, i, k)); }; \
      return READ;                                                            \
    }                                                                         \
    static std::string Name() { return META; }                                \
  };
#define ORVAN_P(...) {__VA_ARGS__}
ORVAN_LUA_VALUE_TYPE(Vector2, "Engine.Vector2", ORVAN_P({"x", v.x}, {"y", v.y}), (Vector2{f("x"), f("y")}))
ORVAN_LUA_VALUE_TYPE(Vector3, "Engine.Vector3", ORVAN_P({"x", v.x}, {"y", v.y}, {"z", v.z}),
                     (Vector3{f("x"), f("y"), f("z")}))
ORVAN_LUA_VALUE_TYPE(Vector4, "Engine.Vector4", ORVAN_P({"x", v.x}, {"y", v.y}, {"z", v.z}, {"w", v.w}),
                     (Vector4{f("x"), f("y"), f("z"), f("w")}))
ORVAN_LUA_VALUE_TYPE(Quaternion, "Engine.Quaternion", ORVAN_P({"x", v.x}, {"y", v.y}, {"z", v.z}, {"w", v.w}),
                     (Quaternion{f("x"), f("y"), f("z"), f("w")}))
ORVAN_LUA_VALUE_TYPE(Color, "Engine.Color", ORVAN_P({"r", v.r}, {"g", v.g}, {"b", v.b}, {"a", v.a}),
                     (Color{f("r"), f("g"), f("b"), f("a")}))
ORVAN_LUA_VALUE_TYPE(Rect, "Engine.Rect",
                     ORVAN_P({"x", v.x}, {"y", v.y}, {"width", v.width}, {"height", v.height}),
                     (Rect{f("x"), f("y"), f("width"), f("height")}))
#undef ORVAN_P
#undef ORVAN_LUA_VALUE_TYPE

template <>
struct LuaType<Ray> {
  static void Push(lua_State* L, const Ray& r);
  // A table with an origin: a vector given where a ray is expected is not taken for one.
  static bool Is(lua_State* L, int i);
  static Ray Check(lua_State* L, int i);
  static std::string Name() { return "Engine.Ray"; }
};

// Engine objects.
template <typename T>
struct LuaType<T*, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static void Push(lua_State* L, const T* v) { PushObject(L, const_cast<T*>(static_cast<const T*>(v))); }
  static bool Is(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return true;
    bool m = false;
    ToObject(L, i, &T::StaticType(), &m);
    return m;
  }
  static T* Check(lua_State* L, int i) {
    bool m = false;
    Object* o = ToObject(L, i, &T::StaticType(), &m);
    if (!m) ThrowArgError(L, i, T::StaticType().name);
    return static_cast<T*>(o);
  }
  static std::string Name() { return T::StaticType().name; }
};

template <typename T>
struct LuaType<Ref<T>> {
  static void Push(lua_State* L, const Ref<T>& r) { LuaType<T*>::Push(L, r.get()); }
  static bool Is(lua_State* L, int i) { return LuaType<T*>::Is(L, i); }
  static Ref<T> Check(lua_State* L, int i) { return Ref<T>(LuaType<T*>::Check(L, i)); }
  static std::string Name() { return T::StaticType().name; }
};

// Other registered classes, by pointer.
template <typename T>
struct LuaType<T*, std::enable_if_t<std::is_class_v<T> && !std::is_base_of_v<Object, T>>> {
  static void Push(lua_State* L, const T* v) { PushPointer(L, const_cast<T*>(v), typeid(T)); }
  static bool Is(lua_State* L, int i) {
    bool m = false;
    ToPointer(L, i, typeid(T), &m);
    return m;
  }
  static T* Check(lua_State* L, int i) {
    bool m = false;
    void* p = ToPointer(L, i, typeid(T), &m);
    if (!m) ThrowArgError(L, i, NativeClassName(typeid(T)));
    return static_cast<T*>(p);
  }
  static std::string Name() { return NativeClassName(typeid(T)); }
};

template <>
struct LuaType<const TypeInfo*> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE || lua_type(L, i) == LUA_TSTRING; }
  static const TypeInfo* Check(lua_State* L, int i) { return CheckTypeInfo(L, i); }
  static void Push(lua_State* L, const TypeInfo* t);  // the class table, or nil
  static std::string Name() { return "Engine.Type"; }
};

template <>
struct LuaType<LuaRef> {
  static void Push(lua_State* L, const LuaRef& r) { r.Push(L); }
  static bool Is(lua_State*, int) { return true; }
  static LuaRef Check(lua_State* L, int i) { return LuaRef(L, i); }
  static std::string Name() { return "any"; }
};

// A Lua function kept by native code (Is and Check accept functions only).
struct LuaFunction : LuaRef {
  using LuaRef::LuaRef;
};
template <>
struct LuaType<LuaFunction> {
  static void Push(lua_State* L, const LuaFunction& r) { r.Push(L); }
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TFUNCTION; }
  static LuaFunction Check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TFUNCTION) ThrowArgError(L, i, "function");
    return LuaFunction(L, i);
  }
  static std::string Name() { return "function"; }
};

// Shared engine objects (assets) travel like any engine object, by weak handle; native code
// keeps the ownership. Given back to a std::shared_ptr<T> parameter, one that native code handed
// out shares its ownership again (nil gives nullptr).
template <typename T>
struct LuaType<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static void Push(lua_State* L, const std::shared_ptr<T>& v) { PushSharedObject(L, v); }
  static bool Is(lua_State* L, int i) { return LuaType<T*>::Is(L, i); }
  static std::shared_ptr<T> Check(lua_State* L, int i) {
    bool m = false;
    std::shared_ptr<Object> o = ToSharedObject(L, i, &T::StaticType(), &m);
    if (!m) ThrowArgError(L, i, T::StaticType().name + " (an asset)");
    return std::static_pointer_cast<T>(std::move(o));
  }
  static std::string Name() { return T::StaticType().name; }
};

template <>
struct LuaType<FieldValue> {
  static void Push(lua_State* L, const FieldValue& v) { PushFieldValue(L, v); }
  static std::string Name() { return "any"; }
};

// Strips references and cv for conversion: const std::string& reads as std::string.
template <typename T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <typename T>
void Push(lua_State* L, T&& v) {
  LuaType<Bare<T>>::Push(L, std::forward<T>(v));
}

}  // namespace engine::lua
