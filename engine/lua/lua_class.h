#pragma once
// Bound classes: the class builder, the bindings it makes from native callables, and the bind
// lists that say which registration functions run and in which order. See engine/lua/lua.h.
#include <lua.hpp>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/lua/lua_value.h"

namespace engine::lua {

// ---- documentation of what is registered (orvan api) ----
struct MemberDoc {
  enum class Kind { Static, Method, Property, StaticProperty, Constant };
  Kind kind = Kind::Method;
  std::string name;
  // One entry per overload: parameter and result type names as LuaType<T>::Name gives them (a
  // trailing "?" marks an optional one), and the names the declaration gave them.
  struct Overload {
    std::vector<std::string> params;
    std::vector<std::string> results;
    std::vector<std::string> paramNames;   // one per parameter, or empty when none were declared
    std::vector<std::string> resultNames;  // likewise
    std::string summary;                   // one line, or empty
    bool raw = false;  // a lua_CFunction: reads the stack itself; its types come from the declaration
  };
  std::vector<Overload> overloads;
  std::string type;  // properties and constants
  std::string summary;
  bool readOnly = false;
};

// Applies a declaration's signature text to an overload; see ClassBuilder. False (and the
// overload left as it was) when the names do not match the binding's parameters or results.
bool ApplySignature(MemberDoc::Overload& o, std::string_view sig, std::string* error);

// A class as Lua sees it. Made per state; lives until the state is closed.
struct LuaClass {
  std::string name;                  // dotted, "Engine.SceneObject"
  const LuaClass* parent = nullptr;  // instance members and statics are inherited
  const TypeInfo* type = nullptr;    // engine object classes
  std::type_index native = typeid(void);  // other classes (pointer or boxed values)
  bool global = true;                // reachable under its dotted name
  int tableRef = LUA_NOREF, metaRef = LUA_NOREF, methodsRef = LUA_NOREF;
  int gettersRef = LUA_NOREF, settersRef = LUA_NOREF, staticGettersRef = LUA_NOREF, staticSettersRef = LUA_NOREF;
  // Flat caches of what instance lookups found along the base chain; cleared on registration.
  int methodCacheRef = LUA_NOREF, getterCacheRef = LUA_NOREF, setterCacheRef = LUA_NOREF;
  std::vector<MemberDoc> members;    // in registration order
  void (*destroy)(void*) = nullptr;  // boxed values: destroys the payload at collection
  bool IsKindOf(const LuaClass* other) const {
    for (const LuaClass* c = this; c; c = c->parent)
      if (c == other) return true;
    return false;
  }
  MemberDoc& Doc(const std::string& name, MemberDoc::Kind kind);
};

// Every class registered in L, in registration order.
std::vector<const LuaClass*> RegisteredClasses(lua_State* L);
const LuaClass* FindClass(lua_State* L, const std::string& dottedName);

// ---- bindings: native callables as Lua functions ----
class Binding {
 public:
  virtual ~Binding() = default;
  virtual int Invoke(lua_State* L) = 0;  // may throw; converts arguments, calls, pushes results
  virtual bool Matches(lua_State* L) const = 0;  // overload test: count and types
  virtual MemberDoc::Overload Describe() const = 0;
  const LuaClass* owner = nullptr;  // the class whose instances are `self`
  std::string name;
};

// "attempt to call <name> on a destroyed Engine.Node" and the like, as a LuaError.
Object* SelfObject(lua_State* L, const LuaClass* owner, const std::string& member);
void* SelfPointer(lua_State* L, const LuaClass* owner, const std::string& member);

namespace detail {

template <typename T>
struct ArgKind {
  static constexpr int consumes = 1;
  static constexpr bool out = false;
  static constexpr bool optional = false;
};
template <>
struct ArgKind<lua_State*> {
  static constexpr int consumes = 0;
  static constexpr bool out = false;
  static constexpr bool optional = false;
};
template <typename T>
struct ArgKind<Out<T>> {
  static constexpr int consumes = 0;
  static constexpr bool out = true;
  static constexpr bool optional = false;
};
template <typename T>
struct ArgKind<InOut<T>> {
  static constexpr int consumes = 1;
  static constexpr bool out = true;
  static constexpr bool optional = false;
};
template <typename T>
struct ArgKind<std::optional<T>> {
  static constexpr int consumes = 1;
  static constexpr bool out = false;
  static constexpr bool optional = true;
};

template <typename A>
struct ArgHolder {
  using V = Bare<A>;
  V value;
  ArgHolder(lua_State* L, int idx) : value(LuaType<V>::Check(L, idx)) {}
  decltype(auto) get() {
    if constexpr (std::is_rvalue_reference_v<A> || !std::is_reference_v<A>)
      return std::move(value);
    else
      return (value);
  }
  static bool Is(lua_State* L, int idx) { return LuaType<V>::Is(L, idx); }
  int PushOut(lua_State*) { return 0; }
  static void Doc(MemberDoc::Overload& d) {
    if constexpr (requires { LuaType<V>::ParamName(); })
      d.params.push_back(LuaType<V>::ParamName());  // takes more than it gives back
    else
      d.params.push_back(LuaType<V>::Name());
  }
};
template <>
struct ArgHolder<lua_State*> {
  lua_State* L;
  ArgHolder(lua_State* l, int) : L(l) {}
  lua_State* get() { return L; }
  static bool Is(lua_State*, int) { return true; }
  int PushOut(lua_State*) { return 0; }
  static void Doc(MemberDoc::Overload&) {}
};
template <typename T>
struct ArgHolder<Out<T>> {
  T value{};
  ArgHolder(lua_State*, int) {}
  Out<T> get() { return Out<T>(value); }
  static bool Is(lua_State*, int) { return true; }
  int PushOut(lua_State* L) {
    LuaType<T>::Push(L, value);
    return 1;
  }
  static void Doc(MemberDoc::Overload& d) { d.results.push_back(LuaType<T>::Name()); }
};
template <typename T>
struct ArgHolder<InOut<T>> {
  T value;
  ArgHolder(lua_State* L, int idx) : value(LuaType<T>::Check(L, idx)) {}
  InOut<T> get() { return InOut<T>(value); }
  static bool Is(lua_State* L, int idx) { return LuaType<T>::Is(L, idx); }
  int PushOut(lua_State* L) {
    LuaType<T>::Push(L, value);
    return 1;
  }
  static void Doc(MemberDoc::Overload& d) {
    d.params.push_back(LuaType<T>::Name());
    d.results.push_back(LuaType<T>::Name());
  }
};

template <typename... A>
constexpr std::array<int, sizeof...(A)> ArgOffsets() {
  std::array<int, sizeof...(A)> r{};
  int c = 0;
  size_t k = 0;
  ((r[k++] = c, c += ArgKind<Bare<A>>::consumes), ...);
  (void)c;  // no arguments: nothing read
  (void)k;
  return r;
}
template <typename... A>
constexpr int ConsumedArgs() {
  return (0 + ... + ArgKind<Bare<A>>::consumes);
}
// Arguments that may be left out: trailing optionals.
template <typename... A>
constexpr int RequiredArgs() {
  int req = 0, c = 0;
  ((c += ArgKind<Bare<A>>::consumes, req = (ArgKind<Bare<A>>::consumes && !ArgKind<Bare<A>>::optional) ? c : req), ...);
  (void)c;
  return req;
}

template <typename R>
struct ResultPusher {
  static int Push(lua_State* L, R&& r) {
    LuaType<Bare<R>>::Push(L, r);
    return 1;
  }
  static void Doc(MemberDoc::Overload& d) { d.results.push_back(LuaType<Bare<R>>::Name()); }
};
template <typename... T>
struct ResultPusher<std::tuple<T...>> {
  static int Push(lua_State* L, std::tuple<T...>&& r) {
    std::apply([L](auto&... v) { (LuaType<Bare<decltype(v)>>::Push(L, v), ...); }, r);
    return sizeof...(T);
  }
  static void Doc(MemberDoc::Overload& d) { (d.results.push_back(LuaType<Bare<T>>::Name()), ...); }
};

// Signature of any callable: function pointer, member function pointer, lambda, std::function.
template <typename F>
struct Fn : Fn<decltype(&F::operator())> {};
template <typename R, typename... A>
struct Fn<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
  using Class = void;
};
template <typename R, typename... A>
struct Fn<R(A...)> : Fn<R (*)(A...)> {};
template <typename R, typename C, typename... A>
struct Fn<R (C::*)(A...)> : Fn<R (*)(A...)> {
  using Class = C;
};
template <typename R, typename C, typename... A>
struct Fn<R (C::*)(A...) const> : Fn<R (*)(A...)> {
  using Class = C;
};
template <typename R, typename C, typename... A>
struct Fn<R (C::*)(A...) noexcept> : Fn<R (*)(A...)> {
  using Class = C;
};
template <typename R, typename C, typename... A>
struct Fn<R (C::*)(A...) const noexcept> : Fn<R (*)(A...)> {
  using Class = C;
};
template <typename R, typename... A>
struct Fn<R (*)(A...) noexcept> : Fn<R (*)(A...)> {};

template <typename T>
constexpr bool kIsMemberFn = std::is_member_function_pointer_v<T>;

template <typename Tuple>
struct TupleTail;
template <typename H, typename... T>
struct TupleTail<std::tuple<H, T...>> {
  using Head = H;
  using type = std::tuple<T...>;
};

template <typename C>
C* Self(lua_State* L, const LuaClass* owner, const std::string& name) {
  if constexpr (std::is_base_of_v<Object, C>)
    return static_cast<C*>(SelfObject(L, owner, name));
  else
    return static_cast<C*>(SelfPointer(L, owner, name));
}

// Calls f with self (when C is not void) and the converted arguments starting at `first`.
template <typename C, typename F, typename R, typename... A, size_t... I>
int CallWith(lua_State* L, F& f, const LuaClass* owner, const std::string& name, std::index_sequence<I...>) {
  constexpr int first = std::is_void_v<C> ? 1 : 2;
  constexpr auto offs = ArgOffsets<A...>();
  C* self = nullptr;
  if constexpr (!std::is_void_v<C>) self = Self<C>(L, owner, name);
  (void)self;
  (void)offs;
  (void)first;  // unused when the function takes no arguments
  std::tuple<ArgHolder<Bare<A>>...> args{ArgHolder<Bare<A>>(L, first + offs[I])...};
  auto invoke = [&]() -> decltype(auto) {
    if constexpr (std::is_void_v<C>)
      return std::invoke(f, std::get<I>(args).get()...);
    else
      return std::invoke(f, self, std::get<I>(args).get()...);
  };
  int n = 0;
  if constexpr (std::is_void_v<R>) {
    invoke();
  } else {
    Bare<R> r = invoke();
    n = ResultPusher<Bare<R>>::Push(L, std::move(r));
  }
  ((n += std::get<I>(args).PushOut(L)), ...);
  return n;
}

template <typename C, typename F, typename R, typename ArgsTuple>
class FnBinding;

template <typename C, typename F, typename R, typename... A>
class FnBinding<C, F, R, std::tuple<A...>> final : public Binding {
 public:
  explicit FnBinding(F f) : f_(std::move(f)) {}
  static constexpr int kSelf = std::is_void_v<C> ? 0 : 1;
  int Invoke(lua_State* L) override {
    int top = lua_gettop(L);
    if (top < kSelf + RequiredArgs<A...>() || top > kSelf + ConsumedArgs<A...>()) {
      if constexpr (kSelf != 0) Self<C>(L, owner, name);  // a bad self (obj.f()) says so
      throw LuaError("No matched override function to call");
    }
    return CallWith<C, F, R, A...>(L, f_, owner, name, std::index_sequence_for<A...>{});
  }
  bool Matches(lua_State* L) const override {
    int top = lua_gettop(L);
    if (top < kSelf + RequiredArgs<A...>() || top > kSelf + ConsumedArgs<A...>()) return false;
    if constexpr (!std::is_void_v<C>) {
      bool m = false;
      if constexpr (std::is_base_of_v<Object, C>)
        ToObject(L, 1, &C::StaticType(), &m);
      else
        ToPointer(L, 1, typeid(C), &m);
      if (!m) return false;
    }
    return MatchArgs(L, std::index_sequence_for<A...>{});
  }
  MemberDoc::Overload Describe() const override {
    MemberDoc::Overload d;
    if constexpr (!std::is_void_v<R>) ResultPusher<Bare<R>>::Doc(d);
    (ArgHolder<Bare<A>>::Doc(d), ...);
    return d;
  }

 private:
  template <size_t... I>
  static bool MatchArgs(lua_State* L, std::index_sequence<I...>) {
    constexpr auto offs = ArgOffsets<A...>();
    (void)offs;
    (void)L;
    return (true && ... && ArgHolder<Bare<A>>::Is(L, kSelf + 1 + offs[I]));
  }
  F f_;
};

// Static binding of any callable; or a member binding: a member function pointer of C, or a
// callable whose first parameter is C* (self).
template <typename F>
std::unique_ptr<Binding> MakeStatic(F f) {
  using T = Fn<F>;
  if constexpr (kIsMemberFn<F>)
    static_assert(!kIsMemberFn<F>, "a member function is registered with Method");
  return std::make_unique<FnBinding<void, F, typename T::Result, typename T::Args>>(std::move(f));
}
template <typename C, typename G, typename R, typename... A>
std::unique_ptr<Binding> MakeMethodFromTail(G g, std::tuple<A...>*) {
  auto h = [g = std::move(g)](C* self, A... a) -> R { return g(self, std::forward<A>(a)...); };
  return std::make_unique<FnBinding<C, decltype(h), R, std::tuple<A...>>>(std::move(h));
}
template <typename C, typename F>
std::unique_ptr<Binding> MakeMethod(F f) {
  using T = Fn<F>;
  if constexpr (kIsMemberFn<F>) {
    return std::make_unique<FnBinding<C, F, typename T::Result, typename T::Args>>(std::move(f));
  } else {
    using Tail = TupleTail<typename T::Args>;
    static_assert(std::is_pointer_v<typename Tail::Head>, "the first parameter of a method callable is the self pointer");
    return MakeMethodFromTail<C, F, typename T::Result>(std::move(f), static_cast<typename Tail::type*>(nullptr));
  }
}

}  // namespace detail

// ---- the class builder ----
class ClassBuilderBase {
 public:
  lua_State* L() const { return L_; }
  const LuaClass* luaClass() const { return cls_; }

 protected:
  ClassBuilderBase(lua_State* L, LuaClass* cls) : L_(L), cls_(cls) {}
  // A second registration of the same name in the class adds an overload.
  void AddFunction(const char* name, std::unique_ptr<Binding> b, bool member, const char* sig = nullptr,
                   const char* summary = nullptr);
  void AddProperty(const char* name, std::unique_ptr<Binding> getter, std::unique_ptr<Binding> setter, bool isStatic,
                   std::string typeName, const char* summary = nullptr);
  // Replaces any member of that name.
  void AddRaw(const char* name, lua_CFunction f, bool member, const char* sig = nullptr, const char* summary = nullptr);
  void AddConstant(const char* name, lua_Integer v);
  void AddConstant(const char* name, double v);
  void AddConstant(const char* name, const std::string& v);
  void SetConstant(const char* name, const char* type, const std::function<void()>& push);

  lua_State* L_;
  LuaClass* cls_;
};

// The class for an engine object type (from its reflection: dotted name, base class, fields and
// properties as fields, methods as members), made once per state; its base classes first.
LuaClass* EnsureClass(lua_State* L, const TypeInfo& type);
// A class for other native types under a dotted name (no base class).
LuaClass* EnsureNativeClass(lua_State* L, const std::string& dottedName, std::type_index native);

template <typename C>
class ClassBuilder : public ClassBuilderBase {
 public:
  // An engine object class: its reflected members come with it.
  explicit ClassBuilder(lua_State* L)
    requires std::is_base_of_v<Object, C>
      : ClassBuilderBase(L, EnsureClass(L, C::StaticType())) {}
  // Any other class, under a dotted name ("OrvanClient.GameTool"). Its instances travel as
  // pointers, so only objects that outlive the state (singletons) may be pushed.
  ClassBuilder(lua_State* L, const std::string& dottedName)
      : ClassBuilderBase(L, EnsureNativeClass(L, dottedName, typeid(C))) {}

  // Declarations carry what `orvan api` shows: after the callable, the parameter names and,
  // where a name does not say enough, a one-line summary:
  //
  //   .Static("Encrypt", &GameTool::Encrypt, "data, key, iv", "DES-CBC, PKCS#7 padding; key and iv: 8 characters")
  //   .Method("GetFinishRequest", ..., "-> id, success")        // names of the results (Out values too)
  //   .Method("RegisterLuaHandler", ..., "onConnect: function?, ...")   // a type where the native one says "any"
  //   .Raw("SendLuaProtobuf", f, "id: integer, msgNo: integer, body: string -> sent: boolean")
  //
  // The text is `params [-> results]`, each a comma-separated list of `name` or `name: type`; a
  // name ending in "?" is optional, "..." stands for any further arguments. Typed bindings take
  // their types from the callable, so names suffice; raw functions give every type. Parsed once,
  // at registration: calls do not see it.

  // Class.name(...): any callable or function pointer.
  template <typename F>
  ClassBuilder& Static(const char* name, F f, const char* sig = nullptr, const char* summary = nullptr) {
    AddFunction(name, detail::MakeStatic(std::move(f)), false, sig, summary);
    return *this;
  }
  // obj:name(...): a member function pointer, or a callable taking C* first.
  template <typename F>
  ClassBuilder& Method(const char* name, F f, const char* sig = nullptr, const char* summary = nullptr) {
    AddFunction(name, detail::MakeMethod<C>(std::move(f)), true, sig, summary);
    return *this;
  }
  // obj.name and obj.name = v: getter (member function or callable taking C*) and setter.
  template <typename G, typename S>
    requires(!std::is_convertible_v<S, const char*>)
  ClassBuilder& Property(const char* name, G get, S set, const char* summary = nullptr) {
    auto g = detail::MakeMethod<C>(std::move(get));
    std::string t = g->Describe().results.empty() ? "any" : g->Describe().results[0];
    AddProperty(name, std::move(g), detail::MakeMethod<C>(std::move(set)), false, t, summary);
    return *this;
  }
  template <typename G>
  ClassBuilder& Property(const char* name, G get, const char* summary = nullptr) {
    auto g = detail::MakeMethod<C>(std::move(get));
    std::string t = g->Describe().results.empty() ? "any" : g->Describe().results[0];
    AddProperty(name, std::move(g), nullptr, false, t, summary);
    return *this;
  }
  // Class.name and Class.name = v.
  template <typename G, typename S>
    requires(!std::is_convertible_v<S, const char*>)
  ClassBuilder& StaticProperty(const char* name, G get, S set, const char* summary = nullptr) {
    auto g = detail::MakeStatic(std::move(get));
    std::string t = g->Describe().results.empty() ? "any" : g->Describe().results[0];
    AddProperty(name, std::move(g), detail::MakeStatic(std::move(set)), true, t, summary);
    return *this;
  }
  template <typename G>
  ClassBuilder& StaticProperty(const char* name, G get, const char* summary = nullptr) {
    auto g = detail::MakeStatic(std::move(get));
    std::string t = g->Describe().results.empty() ? "any" : g->Describe().results[0];
    AddProperty(name, std::move(g), nullptr, true, t, summary);
    return *this;
  }
  // A data member as a field. Delegate members take the delegate table of lua_delegate.h
  // ({"+=", f} adds, {x, f} removes, a function sets, nil clears): include that header.
  template <typename M>
  ClassBuilder& Field(const char* name, M C::*member, const char* summary = nullptr) {
    if constexpr (requires { typename M::Signature; }) {
      FieldDelegate(name, member, summary, nullptr);
    } else {
      Property(
          name, [member](C* self) -> M { return self->*member; },
          [member](C* self, M v) { self->*member = std::move(v); }, summary);
    }
    return *this;
  }
  // A delegate member whose callback arguments scripts know by name:
  // .Callback("onClick", &L::onClick, "x, y") shows as onClick: fun(x: number, y: number).
  template <typename M>
    requires requires { typename M::Signature; }
  ClassBuilder& Callback(const char* name, M C::*member, const char* argNames, const char* summary = nullptr) {
    FieldDelegate(name, member, summary, argNames);
    return *this;
  }
  // A lua_CFunction as Class.name (static) or obj:name (member); replaces any member of that name.
  ClassBuilder& Raw(const char* name, lua_CFunction f, const char* sig = nullptr, const char* summary = nullptr) {
    AddRaw(name, f, false, sig, summary);
    return *this;
  }
  ClassBuilder& RawMethod(const char* name, lua_CFunction f, const char* sig = nullptr,
                          const char* summary = nullptr) {
    AddRaw(name, f, true, sig, summary);
    return *this;
  }
  template <typename V>
  ClassBuilder& Constant(const char* name, V v) {
    if constexpr (std::is_enum_v<V> || std::is_integral_v<V>)
      AddConstant(name, static_cast<lua_Integer>(v));
    else if constexpr (std::is_floating_point_v<V>)
      AddConstant(name, static_cast<double>(v));
    else
      AddConstant(name, std::string(v));
    return *this;
  }

 private:
  template <typename M>
  void FieldDelegate(const char* name, M C::*member, const char* summary,
                     const char* argNames);  // defined in lua_delegate.h
};

// An enumeration as a table of integer constants under a dotted name.
void RegisterEnum(lua_State* L, const std::string& dottedName,
                  std::initializer_list<std::pair<const char*, lua_Integer>> values);

// Values owned by their userdata (wait objects, delegates, operations): a class with a __gc.
LuaClass* EnsureBoxClass(lua_State* L, std::type_index type, const std::string& name, void (*destroy)(void*),
                         bool global);
void* NewBox(lua_State* L, std::type_index type, size_t size);  // the userdata, class set
void* ToBox(lua_State* L, int idx, std::type_index type);       // nullptr when not that box
template <typename T>
void PushBox(lua_State* L, T value, const char* name, bool global = false) {
  EnsureBoxClass(L, typeid(T), name, [](void* p) { static_cast<T*>(p)->~T(); }, global);
  new (NewBox(L, typeid(T), sizeof(T))) T(std::move(value));
}
template <typename T>
T* ToBox(lua_State* L, int idx) {
  return static_cast<T*>(ToBox(L, idx, typeid(T)));
}

namespace detail {
template <typename F>
int GuardedRun(lua_State* L, F& f) {
  std::string msg;
  try {
    return f();
  } catch (const std::exception& e) {
    msg = e.what();
  } catch (...) {
    msg = "unknown native exception";
  }
  lua_pushlstring(L, msg.data(), msg.size());
  return -1;
}
}  // namespace detail

// For raw lua_CFunctions: runs f (which returns the number of results it pushed) and turns a
// native exception into a Lua error raised after f's frame is gone. Capture by reference only.
//   int SendLuaProtobuf(lua_State* L) { return engine::lua::Guard(L, [&] { ...; return 1; }); }
template <typename F>
int Guard(lua_State* L, F f) {
  int n = detail::GuardedRun(L, f);
  return n < 0 ? lua_error(L) : n;
}

// For raw lua_CFunctions that raise the exact text, without a position prefix, like the errors
// of generated bindings ("No matched override function to call").
inline constexpr const char* kNoMatch = "No matched override function to call";
inline int RaiseText(lua_State* L, const char* text) {
  lua_pushstring(L, text);
  return lua_error(L);
}
inline bool AllNumbers(lua_State* L, int from, int to) {
  for (int i = from; i <= to; ++i)
    if (lua_type(L, i) != LUA_TNUMBER) return false;
  return true;
}

// ---- bind lists ----
using RegisterFn = void (*)(lua_State*);
struct BindList {
  int order = 0;
  std::string name;
  // Registration functions in position order (ties by entry name).
  std::vector<RegisterFn> GetBindList() const;
  struct Entry {
    int position;
    std::string name;
    RegisterFn fn;
  };
  std::vector<Entry> entries;
};
// Process-wide; safe from static initialisers in any library.
void AddBindList(int order, const char* name);
void AddBindEntry(const char* listName, int position, const char* entryName, RegisterFn fn);
// Every list, by ascending order number, with its entries sorted. Entries of a list that was
// never declared are logged and left out.
std::vector<BindList> BindLists();

#define ORVAN_LUA_CAT2(a, b) a##b
#define ORVAN_LUA_CAT(a, b) ORVAN_LUA_CAT2(a, b)
// Declares a list: ORVAN_LUA_BIND_LIST(3, BindCustom)
#define ORVAN_LUA_BIND_LIST(order, Name)                                          \
  static const bool ORVAN_LUA_CAT(orvan_lua_list_, __COUNTER__) [[maybe_unused]] = \
      (::engine::lua::AddBindList(order, #Name), true);
// Adds a registration function to a list at a position: ORVAN_LUA_BIND(BindCustom, 45, BindDepot)
#define ORVAN_LUA_BIND(ListName, position, fn)                                     \
  static const bool ORVAN_LUA_CAT(orvan_lua_bind_, __COUNTER__) [[maybe_unused]] = \
      (::engine::lua::AddBindEntry(#ListName, position, #fn, fn), true);

}  // namespace engine::lua
