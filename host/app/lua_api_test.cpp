// The whole script API as a booted client registers it: every function says what its parameters
// and results are called, so that `orvan api` and the editor stubs show real names and types.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/lua/lua.h"
#include "engine/lua/lua_api.h"

namespace {

using engine::lua::MemberDoc;

TEST(LuaApi, EveryRegisteredFunctionDeclaresItsNamesAndTypes) {
  engine::lua::LuaServer server;
  server.Init(nullptr, nullptr, true);
  std::vector<std::string> undeclared;
  for (const engine::lua::LuaClass* c : engine::lua::RegisteredClasses(server.L()))
    for (const MemberDoc& m : c->members)
      for (const MemberDoc::Overload& o : m.overloads) {
        const bool declared = o.paramNames.size() == o.params.size() &&
                              (o.resultNames.empty() || o.resultNames.size() == o.results.size()) &&
                              (!o.raw || !o.paramNames.empty() || !o.results.empty());
        if (!declared) undeclared.push_back(c->name + "." + m.name);
      }
  EXPECT_TRUE(undeclared.empty()) << ::testing::PrintToString(undeclared);

  // "any" only where a value of any kind is what the function takes or gives.
  std::istringstream api(engine::lua::FormatApi(server.L()));
  std::vector<std::string> vague;
  for (std::string line; std::getline(api, line);)
    if (std::regex_search(line, std::regex(R"(\bany\b)")) && line.find("IsNull(value: any)") == std::string::npos &&
        line.find("ParseJsonToLua(json: string) -> ok: true, value: any") == std::string::npos)
      vague.push_back(line);
  EXPECT_TRUE(vague.empty()) << ::testing::PrintToString(vague);
}

}  // namespace
