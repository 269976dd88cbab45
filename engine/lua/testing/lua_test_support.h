#pragma once
// A fresh engine and Lua state per test, with the Lua errors collected as one text.
#include <string>

#include "engine/core/testing/core_test_support.h"
#include "engine/lua/lua.h"

namespace engine {

class LuaTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    lua::SetErrorSink([this](const std::string& e) { errors += e; });
    server.Init(nullptr, nullptr, true);
  }
  void TearDown() override {
    lua::SetErrorSink(nullptr);
    EngineTest::TearDown();
  }
  // The error a chunk raises, or "" when it runs.
  std::string ErrorOf(const std::string& chunk) {
    errors.clear();
    if (server.DoString(chunk)) return "";
    return errors.empty() ? "(an error without a message)" : errors;
  }
  lua::LuaServer server;
  std::string errors;
};

}  // namespace engine
