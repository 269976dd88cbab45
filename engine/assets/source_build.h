#pragma once
// What packing makes of a folder of a content source tree, made again for simulation mode: a
// folder holding a builder's marker file (a UI atlas folder with its "atlas.json") ships as the
// files the builder makes of it, and a run from the source tree reads those in its place. The
// module that owns the format registers the builder and the packer calls the same code, so both
// give the same bytes.
//
// Built files are kept in a cache folder under the writable data directory, keyed by the
// builder, the folder and the bytes of its sources, so that a later run does not build an
// unchanged folder again. Only the build of each folder's current sources is kept.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace engine {

struct SourceFolderBuilder {
  std::string name;     // in messages: "UI atlas"
  std::string version;  // part of the cache key: change it when the same sources build differently
  std::string marker;   // the file that makes a folder one of this builder's: "atlas.json"
  // The other files of the folder (by name, directly in it) that the build reads.
  std::function<bool(const std::string& fileName)> reads;
  // `folder`: the folder's asset path ("Assets/AssetPackage/ui/bag"); `inputs`: file name ->
  // bytes, the marker's included (the build may take them). Fills `out` (asset path inside the
  // folder -> bytes); false with `error` naming the file and the cause.
  std::function<bool(const std::string& folder, std::map<std::string, std::string>& inputs,
                     std::map<std::string, std::string>& out, std::string& error)>
      build;
};

class SourceFolderBuilders {
 public:
  static void Register(SourceFolderBuilder builder);
  static const std::vector<SourceFolderBuilder>& All();
};

// Registers a builder from a static initialiser of the module that owns the format.
struct SourceFolderBuilderRegistration {
  explicit SourceFolderBuilderRegistration(SourceFolderBuilder builder) {
    SourceFolderBuilders::Register(std::move(builder));
  }
};

struct BuiltFolder {
  std::map<std::string, std::string> files;  // asset path -> its file in the cache
  std::string error;                         // why the folder could not be built; then no files
  bool fromCache = false;                    // an earlier build of the same sources was used
};

// The files `builder` makes of the folder `dir` on disk (asset path `folder`), from the cache
// under `cacheRoot` when the same sources were built before, else built and kept there.
BuiltFolder BuildSourceFolder(const SourceFolderBuilder& builder, const std::string& dir, const std::string& folder,
                              const std::string& cacheRoot);

}  // namespace engine
