// Textures, sprites, shaders, materials and meshes, and descriptors whose fields refer to them.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/assets/bundle_package.h"
#include "engine/assets/descriptor_asset.h"
#include "engine/assets/testing/asset_bytes.h"
#include "engine/assets/testing/asset_kind_cases.h"
#include "engine/assets/testing/memory_assets.h"
#include "engine/core/field_types.h"
#include "engine/core/log.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace engine {
namespace {

using namespace engine::testing;

// 2x2 RGBA image: top row red, green; bottom row blue, white.
std::string Png() { return PngBytes(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}); }

// Each row gives a path, the file's bytes, and then either the type name the load must produce or
// a fragment its error must contain; the unused one of the two is null. The path's extension picks
// the loader, and the .JPG row shows that its case does not matter.
TEST(RenderAssetKinds, EachKindLoadsItsFormatAndRejectsBadBytes) {
  // BinaryMesh's argument ends up as the last index of its one triangle. With 2 the triangle is 0,
  // 1, 2 over three vertices and loads; with 3 it points one past the last vertex, so the error
  // names vertex 3. Cutting the bytes to 30 tests the length check instead.
  ExpectKindCases({
      {"a/tex.png", Png(), "Engine.Texture2D", nullptr},
      {"a/tex.png", "GIF89a....", nullptr, "not a PNG or JPEG"},
      {"a/tex.png", Png().substr(0, 40), nullptr, "damaged image"},
      {"a/photo.JPG", Jpg(), "Engine.Texture2D", nullptr},
      {"a/q.mesh", BinaryMesh(2), "Engine.Mesh", nullptr},
      {"a/q.mesh", BinaryMesh(3), nullptr, "vertex 3"},
      {"a/q.mesh", BinaryMesh(2).substr(0, 30), nullptr, "cut short"},
      {"a/j.mesh", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [0,1]})", nullptr, "multiple of 3"},
      {"a/x.shader", R"({"name": "Qen/X", "properties": [{"name": "_A", "type": "Float"}]})", "Engine.Shader", nullptr},
      {"a/x.shader", R"({"properties": [{"name": "_A", "type": "Range"}]})", nullptr, "range"},
      {"a/x.mat", R"({"shader": "Standard", "floats": {"_A": 1}})", "Engine.Material", nullptr},
      {"a/x.mat", R"({"floats": {"_A": "one"}})", nullptr, "floats._A"},
      {"a/x.shader", R"({"levels": [{"lod": 100, "fragment": "void main() {}", "blend": "SrcAlpha OneMinusSrcAlpha"}]})",
       "Engine.Shader", nullptr},
      {"a/x.shader", R"({"levels": [{"blend": "SrcAlpha"}]})", nullptr, "two factors"},
      {"a/x.shader", R"({"levels": [{"zTest": "Sometimes"}]})", nullptr, "zTest"},
      {"a/x.shader", R"({"levels": [{"vertex": 3}]})", nullptr, "GLSL text"},
  });
}

// An image file can serve as a texture or a sprite, so the kind asked for decides what comes back.
// The test goes through both routes: naming the kind at load time, and converting an object
// already loaded with AssetAsKind.
TEST(RenderAssetKinds, WantedKindDecidesBetweenTextureAndSpriteAndRefusesOthers) {
  std::string err;
  auto tex = std::dynamic_pointer_cast<Texture2D>(LoadBytes("ui/icon.png", Png(), &err));
  ASSERT_TRUE(tex) << err;
  EXPECT_EQ(tex->name(), "icon");
  // Fixes the row size the next checks rely on: 2 pixels of 4 bytes make 8 bytes a row, so indexes
  // 0 to 7 are the bottom row and index 8 starts the top one.
  ASSERT_EQ(tex->width, 2);
  // rows from the bottom: the file's bottom row (blue, white) comes first
  EXPECT_EQ(std::vector<uint8_t>(tex->pixels.begin(), tex->pixels.begin() + 8),
            (std::vector<uint8_t>{0, 0, 255, 255, 255, 255, 255, 255}));
  EXPECT_EQ(tex->pixels[8], 255);  // top-left red

  // The same bytes as above, now with a wanted kind. Without one a PNG becomes a Texture2D; with
  // Sprite it becomes a sprite over a texture of its own, whose rect covers the full 2x2 image.
  auto sprite = std::dynamic_pointer_cast<Sprite>(LoadBytes("ui/icon.png", Png(), &err, &Sprite::StaticType()));
  ASSERT_TRUE(sprite) << err;
  EXPECT_EQ(sprite->rect, (Rect{0, 0, 2, 2}));
  ASSERT_TRUE(sprite->texture);
  EXPECT_EQ(sprite->texture->width, 2);

  // a package that caches by path may hold either kind; both convert to the other
  EXPECT_EQ(AssetAsKind(sprite, &Texture2D::StaticType()), sprite->texture);
  // Going from texture to sprite wraps the existing texture rather than copying it, which the
  // pointer comparison below checks. Sprite to texture simply hands back the sprite's texture.
  auto over = std::dynamic_pointer_cast<Sprite>(AssetAsKind(tex, &Sprite::StaticType()));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->texture, tex);
  // A conversion between unrelated kinds gives null, with no error text; only the load further
  // down explains the refusal.
  EXPECT_EQ(AssetAsKind(tex, &Mesh::StaticType()), nullptr);

  EXPECT_EQ(LoadBytes("ui/icon.png", Png(), &err, &Mesh::StaticType()), nullptr);
  EXPECT_NE(err.find("is a Engine.Texture2D, not a Engine.Mesh"), std::string::npos) << err;
}

// Unloading frees the pixel memory at once instead of waiting for the last shared_ptr to go. Code
// that keeps a texture past its handle's release therefore holds an object with no pixels.
TEST(RenderAssetKinds, ATextureThePackageUnloadsGivesUpItsPixels) {
  ScopedTempDir src{"orvan-render-src"};
  const std::string path = "Assets/AssetPackage/ui/icon.png";
  std::filesystem::create_directories((src / path).parent_path());
  std::ofstream(src / path, std::ios::binary) << Png();
  BundlePackage pkg;
  // In simulation mode the package reads the source file under the source root, so no bundle has
  // to be built; both calls must come before the first LoadAsset.
  pkg.SetSimulationMode(true);
  pkg.SetSourceRoot(src.path().string());
  auto h = pkg.LoadAsset(path);
  ASSERT_TRUE(h);
  auto tex = std::dynamic_pointer_cast<Texture2D>(h->asset());
  ASSERT_TRUE(tex);
  // A Ref tests false once its target is released, even while the object still exists. The
  // shared_ptr `tex` keeps the object in memory, so the check at the end cannot pass merely
  // because it was destroyed.
  Ref<Texture2D> weak(tex.get());
  EXPECT_EQ(tex->pixels.size(), 16u);
  // `h` is the only handle taken on this path, so a single Release is enough to make the package
  // unload the texture.
  h->Release();
  EXPECT_TRUE(tex->pixels.empty());  // even though this test still holds the object
  EXPECT_TRUE(tex->released());
  EXPECT_FALSE(weak);
}

// Two reload behaviours side by side: a texture is updated in place, so everything pointing at it
// sees the new picture, while a material is replaced in the package and existing holders keep the
// old one.
TEST(RenderAssetKinds, AReloadedPictureChangesTheTextureInUseAndAReloadedMaterialIsSwapped) {
  ScopedTempDir src{"orvan-render-src"};
  const std::string png = "Assets/AssetPackage/ui/icon.png", mat = "Assets/AssetPackage/ui/icon.mat";
  auto write = [&](const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories((src / path).parent_path());
    std::ofstream(src / path, std::ios::binary | std::ios::trunc) << bytes;
  };
  write(png, Png());
  write(mat, R"({"shader": "Standard", "floats": {"_A": 1}})");
  BundlePackage pkg;
  pkg.SetSimulationMode(true);
  pkg.SetSourceRoot(src.path().string());

  // Loaded as a sprite on purpose: the package then holds a Sprite for this path, and the reload
  // has to reach the texture behind it.
  auto sh = pkg.LoadAsset(png, &Sprite::StaticType());
  ASSERT_TRUE(sh);
  auto sprite = std::dynamic_pointer_cast<Sprite>(sh->asset());
  ASSERT_TRUE(sprite);
  // Address and version are noted before the reload, to prove afterwards that the object is the
  // same one and that its contents are marked as changed.
  Texture2D* tex = sprite->texture.get();
  uint32_t version = tex->version();

  // A bigger picture: the same texture object takes the new pixels and the sprite its size.
  write(png, PngBytes(3, 1, {9, 9, 9, 255, 8, 8, 8, 255, 7, 7, 7, 255}));
  std::string why;
  // The new picture is 3x1, so 3 * 1 * 4 = 12 bytes replace the earlier 16, and the sprite's rect
  // grows from 2 to 3 wide.
  ASSERT_TRUE(pkg.ReloadAsset(png, &why)) << why;
  EXPECT_EQ(sh->asset(), sprite);
  EXPECT_EQ(sprite->texture.get(), tex);
  EXPECT_EQ(tex->width, 3);
  EXPECT_EQ(tex->pixels.size(), 12u);
  EXPECT_EQ(tex->pixels[0], 9);
  EXPECT_GT(tex->version(), version);  // the backend uploads it again
  EXPECT_EQ(sprite->rect.width, 3);

  // A file that no longer decodes leaves the picture as it was.
  write(png, "not a picture");
  // The failed reload must not touch the texture, so the width is still the 3 of the last good
  // picture.
  EXPECT_FALSE(pkg.ReloadAsset(png, &why));
  EXPECT_NE(why.find("not a PNG or JPEG"), std::string::npos) << why;
  EXPECT_EQ(tex->width, 3);

  // Without a hook of its kind, later requests get the new object; the old one still works.
  auto mh = pkg.LoadAsset(mat);
  auto oldMat = std::dynamic_pointer_cast<Material>(mh->asset());
  ASSERT_TRUE(oldMat);
  write(mat, R"({"shader": "Standard", "floats": {"_A": 2}})");
  ASSERT_TRUE(pkg.ReloadAsset(mat, &why)) << why;
  // The second LoadAsset asks for the same path after the reload, so it must return the
  // replacement, holding 2, while `oldMat` still reads 1.
  auto newMat = std::dynamic_pointer_cast<Material>(pkg.LoadAsset(mat)->asset());
  ASSERT_TRUE(newMat);
  EXPECT_NE(newMat, oldMat);
  EXPECT_EQ(oldMat->GetFloat("_A"), 1);
  EXPECT_EQ(newMat->GetFloat("_A"), 2);

  // Reloading is no way to load: a path that was never requested is refused and stays unloaded
  // afterwards.
  EXPECT_FALSE(pkg.ReloadAsset("Assets/AssetPackage/ui/never_loaded.png", &why));
  EXPECT_EQ(why, "not loaded");
  EXPECT_FALSE(pkg.IsLoaded("Assets/AssetPackage/ui/never_loaded.png"));
  EXPECT_TRUE(pkg.IsLoaded(png));
}

// Both encodings share the .mesh extension and must fill the same Mesh fields, so the loader tells
// them apart by content.
TEST(RenderAssetKinds, MeshesInBothForms) {
  std::string err;
  auto bin = std::dynamic_pointer_cast<Mesh>(LoadBytes("m.mesh", BinaryMesh(2), &err));
  ASSERT_TRUE(bin) << err;
  EXPECT_EQ(bin->vertexCount(), 3);
  EXPECT_EQ(bin->uv.size(), 3u);
  // Normals are optional; a file without them leaves the array empty rather than filled with
  // made-up values.
  EXPECT_TRUE(bin->normals.empty());
  EXPECT_EQ(bin->triangles(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(bin->bounds.center, (Vector3{0.5f, 1, 0}));

  auto json = std::dynamic_pointer_cast<Mesh>(LoadBytes("m.mesh", R"({
      "vertices": [[0,0,0],[2,0,0],[0,4,0],[0,0,6]],
      "normals": [[0,0,1],[0,0,1],[0,0,1],[0,0,1]],
      "subMeshes": [[0,1,2],[0,2,3]]})", &err));
  ASSERT_TRUE(json) << err;
  EXPECT_EQ(json->subMeshCount(), 2);
  // The vertices span 0 to 2 in x, 0 to 4 in y and 0 to 6 in z. The centre is the midpoint (1, 2,
  // 3), and the extents are half the size, which gives the same numbers here.
  EXPECT_EQ(json->bounds.center, (Vector3{1, 2, 3}));  // computed when the file gives none
  EXPECT_EQ(json->bounds.extents, (Vector3{1, 2, 3}));
  // Per-vertex arrays must match the vertex count; two normals for one vertex fail the whole load.
  EXPECT_EQ(LoadBytes("m.mesh", R"({"vertices": [[0,0,0]], "normals": [[0,0,1],[0,1,0]]})", &err), nullptr);
  EXPECT_NE(err.find("normals: 2 for 1 vertices"), std::string::npos) << err;
}

// ---------------- assets that refer to others ----------------

TEST(RenderAssetKinds, MaterialsResolveTheirShaderAndTextures) {
  testing::MemoryAssets assets;
  assets.files["shader/char.shader"] = R"({
      "name": "Qen/Character", "renderQueue": 2450, "keywords": ["GLOBAL_WEATHER"],
      "properties": [
        {"name": "_MainTex", "type": "Texture", "default": "white"},
        {"name": "_Color", "type": "Color", "default": [1, 0.5, 0, 1]},
        {"name": "_Gloss", "type": "Range", "range": [0, 1], "default": 0.25}]})";
  assets.files["tex/skin.png"] = Png();
  // _Tint, _Wind and _Detail are not among the shader's properties, yet the material keeps the
  // values given for them. _Color and _Gloss are left out here so that their defaults must come
  // from the shader.
  assets.files["mat/skin.mat"] = R"({
      "shader": "shader/char.shader",
      "colors": {"_Tint": "#FF000080"},
      "vectors": {"_Wind": {"x": 1, "y": 2, "z": 3, "w": 4}},
      "textures": {"_MainTex": {"texture": "tex/skin.png", "scale": [2, 2], "offset": [0.5, 0]},
                   "_Detail": "tex/missing.png"},
      "keywords": ["QEN_HEIGHT_FOG"]})";
  // The capture has to exist before the load, because the missing texture is reported in the log
  // and not through `err`.
  ScopedLogCapture cap;
  std::string err;
  auto m = std::dynamic_pointer_cast<Material>(assets.Load("mat/skin.mat", nullptr, &err));
  ASSERT_TRUE(m) << err;
  ASSERT_TRUE(m->shader);
  // The material refers to its shader by path, but shaderName takes the name the shader file
  // declares.
  EXPECT_EQ(m->shaderName, "Qen/Character");
  // The material sets no queue of its own, so the shader's 2450 applies.
  EXPECT_EQ(m->effectiveRenderQueue(), 2450);
  EXPECT_FLOAT_EQ(m->GetFloat("_Gloss"), 0.25f);  // the shader's default
  EXPECT_EQ(m->GetColor("_Color"), (Color{1, 0.5f, 0, 1}));
  // The last two hex digits of #FF000080 are the alpha: 0x80 is 128, stored as 128/255.
  EXPECT_NEAR(m->GetColor("_Tint").a, 128 / 255.0f, 1e-6);
  EXPECT_EQ(m->GetVector("_Wind"), (Vector4{1, 2, 3, 4}));
  ASSERT_TRUE(m->GetTexture("_MainTex"));
  // Scale goes in x and y, offset in z and w: [2, 2] and [0.5, 0] become (2, 2, 0.5, 0).
  EXPECT_EQ(m->textureScaleOffset["_MainTex"], (Vector4{2, 2, 0.5f, 0}));
  EXPECT_TRUE(m->IsKeywordEnabled("QEN_HEIGHT_FOG"));
  // a missing texture is reported and leaves its slot empty; the material still loads
  EXPECT_FALSE(m->GetTexture("_Detail"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "mat/skin.mat: referenced asset not found: tex/missing.png"));
}

TEST(RenderAssetKinds, ShaderLevelsAreKeptHighestFirstAndMaterialsFindBuiltInShadersByName) {
  std::string err;
  auto s = std::dynamic_pointer_cast<Shader>(LoadBytes("a/lit.shader", R"({"maximumLOD": 250, "levels": [
      {"lod": 100, "fragment": "low", "cull": "Off"},
      {"lod": 300, "fragment": "high", "blend": "One One", "zWrite": false, "zTest": "Always"}]})", &err));
  ASSERT_TRUE(s) << err;
  ASSERT_EQ(s->levels.size(), 2u);
  // The file lists lod 100 before 300; loading sorts them, so index 0 is the 300 level whatever
  // the file's order.
  EXPECT_EQ(s->levels[0].fragment, "high");
  EXPECT_TRUE(s->levels[0].state.blend);
  EXPECT_EQ(s->levels[0].state.dstBlend, BlendFactor::One);
  EXPECT_FALSE(s->levels[0].state.depthWrite);
  EXPECT_EQ(s->levels[0].state.depthTest, CompareFunction::Always);
  EXPECT_EQ(s->levels[1].state.cull, CullMode::Off);
  // The search runs down from the highest level: 300 exceeds the maximum of 250, 100 fits, and
  // that level sits at index 1.
  EXPECT_EQ(s->ActiveLevelIndex(), 1) << "its own maximum of 250 leaves the 100 level";

  auto m = std::dynamic_pointer_cast<Material>(LoadBytes("a/ui.mat", R"({"shader": "UI/Default"})", &err));
  ASSERT_TRUE(m) << err;
  ASSERT_TRUE(m->shader);
  EXPECT_EQ(m->effectiveRenderQueue(), 3000);
  EXPECT_FALSE(m->shader->levels.at(0).vertex.empty());
  // An unknown shader name does not fail the load. The material keeps the name with a null shader,
  // so callers must check `shader` before using it.
  auto unknown = std::dynamic_pointer_cast<Material>(LoadBytes("a/q.mat", R"({"shader": "Qen/NotBuiltIn"})", &err));
  ASSERT_TRUE(unknown) << err;
  EXPECT_FALSE(unknown->shader);
  EXPECT_EQ(unknown->shaderName, "Qen/NotBuiltIn");
}

// ---------------- descriptors referring to textures and sprites ----------------

struct TestEntry {
  ORVAN_RECORD(TestEntry)
  std::string path;
  // A value no entry in the tests writes, so a slot still at -1 shows that the file left it out.
  int slot = -1;
  Vector3 offset;
};
// The array form of an entry, such as ["p", 1, [0, 1, 0]], is matched to the fields in this order,
// so reordering them changes what such files mean.
ORVAN_DEFINE_RECORD(TestEntry, "Test.Entry", [](auto& r) {
  r.Field("path", &TestEntry::path);
  r.Field("slot", &TestEntry::slot);
  r.Field("offset", &TestEntry::offset);
})

class TestAtlasDesc : public DescriptorAsset {
  ORVAN_TYPE(TestAtlasDesc)
 public:
  std::vector<std::string> mNames;
  std::vector<std::shared_ptr<Sprite>> mSpriteList;
  std::shared_ptr<Texture2D> mMain;
  std::vector<TestEntry> mEntries;
  bool mLoop = false;
  float mLifeTime = 0;
  Color mTint = Color::white();
  // Not registered as a field below, so a file cannot set it; only OnLoaded changes it.
  int loadedCalls = 0;
  void OnLoaded() override { ++loadedCalls; }
};
// These strings are the keys a descriptor file uses under "fields", and "Test.AtlasDesc" is what
// its "type" must say. A member missing here cannot be filled from a file.
ORVAN_DEFINE_TYPE(TestAtlasDesc, DescriptorAsset, "Test.AtlasDesc", [](auto& t) {
  t.Field("mNames", &TestAtlasDesc::mNames);
  t.Field("mSpriteList", &TestAtlasDesc::mSpriteList);
  t.Field("mMain", &TestAtlasDesc::mMain);
  t.Field("mEntries", &TestAtlasDesc::mEntries);
  t.Field("mLoop", &TestAtlasDesc::mLoop);
  t.Field("mLifeTime", &TestAtlasDesc::mLifeTime);
  t.Field("mTint", &TestAtlasDesc::mTint);
})

TEST(RenderAssetKinds, DescriptorsAreMadeByNameAndFilledThroughReflection) {
  testing::MemoryAssets assets;
  assets.files["ui/bag/bag.png"] = Png();
  // Covers the accepted forms of each value: a sprite as a path, as an inline object or as null,
  // and an entry as a full object, as an array or as a partial object. The two unknown fields at
  // the end must be reported without stopping the load.
  assets.files["ui/bag/ui_atlas_desc.asset"] = R"({
      "type": "Test.AtlasDesc",
      "fields": {
        "mMain": "ui/bag/bag.png",
        "mNames": ["a", "b"],
        "mSpriteList": [
          "ui/bag/bag.png",
          {"texture": "ui/bag/bag.png", "rect": [1, 0, 1, 2], "pivot": [0, 0], "name": "half"},
          null],
        "mEntries": [{"path": "x/y", "slot": 2}, ["p", 1, [0, 1, 0]], {"offset": {"x": 3}}],
        "mLoop": true, "mLifeTime": 2.5, "mTint": [0, 0, 1],
        "mNoSuchField": 1,
        "mLifeTime2": 0
      }})";
  ScopedLogCapture cap;
  std::string err;
  auto d = std::dynamic_pointer_cast<TestAtlasDesc>(assets.Load("ui/bag/ui_atlas_desc.asset", nullptr, &err));
  ASSERT_TRUE(d) << err;
  EXPECT_EQ(d->name(), "ui_atlas_desc");
  // The hook runs exactly once per load, not once per field or reference.
  EXPECT_EQ(d->loadedCalls, 1);
  EXPECT_EQ(d->mNames, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(d->mMain);
  EXPECT_EQ(d->mMain->width, 2);
  ASSERT_EQ(d->mSpriteList.size(), 3u);
  ASSERT_TRUE(d->mSpriteList[0] && d->mSpriteList[1]);
  // a texture path asked for as a sprite: a sprite over the whole of the texture already loaded
  EXPECT_EQ(d->mSpriteList[0]->rect, (Rect{0, 0, 2, 2}));
  // Three references name bag.png, and all must end at one texture object, not three copies.
  EXPECT_EQ(d->mSpriteList[0]->texture, d->mMain);
  EXPECT_EQ(d->mSpriteList[1]->name(), "half");
  EXPECT_EQ(d->mSpriteList[1]->rect, (Rect{1, 0, 1, 2}));
  EXPECT_EQ(d->mSpriteList[1]->texture, d->mMain);  // an inline sprite over the shared texture
  EXPECT_FALSE(d->mSpriteList[2]);  // an empty entry stays empty
  ASSERT_EQ(d->mEntries.size(), 3u);
  EXPECT_EQ(d->mEntries[0].path, "x/y");
  EXPECT_EQ(d->mEntries[0].slot, 2);
  EXPECT_EQ(d->mEntries[1].offset, (Vector3{0, 1, 0}));
  EXPECT_EQ(d->mEntries[2].slot, -1);  // a field the file leaves out keeps its default
  EXPECT_FLOAT_EQ(d->mEntries[2].offset.x, 3);
  EXPECT_TRUE(d->mLoop);
  EXPECT_FLOAT_EQ(d->mLifeTime, 2.5f);
  // Three numbers make an opaque colour: the missing alpha becomes 1.
  EXPECT_EQ(d->mTint, (Color{0, 0, 1, 1}));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "ui/bag/ui_atlas_desc.asset: Test.AtlasDesc has no field 'mNoSuchField'"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "'mLifeTime2'"));

  // the descriptor keeps what it refers to alive
  std::weak_ptr<Object> tex = d->mMain;
  // Drops the loader's own references, leaving the descriptor and its sprites as the texture's
  // owners; without this the expiry check after reset would fail.
  assets.loaded.clear();
  EXPECT_FALSE(tex.expired());
  d.reset();
  EXPECT_TRUE(tex.expired());
}

// Every field but mLifeTime holds a bad value. Each is logged and skipped on its own, so one
// mistake does not cost the whole descriptor.
TEST(RenderAssetKinds, BadFieldValuesAreReportedAndTheRestLoads) {
  testing::MemoryAssets assets;
  assets.files["d.asset"] = R"({
      "type": "Test.AtlasDesc",
      "fields": {"mLoop": "yes", "mTint": [1], "mMain": "none.png", "mNames": ["a", 2],
                 "mSpriteList": [{"ref": 1}], "mLifeTime": 4}})";
  ScopedLogCapture cap;
  auto d = std::dynamic_pointer_cast<TestAtlasDesc>(assets.Load("d.asset"));
  ASSERT_TRUE(d);
  EXPECT_FLOAT_EQ(d->mLifeTime, 4);
  EXPECT_FALSE(d->mLoop);
  // One number is too few for a colour, so the member keeps its default of white.
  EXPECT_EQ(d->mTint, Color::white());
  // A list is taken whole or not at all: "a" is valid, but the number at element 1 discards it
  // too.
  EXPECT_TRUE(d->mNames.empty());
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "field Test.AtlasDesc.mLoop: expected true or false"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "field Test.AtlasDesc.mTint"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "referenced asset not found: none.png"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "field Test.AtlasDesc.mNames: element 1"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "a local reference outside a template"));
}

}  // namespace
}  // namespace engine
