/*
 * Runs ParseJsonToLua inside real Lua states, one fresh state per test, where it is the global
 * `decode`. Most tests hand a chunk to Run and compare the single text it returns, so many values
 * are checked as one joined string. Tests that count results or expect an error work on the Lua
 * stack directly and empty it themselves.
 */
#include "host/platform/json_converter_lua.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "engine/core/log.h"
#include "host/platform/json_converter.h"

using OrvanClient::JsonConverter;

namespace {

class ParseJsonToLuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, OrvanClient::ParseJsonToLua);
    lua_setglobal(L, "decode");
  }
  void TearDown() override { lua_close(L); }

  // Runs a Lua chunk that returns one string; fails the test on a Lua error.
  std::string Run(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) != LUA_OK) {
      std::string err = lua_tostring(L, -1);
      lua_pop(L, 1);
      ADD_FAILURE() << err;
      return "";
    }
    // lua_tostring also turns a number into text, so a chunk may return a plain count; nil,
    // booleans and tables come out as "<nil>" unless the chunk uses tostring. The text is copied
    // before lua_settop, since the pointer belongs to the value on the stack.
    std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
    lua_settop(L, 0);
    return out;
  }

  lua_State* L = nullptr;
};

}  // namespace

TEST_F(ParseJsonToLuaTest, NestedValues) {
  // math.type tells integers from floats: 5000000000 is beyond 32 bits and must still arrive as an
  // integer. table.concat takes only strings and numbers, hence the tostring around the booleans.
  EXPECT_EQ(Run(R"(
    local ok, v = decode('{"name":"x","n":3,"f":2.5,"big":5000000000,"yes":true,"no":false,'..
                         '"list":[1,"two",{"k":[]}],"obj":{"inner":{"deep":-1}}}')
    assert(ok == true)
    return table.concat({v.name, math.type(v.n), v.n, math.type(v.f), v.f, math.type(v.big), v.big,
                         tostring(v.yes), tostring(v.no), #v.list, v.list[2], type(v.list[3].k),
                         v.obj.inner.deep}, ",")
  )"),
            "x,integer,3,float,2.5,integer,5000000000,true,false,3,two,table,-1");
}

TEST_F(ParseJsonToLuaTest, NullLeavesGapsAndSetsNothing) {
  // pairs visits only keys that exist, so "1,3" shows that the null used up index 2 without
  // storing anything there.
  EXPECT_EQ(Run(R"(
    local ok, v = decode('[1,null,3]')
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys)
    local ok2, o = decode('{"a":null,"b":1}')
    return table.concat(keys, ",") .. "|" .. tostring(rawget(o, "a")) .. "," .. o.b
  )"),
            "1,3|nil,1");
}

TEST_F(ParseJsonToLuaTest, Scalars) {
  // 18446744073709551615 is 2^64 - 1, too large for Lua's signed 64-bit integer, so it must become
  // a float. The 30-digit number is about 1.23e29 and is only compared with 1e29, which avoids
  // depending on how a rounded float prints.
  EXPECT_EQ(Run(R"(
    local a, b = decode('42')
    local c, d = decode('"s"')
    local e, f = decode('18446744073709551615')
    local g, h = decode('123456789012345678901234567890')
    return table.concat({tostring(a), math.type(b), b, d, math.type(f), math.type(h), h > 1e29 and "big" or "?"}, ",")
  )"),
            "true,integer,42,s,float,float,big");
}

TEST_F(ParseJsonToLuaTest, MalformedReturnsOnlyTrue) {
  engine::ScopedLogCapture cap;
  // In order: a text cut off inside an array, an empty text, a trailing comma and a cut-off
  // literal.
  for (const char* bad : {R"({"a":[1,2)", "", "[1,]", "nul"}) {
    lua_settop(L, 0);
    lua_getglobal(L, "decode");
    lua_pushstring(L, bad);
    // LUA_MULTRET keeps the real number of results, so a stack height of 1 proves that not even a
    // nil follows the true. This relies on the stack being emptied at the start of each round.
    ASSERT_EQ(lua_pcall(L, 1, LUA_MULTRET, 0), LUA_OK) << bad;
    ASSERT_EQ(lua_gettop(L), 1) << bad;
    EXPECT_TRUE(lua_toboolean(L, 1));
  }
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "JsonConverter: ParseJsonToLua Error!"));
}

TEST_F(ParseJsonToLuaTest, NestingLimit) {
  engine::ScopedLogCapture cap;
  const int ok = JsonConverter::kMaxDepth;
  // The loop counts one table per level and stops at the innermost, empty one, whose v[1] is nil:
  // '[[]]' would give 2. Exactly kMaxDepth levels must still be accepted.
  EXPECT_EQ(Run("local ok, v = decode(string.rep('[', " + std::to_string(ok) + ") .. string.rep(']', " +
                std::to_string(ok) + "))\n"
                "local d = 0 while type(v) == 'table' do d = d + 1 v = v[1] end return d"),
            std::to_string(ok));
  // select('#') counts the results, so "1" means the text was refused with only true returned.
  EXPECT_EQ(Run("return select('#', decode(string.rep('[', 100000) .. string.rep(']', 100000)))"), "1");
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "too deep"));
}

TEST_F(ParseJsonToLuaTest, ErrorsAreLuaErrors) {
  // A missing argument is the caller's error, raised as a Lua error.
  EXPECT_NE(luaL_dostring(L, "return decode()"), LUA_OK);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("bad argument #1"), std::string::npos);
  lua_settop(L, 0);

  // Out of memory while building: the error reaches Lua and the state stays usable.
  luaL_dostring(L, R"(
    local parts = {}
    for i = 1, 2000 do parts[i] = '{"k' .. i .. '":[1,2,3]}' end
    big = '[' .. table.concat(parts, ',') .. ']'
  )");
  void* ud = nullptr;
  lua_Alloc alloc = lua_getallocf(L, &ud);
  // Wraps the state's own allocator with a budget of 64 KiB. Freed memory is not credited back, so
  // `left` bounds the total growth and not the memory in use.
  struct Limit {
    lua_Alloc inner;
    void* ud;
    size_t left;
  } limit{alloc, ud, 64 * 1024};
  lua_setallocf(
      L,
      [](void* p, void* ptr, size_t osize, size_t nsize) -> void* {
        auto* lim = static_cast<Limit*>(p);
        // For a new block ptr is null and osize holds a type tag instead of a size, so the old
        // size counts as 0. Growing a block from 100 to 160 bytes costs 60; shrinking and freeing
        // cost nothing and go straight to the inner allocator.
        if (nsize > (ptr ? osize : 0)) {
          size_t grow = nsize - (ptr ? osize : 0);
          if (grow > lim->left) return nullptr;
          lim->left -= grow;
        }
        return lim->inner(lim->ud, ptr, osize, nsize);
      },
      &limit);
  lua_getglobal(L, "decode");
  lua_getglobal(L, "big");
  EXPECT_NE(lua_pcall(L, 1, LUA_MULTRET, 0), LUA_OK);
  // The old allocator goes back before `limit` leaves scope; otherwise lua_close in TearDown would
  // call through a dangling pointer.
  lua_setallocf(L, alloc, ud);
  EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
  lua_settop(L, 0);
  EXPECT_EQ(Run("local ok, v = decode('[7]') return v[1]"), "7");
}

// Each finalizer arms a new object, so later collections decode again. One round adds 3000 * 3001
// / 2 = 4501500 ids, and the sum over five rounds is wrong if any table was damaged; seen > 0
// shows that a finalizer really ran.
TEST_F(ParseJsonToLuaTest, ReentrantFromFinalizer) {
  // A finalizer that decodes JSON while a decode is building tables must not disturb it.
  EXPECT_EQ(Run(R"(
    local seen = 0
    local function arm()
      setmetatable({}, {__gc = function() local _, v = decode('{"x":[1,2,3]}') seen = seen + #v.x arm() end})
    end
    arm()
    local parts = {}
    for i = 1, 3000 do parts[i] = '{"id":' .. i .. ',"tags":["a","b"]}' end
    collectgarbage("generational")
    local sum = 0
    for round = 1, 5 do
      local _, v = decode('[' .. table.concat(parts, ',') .. ']')
      for i = 1, #v do sum = sum + v[i].id end
    end
    return tostring(sum == 5 * 3000 * 3001 / 2 and seen > 0)
  )"),
            "true");
}
