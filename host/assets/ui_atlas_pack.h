#pragma once
// UI atlases from their sources: a content folder holding "atlas.json" ships its pictures packed
// into atlas pages with the atlas descriptor beside them (docs/formats.md, "UI atlas sources").
// orvan-pack packs them into bundles; a simulation-mode run packs them the same way from the
// source tree (ui_atlas_source.cpp).
#include <map>
#include <string>

namespace OrvanClient {

inline constexpr const char* kAtlasSourceFile = "atlas.json";

// Whether a file of an atlas folder is one of its pictures (by extension: png, jpg, jpeg).
bool IsAtlasPicture(const std::string& path);

struct AtlasSource {
  std::string folder;                           // asset path of the atlas folder, "Assets/AssetPackage/ui/bag"
  std::string settings;                         // the bytes of its atlas.json
  std::map<std::string, std::string> pictures;  // file name ("icon.png") -> bytes
};

// The shipped files of the atlas (asset path -> bytes): the pages "<folder>/<name>.png",
// "<name>_1.png" ... (and their "_alpha" pages when asked for) and "<folder>/ui_atlas_desc.asset".
// The same source always gives the same bytes. False with `error` naming the file and the cause.
bool PackAtlas(const AtlasSource& source, std::map<std::string, std::string>& out, std::string& error);

}  // namespace OrvanClient
