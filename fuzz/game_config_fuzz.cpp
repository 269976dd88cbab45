// Two JSON texts of the host are outside input: the client configuration (config.game, which a
// modified package can replace) and the administration server's server-information answer. The
// first input byte picks which; the rest is the text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/paths.h"
#include "host/app/service_mgr.h"
#include "host/platform/game_config.h"

namespace fs = std::filesystem;
using OrvanClient::GameConfig;
using OrvanClient::ServiceMgr;

namespace {

// A data directory of our own holding only config.game, removed at exit.
struct DataDir {
  fs::path dir = fs::temp_directory_path() / ("orvan-config-fuzz-" + std::to_string(getpid()));
  DataDir() {
    fs::create_directories(dir);
    engine::Paths::SetDataDir(dir.string());
  }
  ~DataDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void ReadClientConfig(const uint8_t* data, size_t size) {
  static DataDir dataDir;
  const std::string file = (dataDir.dir / GameConfig::kConfigFile).string();
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return;
  const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return;
  GameConfig::Reset();
  GameConfig::Init();
  for (const auto& asset : GameConfig::GetPreloadAssets()) GameConfig::BundleNameOf(asset);
  GameConfig::GetClientConfigInt("VerifyMode", 0);
  GameConfig::GetClientConfigBool("LogShow", false);
  GameConfig::GetVersion();
}

void ReadServerInfo(const uint8_t* data, size_t size) {
  GameConfig::Reset();
  const ServiceMgr::Bytes bytes(data, data + size);
  std::string message;
  if (ServiceMgr::ProcessServerInfoAnswer(bytes, message) == ServiceMgr::ServerInfoAnswer::Accepted)
    GameConfig::GetVersion();  // the accepted "client_ver" is read back as a number
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1)
    ReadServerInfo(data + 1, size - 1);
  else
    ReadClientConfig(data + 1, size - 1);
  return 0;
}
