#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/reflection.h"
#include "engine/lua/lua_class.h"
#include "engine/lua/lua_runtime.h"

namespace engine::lua {
namespace {

struct Pending {
  std::string list;
  BindList::Entry entry;
};
struct Registry {
  std::vector<std::pair<int, std::string>> lists;
  std::vector<Pending> entries;
};
Registry& Reg() {
  static auto* r = new Registry();
  return *r;
}

}  // namespace

std::vector<RegisterFn> BindList::GetBindList() const {
  std::vector<RegisterFn> out;
  for (const auto& e : entries) out.push_back(e.fn);
  return out;
}

void AddBindList(int order, const char* name) {
  for (const auto& l : Reg().lists)
    if (l.second == name) return;
  Reg().lists.emplace_back(order, name);
}

void AddBindEntry(const char* listName, int position, const char* entryName, RegisterFn fn) {
  Reg().entries.push_back({listName, {position, entryName, fn}});
}

std::vector<BindList> BindLists() {
  std::vector<BindList> out;
  for (const auto& [order, name] : Reg().lists) out.push_back({order, name, {}});
  std::stable_sort(out.begin(), out.end(), [](const BindList& a, const BindList& b) { return a.order < b.order; });
  for (const auto& p : Reg().entries) {
    auto it = std::find_if(out.begin(), out.end(), [&](const BindList& l) { return l.name == p.list; });
    if (it == out.end()) {
      Log::Error("Lua bind list " + p.list + " does not exist: " + p.entry.name + " is not registered");
      continue;
    }
    it->entries.push_back(p.entry);
  }
  // Entries sharing a position come from separate files, whose static initialisers run in no
  // fixed order: their names decide, so every build registers in the same order.
  for (auto& l : out)
    std::stable_sort(l.entries.begin(), l.entries.end(), [](const BindList::Entry& a, const BindList::Entry& b) {
      return a.position != b.position ? a.position < b.position : a.name < b.name;
    });
  return out;
}

void RegisterBindLists(lua_State* L, const std::function<void(int)>& progress) {
  std::vector<BindList> lists = BindLists();
  size_t total = 0, done = 0;
  for (const auto& l : lists) total += l.entries.size();
  for (const auto& l : lists) {
    for (const auto& e : l.entries) {
      int top = lua_gettop(L);
      try {
        e.fn(L);
      } catch (const std::exception& ex) {
        Log::Error("Lua registration " + e.name + " of " + l.name + " failed: " + ex.what());
      }
      lua_settop(L, top);
      ++done;
    }
    if (progress) progress(total ? static_cast<int>(done * 100 / total) : 100);
  }
}

namespace {
// Every reflected engine class first, so that the glue files beside the classes find them made.
void BindReflected(lua_State* L) {
  for (const TypeInfo* t : TypeRegistry::All())
    if (t->name.rfind("Engine.", 0) == 0) EnsureClass(L, *t);
}
}  // namespace

// The program's four lists, in registration order. Each class's own entries live beside the
// class, in its <class>_lua.cpp.
ORVAN_LUA_BIND_LIST(0, BindEngine)
ORVAN_LUA_BIND_LIST(1, BindEngineUI)
ORVAN_LUA_BIND_LIST(2, BindDll)
ORVAN_LUA_BIND_LIST(3, BindCustom)
ORVAN_LUA_BIND(BindEngine, 0, BindReflected)

}  // namespace engine::lua
