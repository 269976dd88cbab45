// The UI atlas packer (orvan-pack's, and a source-tree run's) on pictures made in the test:
// placement, pages, alpha pages, animations, determinism and the errors that name their file.
#include "host/assets/ui_atlas_pack.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <nlohmann/json.hpp>

namespace OrvanClient {
namespace {

using Json = nlohmann::json;

// A w x h picture of one colour.
std::string Picture(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  // The pixels are encoded with stb, so the packer gets real PNG bytes to decode and no picture
  // files are needed.
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, a});
  std::string out;
  stbi_write_png_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append((char*)d, n); }, &out, w, h,
                         4, px.data(), w * 4);
  return out;
}

// Holds what a page really contains after a round trip through PNG, so the tests check pixels and
// not just the descriptor.
struct Decoded {
  int w = 0, h = 0, n = 0;
  std::vector<uint8_t> px;  // rows from the top, `n` channels
};
Decoded Decode(const std::string& png) {
  Decoded d;
  // The final 0 keeps the file's own channel count in `n`, which lets a test tell an RGBA page (4)
  // from a colour page (3) and an alpha page (1). If decoding fails, `px` stays empty.
  stbi_uc* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()), &d.w,
                                     &d.h, &d.n, 0);
  if (p) d.px.assign(p, p + static_cast<size_t>(d.w) * d.h * d.n);
  stbi_image_free(p);
  return d;
}

const std::string kFolder = "Assets/AssetPackage/ui/bag";

// With padding 1 the order by height is green (9), red (6), bar (4). Green goes to (1, 1) and red
// to (9, 1); bar no longer fits beside them and opens a row at y 11. Counted from the bottom, the
// rectangles are [1, 22, 7, 9], [9, 25, 10, 6] and [1, 17, 30, 4].
TEST(PackAtlas, SpritesLandInsideAPowerOfTwoPageWithTheirPixelsAndSettings) {
  AtlasSource src{kFolder, R"({"padding": 1,
      "sprites": {"bar": {"border": [4, 2, 4, 2], "pivot": [0, 0.5]}},
      "animations": {"blink": ["red", "green", "red"]}})",
                  {{"red.png", Picture(10, 6, 255, 0, 0)}, {"green.png", Picture(7, 9, 0, 255, 0)},
                   {"bar.png", Picture(30, 4, 0, 0, 255, 128)}}};
  std::map<std::string, std::string> out, again;
  std::string error;
  ASSERT_TRUE(PackAtlas(src, out, error)) << error;
  ASSERT_TRUE(PackAtlas(src, again, error)) << error;
  EXPECT_EQ(out, again) << "the same pictures give the same bytes";
  // One page and the descriptor; without alphaPages there is no third file.
  ASSERT_EQ(out.size(), 2u);
  Decoded page = Decode(out.at(kFolder + "/bag.png"));
  ASSERT_EQ(page.n, 4);
  // The same bit test the packer uses: the result is 0 for a power of two.
  EXPECT_EQ(page.w & (page.w - 1), 0);
  EXPECT_EQ(page.h & (page.h - 1), 0);
  EXPECT_EQ(page.w, 32) << "30 + 2 pixels of padding fit the smallest page";

  Json desc = Json::parse(out.at(kFolder + "/ui_atlas_desc.asset"));
  EXPECT_EQ(desc["type"], "OrvanClient.UIAtlasDesc");
  const Json& sprites = desc["fields"]["mSpriteList"];
  ASSERT_EQ(sprites.size(), 3u);
  // Bar's alpha of 128 shows that transparency survives packing unchanged.
  std::map<std::string, std::array<uint8_t, 4>> colours = {
      {"red", {255, 0, 0, 255}}, {"green", {0, 255, 0, 255}}, {"bar", {0, 0, 255, 128}}};
  std::vector<std::array<int, 4>> rects;
  for (const Json& s : sprites) {
    EXPECT_EQ(s["texture"], kFolder + "/bag.png");
    int x = s["rect"][0], y = s["rect"][1], w = s["rect"][2], h = s["rect"][3];
    // every pixel of the rectangle (counted from the page's bottom) is the picture's colour
    auto want = colours.at(s["name"]);
    for (int row = y; row < y + h; ++row)
      for (int col = x; col < x + w; ++col) {
        // Decoded rows start at the top while rectangles count from the bottom, so row 0 of a
        // rectangle's count is the last decoded row, page.h - 1.
        const uint8_t* px = &page.px[(static_cast<size_t>(page.h - 1 - row) * page.w + col) * 4];
        ASSERT_TRUE(std::equal(want.begin(), want.end(), px)) << s["name"] << " at " << col << "," << row;
      }
    // These four bounds check the padding pixel along each edge of the page.
    EXPECT_GE(x, 1);
    EXPECT_GE(y, 1);
    EXPECT_LE(x + w, page.w - 1);
    EXPECT_LE(y + h, page.h - 1);
    // Two rectangles are far enough apart if at least one side has a gap of a pixel, so one of the
    // four comparisons is enough.
    for (auto& r : rects)  // padding apart from every other sprite
      EXPECT_TRUE(x >= r[0] + r[2] + 1 || r[0] >= x + w + 1 || y >= r[1] + r[3] + 1 || r[1] >= y + h + 1) << s["name"];
    rects.push_back({x, y, w, h});
  }
  // The descriptor lists sprites in the order of the picture map (bar, green, red), not in the
  // order they were placed.
  EXPECT_EQ(sprites[0]["name"], "bar");
  EXPECT_EQ(sprites[0]["border"], Json::array({4, 2, 4, 2}));
  EXPECT_EQ(sprites[0]["pivot"], Json::array({0, 0.5}));
  // Green has no settings entry and so gets the default pivot, the centre.
  EXPECT_EQ(sprites[1]["pivot"], Json::array({0.5, 0.5}));
  const Json& anims = desc["fields"]["mAnimationInfoList"];
  ASSERT_EQ(anims.size(), 1u);
  EXPECT_EQ(anims[0]["mAniName"], "blink");
  ASSERT_EQ(anims[0]["mSpriteList"].size(), 3u);
  EXPECT_EQ(anims[0]["mSpriteList"][1]["name"], "green");
  // Frames 0 and 2 both name red, so a repeated frame must point at the same place on the page.
  EXPECT_EQ(anims[0]["mSpriteList"][2]["rect"], anims[0]["mSpriteList"][0]["rect"]);
}

// With the default padding of 2, a sits at (2, 2) and leaves x at 24. A second row for b would
// need 2 + 20 + 2 + 20 + 2 = 46 pixels, so b waits, while c ends at 24 + 6 + 2 = 32 and just fits.
// Page 1 then takes b.
TEST(PackAtlas, OverflowGoesToFurtherPagesAndAlphaPagesComeBesideTheirs) {
  AtlasSource src{kFolder, R"({"maxPageSize": 32, "alphaPages": true})",
                  {{"a.png", Picture(20, 20, 10, 20, 30, 40)}, {"b.png", Picture(20, 20, 1, 2, 3, 4)},
                   {"c.png", Picture(6, 6, 5, 5, 5, 200)}}};
  std::map<std::string, std::string> out;
  std::string error;
  ASSERT_TRUE(PackAtlas(src, out, error)) << error;
  Json desc = Json::parse(out.at(kFolder + "/ui_atlas_desc.asset"));
  // two 20 x 20 pictures cannot share a 32 x 32 page; the small one fits beside the first
  EXPECT_EQ(desc["fields"]["mTextureList"],
            Json::array({kFolder + "/bag.png", kFolder + "/bag_alpha.png", kFolder + "/bag_1.png", kFolder + "/bag_1_alpha.png"}));
  Decoded colour = Decode(out.at(kFolder + "/bag.png")), alpha = Decode(out.at(kFolder + "/bag_alpha.png"));
  EXPECT_EQ(colour.n, 3);
  EXPECT_EQ(alpha.n, 1);
  const Json& a = desc["fields"]["mSpriteList"][0];
  ASSERT_EQ(a["name"], "a");
  int x = a["rect"][0], y = a["rect"][1];
  // Index of the sprite's bottom left pixel: a has rect y 32 - 2 - 20 = 10, which is decoded row
  // 21.
  size_t at = static_cast<size_t>(alpha.h - 1 - y) * alpha.w + x;
  EXPECT_EQ(alpha.px[at], 40);
  // The blue value is still 30 beside an alpha of 40, so colours are stored without being
  // multiplied by alpha.
  EXPECT_EQ(colour.px[at * 3 + 2], 30);
  EXPECT_EQ(desc["fields"]["mSpriteList"][1]["texture"], kFolder + "/bag_1.png");
  EXPECT_EQ(desc["fields"]["mSpriteList"][2]["texture"], kFolder + "/bag.png");
}

// Each case breaks one rule, and most need no picture or a single small one. The last gives two
// files that share the sprite name a.
TEST(PackAtlas, BadSourcesAreRefusedNamingTheFile) {
  struct {
    std::string settings;
    std::map<std::string, std::string> pictures;
    std::string says;
  } cases[] = {
      {R"({"maxPageSize": 32})", {{"big.png", Picture(31, 4, 1, 1, 1)}}, kFolder + "/big.png: 31x4 does not fit a page of 32"},
      {R"({"maxPageSize": 100})", {}, kFolder + "/atlas.json: \"maxPageSize\" has a bad value"},
      {R"({"pading": 1})", {}, kFolder + "/atlas.json: unknown setting \"pading\""},
      {R"({"sprites": {"gone": {"pivot": [0, 0]}}})", {}, "sprite \"gone\" has no picture in the folder"},
      {R"({"sprites": {"a": {"pivot": [0]}}})", {{"a.png", Picture(2, 2, 1, 1, 1)}}, "sprite \"a\": \"pivot\" is not pivot [x, y]"},
      {R"({"animations": {"run": ["a", "b"]}})", {{"a.png", Picture(2, 2, 1, 1, 1)}}, "animation \"run\" must list the names"},
      {R"([1])", {}, kFolder + "/atlas.json: not a JSON object"},
      {R"({})", {{"x.png", "not a png"}}, kFolder + "/x.png: not a picture"},
      {R"({})", {{"a.png", Picture(2, 2, 1, 1, 1)}, {"a.jpg", Picture(2, 2, 1, 1, 1)}}, "a second picture named a"},
  };
  for (auto& c : cases) {
    std::map<std::string, std::string> out;
    std::string error;
    EXPECT_FALSE(PackAtlas({kFolder, c.settings, c.pictures}, out, error)) << c.says;
    // Only a part of the message is compared, so the wording around it can change without breaking
    // the test.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace OrvanClient
