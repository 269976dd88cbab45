#pragma once
// Per-state bookkeeping of the binding layer (internal to engine/lua).
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/lua/lua_class.h"

namespace engine::lua {

// Header of every userdata this layer makes. Boxed values follow it.
struct UserHeader {
  static constexpr uint32_t kMagic = 0x4f4c5541;  // "OLUA"
  enum Kind : uint8_t { kObject = 1, kPointer = 2, kBox = 3 };
  uint32_t magic = kMagic;
  Kind kind = kObject;
  LuaClass* cls = nullptr;
  ObjectHandle handle;  // kObject
  void* ptr = nullptr;  // kPointer, kBox (the payload)
};
constexpr size_t kBoxOffset = (sizeof(UserHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                              alignof(std::max_align_t);

struct Overloads {
  std::vector<Binding*> list;
};

class LuaServer;
struct Runtime {
  lua_State* main = nullptr;
  LuaServer* server = nullptr;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  int errorRef = LUA_NOREF;
  int objectCacheRef = LUA_NOREF;  // weak values: handle key -> userdata
  std::unordered_map<std::string_view, int> valueMetaRefs;  // keys: static names
  std::vector<std::unique_ptr<LuaClass>> classes;
  std::unordered_map<std::string, LuaClass*> byName;
  std::unordered_map<const TypeInfo*, LuaClass*> byType;
  std::unordered_map<std::type_index, LuaClass*> byNative;
  std::vector<std::unique_ptr<Binding>> bindings;
  std::vector<std::unique_ptr<Overloads>> overloadSets;
  std::map<std::pair<const LuaClass*, std::string>, Overloads*> functions;  // name prefixed "." or ":"
  struct PairHash {
    size_t operator()(const std::pair<const void*, const void*>& p) const {
      return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
  };
  std::unordered_map<std::pair<const void*, const void*>, std::weak_ptr<void>, PairHash> adapters;
  // The last adapters made, held strongly: a function passed again and again as a callback
  // argument finds its adapter instead of making one per call. Bounded, so at most this many
  // functions are kept alive by it.
  static constexpr size_t kRecentAdapters = 64;
  std::vector<std::shared_ptr<void>> recentAdapters;
  size_t recentNext = 0;
  bool cachesFilled = false;  // some instance lookup cache holds an entry
  LuaClass* bytesClass = nullptr;  // Engine.Bytes, once installed
  // Objects that native code handed out under shared ownership (assets), by handle key: a
  // parameter of std::shared_ptr<T> takes its share from here. Expired entries are swept when
  // the map has doubled.
  std::unordered_map<uint64_t, std::weak_ptr<Object>> shared;
  size_t sharedSweepAt = 64;
};

inline Runtime* RuntimeOf(lua_State* L) { return *static_cast<Runtime**>(lua_getextraspace(L)); }

// Our userdata at idx, or nullptr.
inline UserHeader* ToHeader(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA) return nullptr;
  auto* h = static_cast<UserHeader*>(lua_touserdata(L, idx));
  if (lua_rawlen(L, idx) < sizeof(UserHeader) || h->magic != UserHeader::kMagic) return nullptr;
  return h;
}

// Installs the runtime and the class machinery in a new state (lua_class.cpp, lua_value.cpp).
void InstallClassMachinery(lua_State* L, Runtime* rt);
void InstallValueTypes(lua_State* L);
void RegisterBindLists(lua_State* L, const std::function<void(int)>& progress);
int BindingEntry(lua_State* L);

}  // namespace engine::lua
