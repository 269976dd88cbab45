// A run from a content source tree packs each UI atlas folder as orvan-pack does, so that its
// screens get the same sprites as the packed game.
#include "engine/assets/source_build.h"
#include "host/assets/ui_atlas_pack.h"

namespace OrvanClient {
namespace {

bool BuildAtlas(const std::string& folder, std::map<std::string, std::string>& inputs,
                std::map<std::string, std::string>& out, std::string& error) {
  AtlasSource source{folder, std::move(inputs[kAtlasSourceFile]), {}};
  inputs.erase(kAtlasSourceFile);
  source.pictures = std::move(inputs);
  return PackAtlas(source, out, error);
}

// Bump the version when the packer lays out or encodes the same pictures differently.
const engine::SourceFolderBuilderRegistration kUIAtlasSource({"UI atlas", "1", kAtlasSourceFile,
                                                              [](const std::string& name) { return IsAtlasPicture(name); },
                                                              BuildAtlas});

}  // namespace
}  // namespace OrvanClient
