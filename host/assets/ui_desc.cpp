#include "host/assets/ui_desc.h"

namespace OrvanClient {

ORVAN_DEFINE_RECORD(SpriteInfo, "OrvanClient.SpriteInfo", [](auto& r) {
  r.Field("transformPath", &SpriteInfo::transformPath);
  r.Field("atlasBundleName", &SpriteInfo::atlasBundleName);
  r.Field("spriteName", &SpriteInfo::spriteName);
})

ORVAN_DEFINE_RECORD(TransformPathInfo, "OrvanClient.TransformPathInfo", [](auto& r) {
  r.Field("transformName", &TransformPathInfo::transformName);
  r.Field("transformPath", &TransformPathInfo::transformPath);
})

ORVAN_DEFINE_TYPE(UIPrefabDesc, engine::DescriptorAsset, "OrvanClient.UIPrefabDesc", [](auto& t) {
  t.Field("mAtlasBundleList", &UIPrefabDesc::mAtlasBundleList);
  t.Field("mSpriteInfoList", &UIPrefabDesc::mSpriteInfoList);
  t.Field("mTransformPathList", &UIPrefabDesc::mTransformPathList);
  t.Field("mUIPrefab", &UIPrefabDesc::mUIPrefab);
})

ORVAN_DEFINE_RECORD(UIAnimationInfo, "OrvanClient.UIAnimationInfo", [](auto& r) {
  r.Field("mAniName", &UIAnimationInfo::mAniName);
  r.Field("mSpriteList", &UIAnimationInfo::mSpriteList);
})

ORVAN_DEFINE_TYPE(UIAtlasDesc, engine::DescriptorAsset, "OrvanClient.UIAtlasDesc", [](auto& t) {
  t.Field("mSpriteList", &UIAtlasDesc::mSpriteList);
  t.Field("mTextureList", &UIAtlasDesc::mTextureList);
  t.Field("mAnimationInfoList", &UIAtlasDesc::mAnimationInfoList);
})

void UIAtlasDesc::CheckInit() {
  if (mSpriteMapBuilt) return;
  mSpriteMapBuilt = true;
  for (const auto& s : mSpriteList)
    if (s) mSpriteMap.emplace(s->name(), s);
}

std::shared_ptr<engine::Sprite> UIAtlasDesc::GetSprite(const std::string& name) {
  CheckInit();
  const auto it = mSpriteMap.find(name);
  return it == mSpriteMap.end() ? nullptr : it->second;
}

}  // namespace OrvanClient
