/*
 * Describes the UI descriptor assets by their stored field names and puts atlas sprites on the
 * images of a layout. CreateUIObj builds the node table, instantiates the template and runs
 * SetAllSprite, which finds each listed node and calls SetAtlasSprite. That function gets the
 * atlas from DepotManager and asks it for the sprite by name. Both descriptors turn their lists
 * into maps once, on first need, so changing a list after that does not change the lookups.
 */
#include "host/assets/ui_desc.h"

#include <algorithm>
#include <cctype>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/image.h"
#include "host/assets/depot_manager.h"

namespace OrvanClient {

// The quoted names are separate from the C++ member names beside them; for the atlas types further
// down they must equal the keys PackAtlas writes, such as "mSpriteList" and "mAniName".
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

ORVAN_DEFINE_RECORD(SpriteList, "OrvanClient.SpriteList", [](auto& r) { r.Field("list", &SpriteList::list); })

ORVAN_DEFINE_TYPE(UIAtlasDesc, engine::DescriptorAsset, "OrvanClient.UIAtlasDesc", [](auto& t) {
  // The same three keys stand under "fields" in the ui_atlas_desc.asset that PackAtlas produces,
  // so a rename has to be made in both places.
  t.Field("mSpriteList", &UIAtlasDesc::mSpriteList);
  t.Field("mTextureList", &UIAtlasDesc::mTextureList);
  t.Field("mAnimationInfoList", &UIAtlasDesc::mAnimationInfoList);
})

namespace {

// "UI/Bag.ab" names the atlas folder "ui/bag".
std::string AtlasFolderOf(const std::string& bundleName) {
  std::string out;
  for (size_t i = 0; i < bundleName.size();) {
    // The match is made before lower-casing and at any position, so each lower-case ".ab" is
    // dropped wherever it stands. Near the end of the name, compare simply sees fewer characters
    // and does not match.
    if (bundleName.compare(i, 3, ".ab") == 0) {
      i += 3;
      continue;
    }
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(bundleName[i++])));
  }
  return out;
}

}  // namespace

bool SetAtlasSprite(engine::SceneObject* obj, const std::string& atlasBundleName, const std::string& spriteName) {
  // A null object and an object without an image both end here, so `obj` can be used freely in the
  // warning below.
  auto* image = obj ? obj->GetComponent<engine::Image>() : nullptr;
  if (!image) return false;
  const std::string atlasName = AtlasFolderOf(atlasBundleName);
  auto atlas = DepotManager::GetInstance().GetUIAtlasDesc(atlasName);
  if (!atlas) {
    engine::Log::Warning("atlas_des == null , bundle transformname : " + obj->name() + " , bundleName : " + atlasName +
                         " , spritename : " + spriteName + " ");
    return false;
  }
  auto sprite = atlas->GetSprite(spriteName);
  // A missing sprite is not logged, and the image keeps the sprite it had.
  if (!sprite) return false;
  image->SetSprite(std::move(sprite));
  return true;
}

// ---------------- UIPrefabDesc ----------------

void UIPrefabDesc::Init() {
  // The optional tells "not built yet" from "built but empty", so a layout without nodes is not
  // processed again.
  if (mTransformPathMap) return;
  mTransformPathMap.emplace();
  for (const auto& info : mTransformPathList) {
    // emplace leaves an existing entry alone and returns it, which is why `it->second` in the
    // message is the first path.
    auto [it, added] = mTransformPathMap->emplace(info.transformName, info.transformPath);
    if (!added)
      engine::Log::Error("UIPrefabDesc " + name() + ": node name " + info.transformName + " is listed twice (" +
                         it->second + ", " + info.transformPath + "); the first path is used");
  }
}

std::optional<std::string> UIPrefabDesc::GetTransformPath(const std::string& name) const {
  if (!mTransformPathMap) return std::nullopt;
  auto it = mTransformPathMap->find(name);
  if (it == mTransformPathMap->end()) return std::nullopt;
  return it->second;
}

engine::Node* UIPrefabDesc::CreateUIObj() {
  if (!mUIPrefab) return nullptr;
  // The sprites do not need this table, since their entries carry full paths; it is built here so
  // that GetTransformPath answers for any layout that has been created.
  Init();
  engine::SceneObject* go = mUIPrefab->Instantiate(nullptr, false);
  if (!go) return nullptr;
  SetAllSprite(go);
  return go->node();
}

void UIPrefabDesc::SetAllSprite(engine::SceneObject* go) {
  if (!go) return;
  for (const auto& info : mSpriteInfoList) {
    // An empty path means the root itself. A path that leads to no node skips just this entry, and
    // the result of SetAtlasSprite is ignored, so one bad entry does not stop the others.
    engine::Node* node = info.transformPath.empty() ? go->node() : go->node()->Find(info.transformPath);
    if (node) SetAtlasSprite(node->sceneObject(), info.atlasBundleName, info.spriteName);
  }
}

// ---------------- UIAtlasDesc ----------------

void UIAtlasDesc::CheckInit() {
  // Each map has its own guard, so the getters can call CheckInit every time and pay for the
  // building once.
  if (!mSpriteMap) {
    mSpriteMap.emplace();
    for (const auto& s : mSpriteList) {
      if (!s) continue;
      if (!mSpriteMap->emplace(s->name(), s).second)
        engine::Log::Error("UIAtlasDesc " + name() + ": sprite " + s->name() + " is listed twice; the first is used");
    }
  }
  if (!mAlphaTextureMap) {
    mAlphaTextureMap.emplace();
    static const std::string kAlpha = "_alpha";
    for (const auto& page : mTextureList) {
      if (!page || !std::string_view(page->name()).ends_with(kAlpha)) continue;
      std::string base = page->name();
      // The colour page's name becomes the key: "bag_1_alpha" is stored under "bag_1". Should two
      // pages reduce to one name, the first is kept.
      for (size_t at; (at = base.find(kAlpha)) != std::string::npos;) base.erase(at, kAlpha.size());
      mAlphaTextureMap->emplace(base, page);
    }
  }
  AnimationInfoListToSpritesDict();
}

void UIAtlasDesc::AnimationInfoListToSpritesDict() {
  // With no animations the map stays unset, which GetAnimationSprites has to test for before using
  // it.
  if (mAnimationInfoList.empty() || mAnimationSpritesMap) return;
  mAnimationSpritesMap.emplace();
  for (const auto& info : mAnimationInfoList) (*mAnimationSpritesMap)[info.mAniName] = info.mSpriteList;
}

UIAtlasDesc::SpritePtr UIAtlasDesc::GetSprite(const std::string& name) {
  CheckInit();
  auto it = mSpriteMap->find(name);
  return it == mSpriteMap->end() ? nullptr : it->second;
}

// Searches the page list directly, so alpha pages are found here too under their full names, and
// the first of two equal names wins.
UIAtlasDesc::TexturePtr UIAtlasDesc::GetTexture(const std::string& name) {
  CheckInit();
  for (const auto& page : mTextureList)
    if (page && page->name() == name) return page;
  return nullptr;
}

// Takes the name of the colour page, without "_alpha"; null means that page has no alpha page.
UIAtlasDesc::TexturePtr UIAtlasDesc::GetAlphaTexture(const std::string& name) {
  CheckInit();
  auto it = mAlphaTextureMap->find(name);
  return it == mAlphaTextureMap->end() ? nullptr : it->second;
}

// The pointer leads into this descriptor's own map, which is not changed once built, so it is good
// only as long as the descriptor lives. Null covers both an atlas without animations and an
// unknown name.
const std::vector<UIAtlasDesc::SpritePtr>* UIAtlasDesc::GetAnimationSprites(const std::string& aniName) {
  CheckInit();
  if (!mAnimationSpritesMap) return nullptr;
  auto it = mAnimationSpritesMap->find(aniName);
  return it == mAnimationSpritesMap->end() ? nullptr : &it->second;
}

}  // namespace OrvanClient
