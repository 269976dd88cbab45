// GameTool's calls into the host activity by method name, and the parameter reader of the
// native messages. The scripts' raw forms of the calls are in game_tool_lua.cpp.
#include <nlohmann/json.hpp>

#include "host/platform/game_tool.h"

namespace OrvanClient {

void GameTool::CallAndroidFunc(const std::string& funcName, const engine::NativeArgs& paramArr) {
  try {
    engine::NativeBridge::Call(funcName, paramArr);
  } catch (const std::exception& ex) {
    engine::Log::Error(ex.what());
  }
}

std::optional<std::map<std::string, std::string>> GameTool::ParseJsonToDic(const std::string& jsonStr) {
  nlohmann::json j = nlohmann::json::parse(jsonStr, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    engine::Log::Error("ParseJsonToDic: not a JSON object: " + jsonStr);
    return std::nullopt;
  }
  std::map<std::string, std::string> out;
  for (auto& [k, v] : j.items()) {
    if (v.is_string())
      out[k] = v.get<std::string>();
    else if (v.is_boolean())
      out[k] = v.get<bool>() ? "True" : "False";
    else if (v.is_null())
      out[k] = "";
    else
      out[k] = v.dump();
  }
  return out;
}

}  // namespace OrvanClient
