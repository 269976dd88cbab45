#include "engine/assets/source_build.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/digest.h"
#include "engine/core/file_io.h"
#include "engine/core/paths.h"

namespace engine {
namespace fs = std::filesystem;
namespace {

// The list of built files, written last: a cache entry without it is not complete.
constexpr const char* kIndexFile = "built.list";

std::vector<SourceFolderBuilder>& Registry() {
  static std::vector<SourceFolderBuilder> builders;
  return builders;
}

bool WritePlain(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && out.flush();
}

// The entry's files by asset path, or nothing when the entry is missing or incomplete.
std::map<std::string, std::string> ReadEntry(const fs::path& entry, const std::string& folder) {
  std::map<std::string, std::string> files;
  auto index = ReadWholeFile((entry / kIndexFile).string());
  if (!index) return files;
  std::istringstream in(*index);
  std::error_code ec;
  for (std::string name; std::getline(in, name);) {
    if (name.empty()) continue;
    const fs::path file = entry / name;
    if (!fs::is_regular_file(file, ec)) return {};
    files[folder + "/" + name] = file.string();
  }
  return files;
}

}  // namespace

void SourceFolderBuilders::Register(SourceFolderBuilder builder) { Registry().push_back(std::move(builder)); }

const std::vector<SourceFolderBuilder>& SourceFolderBuilders::All() { return Registry(); }

BuiltFolder BuildSourceFolder(const SourceFolderBuilder& builder, const std::string& dir, const std::string& folder,
                              const std::string& cacheRoot) {
  BuiltFolder result;
  std::error_code ec;
  std::map<std::string, std::string> inputs;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    // Hidden files (an editor's backups) are left out, as packing leaves them out.
    if (!e.is_regular_file(ec) || name.starts_with(".") ||
        (name != builder.marker && !(builder.reads && builder.reads(name))))
      continue;
    std::string why;
    auto bytes = ReadWholeFile(e.path().string(), &why);
    if (!bytes) {
      result.error = e.path().string() + ": cannot read: " + why;
      return result;
    }
    inputs[name] = std::move(*bytes);
  }
  if (ec) {
    result.error = dir + ": cannot list the folder: " + ec.message();
    return result;
  }

  Sha256Hasher key;
  for (const std::string& part : {builder.name, builder.version, folder}) {
    key.Update(std::to_string(part.size()) + ":");
    key.Update(part);
  }
  for (const auto& [name, bytes] : inputs) {
    key.Update(std::to_string(name.size()) + ":" + name + std::to_string(bytes.size()) + ":");
    key.Update(bytes);
  }
  // One folder per source folder, holding the build of its current sources.
  const fs::path place = fs::path(cacheRoot) / Sha256Hex(builder.name + "\n" + folder).substr(0, 16);
  const fs::path entry = place / key.FinalHex();
  result.files = ReadEntry(entry, folder);
  if (!result.files.empty()) {
    result.fromCache = true;
    return result;
  }

  std::map<std::string, std::string> out;
  if (!builder.build(folder, inputs, out, result.error)) {
    if (result.error.empty()) result.error = folder + ": the " + builder.name + " cannot be built";
    return result;
  }
  inputs.clear();  // the sources' bytes are not needed past the build
  const std::string prefix = folder + "/";
  for (const auto& [asset, bytes] : out) {
    const std::string name = asset.substr(std::min(asset.size(), prefix.size()));
    if (!asset.starts_with(prefix) || name.empty() || name.find('/') != std::string::npos || name == kIndexFile) {
      result.error = folder + ": the " + builder.name + " build wrote " + asset + ", which is not a file of the folder";
      return result;
    }
  }

  // Written beside the entry and renamed into place, so that a run stopped half-way or another
  // run building the same folder never leaves a partial entry behind.
  static std::atomic<int> counter{0};
  const fs::path staging =
      place / (".staging-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
  fs::create_directories(staging, ec);
  std::string index;
  bool written = !ec;
  for (auto it = out.begin(); written && it != out.end(); it = out.erase(it)) {
    const std::string name = it->first.substr(prefix.size());
    written = WritePlain(staging / name, it->second);
    index += name + "\n";
  }
  written = written && WritePlain(staging / kIndexFile, index);
  if (!written) {
    fs::remove_all(staging, ec);
    result.error = staging.string() + ": cannot write the built " + builder.name + " there";
    return {{}, result.error, false};
  }
  fs::rename(staging, entry, ec);
  if (ec) fs::remove_all(staging, ec);  // another run put the same entry there first
  result.files = ReadEntry(entry, folder);
  if (result.files.empty()) {
    result.error = entry.string() + ": cannot keep the built " + builder.name + " there";
    return result;
  }
  // Builds of the folder's earlier sources only take space.
  for (const auto& e : fs::directory_iterator(place, ec))
    if (e.path() != entry && !e.path().filename().string().starts_with(".staging-")) fs::remove_all(e.path(), ec);
  return result;
}

}  // namespace engine
