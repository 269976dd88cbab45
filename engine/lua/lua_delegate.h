#pragma once
// Lua functions as native delegates. Wherever a bound member expects a Delegate<Sig> (or a
// std::function<Sig>), a Lua value stands for it:
//
//   a Lua function            sets the delegate to the adapter of that function
//   {"+=", f}                 adds the adapter of f
//   {x, f}, x not "+="        removes the adapter of f
//   nil                       clears the delegate
//   a delegate userdata       passes that delegate through unchanged
//   anything else             Lua error "expect valid Delegate"
//
// The adapter of a function is made once per (function, signature) and cached, so the same
// function always gives the same target and a removal finds what an addition made. Adapters call
// the function on the main thread of the state (even when the function came from a coroutine),
// through the traceback error function; an error reaches the error sink and the delegate returns
// normally. Results: the Lua function's first return value. When the call failed, or the value
// is not of the result type, an object result is null and a value result (bool, numbers, value
// types) is its default value; a wrong kind also reaches the sink. (Throwing to the native caller
// was the alternative; a default keeps the failure where the sink reports it.)
#include <memory>
#include <type_traits>

#include "engine/lua/delegate.h"
#include "engine/lua/lua_class.h"
#include "engine/lua/lua_value.h"

namespace engine::lua {

enum class DelegateOp { Set, Add, Remove };

template <typename Sig>
struct DelegateArg {
  DelegateOp op = DelegateOp::Set;
  Delegate<Sig> value;
};

template <typename Sig>
void ApplyDelegate(Delegate<Sig>& field, const DelegateArg<Sig>& a) {
  switch (a.op) {
    case DelegateOp::Set: field = a.value; break;
    case DelegateOp::Add: field += a.value; break;
    case DelegateOp::Remove: field -= a.value; break;
  }
}

namespace detail {
// Cache of adapters: per (function at idx, signature key); expired entries are replaced.
std::shared_ptr<void> FindAdapter(lua_State* L, int idx, const void* sigKey);
void StoreAdapter(lua_State* L, int idx, const void* sigKey, std::weak_ptr<void> adapter);
void ReportResultMismatch(lua_State* L, int idx, const std::string& expected);
void ReportDeadState();

template <typename Sig>
struct SigKey {
  static inline const char key = 0;
};

template <typename R>
R ReadResult(lua_State* L, int idx) {
  using V = Bare<R>;
  if constexpr (std::is_pointer_v<V>) {
    if (lua_isnoneornil(L, idx)) return nullptr;
  }
  if constexpr (requires { LuaType<V>::Is(L, idx); }) {
    if (!LuaType<V>::Is(L, idx)) {
      ReportResultMismatch(L, idx, LuaType<V>::Name());
      return V{};
    }
  }
  try {
    return LuaType<V>::Check(L, idx);
  } catch (const LuaError&) {
    ReportResultMismatch(L, idx, LuaType<V>::Name());
    return V{};
  }
}

template <typename Sig>
struct LuaAdapter;
// The function's reference lives in the adapter itself (no separate holder to allocate).
struct AdapterRef {
  lua_State* main = nullptr;
  std::shared_ptr<bool> alive;
  int ref = LUA_NOREF;
  AdapterRef(lua_State* L, int idx);
  ~AdapterRef();
  AdapterRef(const AdapterRef&) = delete;
  AdapterRef& operator=(const AdapterRef&) = delete;
};

template <typename R, typename... A>
struct LuaAdapter<R(A...)> final : Delegate<R(A...)>::Target {
  AdapterRef function;
  LuaAdapter(lua_State* L, int idx) : function(L, idx) {
    this->fn = [this](A... a) -> R { return Call(a...); };
  }
  R Call(A... a) {
    if (!*function.alive) {
      ReportDeadState();
      if constexpr (!std::is_void_v<R>) return R{};
      else return;
    }
    lua_State* L = function.main;
    int top = lua_gettop(L);
    int err = lua::PushErrorFunction(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, function.ref);
    (LuaType<Bare<A>>::Push(L, a), ...);
    constexpr int nres = std::is_void_v<R> ? 0 : 1;
    if (lua_pcall(L, sizeof...(A), nres, err) != LUA_OK) {
      std::string msg = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)";
      lua_settop(L, top);
      ReportError(L, msg);
      if constexpr (!std::is_void_v<R>) return R{};
      else return;
    }
    if constexpr (std::is_void_v<R>) {
      lua_settop(L, top);
    } else {
      R r = ReadResult<R>(L, err + 1);
      lua_settop(L, top);
      return r;
    }
  }
};
}  // namespace detail

// The adapter of the Lua function at idx, cached.
template <typename Sig>
Delegate<Sig> AdapterOf(lua_State* L, int idx) {
  using Target = typename Delegate<Sig>::Target;
  const void* key = &detail::SigKey<Sig>::key;
  if (auto found = detail::FindAdapter(L, idx, key)) return Delegate<Sig>(std::static_pointer_cast<Target>(found));
  auto adapter = std::make_shared<detail::LuaAdapter<Sig>>(L, idx);
  std::shared_ptr<Target> t = adapter;
  detail::StoreAdapter(L, idx, key, std::static_pointer_cast<void>(t));
  return Delegate<Sig>(std::move(t));
}

// Reads the delegate table above; throws LuaError("expect valid Delegate").
template <typename Sig>
DelegateArg<Sig> ToDelegate(lua_State* L, int idx) {
  idx = lua_absindex(L, idx);
  DelegateArg<Sig> out;
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL: return out;
    case LUA_TFUNCTION: out.value = AdapterOf<Sig>(L, idx); return out;
    case LUA_TUSERDATA:
      if (auto* d = ToBox<Delegate<Sig>>(L, idx)) {
        out.value = *d;
        return out;
      }
      break;
    case LUA_TTABLE: {
      lua_rawgeti(L, idx, 1);
      size_t n = 0;
      const char* op = lua_tolstring(L, -1, &n);
      bool add = op && lua_type(L, -1) == LUA_TSTRING && std::string_view(op, n) == "+=";
      lua_pop(L, 1);
      lua_rawgeti(L, idx, 2);
      if (lua_type(L, -1) == LUA_TFUNCTION) {
        out.op = add ? DelegateOp::Add : DelegateOp::Remove;
        out.value = AdapterOf<Sig>(L, -1);
        lua_pop(L, 1);
        return out;
      }
      if (auto* d = ToBox<Delegate<Sig>>(L, -1)) {
        out.op = add ? DelegateOp::Add : DelegateOp::Remove;
        out.value = *d;
        lua_pop(L, 1);
        return out;
      }
      lua_pop(L, 1);
      break;
    }
    default: break;
  }
  throw LuaError("expect valid Delegate");
}

// The LuaLS form of a callback type: fun(arg1: integer, arg2: string): boolean. Declarations
// give the arguments their real names where scripts write such callbacks.
template <typename Sig>
struct FunctionTypeName;
template <typename R, typename... A>
struct FunctionTypeName<R(A...)> {
  // `names` ("x, y") names the arguments; those it leaves out are arg1, arg2 ...
  static std::string Get(std::string_view names = {}) {
    std::string s = "fun(";
    int i = 0;
    auto next = [&names, &i] {
      size_t comma = names.find(',');
      std::string_view n = names.substr(0, comma);
      names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
      while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
      while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
      return n.empty() ? "arg" + std::to_string(i + 1) : std::string(n);
    };
    ((s += (i ? ", " : "") + next() + ": " + LuaType<Bare<A>>::Name(), ++i), ...);
    s += ")";
    if constexpr (!std::is_void_v<R>) s += ": " + LuaType<Bare<R>>::Name();
    return s;
  }
};

template <typename Sig>
struct LuaType<Delegate<Sig>> {
  static void Push(lua_State* L, const Delegate<Sig>& d) {
    if (!d)
      lua_pushnil(L);
    else
      PushBox(L, d, "Engine.Delegate");
  }
  static bool Is(lua_State* L, int i) {
    int t = lua_type(L, i);
    return t == LUA_TFUNCTION || t == LUA_TNIL || t == LUA_TNONE || t == LUA_TTABLE ||
           (t == LUA_TUSERDATA && ToBox<Delegate<Sig>>(L, i));
  }
  static Delegate<Sig> Check(lua_State* L, int i) { return ToDelegate<Sig>(L, i).value; }
  static std::string Name() { return FunctionTypeName<Sig>::Get(); }
};

template <typename Sig>
struct LuaType<DelegateArg<Sig>> {
  static bool Is(lua_State* L, int i) { return LuaType<Delegate<Sig>>::Is(L, i); }
  static DelegateArg<Sig> Check(lua_State* L, int i) { return ToDelegate<Sig>(L, i); }
  static std::string Name() { return FunctionTypeName<Sig>::Get(); }
};

template <typename Sig>
struct LuaType<std::function<Sig>> {
  static void Push(lua_State* L, const std::function<Sig>& f) {
    if (!f)
      lua_pushnil(L);
    else
      PushBox(L, Delegate<Sig>(f), "Engine.Delegate");
  }
  static bool Is(lua_State* L, int i) { return LuaType<Delegate<Sig>>::Is(L, i); }
  static std::function<Sig> Check(lua_State* L, int i) {
    Delegate<Sig> d = ToDelegate<Sig>(L, i).value;
    if (!d) return {};
    return d;  // the copy keeps the adapter alive
  }
  static std::string Name() { return FunctionTypeName<Sig>::Get(); }
};

template <typename C>
template <typename M>
void ClassBuilder<C>::FieldDelegate(const char* name, M C::*member, const char* summary, const char* argNames) {
  using Sig = typename M::Signature;
  Property(
      name, [member](C* self) -> M { return self->*member; },
      [member](C* self, DelegateArg<Sig> a) { ApplyDelegate(self->*member, a); }, summary);
  if (argNames) cls_->Doc(name, MemberDoc::Kind::Property).type = FunctionTypeName<Sig>::Get(argNames);
}

}  // namespace engine::lua
