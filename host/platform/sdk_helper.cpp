#include "host/platform/sdk_helper.h"

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "host/app/game_config.h"
#include "host/app/orvan_client.h"

namespace OrvanClient {

void SdkHelper::Start() {
  orvanClient = OrvanClient::GetInstsance();
  mSdkTag = GameConfig::GetClientConfig("mSdkTag", "");
}

void SdkHelper::OnSdkEvent(const std::string& ev, std::optional<ScriptTable> param) {
  mSdkEventList.push_back({ev, std::move(param)});
}

void SdkHelper::Update() {
  if (mSdkEventList.empty()) return;
  SdkEvent e = std::move(mSdkEventList.front());
  mSdkEventList.pop_front();
  OnImmediatelySdkEvent(e.ev, std::move(e.param));
}

void SdkHelper::OnImmediatelySdkEvent(const std::string& ev, std::optional<ScriptTable> param) {
  std::vector<ScriptArg> args{ev};
  if (param)
    args.emplace_back(std::move(*param));
  else
    args.emplace_back(std::monostate{});
  ScriptManager::GetInstance().CallFunction("OnSDKEvent", args);
}

std::optional<ScriptTable> SdkHelper::ParseJsonToDic(const std::string& jsonStr) {
  nlohmann::json j = nlohmann::json::parse(jsonStr, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    engine::Log::Error("ParseJsonToDic: not a JSON object: " + jsonStr);
    return std::nullopt;
  }
  ScriptTable out;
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
