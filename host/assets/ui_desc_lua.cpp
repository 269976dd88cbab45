// The UI descriptors as scripts see them: OrvanClient.UIAtlasDesc (BindDll, position 26) and
// OrvanClient.UIPrefabDesc (BindDll, position 28).
#include "engine/lua/lua.h"
#include "engine/core/node.h"
#include "host/assets/ui_desc.h"

namespace OrvanClient {
namespace {

void BindUIAtlasDesc(lua_State* L) {
  using A = UIAtlasDesc;
  engine::lua::ClassBuilder<A>(L)
      .Method("CheckInit", &A::CheckInit, "", "builds the sprite, alpha-page and animation maps once")
      .Method("AnimationInfoListToSpritesDict", &A::AnimationInfoListToSpritesDict)
      .Method("GetSprite", [](A* a, const std::string& n) { return a->GetSprite(n); }, "name")
      .Method("GetTexture", [](A* a, const std::string& n) { return a->GetTexture(n); }, "name",
              "the first page of that exact name")
      .Method("GetAlphaTexture", [](A* a, const std::string& n) { return a->GetAlphaTexture(n); }, "name",
              "the alpha companion of the page")
      .Method("GetMainTexture", [](A* a) { return a->GetMainTexture(); })
      .Method("GetAnimationSprites",
              [](A* a, const std::string& n) -> std::optional<std::vector<A::SpritePtr>> {
                // The lookup gives a pointer, null for an unknown name or an atlas without
                // animations. Dereferencing it copies the frame list into the optional, so a
                // script that edits its table leaves the descriptor's list alone, and nullopt
                // reaches it as nil.
                if (auto* frames = a->GetAnimationSprites(n)) return *frames;
                return std::nullopt;
              },
              "aniName", "the frames in playing order, or nil");
}

// A path lookup gives nil until the node table exists, which CreateUIObj also brings about. The
// root's own path is an empty string, not nil, and Lua counts that as true, so a plain nil test
// tells the two apart.
void BindUIPrefabDesc(lua_State* L) {
  using P = UIPrefabDesc;
  engine::lua::ClassBuilder<P>(L)
      .Method("GetTransformPath", [](P* p, const std::string& n) { return p->GetTransformPath(n); }, "name",
              "the node path below the layout's root, or nil")
      .Method("CreateUIObj", [](P* p) { return p->CreateUIObj(); }, "", "the root node of a new instance, or nil")
      // A new array of the bundle names each time, so a script may keep or change it.
      .Method("GetDependBundleList", [](P* p) { return p->GetDependBundleList(); }, "-> bundleNames")
      .Property("m_SpriteInfoList", [](P* p) {
        // The whole list is rebuilt on each read of the property, so a script should keep it in a
        // local instead of indexing the property in a loop. Order is kept: the third entry is
        // element 3 in Lua.
        std::vector<std::map<std::string, std::string>> out;
        for (const auto& s : p->m_SpriteInfoList())
          out.push_back({{"transformPath", s.transformPath}, {"atlasBundleName", s.atlasBundleName}, {"spriteName", s.spriteName}});
        return out;
      }, "the images whose sprites are assigned, as {transformPath, atlasBundleName, spriteName}");
}

}  // namespace

ORVAN_LUA_BIND(BindDll, 26, BindUIAtlasDesc)
ORVAN_LUA_BIND(BindDll, 28, BindUIPrefabDesc)

}  // namespace OrvanClient
