/*
 * Holds the data and save directories for the whole run and builds paths from them, falling back
 * to environment variables for the save directory.
 */
#include "engine/core/paths.h"

#include <cstdlib>
#include <filesystem>

namespace engine {
namespace {
std::string gDataDir = ".";
std::string gSaveDir;
}  // namespace

void Paths::SetDataDir(std::string dir) { gDataDir = std::move(dir); }
void Paths::SetSaveDir(std::string dir) { gSaveDir = std::move(dir); }
const std::string& Paths::DataDir() { return gDataDir; }

const std::string& Paths::SaveDir() {
  if (gSaveDir.empty()) gSaveDir = DefaultSaveDir();
  std::error_code ec;
  // The error_code overload does not throw; on failure the path is still returned.
  std::filesystem::create_directories(gSaveDir, ec);
  return gSaveDir;
}

std::string Paths::BundleCacheDir() { return Join(SaveDir(), "bundles"); }

std::string Paths::DefaultSaveDir() {
  // A variable set to empty text counts as unset.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return Join(x, "orvan");
  if (const char* h = std::getenv("HOME"); h && *h) return Join(h, ".local/share/orvan");
  return "orvan-save";
}

std::string Paths::Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

}  // namespace engine
