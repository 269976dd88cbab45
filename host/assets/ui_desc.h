#pragma once
// UI descriptor assets: a layout descriptor (one screen or panel with its template, the atlases
// its images use and its node table) and an atlas descriptor (the sprites, pages and frame
// sequences of one UI atlas). The asset manager places them at "layout/<stem>/<name>.asset" and
// "<atlas folder>/ui_atlas_desc.asset". This holds their serialized fields and what the asset
// manager needs (the atlas's sprite lookup); the layout's node table, template instantiation and
// sprite assignment, and the atlas's page and animation look-ups arrive with the UI descriptor
// work.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/descriptor_asset.h"
#include "engine/assets/object_template.h"
#include "engine/core/field_types.h"
#include "engine/render/texture.h"

namespace OrvanClient {

// One image whose sprite is assigned when the layout is instantiated.
struct SpriteInfo {
  ORVAN_RECORD(SpriteInfo)
  std::string transformPath;    // below the layout's root, names joined by "/"
  std::string atlasBundleName;  // atlas folder + ".ab"
  std::string spriteName;
};

struct TransformPathInfo {
  ORVAN_RECORD(TransformPathInfo)
  std::string transformName;
  std::string transformPath;
};

class UIPrefabDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(UIPrefabDesc)
 public:
  std::vector<std::string> mAtlasBundleList;  // atlas folder + ".ab"
  std::vector<SpriteInfo> mSpriteInfoList;
  std::vector<TransformPathInfo> mTransformPathList;
  std::shared_ptr<engine::ObjectTemplate> mUIPrefab;

  const std::vector<std::string>& GetDependBundleList() const { return mAtlasBundleList; }
};

// A named frame sequence of an atlas.
struct UIAnimationInfo {
  ORVAN_RECORD(UIAnimationInfo)
  std::string mAniName;
  std::vector<std::shared_ptr<engine::Sprite>> mSpriteList;  // in playing order
};

class UIAtlasDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(UIAtlasDesc)
 public:
  std::vector<std::shared_ptr<engine::Sprite>> mSpriteList;
  std::vector<std::shared_ptr<engine::Texture2D>> mTextureList;  // the first is the main page
  std::vector<UIAnimationInfo> mAnimationInfoList;

  // Builds the sprite map once: every sprite of the list under its own name, empty entries skipped.
  void CheckInit();
  // The sprite of that name, or nothing.
  std::shared_ptr<engine::Sprite> GetSprite(const std::string& name);

 private:
  bool mSpriteMapBuilt = false;
  std::unordered_map<std::string, std::shared_ptr<engine::Sprite>> mSpriteMap;
};

}  // namespace OrvanClient
