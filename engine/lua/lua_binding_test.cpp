/*
 * Exercises the Lua binding layer from both sides: script chunks call into a few test classes
 * while C++ checks values, errors, lifetimes and stack balance. The fixture gives each test a
 * fresh LuaServer, binds the test classes into it and collects reported errors through the error
 * sink. Eval returns an expression's value as text, and ErrorOf runs a chunk under pcall and
 * returns its message, so a caught error can be told from one that reached the sink. The sink and
 * the module loader outlive a single server, so they are put back to null after use. The last
 * tests cover the API listing, the stubs and the order in which bind lists run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/lua/lua.h"
#include "engine/lua/lua_api.h"

namespace engine {

// A component with one member of each kind the binding layer handles.
class LuaProbe : public Behaviour {
  ORVAN_TYPE(LuaProbe)
 public:
  int count = 0;
  float speed = 1.5f;
  std::string label = "probe";
  Vector3 offset{1, 2, 3};
  Ref<SceneObject> target;
  std::vector<int> steps{1, 2};
  void Ping() { ++count; }
  void Say(const std::string& s) { label = s; }
  // The three delegates are absent from the reflected list below and are bound by hand in
  // BindTestClasses. Their signatures cover no result, a value result and an object result.
  lua::Delegate<void(int)> onValue;
  lua::Delegate<int(int)> transform;
  lua::Delegate<SceneObject*(std::string)> producer;
};
ORVAN_DEFINE_TYPE(LuaProbe, Behaviour, "Test.LuaProbe", [](auto& t) {
  t.Field("count", &LuaProbe::count);
  t.Field("speed", &LuaProbe::speed);
  t.Field("label", &LuaProbe::label);
  t.Field("offset", &LuaProbe::offset);
  t.Field("target", &LuaProbe::target);
  t.Field("steps", &LuaProbe::steps);
  t.Method("Ping", &LuaProbe::Ping);
  t.Method("Say", &LuaProbe::Say);
})

namespace lua {
namespace {
// An argument type that counts its live copies: a Lua error that skipped a destructor shows.
struct Tracked {
  static inline int live = 0;
  std::string text;
  explicit Tracked(std::string t) : text(std::move(t)) { ++live; }
  // Copies and moves count as well, since a moved-from object still runs its destructor; leaving
  // either out would unbalance the count.
  Tracked(const Tracked& o) : text(o.text) { ++live; }
  Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { ++live; }
  ~Tracked() { --live; }
};
}  // namespace
template <>
struct LuaType<Tracked> {
  // Tests the actual type, so a number is refused here even though Lua itself would convert it to
  // a string.
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static Tracked Check(lua_State* L, int i) { return Tracked(LuaType<std::string>::Check(L, i)); }
  static std::string Name() { return "string"; }
};
namespace {

struct Counter {
  int value = 0;
  int Add(int n) { return value += n; }
};

void BindTestClasses(lua_State* L) {
  ClassBuilder<LuaProbe>(L)
      .Callback("onValue", &LuaProbe::onValue, "value", "called by Fire")
      .Field("transform", &LuaProbe::transform)
      .Field("producer", &LuaProbe::producer)
      .Method("Fire", [](LuaProbe* p, int v) { p->onValue(v); })
      .Method("Transform", [](LuaProbe* p, int v) { return p->transform(v); })
      .Method("Produce", [](LuaProbe* p, const std::string& s) { return p->producer(s); });
  ClassBuilder<Counter>(L, "Test.Counter")
      .Static("Global", [] {
        // Lives as long as the process, so the pointer handed to Lua stays valid and the value
        // carries over from call to call.
        static Counter c;
        return &c;
      })
      .Method("Add", &Counter::Add)
      .Property("value", [](Counter* c) { return c->value; }, [](Counter* c, int v) { c->value = v; });
  // Only gives the builder a type to hang static functions on; no instance is made.
  struct Tools {};
  ClassBuilder<Tools>(L, "Test.Tools")
      .Static("Pick", [](int) { return std::string("int"); }, "index")
      .Static("Pick", [](const std::string&) { return std::string("string"); }, "key")
      .Static("Pick", [](double, double) { return std::string("two"); })
      .Static("Split", [](const std::string& s, Out<int> n, Out<std::string> first) {
        // The Out parameters are not script arguments; they follow the return value as extra
        // results. 'ab cd' gives true, 5, 'ab'. Without a space, find returns npos and the whole
        // text counts as the first word.
        n = static_cast<int>(s.size());
        first = s.substr(0, s.find(' '));
        return !s.empty();
      }, "text -> nonEmpty, length, first", "the length and the first word")
      .Raw("Sum", [](lua_State* L) {
        // Reads its arguments straight from the stack, so the declaration string below is what
        // supplies names and types for the listing and the stubs.
        lua_Integer sum = 0;
        for (int i = 1; i <= lua_gettop(L); ++i) sum += lua_tointeger(L, i);
        lua_pushinteger(L, sum);
        return 1;
      }, "a: integer, b?: integer, ...: integer -> sum: integer")
      .Static("Keep", [](LuaRef) {}, "onDone: function?")
      .Static("Misnamed", [](int) {}, "a, b")
      .Raw("Loose", [](lua_State*) { return 0; })
      .Static("Swap3", [](double a, double b, double c) { return std::make_tuple(c, b, a); })
      .Static("Twice", [](InOut<int> v) { v = *v * 2; })
      .Static("Throw", [](const std::string& msg, std::vector<int> payload) -> int {
        // The payload's size in the message shows that the list was converted before the throw:
        // {1, 2, 3} gives "boom (3)".
        throw std::runtime_error(msg + " (" + std::to_string(payload.size()) + ")");
      })
      .Static("Fail", [](Tracked a, const Tracked& b, std::vector<std::string> more, int) -> int {
        throw std::runtime_error(a.text + b.text + more.at(0));
      })
      .Static("CallBack", [](Tracked keep, std::function<void()> f) { f(); return keep.text; })
      .Static("Bytes", [](const std::string& s) { return s + std::string("\0z", 2); })
      .Static("Raw", [](std::vector<uint8_t> b) { return static_cast<int>(b.size()); })
      .Static("Map", [](std::map<std::string, std::string> m) {
        // The right side of an assignment is evaluated first, so the size is read before "seen" is
        // inserted: a map of two entries reports "2", not "3".
        m["seen"] = std::to_string(m.size());
        return m;
      })
      .Static("V2", [](Vector2 v) { return v; })
      .Static("V3", [](Vector3 v) { return v; })
      .Static("V4", [](Vector4 v) { return v; })
      .Static("Q", [](Quaternion q) { return q; })
      .Static("C", [](Color c) { return c; })
      .Static("R", [](Rect r) { return r; })
      .Static("NameOf", [](SceneObject* s) { return s ? s->name() : std::string("<null>"); })
      .Static("Call", [](std::function<int(int)> f, int v) { return f(v); })
      .Constant("Answer", 42);
}

class LuaBindingTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Set before the server exists, so errors reported while it starts are collected too.
    SetErrorSink([this](const std::string& e) { errors.push_back(e); });
    server = std::make_unique<LuaServer>();
    server->Init(nullptr, nullptr, true);
    BindTestClasses(L());
  }
  void TearDown() override {
    // The state goes first, while the sink and the scene objects its userdata refer to are still
    // there.
    server.reset();
    // The sink captures this fixture and must not outlive it.
    SetErrorSink(nullptr);
    SceneManager::DestroyAll();
    EngineTest::TearDown();
  }
  lua_State* L() { return server->L(); }
  bool Run(const std::string& code) { return server->DoString(code, "=test"); }
  // Result of a Lua expression, through tostring.
  std::string Eval(const std::string& expr) {
    // The last argument asks for one result to stay on the stack. A failed chunk yields marked
    // text instead, so a comparison with the expected value fails and shows the reason.
    if (!server->DoString("return tostring(" + expr + ")", "=eval", 1)) return "<error: " + LastError() + ">";
    // Copied before the pop, because the pointer is good only while the value is on the stack.
    std::string s = lua_tostring(L(), -1);
    lua_pop(L(), 1);
    return s;
  }
  // The message of a pcall'd chunk, or "" when it ran.
  std::string ErrorOf(const std::string& code) {
    // pcall returns false and then the message, and select(2, ...) drops the false. As the error
    // is caught inside Lua, it does not go to the sink.
    std::string r = Eval("select(2, pcall(function() " + code + " end))");
    return r == "nil" ? "" : r;
  }
  std::string LastError() { return errors.empty() ? "" : errors.back(); }
  void SetGlobal(const char* name, Object* o) {
    PushObject(L(), o);
    // Pops the object pushed above, which leaves the stack balanced.
    lua_setglobal(L(), name);
  }

  ScopedLogCapture cap;
  std::vector<std::string> errors;
  std::unique_ptr<LuaServer> server;
};

TEST_F(LuaBindingTest, StaticsWithDotMembersWithColonPropertiesAsFields) {
  auto* so = SceneObject::Create("hero");
  auto* probe = so->AddComponent<LuaProbe>();
  SetGlobal("p", probe);
  EXPECT_EQ(Eval("Test.Tools.Answer"), "42");
  EXPECT_TRUE(Run("p:Ping(); p:Ping(); p:Say('hi'); p.speed = 4; p.count = p.count + 10"));
  // Two pings make 2, and the script then adds 10.
  EXPECT_EQ(probe->count, 12);
  EXPECT_EQ(probe->label, "hi");
  EXPECT_FLOAT_EQ(probe->speed, 4);
  // Inherited members reach through the class chain: Object.name, Component.sceneObject.
  EXPECT_EQ(Eval("p.name .. '/' .. p.sceneObject.name"), "hero/hero");
  // Components reach Lua as floats, which print with ".0" even when whole.
  EXPECT_EQ(Eval("p.sceneObject.node.localPosition.y"), "0.0");
  EXPECT_TRUE(Run("p.sceneObject.node.localPosition = Engine.Vector3(1, 2, 3)"));
  EXPECT_EQ(so->node()->localPosition(), (Vector3{1, 2, 3}));
  // Members called through the class table, and the same object pushed twice is one userdata.
  EXPECT_TRUE(Run("Test.LuaProbe.Ping(p)"));
  EXPECT_EQ(probe->count, 13);
  // rawequal skips any __eq metamethod, so it holds only if both reads gave the very same
  // userdata.
  EXPECT_EQ(Eval("p.sceneObject == p.sceneObject and rawequal(p.sceneObject, p.sceneObject)"), "true");
  // Classes name component types, as tables or dotted names.
  EXPECT_EQ(Eval("(function() local so = Engine.SceneObject('ui'); local img = so:AddComponent(Engine.UI.Image); "
                 "img.color = Engine.Color(1, 0, 0, 1); return so:GetComponent('Engine.UI.Image') == img "
                 "and so:GetComponent(Engine.UI.Graphic).color.r == 1 and so:GetComponent(Engine.Camera) == nil end)()"),
            "true");
  // Non-engine classes by pointer.
  EXPECT_EQ(Eval("Test.Counter.Global():Add(5) + Test.Counter.Global():Add(1)"), "11");
  // Both calls reached one counter: Add(5) returned 5 and Add(1) returned 6, which sum to 11 and
  // leave 6 as its value.
  EXPECT_EQ(Eval("Test.Counter.Global().value"), "6");
  // Mistakes read clearly.
  EXPECT_NE(ErrorOf("p.Ping()").find("call members with ':'"), std::string::npos);
  EXPECT_NE(ErrorOf("p.nothing = 1").find("has no field 'nothing'"), std::string::npos);
  EXPECT_NE(ErrorOf("p.sceneObject.node.forward = 1").find("read-only"), std::string::npos);
  // Reading an unknown name gives nil, as with a plain table; only writing one raises an error.
  EXPECT_EQ(Eval("p.nothing"), "nil");
}

// Instance lookups are cached flat per class; a class reopened after scripts used it must not
// answer with what it had before.
TEST_F(LuaBindingTest, MembersAddedAfterUseReplaceCachedLookups) {
  auto* probe = SceneObject::Create("p")->AddComponent<LuaProbe>();
  SetGlobal("p", probe);
  // Touches a method, a property read and a property write, so that each kind of lookup has been
  // used before the classes are reopened.
  ASSERT_TRUE(Run("p:Ping(); local _ = p.enabled; p.enabled = true"));  // own method, inherited property
  EXPECT_EQ(probe->count, 1);
  ClassBuilder<LuaProbe>(L())
      .Method("Ping", [](LuaProbe* p, int n) { p->count += n; })
      .Property("enabled", [](LuaProbe*) { return std::string("shadowed"); });
  // Added to the base class, so the lookups of the derived LuaProbe have to notice a change made
  // to another class.
  ClassBuilder<Behaviour>(L()).Method("Extra", [](Behaviour*) { return 7; });
  EXPECT_TRUE(Run("p:Ping(); p:Ping(10)"));  // both overloads now
  // 1 from the first use, 1 from the overload without arguments and 10 from the new one.
  EXPECT_EQ(probe->count, 12);
  EXPECT_EQ(Eval("p.enabled"), "shadowed");
  // The shadowing property has only a getter. The write must be refused and not fall through to
  // the writable property of the base class.
  EXPECT_NE(ErrorOf("p.enabled = false").find("read-only"), std::string::npos);
  EXPECT_EQ(Eval("p:Extra()"), "7");
}

TEST_F(LuaBindingTest, OverloadsByCountAndTypeOutValuesAndExceptions) {
  // select('#', ...) counts results: Split's return value and its two Out values make 3. The tuple
  // from Swap3 spreads into three results, which print as floats because they are doubles in C++,
  // although the script passed integers.
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"Test.Tools.Pick(1)", "int"},
      {"Test.Tools.Pick('a')", "string"},
      {"Test.Tools.Pick(1, 2)", "two"},
      {"select('#', Test.Tools.Split('ab cd'))", "3"},
      {"select(2, Test.Tools.Split('ab cd'))", "5"},
      {"select(3, Test.Tools.Split('ab cd'))", "ab"},
      {"Test.Tools.Split('')", "false"},
      {"table.concat({Test.Tools.Swap3(1, 2, 3)}, ',')", "3.0,2.0,1.0"},
      {"Test.Tools.Twice(21)", "42"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.call), c.result) << c.call;
  // true fits neither the integer nor the string overload, and no overload takes zero or three
  // arguments. Split counts as taking one argument, since its Out parameters are not passed in.
  for (const char* bad : {"Test.Tools.Pick(true)", "Test.Tools.Pick()", "Test.Tools.Pick(1, 2, 3)", "Test.Tools.Split()"})
    EXPECT_EQ(ErrorOf(bad), "No matched override function to call") << bad;
  EXPECT_EQ(ErrorOf("Test.Tools.Throw('boom', {1, 2, 3})"), "boom (3)");
  // With a single candidate and the right number of arguments, the message names the argument that
  // did not convert and not a failed match.
  EXPECT_NE(ErrorOf("Test.Tools.Throw('boom', 'x')").find("bad argument #2 (table expected, got string)"),
            std::string::npos);
}

// Lua errors jump with longjmp; bound calls must raise them only once their native frames are gone.
TEST_F(LuaBindingTest, LuaErrorThroughABoundCallLeaksNothing) {
  std::string longText(200, 'x');  // past the short-string buffer: heap memory a skipped destructor leaks
  ASSERT_TRUE(Run("long = string.rep('x', 200)"));
  EXPECT_NE(ErrorOf("Test.Tools.Fail(long, long, {long}, 1)").find(longText), std::string::npos);
  // Here and in the next line the failure arises while arguments are being converted, when Tracked
  // values or strings for other arguments may already exist.
  EXPECT_NE(ErrorOf("Test.Tools.Fail(long, long, {long}, 'not a number')").find("bad argument #4"), std::string::npos);
  EXPECT_NE(ErrorOf("Test.Tools.Fail(long, long, {long, true}, 1)").find("bad argument"), std::string::npos);
  EXPECT_NE(ErrorOf("Test.Tools.Fail(long, long, {}, 1)").find("vector"), std::string::npos);  // at(0) threw
  // An error inside a Lua callback of a bound call stays inside the adapter's protected call.
  EXPECT_EQ(Eval("Test.Tools.CallBack(long, function() error('inner') end) == long"), "true");
  // The callback's error went to the sink while the bound call itself carried on and returned its
  // text.
  EXPECT_NE(LastError().find("inner"), std::string::npos);
  // Each Tracked made on the way, copies included, has been destroyed again.
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(LuaBindingTest, ValuesRoundTrip) {
  // A vector's text is its constructor call, which makes the expected values easy to read.
  EXPECT_EQ(Eval("Test.Tools.V2(Engine.Vector2(1, 2))"), "Engine.Vector2(1, 2)");
  // A plain table with x, y and z is accepted as a vector. What comes back is a real one, or the
  // addition would have no metamethod.
  EXPECT_EQ(Eval("Test.Tools.V3({x = 1, y = 2, z = 3}) + Engine.Vector3(1, 1, 1)"), "Engine.Vector3(2, 3, 4)");
  EXPECT_EQ(Eval("Test.Tools.V4(Engine.Vector4(1, 2, 3, 4))"), "Engine.Vector4(1, 2, 3, 4)");
  EXPECT_EQ(Eval("Test.Tools.Q(Engine.Quaternion(0, 0, 0, 1))"), "Engine.Quaternion(0, 0, 0, 1)");
  EXPECT_EQ(Eval("Test.Tools.C(Engine.Color(1, 0.5, 0, 1))"), "Engine.Color(1, 0.5, 0, 1)");
  EXPECT_EQ(Eval("Test.Tools.R(Engine.Rect(1, 2, 3, 4)).width"), "3.0");
  // The class table itself serves as the metatable of its values.
  EXPECT_EQ(Eval("getmetatable(Test.Tools.V3(Engine.Vector3())) == Engine.Vector3"), "true");
  // Byte strings keep embedded zeros both ways.
  EXPECT_EQ(Eval("#Test.Tools.Bytes('a\\0b')"), "5");
  // Three bytes go in and the function appends two, a zero and 'z'. A conversion that stopped at
  // the first zero would lose the rest.
  EXPECT_EQ(Eval("Test.Tools.Bytes('a\\0b') == 'a\\0b\\0z'"), "true");
  EXPECT_EQ(Eval("Test.Tools.Raw('\\0\\1\\2')"), "3");
  EXPECT_EQ(Eval("Test.Tools.Map({a = 'x', b = 'y'}).seen"), "2");
  // Reflected lists and object references.
  auto* probe = SceneObject::Create("p")->AddComponent<LuaProbe>();
  SetGlobal("p", probe);
  EXPECT_TRUE(Run("p.steps = {4, 5, 6}; p.offset = Engine.Vector3(7, 8, 9)"));
  // Assigning a table replaces the old list {1, 2} and does not append to it.
  EXPECT_EQ(probe->steps, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(Eval("#p.steps .. ':' .. p.offset.z"), "3:9.0");
}

TEST_F(LuaBindingTest, DestroyedObjectIsAbsentNeverDangling) {
  auto* target = SceneObject::Create("target");
  auto* probe = SceneObject::Create("p")->AddComponent<LuaProbe>();
  probe->target = target;
  SetGlobal("t", target);
  SetGlobal("p", probe);
  EXPECT_EQ(Eval("p.target.name"), "target");
  Object::DestroyImmediate(target);
  // Reading a reference to the destroyed object gives a real nil.
  EXPECT_EQ(Eval("p.target"), "nil");
  // The global t still holds its userdata; passing it to native code yields a null pointer.
  EXPECT_EQ(Eval("Test.Tools.NameOf(t)"), "<null>");
  EXPECT_EQ(Eval("Engine.Object.IsNull(t) and orvan.isnull(t)"), "true");
  EXPECT_EQ(Eval("Engine.Object.IsNull(p)"), "false");
  // Member access on the stale userdata raises an error that names the class, where a read through
  // a reference simply gave nil.
  EXPECT_NE(ErrorOf("return t.name").find("destroyed Engine.SceneObject"), std::string::npos);
  EXPECT_NE(ErrorOf("t:SetActive(false)").find("destroyed"), std::string::npos);
}

TEST_F(LuaBindingTest, DelegateTableSetsAddsRemovesAndClears) {
  auto* probe = SceneObject::Create("p")->AddComponent<LuaProbe>();
  SetGlobal("p", probe);
  ASSERT_TRUE(Run("seen = {}; f = function(v) seen[#seen + 1] = v end"));
  // Adding the same function twice keeps both entries, and one removal takes out just one of them,
  // so a single entry remains.
  ASSERT_TRUE(Run("p.onValue = {'+=', f}; p.onValue = {'+=', f}; p.onValue = {'-=', f}"));
  EXPECT_EQ(probe->onValue.size(), 1u);
  probe->onValue(7);
  EXPECT_EQ(Eval("#seen .. ':' .. seen[1]"), "1:7");
  // The same function gives the same adapter, so a removal finds it.
  ASSERT_TRUE(Run("p.onValue = f"));
  auto first = probe->onValue.targets().at(0);
  ASSERT_TRUE(Run("p.onValue = {'+=', f}"));
  EXPECT_EQ(probe->onValue.targets().at(1), first);
  // A tag other than '+=' and '-=' sets the delegate, so the two entries from before are replaced
  // by one.
  ASSERT_TRUE(Run("p.onValue = {'anything', f}"));
  EXPECT_EQ(probe->onValue.size(), 1u);
  ASSERT_TRUE(Run("p.onValue = nil"));
  EXPECT_FALSE(probe->onValue);
  // A native delegate passes through unchanged.
  probe->onValue += [probe](int v) { probe->count += v; };
  auto* other = SceneObject::Create("o")->AddComponent<LuaProbe>();
  SetGlobal("o", other);
  ASSERT_TRUE(Run("o.onValue = p.onValue"));
  ASSERT_EQ(other->onValue.size(), 1u);
  // Comparing the targets shows that the native callable was handed over as it is, without a Lua
  // adapter wrapped around it.
  EXPECT_EQ(other->onValue.targets()[0], probe->onValue.targets()[0]);
  for (const char* bad : {"p.onValue = 3", "p.onValue = 'f'", "p.onValue = {'+=', 3}"})
    EXPECT_NE(ErrorOf(bad).find("expect valid Delegate"), std::string::npos) << bad;
}

TEST_F(LuaBindingTest, AdapterResultsAndFailuresReachTheSink) {
  auto* probe = SceneObject::Create("p")->AddComponent<LuaProbe>();
  SetGlobal("p", probe);
  ASSERT_TRUE(Run("p.transform = function(v) return v * 3 end"));
  EXPECT_EQ(probe->transform(5), 15);

  // A std::function parameter takes a Lua function through the same kind of adapter, here with a
  // result: 41 + 1.
  EXPECT_EQ(Eval("Test.Tools.Call(function(v) return v + 1 end, 41)"), "42");
  EXPECT_TRUE(errors.empty());

  // The first assignment replaced nothing, but this one replaces the tripling function, so the
  // next call can only reach the failing one.
  ASSERT_TRUE(Run("p.transform = function(v) error('bad ' .. v) end"));
  EXPECT_EQ(probe->transform(2), 0);  // value result of a failed call: the default
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("bad 2"), std::string::npos);
  EXPECT_NE(errors[0].find("stack traceback"), std::string::npos);

  // The function itself succeeds this time; it is the conversion of its result to an integer that
  // fails, and that is reported in the same way.
  ASSERT_TRUE(Run("p.transform = function(v) return 'nope' end"));
  EXPECT_EQ(probe->transform(2), 0);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[1].find("integer expected, got string"), std::string::npos);

  // Object results: nil is null without complaint.
  ASSERT_TRUE(Run("made = Engine.SceneObject.New('made'); p.producer = function(n) if n == 'made' then return made end end"));
  EXPECT_EQ(probe->producer("made")->name(), "made");
  // For other names the function returns nothing at all, which counts as nil. The error count
  // below stays at 2.
  EXPECT_EQ(probe->producer("other"), nullptr);
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(lua_gettop(L()), 0);  // adapters leave the stack as they found it
}

TEST_F(LuaBindingTest, AdapterMadeInsideACoroutineRunsOnTheMainThread) {
  auto* probe = SceneObject::Create("p")->AddComponent<LuaProbe>();
  SetGlobal("p", probe);
  // When the delegate fires, the coroutine has finished and the chunk whose local held it has
  // returned, so no script variable keeps that thread alive. The adapter must therefore not depend
  // on the thread it was made in.
  ASSERT_TRUE(Run("got = 0; local co = coroutine.create(function() p.onValue = function(v) got = v end end); "
                  "assert(coroutine.resume(co)); collectgarbage()"));
  probe->onValue(9);
  EXPECT_EQ(Eval("got"), "9");
}

TEST_F(LuaBindingTest, LuaRoutineYieldsEngineWaits) {
  auto* probe = SceneObject::Create("p")->AddComponent<LuaProbe>();
  SetGlobal("p", probe);
  Frames(1);
  ASSERT_TRUE(Run(R"(
    marks = {}
    p:StartRoutine(function()
      marks[#marks + 1] = 'start@' .. Engine.Time.frameCount
      coroutine.yield()
      marks[#marks + 1] = 'next@' .. Engine.Time.frameCount
      coroutine.yield(Engine.WaitForSeconds(0.1))
      marks[#marks + 1] = 'secs@' .. Engine.Time.frameCount
      coroutine.yield(Engine.WaitUntil(function() return ready end))
      marks[#marks + 1] = 'until@' .. Engine.Time.frameCount
    end))"));
  // The routine runs up to its first yield inside StartRoutine, so this mark exists before another
  // frame has passed.
  EXPECT_EQ(Eval("table.concat(marks, ' ')"), "start@0");
  // A bare yield waits for the next frame.
  Frames(1);
  EXPECT_EQ(Eval("marks[2]"), "next@1");
  Frames(5);  // same timing as a native routine: ready at frame 6 with a 0.02 s step
  EXPECT_EQ(Eval("marks[3]"), "secs@6");
  // The condition reads the global ready, which is still nil, so the routine stays parked through
  // frames 7 and 8 and resumes in frame 9 once it is set.
  Frames(2);
  EXPECT_EQ(Eval("#marks"), "3");
  ASSERT_TRUE(Run("ready = true"));
  Frames(1);
  EXPECT_EQ(Eval("marks[4]"), "until@9");
  // A routine that has run to its end leaves nothing behind in the scheduler.
  EXPECT_EQ(RoutineScheduler::CountFor(probe->handle()), 0u);

  // The error comes after a yield, so the chunk itself succeeds. The failure surfaces in the next
  // frame, through the sink, and ends the routine.
  ASSERT_TRUE(Run("p:StartRoutine(function() coroutine.yield(); error('routine broke') end)"));
  Frames(1);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("routine broke"), std::string::npos);
  EXPECT_EQ(RoutineScheduler::CountFor(probe->handle()), 0u);
  // The colon call passes p as the first argument, which makes the function the second.
  EXPECT_EQ(ErrorOf("p:StartRoutine(3)"), "bad argument #2 (function expected, got number)");
}

TEST_F(LuaBindingTest, HandWrittenEngineFunctions) {
  auto* so = SceneObject::Create("victim");
  SceneObject::Create("child")->node()->SetParent(so->node());
  SetGlobal("n", so->node());
  ASSERT_TRUE(Run("Engine.Object.Destroy(n)"));
  // Destroy only queues the object; the flush carries it out.
  Object::FlushDestroyed();
  EXPECT_EQ(SceneObject::Find("victim"), nullptr);  // the node took its whole scene object
  EXPECT_EQ(SceneObject::Find("child"), nullptr);

  SetGlobal("later", SceneObject::Create("later"));
  ASSERT_TRUE(Run("Engine.Object.Destroy(later, 0.05)"));
  // At 0.02 s a frame, one frame is short of the 0.05 s delay, while the four frames reached below
  // make 0.08 s.
  Frames(1);
  EXPECT_NE(SceneObject::Find("later"), nullptr);
  Frames(3);
  EXPECT_EQ(SceneObject::Find("later"), nullptr);
  EXPECT_EQ(ErrorOf("Engine.Object.Destroy()"), "No matched override function to call");
  EXPECT_EQ(ErrorOf("Engine.Object.Destroy(1)"), "No matched override function to call");

  // Takes two directions as six numbers and returns three angles in degrees. Turning x onto y is
  // 90 about z; the reverse turn below is given as 270, not -90.
  EXPECT_EQ(Eval("string.format('%.1f %.1f %.1f', Engine.Quaternion.FromToRotation(1, 0, 0, 0, 1, 0))"),
            "0.0 0.0 90.0");
  EXPECT_EQ(Eval("string.format('%.1f', select(3, Engine.Quaternion.FromToRotation(0, 1, 0, 1, 0, 0)))"), "270.0");
  EXPECT_EQ(ErrorOf("Engine.Quaternion.FromToRotation(1, 0, 0)"), "No matched override function to call");
  EXPECT_EQ(Eval("Engine.NavMesh.SamplePosition(1, 2, 3, 1)"), "false");  // no navigation data loaded
  EXPECT_EQ(ErrorOf("Engine.NavMesh.CalculatePath(1, 2)"), "No matched override function to call");
}

TEST_F(LuaBindingTest, ErrorsOfProtectedCallsCarryATraceback) {
  EXPECT_FALSE(Run("local function inner() error('deep') end inner()"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("deep"), std::string::npos);
  EXPECT_NE(errors[0].find("in local 'inner'"), std::string::npos);
  // A chunk that does not compile never runs, yet it is reported to the sink like a runtime error.
  EXPECT_FALSE(server->DoString("this is not lua", "=broken"));
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(lua_gettop(L()), 0);
  // A sink that raises a Lua error itself cannot unwind through native frames.
  SetErrorSink([this](const std::string&) { luaL_error(L(), "sink broke"); });
  EXPECT_FALSE(Run("error('x')"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "sink broke"));
}

TEST_F(LuaBindingTest, ModulesComeFromTheProgramsLoader) {
  // Returns the module's source text, or nullopt for a name it does not know; require then fails
  // with its usual "not found" message.
  SetModuleLoader([](const std::string& name) -> std::optional<std::string> {
    if (name == "ui.login") return std::string("return { source = debug.getinfo(1, 'S').source }");
    if (name == "broken") return std::string("return {");
    return std::nullopt;
  });
  // The chunk is named "@" plus the module name, which is why the syntax error below is placed at
  // "broken:1:".
  EXPECT_EQ(Eval("require('ui.login').source"), "@ui.login");
  std::string err = ErrorOf("require('broken')");
  EXPECT_NE(err.find("broken:1:"), std::string::npos) << err;
  // Logged as well as raised, so the failure leaves a trace even though pcall caught the error.
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "=====================> load lua file : broken"));
  EXPECT_NE(ErrorOf("require('missing.module')").find("module 'missing.module' not found"), std::string::npos);
  // The loader is shared by the whole process and would otherwise still answer in later tests.
  SetModuleLoader(nullptr);
}

TEST_F(LuaBindingTest, ApiListingAndLanguageServerStubs) {
  std::string api = FormatApi(L());
  for (const char* line :
       {"Test.LuaProbe : Engine.Behaviour\n", "  obj.speed: number\n", "  obj:Ping()\n",
        "  Test.Tools.Split(text: string) -> nonEmpty: boolean, length: integer, first: string  -- the length and the "
        "first word\n",
        "  Test.Tools.Pick(index: integer) -> string\n", "  Test.Tools.Pick(key: string) -> string\n",
        "  Test.Tools.Pick(number, number) -> string\n", "  obj.forward: Engine.Vector3 (read-only)\n",
        "  Test.Tools.Sum(a: integer, b?: integer, ...: integer) -> sum: integer\n",
        "  Test.Tools.Keep(onDone?: function)\n", "  Test.Tools.Loose(...) -> ...\n",
        "  obj.onValue: fun(value: integer)  -- called by Fire\n", "  obj.transform: fun(arg1: integer): integer\n",
        // A declaration that does not fit its callable is left out, and said so.
        "  Test.Tools.Misnamed(integer)\n"})
    EXPECT_NE(api.find(line), std::string::npos) << line;
  // Two names are declared for one parameter, so the listing drops both names. The message is
  // logged during binding in SetUp; the capture is a fixture member and was already listening
  // then.
  EXPECT_TRUE(cap->Contains(LogLevel::Error,
                            "Lua binding Test.Tools.Misnamed: declaration \"a, b\": 2 parameter names for 1 parameters"));

  ScopedTempDir dir;
  std::string error;
  auto files = WriteLuaLsStubs(L(), dir.path().string(), &error);
  ASSERT_FALSE(files.empty()) << error;
  std::ifstream in(dir.path() / "Test.lua");
  // Reads the whole file, so that expected pieces spanning several lines can be searched for.
  std::string stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* line : {"---@class Test.LuaProbe : Engine.Behaviour\n", "---@field speed number\n",
                           "--- the length and the first word\n---@param text string\n---@return boolean nonEmpty\n"
                           "---@return integer length\n---@return string first\nfunction Test.Tools.Split(text) end\n",
                           "---@param index integer\n---@return string\n---@overload fun(key: string): string\n"
                           "---@overload fun(arg1: number, arg2: number): string\nfunction Test.Tools.Pick(index) end\n",
                           "---@param a integer\n---@param b? integer\n---@param ... integer\n---@return integer sum\n"
                           "function Test.Tools.Sum(a, b, ...) end\n",
                           "function Test.LuaProbe:Ping() end\n"})
    EXPECT_NE(stub.find(line), std::string::npos) << line;
  // Every stub is valid Lua.
  for (const auto& f : files) {
    // -p only parses and writes no output file. Merging stderr into the pipe brings the parser's
    // message into the failure text.
    std::string cmd = "luac5.4 -p '" + f + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    // pclose returns the command's exit status. Anything but 0 means a stub that does not parse or
    // a luac5.4 that could not be run.
    EXPECT_EQ(pclose(p), 0) << f << ": " << out << " (luac5.4 comes with scripts/setup-deps)";
  }
}

std::vector<std::string>& Calls() {
  static std::vector<std::string> c;
  return c;
}
void LateB(lua_State*) { Calls().push_back("late.b"); }
void LateA(lua_State*) { Calls().push_back("late.a"); }
void EarlyB(lua_State*) { Calls().push_back("early.b"); }
void EarlyA(lua_State*) { Calls().push_back("early.a"); }
void TieZ(lua_State*) { Calls().push_back("tie.z"); }
void TieM(lua_State*) { Calls().push_back("tie.m"); }
// Lists and entries are declared out of order on purpose: 91 before 90, and position 2 before
// position 1. The run order must then come from the numbers and not from the declarations.
ORVAN_LUA_BIND_LIST(91, TestLate)
ORVAN_LUA_BIND_LIST(90, TestEarly)
ORVAN_LUA_BIND(TestLate, 2, LateB)
ORVAN_LUA_BIND(TestLate, 1, LateA)
ORVAN_LUA_BIND(TestEarly, 5, EarlyB)
ORVAN_LUA_BIND(TestEarly, 3, EarlyA)
// Two files' entries at one position: their names decide, whatever order the files start in.
ORVAN_LUA_BIND(TestLate, 1, TieZ)
ORVAN_LUA_BIND(TestLate, 1, TieM)

TEST_F(LuaBindingTest, BindListsRegisterInOrderWithProgress) {
  // Bind lists belong to the process, so servers made by other tests may have run these functions
  // already.
  Calls().clear();
  LuaServer s;
  std::vector<int> progress;
  bool done = false;
  s.Init([&](int p) { progress.push_back(p); }, [&] { done = true; }, false);
  // List 90 runs before 91, and inside a list the lower position goes first. At position 1 of
  // TestLate three entries tie, and their function names put LateA before TieM and TieM before
  // TieZ.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"early.a", "early.b", "late.a", "tie.m", "tie.z", "late.b"}));
  EXPECT_TRUE(done);
  // One report for each list, not falling and ending at 100.
  ASSERT_EQ(progress.size(), BindLists().size());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
  std::vector<std::string> names;
  for (const auto& l : BindLists()) names.push_back(l.name);
  // The program's own lists have lower positions than the test lists at 90 and 91, so they fill
  // the first four places.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"BindEngine", "BindEngineUI", "BindDll", "BindCustom"}));
  // The engine classes are there after registration.
  lua_getglobal(s.L(), "Engine");
  // The two values pushed here are not popped; they go away with the local server's state at the
  // end of the test.
  lua_getfield(s.L(), -1, "SceneObject");
  EXPECT_EQ(lua_type(s.L(), -1), LUA_TTABLE);
}

}  // namespace
}  // namespace lua
}  // namespace engine
