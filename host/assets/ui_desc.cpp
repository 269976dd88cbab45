#include "host/assets/ui_desc.h"

namespace OrvanClient {

ORVAN_DEFINE_TYPE(UIPrefabDesc, engine::DescriptorAsset, "OrvanClient.UIPrefabDesc", [](auto& t) {
  t.Field("mAtlasBundleList", &UIPrefabDesc::mAtlasBundleList);
  t.Field("mUIPrefab", &UIPrefabDesc::mUIPrefab);
})

ORVAN_DEFINE_TYPE(UIAtlasDesc, engine::DescriptorAsset, "OrvanClient.UIAtlasDesc", [](auto& t) {
  t.Field("mSpriteList", &UIAtlasDesc::mSpriteList);
  t.Field("mTextureList", &UIAtlasDesc::mTextureList);
})

void UIAtlasDesc::CheckInit() {
  if (mSpriteMapBuilt) return;
  mSpriteMapBuilt = true;
  for (const auto& ref : mSpriteList)
    if (auto* s = ref.get()) mSpriteMap.emplace(s->name(), ref);
}

engine::Sprite* UIAtlasDesc::GetSprite(const std::string& name) {
  CheckInit();
  const auto it = mSpriteMap.find(name);
  return it == mSpriteMap.end() ? nullptr : it->second.get();
}

}  // namespace OrvanClient
