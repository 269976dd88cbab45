#include "tools/orvan/api_command.h"

#include <iostream>

#include "engine/lua/lua.h"
#include "engine/lua/lua_api.h"

namespace OrvanClient {

int RunApi(const std::string& lualsDir) {
  // Registration writes nothing but the state, so the listing is what a booted client offers.
  engine::lua::LuaServer server;
  server.Init(nullptr, nullptr, true);
  if (lualsDir.empty()) {
    std::cout << engine::lua::FormatApi(server.L());
    return 0;
  }
  std::string error;
  auto files = engine::lua::WriteLuaLsStubs(server.L(), lualsDir, &error);
  if (files.empty()) {
    std::cerr << "orvan api: " << (error.empty() ? "nothing registered" : error) << "\n";
    return 1;
  }
  for (const auto& f : files) std::cout << f << "\n";
  return 0;
}

}  // namespace OrvanClient
