/*
 * Builds signed forms for the administration server, posts them and interprets the answers. Both
 * posts take the root address from GameConfig and, when it is empty, log an error and send
 * nothing. The server-information request leaves its answer to the caller's callbacks;
 * ProcessServerInfoAnswer turns answer bytes into an outcome and, on acceptance, updates
 * GameConfig and the current bundle package. A boot report handles its own answer, posting the
 * same form again until it is accepted, the answer is unreadable or the posts run out.
 */
#include "host/app/service_mgr.h"

#include "engine/assets/bundle_package.h"
#include "engine/core/log.h"
#include "host/app/game_constant.h"
#include "host/platform/game_config.h"
#include "host/platform/game_tool.h"
#include "host/platform/json_converter.h"

namespace OrvanClient {
namespace {

const char* const kNoRoot = "GetServerInfo Error: DitchID Or RootUrl is Null!";
const char* const kParseError = "GetServerInfoState: Parse ServerConfig Error!";

std::string Channel() { return GameConfig::GetClientConfig(GameConstant::ChannelID, "1"); }
std::string SubChannel() { return GameConfig::GetClientConfig(GameConstant::SubChannelID, "0"); }

// An empty body is unreadable too; it is refused here because the JSON reader would hand the
// null data of an empty vector to memcpy.
bool ReadAnswer(const ServiceMgr::Bytes& data, JsonConverter::DataMap& answer) {
  return !data.empty() && JsonConverter::ParseJson(data, answer);
}

}  // namespace

bool ServiceMgr::SendServerInfoRequest(HttpRequest::HttpSuccessCallBack onSuccess,
                                       HttpRequest::HttpFailCallBack onFail) {
  const std::string channel = Channel();
  const std::string ver = GameConfig::GetClientConfig(GameConstant::AuditVersion, "0");
  const std::string subChannel = SubChannel();
  const std::string root = GameConfig::GetServerUrl();
  if (root.empty()) {
    engine::Log::Error(kNoRoot);
    return false;
  }
  // The signed text runs the name=value pairs together without separators and ends with the key:
  // with all three defaults it is channelId=1subChannelId=0ver=0 and then the key. The form below
  // must carry the same strings that were signed.
  const std::string sign = GameTool::GetMD5("channelId=" + channel + "subChannelId=" + subChannel +
                                            "ver=" + ver + GameTool::GetHttpSecretKey());
  HttpRequest::Form form;
  form.AddField("channelId", channel);
  form.AddField("subChannelId", subChannel);
  form.AddField("ver", ver);
  form.AddField("requestSign", sign);
  const std::string url = root + "audit";
  HttpRequest::CreatePostRequest(url, form, std::move(onSuccess), std::move(onFail));
  engine::Log::Info("Root Url: " + url + " , " + channel + " , " + subChannel + " , " + ver);
  return true;
}

ServiceMgr::ServerInfoAnswer ServiceMgr::ProcessServerInfoAnswer(const Bytes& data, std::string& message) {
  JsonConverter::DataMap answer;
  if (!ReadAnswer(data, answer)) {
    engine::Log::Error(kParseError);
    message = "unreadable server information";
    return ServerInfoAnswer::Unusable;
  }
  auto code = answer.find("code");
  if (code != answer.end() && code->second == "2000") {
    // Both members are looked up before anything is stored, so a refused answer leaves the
    // configuration and the bundle package as they were.
    auto clientVer = answer.find("client_ver");
    auto resUri = answer.find("res_uri");
    if (clientVer == answer.end() || resUri == answer.end()) {
      // Half an update would leave the version and the download address out of step.
      message = "server information lacks client_ver or res_uri";
      engine::Log::Error("GetServerInfoState: " + message);
      return ServerInfoAnswer::Unusable;
    }
    GameConfig::SetServerConfig("version", clientVer->second);
    GameConfig::SetServerConfig("res_url", resUri->second);
    auto& bundles = engine::BundlePackage::Current();
    bundles.gameVersion = GameConfig::GetServerConfig("version", "");
    engine::Log::Info("========> Get Server Info Success : " + clientVer->second + " , " + resUri->second);
    bundles.downloadUrl = resUri->second;
    return ServerInfoAnswer::Accepted;
  }
  // An answer without any code also gets here: a message alone makes it Rejected, and without one
  // the text names the code or says (none).
  auto text = answer.find("message");
  if (text != answer.end()) {
    message = text->second;
    return ServerInfoAnswer::Rejected;
  }
  message = "server information refused with code " + (code == answer.end() ? "(none)" : code->second);
  return ServerInfoAnswer::Unusable;
}

void ServiceMgr::OnSendHttpPost(int pos) {
  const std::string root = GameConfig::GetServerUrl();
  if (root.empty()) {
    engine::Log::Error(kNoRoot);
    return;
  }
  const std::string channel = Channel();
  const std::string subChannel = SubChannel();
  const std::string imei = GameConfig::GetClientConfig(GameConstant::IMEI, "000000");
  // Read once, so the signed time and the posted one agree; repeats of the report carry this same
  // time.
  const std::string time = std::to_string(ConvertDateTimep(Now()));
  const std::string position = std::to_string(pos);
  // The order signed differs from the order of the form's fields: imei and pos come before
  // subChannelId here.
  const std::string sign =
      GameTool::GetMD5("channelId=" + channel + "imei=" + imei + "pos=" + position + "subChannelId=" +
                       subChannel + "time=" + time + GameTool::GetHttpSecretKey());
  HttpRequest::Form form;
  form.AddField("channelId", channel);
  form.AddField("subChannelId", subChannel);
  form.AddField("imei", imei);
  form.AddField("pos", position);
  form.AddField("time", time);
  form.AddField("requestSign", sign);
  if (GameConfig::GetClientConfigBool("LogEnable", false)) {
    engine::Log::Info("======================> 发送打点 : " + position + " , 参数 ：" + channel + " , " +
                      subChannel + " , " + imei);
  }
  OnHttpPostRepetitionLoss(root + "loss", form, 0);
}

void ServiceMgr::OnHttpPostRepetitionLoss(const std::string& url, const HttpRequest::Form& form,
                                          int sendCount) {
  // sendCount is the number of posts already made: calls with 0, 1 and 2 post, and the call with 3
  // stops the chain.
  if (sendCount >= kMaxReportPosts) return;
  const int sent = sendCount + 1;
  // The callbacks hold their own copies of the address and form, since they run after the caller's
  // objects may be gone.
  HttpRequest::CreatePostRequest(
      url, form,
      [url, form, sent](const Bytes& data) {
        JsonConverter::DataMap answer;
        // Unreadable answers end the report; a readable one without code 2000, or a failed post,
        // leads to the next attempt.
        if (!ReadAnswer(data, answer)) {
          engine::Log::Error(kParseError);
          return;
        }
        auto code = answer.find("code");
        if (code == answer.end() || code->second != "2000") OnHttpPostRepetitionLoss(url, form, sent);
      },
      [url, form, sent](const std::string&) { OnHttpPostRepetitionLoss(url, form, sent); });
}

// The cast does the truncating, so times less than a second either side of the epoch give 0.
int64_t ServiceMgr::ConvertDateTimep(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace OrvanClient
