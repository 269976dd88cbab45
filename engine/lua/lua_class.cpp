/*
 * Turns native C++ types into Lua classes and moves values between the two sides. NewClass builds
 * a class's tables and instance metatable; the Add* methods of the builder fill them with closures
 * that hold raw pointers to Binding objects owned by the Runtime, so the Runtime must outlive
 * those closures. A script call enters through BindingEntry or OverloadEntry, and a field access
 * through InstanceIndex or InstanceNewIndex, which remember what they find in per-class caches
 * that later registration empties. Instances are userdata that start with a UserHeader, whose kind
 * tells an object handle, a borrowed pointer and an owned box apart. InstallClassMachinery has to
 * run on a state before PushObject is used there.
 */
#include "engine/lua/lua_class.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "engine/core/log.h"
#include "engine/lua/lua_runtime.h"

namespace engine::lua {
namespace {

std::unordered_map<std::type_index, std::string>& NativeNames() {
  // The map is allocated once and never freed, so it stays usable while other statics are being
  // destroyed. It belongs to the process, not to a Lua state: a name registered through one state
  // is seen by NativeClassName for all of them.
  static auto* m = new std::unordered_map<std::type_index, std::string>();
  return *m;
}

// Runs a binding; on a native exception leaves its message on the stack and returns -1, so that
// the caller raises the Lua error with no native object alive in its frame.
int Run(Binding* b, lua_State* L) {
  auto invoke = [b, L] { return b->Invoke(L); };
  return detail::GuardedRun(L, invoke);
}

// An exception thrown while testing arguments counts as "does not match", so OverloadEntry goes on
// to the next candidate and nothing unwinds into the Lua call that led here.
bool SafeMatches(Binding* b, lua_State* L) {
  try {
    return b->Matches(L);
  } catch (...) {
    return false;
  }
}

int OverloadEntry(lua_State* L) {
  auto* os = static_cast<Overloads*>(lua_touserdata(L, lua_upvalueindex(1)));
  // The first match in registration order wins; there is no ranking. With overloads that accept
  // the same arguments, the one registered earlier hides the later one, so changing the order of
  // registration changes behaviour.
  for (Binding* b : os->list) {
    if (!SafeMatches(b, L)) continue;
    int n = Run(b, L);
    if (n < 0) return lua_error(L);
    return n;
  }
  lua_pushliteral(L, "No matched override function to call");
  return lua_error(L);
}

// The binding behind a getter or setter closure (all of them are BindingEntry closures), or
// nullptr for anything else.
Binding* BindingOf(lua_State* L, int idx) {
  // A successful lua_getupvalue pushes the value, which is why there is a pop below; on the early
  // return nothing has been pushed. The closure at idx stays where it was in both cases.
  if (lua_tocfunction(L, idx) != BindingEntry || !lua_getupvalue(L, idx, 1)) return nullptr;
  auto* b = static_cast<Binding*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return b;
}

// Instance lookups: methods (chained to the base class), then property getters. What the chain
// gives is kept in flat per-class caches (upvalues 3, 4): methods as themselves, getters as
// their binding, which runs here without a nested Lua call.
int InstanceIndex(lua_State* L) {
  // The raw lookups in the flat caches come first, so a repeated access doesn't walk the __index
  // chain of base classes. Methods are tried before getters, so a method hides a property of the
  // same name.
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(3)) != LUA_TNIL) return 1;
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(4)) != LUA_TNIL) {
    auto* getter = static_cast<Binding*>(lua_touserdata(L, -1));
    lua_settop(L, 1);  // the getter sees self alone
    int n = Run(getter, L);
    return n < 0 ? lua_error(L) : n;
  }
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  if (lua_gettable(L, lua_upvalueindex(1)) != LUA_TNIL) {
    // The key and a copy of the method are pushed for the cache write, which pops both, leaving
    // the method itself on top as the result.
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, lua_upvalueindex(3));
    RuntimeOf(L)->cachesFilled = true;
    return 1;
  }
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  // A name that is neither a method nor a property reads as nil, without an error, and the miss is
  // not cached. Writing such a name does raise an error, in InstanceNewIndex.
  if (lua_gettable(L, lua_upvalueindex(2)) == LUA_TNIL) return 1;
  Binding* getter = BindingOf(L, -1);
  if (getter) {
    lua_pushvalue(L, 2);
    lua_pushlightuserdata(L, getter);
    lua_rawset(L, lua_upvalueindex(4));
    RuntimeOf(L)->cachesFilled = true;
  }
  // The first read of a property goes through an ordinary Lua call of the getter closure. Later
  // reads find the binding in upvalue 4 and take the short path above.
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

// Setters (upvalue 1, chained; false marks read-only) and their cache (4, bindings or false);
// getters (2) tell read-only from unknown.
int InstanceNewIndex(lua_State* L) {
  // The stack holds self, key, value at 1, 2, 3. The cache answers in three ways: a light userdata
  // is a setter to run, false is a known read-only property, and nil means the chained setters
  // table must be asked.
  lua_pushvalue(L, 2);
  int cached = lua_rawget(L, lua_upvalueindex(4));
  if (cached == LUA_TLIGHTUSERDATA) {
    auto* setter = static_cast<Binding*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    // Setter bindings read their value at index 2, so the key has to go; without this, the
    // property name would be taken for the new value.
    lua_remove(L, 2);  // the setter sees (self, value)
    int n = Run(setter, L);
    return n < 0 ? lua_error(L) : 0;
  }
  if (cached == LUA_TNIL) {
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    int t = lua_gettable(L, lua_upvalueindex(1));
    if (t == LUA_TFUNCTION) {
      if (Binding* setter = BindingOf(L, -1)) {
        lua_pushvalue(L, 2);
        lua_pushlightuserdata(L, setter);
        lua_rawset(L, lua_upvalueindex(4));
        RuntimeOf(L)->cachesFilled = true;
      }
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 3);
      lua_call(L, 2, 0);
      return 0;
    }
    // The false that AddProperty stores for a missing setter is cached too, so a repeated write to
    // a read-only property goes straight to the error. An unknown name (nil) is not cached.
    if (t == LUA_TBOOLEAN) {
      lua_pushvalue(L, 2);
      lua_pushboolean(L, 0);
      lua_rawset(L, lua_upvalueindex(4));
      RuntimeOf(L)->cachesFilled = true;
    }
  }
  // The top of the stack is now either the cached value or the result of the setters lookup, and a
  // boolean in either place means read-only. The getters table is asked only when no such mark was
  // found, to choose between the two messages.
  bool readOnly = lua_type(L, -1) == LUA_TBOOLEAN;
  lua_pushvalue(L, 2);
  bool hasGetter = readOnly || lua_gettable(L, lua_upvalueindex(2)) != LUA_TNIL;
  const char* cls = lua_tostring(L, lua_upvalueindex(3));
  const char* key = lua_tostring(L, 2);
  if (hasGetter) return luaL_error(L, "property '%s' of %s is read-only", key ? key : "?", cls);
  return luaL_error(L, "%s has no field '%s'", cls, key ? key : "?");
}

// Registration after lookups (a class reopened later) must not leave stale cache entries.
void ClearCaches(lua_State* L) {
  Runtime* rt = RuntimeOf(L);
  // The flag makes bulk registration cheap: until some lookup has filled a cache, adding a member
  // doesn't visit the classes at all.
  if (!rt->cachesFilled) return;
  rt->cachesFilled = false;
  // Caches of all classes are emptied, not just those of the changed one, because a derived class
  // may have cached a member it found in its base.
  for (auto& c : rt->classes) {
    for (int ref : {c->methodCacheRef, c->getterCacheRef, c->setterCacheRef}) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      lua_pushnil(L);
      while (lua_next(L, -2)) {
        lua_pop(L, 1);
        // The key is copied because rawset pops one and lua_next needs the other to continue.
        // Setting an existing field to nil during a traversal is allowed by Lua; adding new fields
        // would not be.
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, -4);
      }
      lua_pop(L, 1);
    }
  }
}

// Objects compare by handle, other instances by address. Since PushPointer makes a new userdata
// for each push, this is what makes two of them for the same address equal under ==; as table keys
// they remain distinct. Values of different kinds are unequal even if they refer to the same
// address.
int InstanceEq(lua_State* L) {
  UserHeader* a = ToHeader(L, 1);
  UserHeader* b = ToHeader(L, 2);
  if (!a || !b || a->kind != b->kind) {
    lua_pushboolean(L, 0);
  } else if (a->kind == UserHeader::kObject) {
    lua_pushboolean(L, a->handle == b->handle);
  } else {
    lua_pushboolean(L, a->ptr == b->ptr);
  }
  return 1;
}

// The handle is resolved again here, so printing an object that has since been destroyed gives its
// class name and "(destroyed)" instead of reading the dead object.
int InstanceToString(lua_State* L) {
  UserHeader* h = ToHeader(L, 1);
  if (!h) return luaL_error(L, "not a native object");
  if (h->kind == UserHeader::kObject) {
    Object* o = Object::Resolve(h->handle);
    if (o)
      lua_pushfstring(L, "%s: %s", h->cls->name.c_str(), o->name().c_str());
    else
      lua_pushfstring(L, "%s (destroyed)", h->cls->name.c_str());
  } else {
    lua_pushfstring(L, "%s: %p", h->cls->name.c_str(), h->ptr);
  }
  return 1;
}

// Destroys boxed values only; objects and borrowed pointers are left to their native owners.
// Clearing ptr makes a second run do nothing, and makes SelfPointer, ToPointer and ToBox treat the
// finalized box as no value.
int InstanceGc(lua_State* L) {
  UserHeader* h = ToHeader(L, 1);
  if (h && h->kind == UserHeader::kBox && h->ptr && h->cls->destroy) {
    h->cls->destroy(h->ptr);
    h->ptr = nullptr;
  }
  return 0;
}

// Class table lookups: static properties, instance members (Engine.Node.Translate(n, ...)),
// then the base class table.
int ClassIndex(lua_State* L) {
  // This runs only for keys absent from the class table itself, so constants and static functions
  // stored there win over everything below. The static getter is called with no arguments, because
  // a static property has no self.
  lua_pushvalue(L, 2);
  if (lua_gettable(L, lua_upvalueindex(1)) != LUA_TNIL) {
    lua_call(L, 0, 1);
    return 1;
  }
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  if (lua_gettable(L, lua_upvalueindex(2)) != LUA_TNIL) return 1;
  lua_pop(L, 1);
  if (lua_type(L, lua_upvalueindex(3)) != LUA_TTABLE) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushvalue(L, 2);
  lua_gettable(L, lua_upvalueindex(3));
  return 1;
}

// Lua calls this only for keys the class table lacks. A setter function gets the value alone,
// false means read-only, and nil falls through to a raw write, which avoids entering this handler
// again.
int ClassNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  int t = lua_gettable(L, lua_upvalueindex(1));
  if (t == LUA_TFUNCTION) {
    lua_pushvalue(L, 3);
    lua_call(L, 1, 0);
    return 0;
  }
  if (t == LUA_TBOOLEAN) {
    const char* key = lua_tostring(L, 2);
    lua_getfield(L, 1, "__name");
    return luaL_error(L, "property '%s' of %s is read-only", key ? key : "?", lua_tostring(L, -1));
  }
  lua_pop(L, 1);
  lua_rawset(L, 1);  // scripts may add their own functions to a class table
  return 0;
}

// Class(...) is Class.New(...).
int ClassCall(lua_State* L) {
  lua_getfield(L, 1, "New");
  if (lua_type(L, -1) == LUA_TNIL) {
    lua_getfield(L, 1, "__name");
    return luaL_error(L, "%s cannot be called", lua_tostring(L, -1));
  }
  // New takes the place of the class at index 1, which drops the class from the arguments. For
  // Class(a, b) the stack goes from [Class, a, b, New] to [New, a, b], and the call passes 3 - 1 =
  // 2 arguments.
  lua_replace(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Pushes the table at a dotted path, making plain tables on the way; leaves it on the stack.
void PushPath(lua_State* L, const std::string& path, bool create) {
  lua_pushglobaltable(L);
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, -2);
    // For "Engine.Node" the loop looks up "Engine" in the globals, then "Node" in that table. With
    // create set, a part that is missing or is not a table is replaced by a new table; otherwise
    // the table reached so far is popped and a single nil is left.
    if (lua_type(L, -1) != LUA_TTABLE) {
      lua_pop(L, 1);
      if (!create) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
      }
      lua_newtable(L);
      lua_pushlstring(L, part.data(), part.size());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    // Drops the outer table, so one value remains on the stack however deep the path is.
    lua_remove(L, -2);
    if (dot == std::string::npos) return;
    start = dot + 1;
  }
}

// Makes a table that falls back to the parent's table of the same role and returns its registry
// reference. The link is live: a member added to the parent later is visible through the child
// without copying. The parent's reference must therefore exist before the child is made.
int ChainedTable(lua_State* L, int parentRef) {
  lua_newtable(L);
  if (parentRef != LUA_NOREF) {
    lua_createtable(L, 0, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, parentRef);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
  }
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Builds everything a class needs but leaves type, native and destroy for the caller to set. The
// class is owned by rt->classes, and the plain pointer returned is also kept in the Runtime's
// lookup maps and in instance headers.
LuaClass* NewClass(lua_State* L, const std::string& name, LuaClass* parent, bool global) {
  Runtime* rt = RuntimeOf(L);
  auto owned = std::make_unique<LuaClass>();
  LuaClass* c = owned.get();
  rt->classes.push_back(std::move(owned));
  c->name = name;
  c->parent = parent;
  c->global = global;
  c->methodsRef = ChainedTable(L, parent ? parent->methodsRef : LUA_NOREF);
  c->gettersRef = ChainedTable(L, parent ? parent->gettersRef : LUA_NOREF);
  c->settersRef = ChainedTable(L, parent ? parent->settersRef : LUA_NOREF);
  c->staticGettersRef = ChainedTable(L, parent ? parent->staticGettersRef : LUA_NOREF);
  c->staticSettersRef = ChainedTable(L, parent ? parent->staticSettersRef : LUA_NOREF);

  // The class table; a table already at the path (value types made in Lua) is adopted.
  if (global) {
    PushPath(L, name, false);
    if (lua_type(L, -1) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_newtable(L);
    }
  } else {
    lua_newtable(L);
  }
  int table = lua_gettop(L);
  // __name is written before the metatable is attached, and ClassNewIndex and ClassCall read it
  // back for their error messages.
  lua_pushlstring(L, name.data(), name.size());
  lua_setfield(L, table, "__name");
  lua_createtable(L, 0, 4);
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->staticGettersRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->methodsRef);
  if (parent)
    lua_rawgeti(L, LUA_REGISTRYINDEX, parent->tableRef);
  else
    lua_pushnil(L);
  lua_pushcclosure(L, ClassIndex, 3);
  lua_setfield(L, -2, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->staticSettersRef);
  lua_pushcclosure(L, ClassNewIndex, 1);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, ClassCall);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, table);
  // luaL_ref pops what it stores, so a copy is referenced and the original stays for publishing
  // under the global path.
  lua_pushvalue(L, table);
  c->tableRef = luaL_ref(L, LUA_REGISTRYINDEX);
  if (global) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
      lua_setglobal(L, name.c_str());
    } else {
      // The enclosing tables are made when missing, and a class without a dot in its name becomes
      // a plain global. Both pops matter: one removes the enclosing table, the other the class
      // table.
      PushPath(L, name.substr(0, dot), true);
      lua_pushstring(L, name.substr(dot + 1).c_str());
      lua_pushvalue(L, table);
      lua_rawset(L, -3);
      lua_pop(L, 2);
    }
  } else {
    lua_pop(L, 1);
  }

  // The metatable of instances.
  lua_newtable(L);
  c->methodCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  c->getterCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  c->setterCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_createtable(L, 0, 8);
  // The push order fixes the upvalue numbers InstanceIndex relies on: methods 1, getters 2, method
  // cache 3, getter cache 4. InstanceNewIndex below has its own order: setters 1, getters 2, class
  // name 3, setter cache 4.
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->methodsRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->gettersRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->methodCacheRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->getterCacheRef);
  lua_pushcclosure(L, InstanceIndex, 4);
  lua_setfield(L, -2, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->settersRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->gettersRef);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->setterCacheRef);
  lua_pushcclosure(L, InstanceNewIndex, 4);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, InstanceEq);
  lua_setfield(L, -2, "__eq");
  lua_pushcfunction(L, InstanceToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, InstanceGc);
  lua_setfield(L, -2, "__gc");
  lua_pushlstring(L, name.data(), name.size());
  lua_setfield(L, -2, "__name");
  c->metaRef = luaL_ref(L, LUA_REGISTRYINDEX);
  // The first class to take a name keeps it in byName, and non-global classes are not entered, so
  // FindClass cannot return them.
  if (global && !rt->byName.count(name)) rt->byName[name] = c;
  return c;
}

// Maps a list's element type to the name used in declarations: "bool" becomes "boolean", "Vector3"
// becomes "Engine.Vector3", and a name outside the table is passed through unchanged.
std::string LuaTypeName(const std::string& reflected) {
  if (reflected == "bool") return "boolean";
  static const char* values[] = {"Vector2", "Vector3", "Vector4", "Quaternion", "Color", "Rect"};
  for (const char* v : values)
    if (reflected == v) return std::string("Engine.") + v;
  return reflected;
}

// Gives the type text for the member's documentation. A list whose element type is "bool" comes
// out as "boolean[]", and one with no typeName as "any[]".
std::string FieldTypeName(const FieldInfo& f) {
  switch (f.kind) {
    case FieldKind::Bool: return "boolean";
    case FieldKind::Int: return "integer";
    case FieldKind::Float: return "number";
    case FieldKind::String: return "string";
    case FieldKind::Object: return f.typeName ? f.typeName() : "Engine.Object";
    case FieldKind::List: return (f.typeName ? LuaTypeName(f.typeName()) : std::string("any")) + "[]";
    default: return std::string("Engine.") + FieldKindName(f.kind);
  }
}

// Reads one reflected field. It keeps a pointer into the TypeInfo's field list, so that list must
// stay in place for as long as the binding exists; owner and name are filled in by AddProperty
// before any call.
class ReflectGetter final : public Binding {
 public:
  explicit ReflectGetter(const FieldInfo* f) : f_(f) {}
  int Invoke(lua_State* L) override {
    Object* o = SelfObject(L, owner, name);
    PushFieldValue(L, f_->get(*o));
    return 1;
  }
  bool Matches(lua_State*) const override { return true; }
  MemberDoc::Overload Describe() const override {
    MemberDoc::Overload d;
    d.results = {FieldTypeName(*f_)};
    return d;
  }

 private:
  const FieldInfo* f_;
};

class ReflectSetter final : public Binding {
 public:
  explicit ReflectSetter(const FieldInfo* f) : f_(f) {}
  int Invoke(lua_State* L) override {
    Object* o = SelfObject(L, owner, name);
    // The value is converted in full before the field is touched, so a conversion that throws
    // leaves the object as it was.
    FieldValue v = CheckFieldValue(L, 2, *f_);
    f_->set(*o, v);
    return 0;
  }
  bool Matches(lua_State*) const override { return true; }
  MemberDoc::Overload Describe() const override {
    MemberDoc::Overload d;
    d.params = {FieldTypeName(*f_)};
    return d;
  }

 private:
  const FieldInfo* f_;
};

class ReflectMethod final : public Binding {
 public:
  explicit ReflectMethod(const MethodInfo* m) : m_(m) {}
  int Invoke(lua_State* L) override {
    Object* o = SelfObject(L, owner, name);
    // The count includes self: 2 with text, 1 without. It is checked here as well as in Matches
    // because a method with a single binding is called through BindingEntry, which never asks
    // Matches.
    if (lua_gettop(L) != (m_->takesText ? 2 : 1)) throw LuaError("No matched override function to call");
    if (m_->takesText)
      m_->call(*o, LuaType<std::string>::Check(L, 2));
    else
      m_->call(*o, std::string());
    return 0;
  }
  bool Matches(lua_State* L) const override {
    int n = lua_gettop(L);
    if (n != (m_->takesText ? 2 : 1)) return false;
    // lua_type is strict, so among overloads a number is not taken for text even though Lua could
    // convert it.
    return !m_->takesText || lua_type(L, 2) == LUA_TSTRING;
  }
  MemberDoc::Overload Describe() const override {
    MemberDoc::Overload d;
    if (m_->takesText) {
      d.params.push_back("string");
      d.paramNames.push_back("text");
    }
    return d;
  }

 private:
  const MethodInfo* m_;
};

// A builder over an existing class, for the reflected members.
class ReflectBuilder : public ClassBuilderBase {
 public:
  ReflectBuilder(lua_State* L, LuaClass* c) : ClassBuilderBase(L, c) {}
  void Fill(const TypeInfo& t) {
    // The bindings store the addresses of the elements of t.fields and t.methods, hence the loops
    // by reference; a copy would leave them dangling. Each field gets a setter, so no reflected
    // property is marked read-only.
    for (const FieldInfo& f : t.fields)
      AddProperty(f.name.c_str(), std::make_unique<ReflectGetter>(&f), std::make_unique<ReflectSetter>(&f), false,
                  FieldTypeName(f));
    for (const MethodInfo& m : t.methods) AddFunction(m.name.c_str(), std::make_unique<ReflectMethod>(&m), true);
  }
};

}  // namespace

// The closure for a lone binding: it skips Matches and lets Invoke report bad arguments, which can
// give a more exact message than the overload error. BindingOf recognizes getters and setters by
// this function's address, so property closures must keep using it with the binding as upvalue 1.
int BindingEntry(lua_State* L) {
  auto* b = static_cast<Binding*>(lua_touserdata(L, lua_upvalueindex(1)));
  int n = Run(b, L);
  if (n < 0) return lua_error(L);
  return n;
}

MemberDoc& LuaClass::Doc(const std::string& n, MemberDoc::Kind kind) {
  // Methods, statics, properties and constants of the same name are separate entries, because both
  // name and kind must agree.
  for (auto& m : members)
    if (m.name == n && m.kind == kind) return m;
  MemberDoc d;
  d.kind = kind;
  d.name = n;
  members.push_back(std::move(d));
  return members.back();
}

// Lists the global classes in creation order, which puts a base before the classes derived from
// it, since EnsureClass makes the base first.
std::vector<const LuaClass*> RegisteredClasses(lua_State* L) {
  std::vector<const LuaClass*> out;
  for (auto& c : RuntimeOf(L)->classes)
    if (c->global) out.push_back(c.get());
  return out;
}

const LuaClass* FindClass(lua_State* L, const std::string& dottedName) {
  auto& m = RuntimeOf(L)->byName;
  auto it = m.find(dottedName);
  return it == m.end() ? nullptr : it->second;
}

// Checks self for object members and throws LuaError on failure, so it must be called inside a
// Binding's Invoke, where Run turns the exception into a Lua error. The handle is resolved on each
// call, so a script that kept a destroyed object gets an error, not a stale pointer.
Object* SelfObject(lua_State* L, const LuaClass* owner, const std::string& member) {
  UserHeader* h = ToHeader(L, 1);
  if (!h || h->kind != UserHeader::kObject || !h->cls->IsKindOf(owner))
    throw LuaError("bad self for '" + member + "': " + owner->name + " expected, got " + TypeNameAt(L, 1) +
                   " (call members with ':')");
  Object* o = Object::Resolve(h->handle);
  if (!o) throw LuaError("attempt to use '" + member + "' of a destroyed " + h->cls->name);
  return o;
}

// The counterpart for pointers and boxes. A null ptr, as InstanceGc leaves in a finalized box, is
// refused like a wrong type.
void* SelfPointer(lua_State* L, const LuaClass* owner, const std::string& member) {
  UserHeader* h = ToHeader(L, 1);
  if (!h || h->kind == UserHeader::kObject || !h->ptr || !h->cls->IsKindOf(owner))
    throw LuaError("bad self for '" + member + "': " + owner->name + " expected, got " + TypeNameAt(L, 1) +
                   " (call members with ':')");
  return h->ptr;
}

namespace {

std::string_view Trim(std::string_view v) {
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
  return v;
}

// Splits at commas outside <>, () and {} (types such as table<string, integer> or fun(a, b)).
std::vector<std::string_view> SplitItems(std::string_view v) {
  std::vector<std::string_view> out;
  v = Trim(v);
  if (v.empty()) return out;
  // Commas count only at depth 0: "a: table<string, integer>, b" gives two items, not three. A '>'
  // preceded by '-' is an arrow and closes nothing. A trailing comma yields a last empty item,
  // which ParseItems rejects.
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '<' || c == '(' || c == '{') ++depth;
    else if ((c == '>' && (i == 0 || v[i - 1] != '-')) || c == ')' || c == '}') --depth;
    else if (c == ',' && depth == 0) {
      out.push_back(Trim(v.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(Trim(v.substr(start)));
  return out;
}

struct Item {
  std::string name, type;  // type empty when not given
  bool optional = false;
};

bool ParseItems(std::string_view text, std::vector<Item>& out, std::string* error) {
  for (std::string_view part : SplitItems(text)) {
    Item item;
    // The first colon ends the name, so the type may contain colons of its own. "x?: integer"
    // gives name x, type integer, optional; "x:" is an error because a colon promises a type.
    size_t colon = part.find(':');
    std::string_view name = Trim(part.substr(0, colon));
    if (colon != std::string_view::npos) item.type = std::string(Trim(part.substr(colon + 1)));
    if (!name.empty() && name.back() == '?') {
      item.optional = true;
      name.remove_suffix(1);
    }
    bool ident = !name.empty() && (name == "..." || std::all_of(name.begin(), name.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                 }));
    if (!ident || (colon != std::string_view::npos && item.type.empty())) {
      if (error) *error = "bad item '" + std::string(part) + "'";
      return false;
    }
    item.name = std::string(name);
    out.push_back(std::move(item));
  }
  return true;
}

// Names onto known types (the declared type, when given, replaces the native one: a LuaRef
// parameter that takes a function says so), or names and types onto a raw function.
bool Apply(const std::vector<Item>& items, bool raw, std::vector<std::string>& types, std::vector<std::string>& names,
           const char* what, std::string* error) {
  // A native function's parameter count is known, so the declaration must name all of them or none
  // is accepted. A raw function has nothing to compare with; its types start as "any" and the
  // declaration sets their number.
  if (!raw && items.size() != types.size()) {
    if (error)
      *error = std::to_string(items.size()) + " " + what + " names for " + std::to_string(types.size()) + " " + what +
               "s";
    return false;
  }
  if (raw) types.assign(items.size(), "any");
  names.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    names.push_back(items[i].name);
    std::string& t = types[i];
    if (!items[i].type.empty()) {
      // Optionality known from the native side survives a declared type: "integer?" redeclared as
      // "number" becomes "number?". The checks of the last character keep a second '?' from being
      // added.
      bool wasOptional = !t.empty() && t.back() == '?';
      t = items[i].type;
      if (wasOptional && t.back() != '?') t += '?';
    }
    if (items[i].optional && (t.empty() || t.back() != '?')) t += '?';
  }
  return true;
}

}  // namespace

bool ApplySignature(MemberDoc::Overload& o, std::string_view sig, std::string* error) {
  size_t arrow = sig.find("->");
  std::vector<Item> params, results;
  if (!ParseItems(sig.substr(0, arrow), params, error)) return false;
  if (arrow != std::string_view::npos && !ParseItems(sig.substr(arrow + 2), results, error)) return false;
  // All changes go to a copy that replaces o only at the end, so a bad declaration leaves the
  // overload as it was.
  MemberDoc::Overload d = o;
  if (!Apply(params, o.raw, d.params, d.paramNames, "parameter", error)) return false;
  // Without an arrow a native function keeps the result types it described, while a raw function
  // is recorded as having no results.
  if (arrow != std::string_view::npos || o.raw) {
    if (!Apply(results, o.raw, d.results, d.resultNames, "result", error)) return false;
  }
  o = std::move(d);
  return true;
}

namespace {
void Declare(const LuaClass* cls, const char* name, MemberDoc::Overload& o, const char* sig, const char* summary) {
  // A declaration that doesn't fit is logged and the member stays registered with its native
  // types; the summary is kept either way.
  if (summary) o.summary = summary;
  if (!sig) return;
  std::string error;
  if (!ApplySignature(o, sig, &error))
    Log::Error("Lua binding " + cls->name + "." + name + ": declaration \"" + sig + "\": " + error);
}
}  // namespace

void ClassBuilderBase::AddFunction(const char* name, std::unique_ptr<Binding> b, bool member, const char* sig,
                                   const char* summary) {
  Runtime* rt = RuntimeOf(L_);
  b->owner = cls_;
  b->name = name;
  Binding* raw = b.get();
  rt->bindings.push_back(std::move(b));
  // The prefix separates a method from a static function of the same name, as ":Find" and ".Find".
  // The class is part of the key, so a derived class starts its own set and hides the base's
  // overloads instead of extending them.
  auto key = std::make_pair(static_cast<const LuaClass*>(cls_), std::string(member ? ":" : ".") + name);
  lua_rawgeti(L_, LUA_REGISTRYINDEX, member ? cls_->methodsRef : cls_->tableRef);
  auto it = rt->functions.find(key);
  if (it == rt->functions.end()) {
    auto os = std::make_unique<Overloads>();
    os->list.push_back(raw);
    rt->functions[key] = os.get();
    rt->overloadSets.push_back(std::move(os));
    lua_pushlightuserdata(L_, raw);
    lua_pushcclosure(L_, BindingEntry, 1);
  } else {
    // A second registration adds to the set made by the first and replaces the direct BindingEntry
    // closure with one that chooses among all of them.
    it->second->list.push_back(raw);
    lua_pushlightuserdata(L_, it->second);
    lua_pushcclosure(L_, OverloadEntry, 1);
  }
  lua_setfield(L_, -2, name);
  lua_pop(L_, 1);
  MemberDoc::Overload o = raw->Describe();
  Declare(cls_, name, o, sig, summary);
  cls_->Doc(name, member ? MemberDoc::Kind::Method : MemberDoc::Kind::Static).overloads.push_back(std::move(o));
  if (member) ClearCaches(L_);
}

void ClassBuilderBase::AddProperty(const char* name, std::unique_ptr<Binding> getter, std::unique_ptr<Binding> setter,
                                   bool isStatic, std::string typeName, const char* summary) {
  Runtime* rt = RuntimeOf(L_);
  auto put = [&](std::unique_ptr<Binding> b, int tableRef) {
    lua_rawgeti(L_, LUA_REGISTRYINDEX, tableRef);
    if (b) {
      b->owner = cls_;
      b->name = name;
      lua_pushlightuserdata(L_, b.get());
      lua_pushcclosure(L_, BindingEntry, 1);
      rt->bindings.push_back(std::move(b));
    } else {
      lua_pushboolean(L_, 0);  // read-only: false also hides a base class's setter
    }
    lua_setfield(L_, -2, name);
    lua_pop(L_, 1);
  };
  // Must be read before setter is moved into put, after which it would always look empty.
  bool readOnly = !setter;
  if (!isStatic) ClearCaches(L_);
  put(std::move(getter), isStatic ? cls_->staticGettersRef : cls_->gettersRef);
  put(std::move(setter), isStatic ? cls_->staticSettersRef : cls_->settersRef);
  MemberDoc& d = cls_->Doc(name, isStatic ? MemberDoc::Kind::StaticProperty : MemberDoc::Kind::Property);
  d.type = std::move(typeName);
  d.readOnly = readOnly;
  if (summary) d.summary = summary;
}

void ClassBuilderBase::AddRaw(const char* name, lua_CFunction f, bool member, const char* sig, const char* summary) {
  Runtime* rt = RuntimeOf(L_);
  // Forgets an earlier overload set, so that a later AddFunction of this name starts a new set
  // instead of reviving bindings that the raw function replaced.
  rt->functions.erase({cls_, std::string(member ? ":" : ".") + name});
  lua_rawgeti(L_, LUA_REGISTRYINDEX, member ? cls_->methodsRef : cls_->tableRef);
  lua_pushcfunction(L_, f);
  lua_setfield(L_, -2, name);
  lua_pop(L_, 1);
  if (member) ClearCaches(L_);
  MemberDoc& d = cls_->Doc(name, member ? MemberDoc::Kind::Method : MemberDoc::Kind::Static);
  d.overloads.clear();
  MemberDoc::Overload o;
  o.raw = true;
  Declare(cls_, name, o, sig, summary);
  d.overloads.push_back(std::move(o));
}

void ClassBuilderBase::AddConstant(const char* name, lua_Integer v) {
  SetConstant(name, "integer", [&] { lua_pushinteger(L_, v); });
}
void ClassBuilderBase::AddConstant(const char* name, double v) {
  SetConstant(name, "number", [&] { lua_pushnumber(L_, v); });
}
void ClassBuilderBase::AddConstant(const char* name, const std::string& v) {
  SetConstant(name, "string", [&] { lua_pushlstring(L_, v.data(), v.size()); });
}
// Constants are stored as plain values in the class table, so reading one on its own class doesn't
// reach ClassIndex; a derived class finds it through the parent link there.
void ClassBuilderBase::SetConstant(const char* name, const char* type, const std::function<void()>& push) {
  lua_rawgeti(L_, LUA_REGISTRYINDEX, cls_->tableRef);
  push();
  lua_setfield(L_, -2, name);
  lua_pop(L_, 1);
  cls_->Doc(name, MemberDoc::Kind::Constant).type = type;
}

LuaClass* EnsureClass(lua_State* L, const TypeInfo& type) {
  Runtime* rt = RuntimeOf(L);
  auto it = rt->byType.find(&type);
  if (it != rt->byType.end()) return it->second;
  // Bases are made first, all the way up, because NewClass links the new tables to the parent's
  // existing ones. Repeated calls for a type return the class found in byType.
  LuaClass* parent = type.base ? EnsureClass(L, *type.base) : nullptr;
  LuaClass* c = NewClass(L, type.name, parent, true);
  c->type = &type;
  rt->byType[&type] = c;
  ReflectBuilder(L, c).Fill(type);
  return c;
}

LuaClass* EnsureNativeClass(lua_State* L, const std::string& dottedName, std::type_index native) {
  Runtime* rt = RuntimeOf(L);
  auto it = rt->byNative.find(native);
  // The native type decides: if it already has a class, that class is returned and dottedName is
  // ignored.
  if (it != rt->byNative.end()) return it->second;
  LuaClass* c = NewClass(L, dottedName, nullptr, true);
  c->native = native;
  rt->byNative.emplace(native, c);
  NativeNames()[native] = dottedName;
  return c;
}

void RegisterEnum(lua_State* L, const std::string& dottedName,
                  std::initializer_list<std::pair<const char*, lua_Integer>> values) {
  Runtime* rt = RuntimeOf(L);
  auto it = rt->byName.find(dottedName);
  // An existing class of that name is reused, so constants can be added to a class registered
  // earlier.
  LuaClass* c = it != rt->byName.end() ? it->second : NewClass(L, dottedName, nullptr, true);
  struct B : ClassBuilderBase {
    B(lua_State* L, LuaClass* c) : ClassBuilderBase(L, c) {}
    using ClassBuilderBase::AddConstant;
  } b(L, c);
  for (auto& [k, v] : values) b.AddConstant(k, v);
}

LuaClass* EnsureBoxClass(lua_State* L, std::type_index type, const std::string& name, void (*destroy)(void*),
                         bool global) {
  Runtime* rt = RuntimeOf(L);
  auto it = rt->byNative.find(type);
  if (it != rt->byNative.end()) {
    if (!it->second->destroy) it->second->destroy = destroy;  // a class the builder made first
    return it->second;
  }
  // If the name is already taken, the class is made non-global, so the global table and the byName
  // entry of the first owner are left alone.
  LuaClass* c = NewClass(L, name, nullptr, global && !rt->byName.count(name));
  c->native = type;
  c->destroy = destroy;
  rt->byNative.emplace(type, c);
  if (global) NativeNames()[type] = name;
  return c;
}

// Allocates header and value in one userdata and leaves it on the stack. The type must already
// have a class, or at() throws. The value is not constructed here: the caller has to construct it
// at the returned address straight away, because the metatable is already set and its __gc will
// run destroy on that memory.
void* NewBox(lua_State* L, std::type_index type, size_t size) {
  LuaClass* c = RuntimeOf(L)->byNative.at(type);
  void* mem = lua_newuserdatauv(L, kBoxOffset + size, 0);
  auto* h = new (mem) UserHeader();
  h->kind = UserHeader::kBox;
  h->cls = c;
  h->ptr = static_cast<char*>(mem) + kBoxOffset;
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->metaRef);
  lua_setmetatable(L, -2);
  return h->ptr;
}

// Accepts only a box of exactly this type; a borrowed pointer to the same type gives nullptr,
// unlike in ToPointer.
void* ToBox(lua_State* L, int idx, std::type_index type) {
  UserHeader* h = ToHeader(L, idx);
  if (!h || h->kind != UserHeader::kBox || h->cls->native != type) return nullptr;
  return h->ptr;
}

void PushObject(lua_State* L, Object* obj) {
  if (!obj || !Object::Resolve(obj->handle())) {
    lua_pushnil(L);
    return;
  }
  Runtime* rt = RuntimeOf(L);
  ObjectHandle h = obj->handle();
  // slot fills the high 32 bits and gen the low ones: slot 3 with gen 7 gives 3 * 4294967296 + 7 =
  // 12884901895. A reused slot with another gen has another key, so it can't pick up the userdata
  // of the earlier object.
  lua_Integer key = static_cast<lua_Integer>((static_cast<uint64_t>(h.slot) << 32) | h.gen);
  lua_rawgeti(L, LUA_REGISTRYINDEX, rt->objectCacheRef);
  // While a script still holds the userdata, the same one is pushed again, so an object keeps its
  // identity as a table key.
  if (lua_rawgeti(L, -1, key) == LUA_TUSERDATA) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  LuaClass* c = EnsureClass(L, obj->GetType());
  auto* u = new (lua_newuserdatauv(L, sizeof(UserHeader), 0)) UserHeader();
  u->kind = UserHeader::kObject;
  u->cls = c;
  u->handle = h;
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->metaRef);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawseti(L, -3, key);
  lua_remove(L, -2);
}

void PushSharedObject(lua_State* L, const std::shared_ptr<Object>& obj) {
  PushObject(L, obj.get());
  // Nothing is recorded when PushObject has pushed nil, for a null or already destroyed object.
  if (!obj || lua_isnil(L, -1)) return;
  Runtime* rt = RuntimeOf(L);
  ObjectHandle h = obj->handle();
  rt->shared[(static_cast<uint64_t>(h.slot) << 32) | h.gen] = obj;
  // Expired entries are swept when the map reaches the limit, which is then set to twice the
  // survivors but at least 64: 10 survivors give 64, 100 give 200. This spreads the cost of the
  // sweep over many pushes.
  if (rt->shared.size() >= rt->sharedSweepAt) {
    std::erase_if(rt->shared, [](const auto& e) { return e.second.expired(); });
    rt->sharedSweepAt = std::max<size_t>(64, rt->shared.size() * 2);
  }
}

std::shared_ptr<Object> ToSharedObject(lua_State* L, int idx, const TypeInfo* want, bool* matches) {
  Object* o = ToObject(L, idx, want, matches);
  if (!o) return nullptr;  // nil or destroyed: absent
  ObjectHandle h = o->handle();
  auto& shared = RuntimeOf(L)->shared;
  auto it = shared.find((static_cast<uint64_t>(h.slot) << 32) | h.gen);
  // An object that was never pushed through PushSharedObject, or whose last owner is gone, has no
  // shared_ptr to return; it is reported as a mismatch, not as absent.
  std::shared_ptr<Object> s = it == shared.end() ? nullptr : it->second.lock();
  *matches = s != nullptr;
  return s;
}

// A null result has two meanings, told apart by matches: true for nil or a destroyed object, which
// count as absent, and false for a value of another kind or type. A null want accepts any object
// type.
Object* ToObject(lua_State* L, int idx, const TypeInfo* want, bool* matches) {
  if (lua_isnoneornil(L, idx)) {
    *matches = true;
    return nullptr;
  }
  UserHeader* h = ToHeader(L, idx);
  if (!h || h->kind != UserHeader::kObject) {
    *matches = false;
    return nullptr;
  }
  Object* o = Object::Resolve(h->handle);
  if (!o) {  // destroyed: absent
    *matches = true;
    return nullptr;
  }
  *matches = !want || o->IsA(*want);
  return *matches ? o : nullptr;
}

// The userdata borrows p: it neither owns nor tracks it, so the native side must keep the target
// alive while scripts can use it. An unregistered type is logged and pushed as nil.
void PushPointer(lua_State* L, void* p, std::type_index type) {
  if (!p) {
    lua_pushnil(L);
    return;
  }
  Runtime* rt = RuntimeOf(L);
  auto it = rt->byNative.find(type);
  if (it == rt->byNative.end()) {
    Log::Error(std::string("Lua: no class registered for native type ") + type.name());
    lua_pushnil(L);
    return;
  }
  auto* u = new (lua_newuserdatauv(L, sizeof(UserHeader), 0)) UserHeader();
  u->kind = UserHeader::kPointer;
  u->cls = it->second;
  u->ptr = p;
  lua_rawgeti(L, LUA_REGISTRYINDEX, it->second->metaRef);
  lua_setmetatable(L, -2);
}

// Takes both borrowed pointers and boxes, so a function that expects a pointer also works on a
// value Lua owns. The native type must be exactly the same.
void* ToPointer(lua_State* L, int idx, std::type_index type, bool* matches) {
  if (lua_isnoneornil(L, idx)) {
    *matches = true;
    return nullptr;
  }
  UserHeader* h = ToHeader(L, idx);
  *matches = h && h->kind != UserHeader::kObject && h->ptr && h->cls->native == type;
  return *matches ? h->ptr : nullptr;
}

std::string NativeClassName(std::type_index type) {
  auto it = NativeNames().find(type);
  return it == NativeNames().end() ? "userdata" : it->second;
}

void InstallClassMachinery(lua_State* L, Runtime* rt) {
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  // Weak values let the collector free an object's userdata once scripts drop it; with strong ones
  // the cache would keep each userdata until the state closes.
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  rt->objectCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace engine::lua
