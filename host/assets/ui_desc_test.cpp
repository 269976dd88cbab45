// The UI descriptors over the real bundle package in simulation mode: a layout and its atlas are
// files of a temporary source tree, loaded through the package's loaders.
#include "host/assets/ui_desc.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/lua/lua.h"
#include "engine/ui/image.h"
#include "host/assets/depot_manager.h"
#include "host/assets/testing/depot_test_support.h"

namespace OrvanClient {
namespace {

using engine::LogLevel;

// Encodes a w by h RGBA image, every byte 200, into a string. The row stride is w * 4 bytes
// because the pixels are tightly packed.
std::string Png(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 200);
  std::string out;
  // stb takes a plain function pointer, so the lambda captures nothing and the output string
  // travels through ctx. Appending keeps the result right however many chunks arrive.
  stbi_write_png_to_func([](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append((char*)data, n); },
                         &out, w, h, 4, px.data(), w * 4);
  return out;
}

// The panel: a root with an icon image, a "missing" entry the template lacks, an image whose
// atlas does not exist and an image whose sprite is not in the atlas.
class UIDescTest : public engine::EngineTest {
 protected:
  // Lays out the source tree first and then installs a package that reads from it, so the files
  // exist before a test asks the depot for a descriptor.
  void SetUp() override {
    EngineTest::SetUp();
    Write("ui/bag/bag.png", Png(8, 8));
    // Two 4x4 sprites on an 8x8 page, at x 0 and x 4, with a null entry between them, so a loader
    // that stopped at the null would lose "frame".
    Write("ui/bag/ui_atlas_desc.asset", R"({"type": "OrvanClient.UIAtlasDesc", "fields": {
        "mSpriteList": [{"texture": "Assets/AssetPackage/ui/bag/bag.png", "rect": [0, 0, 4, 4], "name": "icon"},
                        null,
                        {"texture": "Assets/AssetPackage/ui/bag/bag.png", "rect": [4, 0, 4, 4], "name": "frame"}],
        "mTextureList": ["Assets/AssetPackage/ui/bag/bag.png"]}})");
    Write("layout/bag/bag.prefab", R"({"root": {"name": "Bag", "children": [
        {"name": "top", "children": [{"name": "icon", "components": [{"type": "Engine.UI.Image"}]}]},
        {"name": "noatlas", "components": [{"type": "Engine.UI.Image"}]},
        {"name": "nosprite", "components": [{"type": "Engine.UI.Image"}]}]}})");
    // Each sprite row holds a node path, an atlas bundle and a sprite name. The rows cover a node
    // that is absent, an atlas that is absent, a bundle name in mixed case that must still
    // resolve, and a sprite that is absent. "icon" appears twice in the path list to provoke the
    // duplicate message.
    Write("layout/bag/bag_desc.asset", R"({"type": "OrvanClient.UIPrefabDesc", "fields": {
        "mAtlasBundleList": ["ui/bag.ab"],
        "mSpriteInfoList": [["top/missing", "ui/bag.ab", "icon"],
                            ["noatlas", "ui/nothere.ab", "icon"],
                            ["top/icon", "UI/Bag.ab", "icon"],
                            ["nosprite", "ui/bag.ab", "nosuch"]],
        "mTransformPathList": [["icon", "top/icon"], ["root", ""], ["icon", "elsewhere"]],
        "mUIPrefab": "Assets/AssetPackage/layout/bag/bag.prefab"}})");
    // With no fields at all, the descriptor has no template and empty lists.
    Write("layout/empty/empty_desc.asset", R"({"type": "OrvanClient.UIPrefabDesc", "fields": {}})");
    auto* pkg = scope.Install(std::make_unique<engine::BundlePackage>());
    pkg->SetSimulationMode(true);
    pkg->SetSourceRoot(src.path().string());
    scope.SetPreload(R"(["Assets/AssetPackage/ui/bag", "Assets/AssetPackage/layout"])");
  }

  void Write(const std::string& relative, const std::string& bytes) {
    auto file = src / ("Assets/AssetPackage/" + relative);
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps the PNG bytes from newline translation. The stream is a temporary, so the
    // file is flushed and closed by the end of this statement.
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // Null stands for either a missing node or a node without an Image, so tests assert on the
  // result before they read its sprite.
  static engine::Image* ImageAt(engine::Node* root, const std::string& path) {
    engine::Node* n = root->Find(path);
    return n ? n->sceneObject()->GetComponent<engine::Image>() : nullptr;
  }

  DepotTestScope scope;
  engine::ScopedTempDir src{"orvan-uidesc-src"};
};

TEST_F(UIDescTest, InstancesAreIndependentAndEachGetsItsSprites) {
  auto desc = DepotManager::GetInstance().GetUIPrefabDesc("bag_desc", true);
  ASSERT_TRUE(desc);
  // Capturing starts after the descriptor is loaded, so the count below covers only what the two
  // CreateUIObj calls log.
  engine::ScopedLogCapture cap;
  engine::Node* a = desc->CreateUIObj();
  engine::Node* b = desc->CreateUIObj();
  ASSERT_TRUE(a && b);
  ASSERT_NE(a, b);
  auto atlas = DepotManager::GetInstance().GetUIAtlasDesc("ui/bag");
  ASSERT_TRUE(atlas);
  for (engine::Node* root : {a, b}) {
    EXPECT_EQ(root->parent(), nullptr);
    ASSERT_TRUE(ImageAt(root, "top/icon"));
    // Both instances are compared with the same atlas object, so they must share its sprite and
    // not hold copies of it.
    EXPECT_EQ(ImageAt(root, "top/icon")->sprite(), atlas->GetSprite("icon")) << "UI/Bag.ab names the atlas ui/bag";
    EXPECT_FALSE(ImageAt(root, "noatlas")->sprite());
    EXPECT_FALSE(ImageAt(root, "nosprite")->sprite());
  }
  // The sprite is shared but the components are not: changing the image of one panel must leave
  // the other as it was.
  EXPECT_NE(ImageAt(a, "top/icon"), ImageAt(b, "top/icon"));
  // only the missing atlas is told, once per instance
  EXPECT_TRUE(cap->Contains(LogLevel::Warning, "atlas_des == null , bundle transformname : noatlas , bundleName : "
                                               "ui/nothere , spritename : icon "));
  // Of the four rows only "noatlas" logs this text, so two instances give 1 + 1 = 2. The absent
  // node and the absent sprite do not add to it.
  EXPECT_EQ(cap->Count("atlas_des == null"), 2u);
}

TEST_F(UIDescTest, NodeTableIsBuiltByInitAndKeepsTheFirstPathOfANameListedTwice) {
  auto desc = DepotManager::GetInstance().GetUIPrefabDesc("bag_desc", true);
  ASSERT_TRUE(desc);
  EXPECT_FALSE(desc->GetTransformPath("icon")) << "nothing before Init";
  engine::ScopedLogCapture cap;
  desc->Init();
  EXPECT_EQ(desc->GetTransformPath("icon"), "top/icon");
  // The result is an optional: the root's path is present but empty, whereas an unknown name has
  // no value at all. A check for emptiness would mix up the two.
  EXPECT_EQ(desc->GetTransformPath("root"), "");
  EXPECT_FALSE(desc->GetTransformPath("nothing"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "node name icon is listed twice (top/icon, elsewhere)"));

  auto empty = DepotManager::GetInstance().GetUIPrefabDesc("empty_desc", true);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->CreateUIObj(), nullptr) << "no template";
}

TEST_F(UIDescTest, AtlasFromFileSkipsEmptyEntries) {
  auto atlas = DepotManager::GetInstance().GetUIAtlasDesc("ui/bag");
  ASSERT_TRUE(atlas);
  ASSERT_TRUE(atlas->GetSprite("frame"));
  // An x of 4 belongs to the entry after the null, which shows that the null was skipped and did
  // not end the list.
  EXPECT_EQ(atlas->GetSprite("frame")->rect.x, 4);
  EXPECT_FALSE(atlas->GetSprite("nosuch"));
  ASSERT_TRUE(atlas->GetMainTexture());
  EXPECT_EQ(atlas->GetMainTexture()->width, 8);
  EXPECT_FALSE(atlas->GetAnimationSprites("any")) << "no animations, no map";
}

// Lookups go by name, so a 1x1 texture with a name is enough to stand for a page.
std::shared_ptr<engine::Texture2D> Page(const std::string& name) {
  auto t = std::make_shared<engine::Texture2D>(1, 1);
  t->SetName(name);
  return t;
}
std::shared_ptr<engine::Sprite> Frame(const std::string& name) {
  auto s = engine::Sprite::Create(nullptr, {0, 0, 1, 1});
  s->SetName(name);
  return s;
}

TEST(UIAtlasDesc, AlphaPagesAnimationsAndRepeatedNames) {
  UIAtlasDesc atlas;
  // The name with the doubled suffix is expected to serve as the alpha page of "x", so a repeated
  // suffix still leads to the base name. A page that is itself an alpha page, "bag_alpha", has no
  // companion.
  auto bag = Page("bag"), bagAlpha = Page("bag_alpha"), x = Page("x"), xAlpha2 = Page("x_alpha_alpha");
  atlas.mTextureList = {bag, bagAlpha, nullptr, x, xAlpha2};
  auto first = Frame("f"), second = Frame("f");
  atlas.mSpriteList = {first, second};
  // "run" comes first with one frame and later with three, so the size found tells which entry was
  // kept. Repeated sprites go the other way: the first "f" stays.
  atlas.mAnimationInfoList = {{"run", {first}}, {"walk", {first, second}}, {"run", {second, first, second}}};
  // Must exist before the first lookup: nothing here calls CheckInit, and the duplicate message
  // appears during the lookups that follow.
  engine::ScopedLogCapture cap;

  EXPECT_EQ(atlas.GetMainTexture(), bag);
  struct {
    const char* name;
    std::shared_ptr<engine::Texture2D> page, alpha;
  } cases[] = {{"bag", bag, bagAlpha}, {"bag_alpha", bagAlpha, nullptr}, {"x", x, xAlpha2}, {"nope", nullptr, nullptr}};
  for (auto& c : cases) {
    EXPECT_EQ(atlas.GetTexture(c.name), c.page) << c.name;
    EXPECT_EQ(atlas.GetAlphaTexture(c.name), c.alpha) << c.name;
  }
  ASSERT_TRUE(atlas.GetAnimationSprites("run"));
  EXPECT_EQ(atlas.GetAnimationSprites("run")->size(), 3u) << "the later entry of a name wins";
  EXPECT_EQ(atlas.GetAnimationSprites("walk")->size(), 2u);
  EXPECT_FALSE(atlas.GetAnimationSprites("jump"));
  EXPECT_EQ(atlas.GetSprite("f"), first);
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "sprite f is listed twice; the first is used"));
}

class UIDescLuaTest : public UIDescTest {
 protected:
  void SetUp() override {
    UIDescTest::SetUp();
    // Collects script errors so that a failed DoString can print them. The sink holds this
    // fixture's pointer, hence TearDown removes it before the fixture goes away.
    engine::lua::SetErrorSink([this](const std::string& e) { errors += e; });
    server.Init(nullptr, nullptr, true);
  }
  void TearDown() override {
    engine::lua::SetErrorSink(nullptr);
    UIDescTest::TearDown();
  }
  engine::lua::LuaServer server;
  std::string errors;
};

TEST_F(UIDescLuaTest, ScriptsAskForDependenciesPathsAndInstances) {
  // Lua arrays count from 1, so infos[3] is the "top/icon" row, and all four rows are listed even
  // though some name nodes or atlases that do not exist. The path of "icon" is nil before
  // CreateUIObj and set after it, which shows that making an instance also builds the node table.
  ASSERT_TRUE(server.DoString(R"(
    local depot = OrvanClient.DepotManager.GetInstance()
    local bag = depot:GetUIPrefabDesc("bag_desc", true)
    local deps = bag:GetDependBundleList()
    assert(#deps == 1 and deps[1] == "ui/bag.ab", tostring(deps[1]))
    deps[1] = "changed"
    assert(bag:GetDependBundleList()[1] == "ui/bag.ab", "each call gives a new array")
    local empty = depot:GetUIPrefabDesc("empty_desc", true)
    local none = empty:GetDependBundleList()
    assert(type(none) == "table" and #none == 0)
    assert(bag:GetTransformPath("icon") == nil)
    local root = bag:CreateUIObj()
    assert(root ~= nil and bag:GetTransformPath("icon") == "top/icon")
    assert(empty:CreateUIObj() == nil)
    local infos = bag.m_SpriteInfoList
    assert(#infos == 4 and infos[3].transformPath == "top/icon" and infos[3].spriteName == "icon")
    local atlas = depot:GetUIAtlasDesc("ui/bag")
    assert(atlas:GetSprite("icon") ~= nil and atlas:GetSprite("nosuch") == nil)
    assert(atlas:GetMainTexture() == atlas:GetTexture("bag"))
    assert(atlas:GetAlphaTexture("bag") == nil and atlas:GetAnimationSprites("run") == nil)
  )", "=test")) << errors;
}

}  // namespace
}  // namespace OrvanClient
