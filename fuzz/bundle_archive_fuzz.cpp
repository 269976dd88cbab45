// A bundle file is a zip from the download server (checked against the manifest's hash, but the
// reader must not depend on that): open it from disk as the package does and read every entry.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/assets/bundle_archive.h"

namespace {

// One scratch file per process, removed at exit.
struct ScratchFile {
  std::string path = (std::filesystem::temp_directory_path() / ("orvan-bundle-fuzz-" + std::to_string(getpid()) + ".ab")).string();
  ~ScratchFile() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchFile scratch;
  if (FILE* f = std::fopen(scratch.path.c_str(), "wb")) {
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;
  } else {
    return 0;
  }
  std::string error;
  const auto archive = engine::BundleArchive::Open(scratch.path, &error);
  if (!archive) return 0;
  size_t read = 0;
  for (const auto& name : archive->EntryNames()) {
    if (!archive->Has(name)) __builtin_trap();  // every listed name can be found again
    auto bytes = archive->Read(name, &error);
    // A stored entry seen in place holds what reading it gives.
    if (auto view = archive->View(name); view && (!bytes || *view != *bytes)) __builtin_trap();
    if (++read == 64) break;  // enough to reach every code path; keeps each run short
  }
  archive->Read("Assets/AssetPackage/missing.txt", &error);
  return 0;
}
