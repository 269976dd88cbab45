#pragma once
// UI descriptor assets: a layout descriptor (one screen or panel with its template and the atlases
// its images use) and an atlas descriptor (the sprites and pages of one UI atlas). The asset
// manager places them at "layout/<stem>/<name>.asset" and "<atlas folder>/ui_atlas_desc.asset".
// This holds what the asset manager needs (the atlas's sprite lookup); the layout's records, its
// template instantiation and the atlas's page and animation look-ups arrive with the UI descriptor
// work.
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/descriptor_asset.h"
#include "engine/assets/object_template.h"
#include "engine/render/texture.h"

namespace OrvanClient {

class UIPrefabDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(UIPrefabDesc)
 public:
  // Bundle names of the atlases the layout's images use: atlas folder + ".ab".
  std::vector<std::string> mAtlasBundleList;
  engine::Ref<engine::ObjectTemplate> mUIPrefab;

  const std::vector<std::string>& GetDependBundleList() const { return mAtlasBundleList; }
};

class UIAtlasDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(UIAtlasDesc)
 public:
  std::vector<engine::Ref<engine::Sprite>> mSpriteList;
  std::vector<engine::Ref<engine::Texture2D>> mTextureList;  // the first is the main page

  // Builds the sprite map once: every sprite of the list under its own name, empty entries skipped.
  void CheckInit();
  // The sprite of that name, or nothing.
  engine::Sprite* GetSprite(const std::string& name);

 private:
  bool mSpriteMapBuilt = false;
  std::unordered_map<std::string, engine::Ref<engine::Sprite>> mSpriteMap;
};

}  // namespace OrvanClient
