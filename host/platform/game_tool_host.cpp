// The GameTool operations that reach the engine, the boot and the host activity.
#include <filesystem>

#include "engine/core/engine_loop.h"
#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/paths.h"
#include "engine/native/native_bridge.h"
#include "engine/render/image_encode.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "host/core/game_state.h"
#include "host/platform/fps_counter.h"
#include "host/platform/game_tool.h"

namespace OrvanClient {

// The counter object is built on the first call, even for isShow false, and the static reference
// lets later calls reuse it. DontDestroyOnLoad keeps it across scene loads. Its settings are
// written again on each call, and Refresh comes last so that it sees them.
void GameTool::ShowFPS(bool isShow) {
  static engine::Ref<FPSCounter> counter;
  if (!counter) {
    auto* o = engine::SceneObject::Create("FPSCounter");
    engine::SceneManager::DontDestroyOnLoad(o);
    counter = engine::Ref<FPSCounter>(o->AddComponent<FPSCounter>());
  }
  counter->showDeviceInfo = false;
  counter->padding = {50, 10};
  counter->shown = isShow;
  counter->sceneObject()->SetActive(isShow);
  counter->Refresh();
}

// The value is an interval, not a rate: 3 renders one frame in three, and a value below 1 is
// stored as 1.
void GameTool::SetRenderFrame(int value) { engine::EngineLoop::SetRenderInterval(value); }

// The argument has no influence: whichever number a script passes, the machine goes to Loading.
void GameTool::ChangeGameState(int) { GameStateMachine::GetInstance().ChangeState(GameStateID::Loading); }

// This goes straight to the bridge without a catch, so an unregistered method throws to the
// caller, unlike the CallAndroidFunc wrappers below.
void GameTool::ShowQuitAlert() { engine::NativeBridge::Call("ShowQuitAlert"); }

void GameTool::SetBuglyAppInfo(const std::string& channel, const std::string& appVersion) {
  engine::NativeBridge::Call("SetBuglyAppInfo", {channel, appVersion});
}

void GameTool::SetScreenBrightValue(float val) {
  // val is captured by copy, so the task does not depend on this call's parameter still existing
  // when it runs.
  engine::NativeBridge::RunOnUiThread([val] { engine::NativeBridge::Call("SetScreenBrightness", {val}); });
}

// With no such method registered, the template form logs an error and returns the type's default,
// 0 or an empty string, so a 0 here can also mean a failed call.
float GameTool::GetScreenBrightValue() { return CallAndroidFunc<float>("GetScreenBrightness"); }
std::string GameTool::CallPreSDKPay() { return CallAndroidFunc<std::string>("CallPreSDKPay"); }
float GameTool::GetDeviceTemperature() { return CallAndroidFunc<float>("GetDeviceTemperature"); }
int32_t GameTool::GetProcessCpuRate() { return CallAndroidFunc<int32_t>("getProcessCpuRate"); }
bool GameTool::IsNotchScreen() { return CallAndroidFunc<bool>("IsNotchScreen"); }

void GameTool::OpenPhoto(const std::string& photoName) {
  engine::Log::Info("openPhoto:" + photoName);
  CallAndroidFunc("openPhoto", {photoName});
}

void GameTool::OpenCamera(const std::string& photoName) {
  engine::Log::Info("OpenCamera:" + photoName);
  CallAndroidFunc("openCamera", {photoName});
}

void GameTool::RequestVoicePermissions() { CallAndroidFunc("RequestVoicePermissions"); }

namespace {

// Both capture functions: read back, encode, write; every failure is logged and yields "".
std::string CaptureRenderTexture(const char* label, engine::RenderTexture* rt, const std::string& fileName,
                                 bool jpg, int quality) {
  // A null texture or an empty name ends here, before a directory is created or a line is logged.
  if (!rt || fileName.empty()) return {};
  auto fail = [&](const std::string& why) {
    engine::Log::Error(std::string("GameTool: ") + label + " failed: " + why);
    return std::string();
  };
  namespace fs = std::filesystem;
  std::string dir = engine::Paths::SaveDir() + "/screen_shots";
  std::error_code ec;
  // The error_code overload reports through ec instead of throwing, and a directory that already
  // exists is no error, so repeated captures pass.
  fs::create_directories(dir, ec);
  if (ec) return fail("cannot create " + dir + ": " + ec.message());
  // The pixels live only in this image: nothing is left behind on any path out.
  engine::RgbaImage image;
  std::string err;
  if (!engine::RenderSystem::ReadRenderTexture(*rt, &image, &err)) return fail(err);
  // quality matters for JPG alone; the PNG caller passes 0, which is not read.
  auto bytes = jpg ? engine::EncodeRgbJpg(image, quality) : engine::EncodeRgbPng(image);
  if (bytes.empty()) return fail(std::string("cannot encode the ") + (jpg ? "JPG" : "PNG") + " image");
  std::string path = dir + "/" + fileName;
  if (!engine::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &err))
    return fail(err);
  // The full path is returned only after the write succeeded, so a non-empty result means the file
  // is there.
  return path;
}

}  // namespace

std::string GameTool::EncodeRenderTextureToPNGInPersistentDataPath(engine::RenderTexture* renderTexture,
                                                                   const std::string& fileName) {
  return CaptureRenderTexture("EncodeRenderTextureToPNGInPersistentDataPath", renderTexture, fileName, false, 0);
}

std::string GameTool::EncodeRenderTextureToJPGInPersistentDataPath(engine::RenderTexture* renderTexture,
                                                                   const std::string& fileName, int quality) {
  return CaptureRenderTexture("EncodeRenderTextureToJPGInPersistentDataPath", renderTexture, fileName, true, quality);
}

}  // namespace OrvanClient
