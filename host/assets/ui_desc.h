#pragma once
// UI descriptor assets: a layout descriptor (one screen or panel with its template, the atlases
// its images use and its node table) and an atlas descriptor (the sprites, pages and frame
// sequences of one UI atlas). The asset manager places them at "layout/<stem>/<name>.asset" and
// "<atlas folder>/ui_atlas_desc.asset"; orvan-pack writes the atlas descriptor from a folder of
// pictures (docs/formats.md).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/descriptor_asset.h"
#include "engine/assets/object_template.h"
#include "engine/core/field_types.h"
#include "engine/render/texture.h"

namespace engine {
class Node;
class SceneObject;
}  // namespace engine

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

// Puts the sprite `spriteName` of the atlas named by `atlasBundleName` (".ab" removed, lower
// case) on the image of `obj`. No image, or no such sprite: nothing. No such atlas: the atlas
// warning, nothing else. True when the image took the sprite.
bool SetAtlasSprite(engine::SceneObject* obj, const std::string& atlasBundleName, const std::string& spriteName);

class UIPrefabDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(UIPrefabDesc)
 public:
  std::vector<std::string> mAtlasBundleList;  // atlas folder + ".ab"
  std::vector<SpriteInfo> mSpriteInfoList;    // in assignment order
  std::vector<TransformPathInfo> mTransformPathList;
  std::shared_ptr<engine::ObjectTemplate> mUIPrefab;

  // Builds the node table once. A name listed twice keeps its first path (the second is logged).
  void Init();
  // The path recorded for `name`; nothing for an unknown name or before Init.
  std::optional<std::string> GetTransformPath(const std::string& name) const;
  const std::vector<std::string>& GetDependBundleList() const { return mAtlasBundleList; }
  // The root node of a new instance (no parent) with its sprites assigned; null without a template.
  engine::Node* CreateUIObj();
  // Assigns the listed sprites inside the instance `go`; entries are independent.
  void SetAllSprite(engine::SceneObject* go);
  const std::vector<SpriteInfo>& m_SpriteInfoList() const { return mSpriteInfoList; }

 private:
  std::optional<std::unordered_map<std::string, std::string>> mTransformPathMap;
};

// A named frame sequence of an atlas.
struct UIAnimationInfo {
  ORVAN_RECORD(UIAnimationInfo)
  std::string mAniName;
  std::vector<std::shared_ptr<engine::Sprite>> mSpriteList;  // in playing order
};

// One frame sequence of the sprite-animation component.
struct SpriteList {
  ORVAN_RECORD(SpriteList)
  std::vector<std::shared_ptr<engine::Sprite>> list;
};

class UIAtlasDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(UIAtlasDesc)
 public:
  using SpritePtr = std::shared_ptr<engine::Sprite>;
  using TexturePtr = std::shared_ptr<engine::Texture2D>;

  std::vector<SpritePtr> mSpriteList;
  std::vector<TexturePtr> mTextureList;  // the first is the main page; "x_alpha" is x's alpha page
  std::vector<UIAnimationInfo> mAnimationInfoList;

  // Builds the sprite, alpha-page and animation maps, each once. Empty entries are skipped; a
  // sprite name listed twice keeps its first sprite (the second is logged).
  void CheckInit();
  // Builds the animation map once (a later entry of one name replaces an earlier one); an atlas
  // without animations never gets one.
  void AnimationInfoListToSpritesDict();
  SpritePtr GetSprite(const std::string& name);
  TexturePtr GetTexture(const std::string& name);
  TexturePtr GetAlphaTexture(const std::string& name);
  TexturePtr GetMainTexture() const { return mTextureList.empty() ? nullptr : mTextureList.front(); }
  // The frames of that animation, or nothing.
  const std::vector<SpritePtr>* GetAnimationSprites(const std::string& aniName);

 private:
  std::optional<std::unordered_map<std::string, SpritePtr>> mSpriteMap;
  std::optional<std::unordered_map<std::string, std::vector<SpritePtr>>> mAnimationSpritesMap;
  std::optional<std::unordered_map<std::string, TexturePtr>> mAlphaTextureMap;
};

}  // namespace OrvanClient
