#pragma once
// orvan-pack's UI atlases: a content folder holding "atlas.json" ships its pictures packed into
// atlas pages with the atlas descriptor beside them (docs/formats.md, "UI atlas sources").
#include <map>
#include <string>

namespace orvan_pack {

inline constexpr const char* kAtlasSourceFile = "atlas.json";

struct AtlasSource {
  std::string folder;                           // asset path of the atlas folder, "Assets/AssetPackage/ui/bag"
  std::string settings;                         // the bytes of its atlas.json
  std::map<std::string, std::string> pictures;  // file name ("icon.png") -> bytes
};

// The shipped files of the atlas (asset path -> bytes): the pages "<folder>/<name>.png",
// "<name>_1.png" ... (and their "_alpha" pages when asked for) and "<folder>/ui_atlas_desc.asset".
// The same source always gives the same bytes. False with `error` naming the file and the cause.
bool PackAtlas(const AtlasSource& source, std::map<std::string, std::string>& out, std::string& error);

}  // namespace orvan_pack
