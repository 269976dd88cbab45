// The Lua binding layer against hand-written lua_CFunctions doing the same work, in one run:
// a static call, a member call on an engine-object userdata, a property get and set, three
// numbers in and three out, a call with a delegate argument; native code calling a main-table
// entry point through ScriptManager::CallFunction against a plain lua_pcall; and require of a
// module from an in-memory archive against luaL_loadbuffer of the same bytes.
// Prints each pair's time ratio after the runs (binding / raw; lower is better).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <functional>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/lua/lua.h"
#include "host/platform/testing/memory_zip.h"
#include "host/platform/zip_utility.h"
#include "host/script/script_manager.h"

namespace engine {

// The engine object that both sides work on. The binding and the raw functions call the same
// accessors, so a difference in time comes from the layer between Lua and C++.
class BenchProbe : public Behaviour {
  ORVAN_TYPE(BenchProbe)
 public:
  int value = 3;
  float speed = 1;
  int Get() const { return value; }
  float GetSpeed() const { return speed; }
  void SetSpeed(float s) { speed = s; }
};
ORVAN_DEFINE_TYPE(BenchProbe, Behaviour, "Bench.Probe", [](auto&) {})

}  // namespace engine

namespace {

using engine::BenchProbe;
namespace lua = engine::lua;

// Many calls per iteration spread the cost of entering Lua over 100 calls. The Lua loop itself is
// still part of the time on both sides.
constexpr int kCallsPerIteration = 100;

// ---- raw C API counterparts ----
struct RawProbe {
  // Holding a handle and not a pointer means that the object is resolved on each access, so a
  // destroyed one is noticed and reported as a Lua error.
  engine::ObjectHandle handle;
};

// luaL_checkudata raises an error for any value without the RawProbe metatable. luaL_error does
// not return either, so callers receive a non-null pointer. The cast relies on RawProbe userdata
// being created for BenchProbe objects only, as World does.
BenchProbe* CheckRawProbe(lua_State* L) {
  auto* u = static_cast<RawProbe*>(luaL_checkudata(L, 1, "RawProbe"));
  auto* o = static_cast<BenchProbe*>(engine::Object::Resolve(u->handle));
  if (!o) luaL_error(L, "destroyed");
  return o;
}
int RawAdd(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
  return 1;
}
int RawGet(lua_State* L) {
  lua_pushinteger(L, CheckRawProbe(L)->Get());
  return 1;
}
// The property name is compared before the methods are searched, so f:Get() pays for one strcmp
// and then a table lookup.
int RawIndex(lua_State* L) {
  BenchProbe* p = CheckRawProbe(L);
  const char* k = luaL_checkstring(L, 2);
  if (std::strcmp(k, "speed") == 0) {
    lua_pushnumber(L, p->GetSpeed());
    return 1;
  }
  // Upvalue 1 is the methods table that World binds to this closure. An unknown key gives nil, as
  // with a plain table.
  lua_getfield(L, lua_upvalueindex(1), k);  // methods
  return 1;
}
int RawNewIndex(lua_State* L) {
  BenchProbe* p = CheckRawProbe(L);
  const char* k = luaL_checkstring(L, 2);
  if (std::strcmp(k, "speed") != 0) return luaL_error(L, "no field %s", k);
  p->SetSpeed(static_cast<float>(luaL_checknumber(L, 3)));
  return 0;
}
// Returns its arguments in reverse: (1.5, 2.5, 7) comes back as 7, 2.5, 1.5, the same as the bound
// Swap3.
int RawSwap3(lua_State* L) {
  double a = luaL_checknumber(L, 1), b = luaL_checknumber(L, 2), c = luaL_checknumber(L, 3);
  lua_pushnumber(L, c);
  lua_pushnumber(L, b);
  lua_pushnumber(L, a);
  return 3;
}
// Set by the World constructor from the server's error function; RawEach must not run before that.
int g_errorRef = LUA_NOREF;
// The hand-written form of a callback parameter: the function referenced into a native
// callable, called by native code through the error function, released after.
int RawEach(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  // luaL_ref pops the value it stores, so a copy is pushed first. The registry entry keeps the
  // function alive while native code holds only the number.
  lua_pushvalue(L, 1);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  {
    std::function<void(int)> f = [L, ref](int v) {
      // The error function has to lie below the function and its arguments, and its index is taken
      // right after pushing it. A failed call leaves one message, which is popped, and the last
      // pop removes the error function, so the stack ends level in both cases.
      lua_rawgeti(L, LUA_REGISTRYINDEX, g_errorRef);
      int err = lua_gettop(L);
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      lua_pushinteger(L, v);
      if (lua_pcall(L, 1, 0, err) != LUA_OK) lua_pop(L, 1);
      lua_pop(L, 1);
    };
    f(1);
  }
  // An error in the callback is caught by the lua_pcall inside the callable, so control still gets
  // here and the reference is released.
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
  return 0;
}

// A script module of a realistic size: a small UI controller.
std::string ModuleSource() {
  // The result defines 40 functions, M.Open0 to M.Open39, and returns M. Running the chunk only
  // creates closures, so a load consists mostly of compiling.
  std::string s = "local M = {}\nlocal views = {}\n";
  for (int i = 0; i < 40; ++i) {
    std::string n = std::to_string(i);
    s += "function M.Open" + n + "(args)\n  local v = views[" + n + "] or {id = " + n +
         ", items = {}}\n  for k, x in pairs(args or {}) do v.items[#v.items + 1] = tostring(k) .. '=' .. "
         "tostring(x) end\n  views[" + n + "] = v\n  return v\nend\n";
  }
  return s + "return M\n";
}

// The script manager with its main table set straight from a chunk, as a loaded run has it.
class BenchScriptManager : public OrvanClient::ScriptManager {
 public:
  // The chunk must return the main table. The reference is taken from the top of the stack before
  // the pop removes the value, and the finished flag is set last.
  void LoadMain(const std::string& chunk) {
    Init();
    lua_State* L = GetLuaState();
    luaL_loadstring(L, chunk.c_str());
    lua_pcall(L, 0, 1, 0);
    mLuaGameObj = lua::LuaRef(L, -1);
    lua_pop(L, 1);
    mLoadFinish = true;
  }
};

// Everything the benchmarks share: the Lua state, the bound and raw versions of each function, the
// probe, the archive and the two main tables. `module` is initialized before the constructor body
// runs, so the archive can be built from it there.
struct World {
  std::unique_ptr<lua::LuaServer> server;
  lua_State* L = nullptr;
  BenchProbe* probe = nullptr;
  std::shared_ptr<OrvanClient::ZipFile> archive;
  std::string module = ModuleSource();
  BenchScriptManager scripts;
  int mainRef = LUA_NOREF;

  World() {
    engine::lua::SetErrorSink([](const std::string& e) { std::fprintf(stderr, "lua error: %s\n", e.c_str()); });
    server = std::make_unique<lua::LuaServer>();
    L = server->L();
    server->Init(nullptr, nullptr, false);
    // RawEach uses the same error function as the server, so both sides of the delegate pair have
    // a handler in place.
    g_errorRef = server->errorFunctionRef();
    struct Tools {};
    // The empty struct only gives the builder a type to attach static functions to. Swap3 returns
    // a tuple, which arrives in Lua as three separate results.
    lua::ClassBuilder<Tools>(L, "Bench.Tools")
        .Static("Add", [](int a, int b) { return a + b; })
        .Static("Swap3", [](double a, double b, double c) { return std::make_tuple(c, b, a); })
        .Static("Each", [](const lua::Delegate<void(int)>& f) { f(1); });
    lua::ClassBuilder<BenchProbe>(L).Method("Get", &BenchProbe::Get).Property("speed", &BenchProbe::GetSpeed,
                                                                              &BenchProbe::SetSpeed);
    probe = engine::SceneObject::Create("bench")->AddComponent<BenchProbe>();
    // Both globals refer to the one object: `probe` through the binding layer, `rawProbe` further
    // down through a handle.
    lua::PushObject(L, probe);
    lua_setglobal(L, "probe");

    lua_newtable(L);
    lua_pushcfunction(L, RawAdd);
    lua_setfield(L, -2, "Add");
    lua_pushcfunction(L, RawSwap3);
    lua_setfield(L, -2, "Swap3");
    lua_pushcfunction(L, RawEach);
    lua_setfield(L, -2, "Each");
    lua_setglobal(L, "RawTools");
    luaL_newmetatable(L, "RawProbe");
    lua_newtable(L);
    lua_pushcfunction(L, RawGet);
    lua_setfield(L, -2, "Get");
    // Making the closure pops the methods table and keeps it as upvalue 1. That leaves the
    // metatable just below the closure, which is why index -2 is right in the next line.
    lua_pushcclosure(L, RawIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, RawNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 1);
    // The handle is constructed in memory that Lua allocates and owns. The metatable is attached
    // afterwards, and without it CheckRawProbe would reject the value.
    new (lua_newuserdatauv(L, sizeof(RawProbe), 0)) RawProbe{probe->handle()};
    luaL_setmetatable(L, "RawProbe");
    lua_setglobal(L, "rawProbe");

    // Update has an empty body, so the entry point benchmarks measure the call and nothing else.
    const char* main = "local M = {} function M.Update() end return M";
    scripts.LoadMain(main);  // installs the script manager's sink and loader: ours come after
    std::string zip = OrvanClient::testing::MemoryZip({{"ui/controller.lua", module}});
    archive = OrvanClient::ZipUtility::CreateZipFile(std::vector<uint8_t>(zip.begin(), zip.end()));
    // The module name becomes an archive path: "ui.controller" is looked up as
    // "ui/controller.lua". An entry that is not there gives nullopt. Capturing `this` is fine
    // because W() never deletes the World.
    lua::SetModuleLoader([this](const std::string& name) -> std::optional<std::string> {
      std::string path = name;
      for (char& c : path)
        if (c == '.') c = '/';
      auto bytes = OrvanClient::ZipUtility::GetUnzipData(archive, path + ".lua");
      if (!bytes) return std::nullopt;
      return std::string(bytes->begin(), bytes->end());
    });


    // Runs the same chunk a second time, which gives the raw entry point benchmarks a table of
    // their own, held in the registry and independent of the script manager.
    luaL_loadstring(L, main);
    lua_pcall(L, 0, 1, 0);
    mainRef = luaL_ref(L, LUA_REGISTRYINDEX);
  }
};

World& W() {
  // Created on the first call and never deleted, so the Lua state and the objects in it are not
  // torn down during static destruction at exit.
  static World* w = new World();
  return *w;
}

// Runs `body` (Lua source of a loop body using `f`) kCallsPerIteration times per iteration.
void LuaLoop(benchmark::State& state, const char* setup, const char* body) {
  lua_State* L = W().L;
  // For the static call this gives "local f = Bench.Tools.Add", then the empty g, then a function
  // that runs f(i, 2) for i from 1 to 100. The global lookups happen once, outside the timed loop,
  // and g is the callback for the delegate pair.
  std::string src = std::string("local f = ") + setup + " local g = function(v) end return function() for i = 1, " +
                    std::to_string(kCallsPerIteration) + " do " + body + " end end";
  // The chunk is run only if it compiled, and either failure leaves its message on top of the
  // stack. On success the top is the loop function, which luaL_ref then stores and pops.
  if (luaL_loadstring(L, src.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_settop(L, 0);
    return;
  }
  int loop = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  luaL_unref(L, LUA_REGISTRYINDEX, loop);
  // Clears an error message that a failed iteration may have left; after a normal run the stack is
  // already empty.
  lua_settop(L, 0);
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

// Both setups are Lua expressions for the value of f, and the body is shared, so the two sides run
// the same Lua code on different functions. The target is the highest accepted ratio of binding to
// raw time.
struct Pair {
  const char* name;
  const char* bindingSetup;
  const char* rawSetup;
  const char* body;
  double target;
};
const Pair kPairs[] = {
    {"static call", "Bench.Tools.Add", "RawTools.Add", "f(i, 2)", 1.3},
    {"member call", "probe", "rawProbe", "f:Get()", 1.3},
    {"property get+set", "probe", "rawProbe", "f.speed = f.speed + 1", 1.3},
    {"3 numbers in, 3 out", "Bench.Tools.Swap3", "RawTools.Swap3", "local a, b, c = f(1.5, 2.5, i)", 1.3},
    {"delegate argument", "Bench.Tools.Each", "RawTools.Each", "f(g)", 1.3},
};

void CallFunctionBinding(benchmark::State& state) {
  auto& scripts = W().scripts;
  for (auto _ : state) benchmark::DoNotOptimize(scripts.CallFunction("Update"));
}
// An entry point called the way PCallWith allows: the error function pushed first.
void EntryPointWithErrorFunction(benchmark::State& state) {
  lua_State* L = W().L;
  int ref = W().mainRef;
  for (auto _ : state) {
    // Remembering the top lets one lua_settop remove the error function, the table and whatever
    // the call left, without counting them.
    int top = lua_gettop(L);
    int err = lua::PushErrorFunction(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_getfield(L, -1, "Update");
    lua::PCallWith(L, err, 0, 0);
    lua_settop(L, top);
  }
}
// The lower bound for an entry point call: a registry read, a field read and lua_pcall without an
// error function. The call consumes the function, so only the table is left to pop.
void CallFunctionRaw(benchmark::State& state) {
  lua_State* L = W().L;
  int ref = W().mainRef;
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_getfield(L, -1, "Update");
    lua_pcall(L, 0, 0, 0);
    lua_pop(L, 1);
  }
}

void RequireBinding(benchmark::State& state) {
  lua_State* L = W().L;
  for (auto _ : state) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    // Clearing package.loaded makes require load the module again; otherwise every iteration after
    // the first would only return the cached table.
    lua_pushnil(L);
    lua_setfield(L, -2, "ui.controller");
    // lua_setfield has already popped the nil, so just `loaded` and `package` are left to remove.
    lua_pop(L, 2);
    lua_getglobal(L, "require");
    lua_pushstring(L, "ui.controller");
    if (!lua::PCall(L, 1, 1)) {
      state.SkipWithError("require failed");
      break;
    }
    lua_pop(L, 1);
  }
}
// Compiles and runs the same bytes as RequireBinding, but without the archive, the name lookup or
// the bookkeeping of require. The "@" makes Lua treat the rest of the chunk name as a file name in
// messages.
void RequireRaw(benchmark::State& state) {
  lua_State* L = W().L;
  const std::string& m = W().module;
  for (auto _ : state) {
    if (luaL_loadbuffer(L, m.data(), m.size(), "@ui.controller") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      state.SkipWithError("load failed");
      break;
    }
    lua_pop(L, 1);
  }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
      // The fastest repetition, in CPU time: the machine is shared and noise only adds.
      double t = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      // The first repetition inserts its time and later ones can only lower it, so 12, 10 and 11
      // ns leave 10.
      auto [it, fresh] = best.emplace(run.run_name.function_name, t);
      if (!fresh) it->second = std::min(it->second, t);
    }
  }
  // Returns the fastest repetition in seconds, or 0 for a name without a usable run, which main
  // skips.
  double Mean(const std::string& name) const {
    auto it = best.find(name);
    return it == best.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> best;
};

}  // namespace

int main(int argc, char** argv) {
  // Joins the two benchmark names of a comparison with its limit. perIteration is 100 for the Lua
  // loops and 1 for the others, so the printed times are per call.
  struct Row {
    std::string label, binding, raw;
    double target, perIteration;
  };
  std::vector<Row> rows;
  for (const Pair& p : kPairs) {
    std::string b = std::string("binding/") + p.name, r = std::string("raw/") + p.name;
    // The pair is captured by value; its members point to string literals, so the copy stays valid
    // for the whole run.
    benchmark::RegisterBenchmark(b.c_str(), [p](benchmark::State& s) { LuaLoop(s, p.bindingSetup, p.body); })
        ->MinWarmUpTime(0.1);
    benchmark::RegisterBenchmark(r.c_str(), [p](benchmark::State& s) { LuaLoop(s, p.rawSetup, p.body); })
        ->MinWarmUpTime(0.1);
    rows.push_back({p.name, b, r, p.target, kCallsPerIteration});
  }
  benchmark::RegisterBenchmark("binding/CallFunction", CallFunctionBinding)->MinWarmUpTime(0.1);
  benchmark::RegisterBenchmark("raw/lua_pcall", CallFunctionRaw)->MinWarmUpTime(0.1);
  benchmark::RegisterBenchmark("binding/entry point via PCallWith", EntryPointWithErrorFunction)->MinWarmUpTime(0.1);
  // This row and the next share raw/lua_pcall as their baseline, so that benchmark is registered
  // once.
  rows.push_back({"CallFunction vs lua_pcall", "binding/CallFunction", "raw/lua_pcall", 1.2, 1});
  rows.push_back({"PCallWith vs lua_pcall", "binding/entry point via PCallWith", "raw/lua_pcall", 1.2, 1});
  benchmark::RegisterBenchmark("binding/require from archive", RequireBinding)->MinWarmUpTime(0.1);
  benchmark::RegisterBenchmark("raw/luaL_loadbuffer", RequireRaw)->MinWarmUpTime(0.1);
  rows.push_back({"require vs luaL_loadbuffer", "binding/require from archive", "raw/luaL_loadbuffer", 1.5, 1});

  W();  // state, classes and archive ready before the first measurement
  // Defaults: five interleaved repetitions, so that both sides of a pair see the same load.
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=5", inter = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  // 23 is the length of "--benchmark_repetitions", so the flag is recognized with any value.
  // Giving it on the command line turns off both defaults, the interleaving as well.
  for (int i = 1; i < argc; ++i) given |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  if (!given) {
    args.push_back(reps.data());
    args.push_back(inter.data());
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nBinding layer vs raw Lua C API (ratio = binding / raw; target in brackets)\n");
  for (const auto& r : rows) {
    double b = reporter.Mean(r.binding), raw = reporter.Mean(r.raw);
    // A filtered or failed benchmark reports 0, and its row is left out instead of being divided
    // by.
    if (b <= 0 || raw <= 0) continue;
    // A best time of 6 us for 100 calls prints as 60.0 ns. Against a raw time of 5 us the ratio is
    // 1.20, which is "ok" for a target of 1.3. "OVER" is only printed; the exit code stays 0.
    std::printf("  %-28s %9.1f ns  raw %9.1f ns  ratio %.2f  [<= %.1f] %s\n", r.label.c_str(),
                b * 1e9 / r.perIteration, raw * 1e9 / r.perIteration, b / raw, r.target,
                b / raw <= r.target ? "ok" : "OVER");
  }
  benchmark::Shutdown();
  return 0;
}
