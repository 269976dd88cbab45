/*
 * Turns one atlas folder's settings and picture bytes into PNG pages and a JSON descriptor, all in
 * memory. PackAtlas checks first: ReadSettings parses the settings, each picture is decoded to
 * RGBA, and sprite and animation entries must name decoded pictures. It then sorts the pictures,
 * tries page sizes with dry runs of Shelves and runs it once more per page to commit, which stores
 * page and position in the Picture records. Pages and descriptor are built from those records
 * last. Nothing goes into `out` before the last check has passed, so a refused source leaves it as
 * it was.
 */
#include "host/assets/ui_atlas_pack.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace OrvanClient {
namespace {

using Json = nlohmann::ordered_json;

struct Picture {
  std::string name;  // sprite name: the file name without its extension
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;  // rows from the top
  // A page of -1 means not placed yet; PackAtlas relies on it to drop placed pictures from the
  // list after each page.
  int page = -1, x = 0, y = 0;  // placement, from the page's top left
  Json pivot = Json::array({0.5, 0.5});
  Json border = Json::array({0, 0, 0, 0});
};

// The defaults hold for each key the settings leave out; ReadSettings enforces the ranges.
struct Settings {
  int padding = 2;
  int maxPageSize = 2048;
  bool alphaPages = false;
};

// Clearing the lowest set bit of a power of two leaves 0: 64 & 63 is 0, but 100 & 99 is 96.
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Rows of sprites, left to right, each row as high as its tallest sprite; `padding` pixels
// between sprites and along the page's edges. Goes through `order` once: a picture that fits
// neither the current row nor a new one is left for a later page. Returns how many were placed
// (and, with `commit`, marks them with `page` and their place).
size_t Shelves(const std::vector<Picture*>& order, int pw, int ph, int padding, bool commit, int page) {
  // (x, y) is the top left of the next free place in the current row; rowH is 0 while that row is
  // empty.
  int x = padding, y = padding, rowH = 0;
  size_t placed = 0;
  for (Picture* p : order) {
    // With padding 2 on a page 32 wide, two sprites 10 wide go to x 2 and 14; a third would need
    // 26 + 10 + 2 = 38 and has to start a new row.
    if (x + p->w + padding > pw || y + p->h + padding > ph) {
      // a new row below the current one
      if (rowH == 0 || padding + p->w + padding > pw || y + rowH + padding + p->h + padding > ph) continue;
      // The row moves only after the picture is known to fit below, so a skipped picture leaves
      // the current row open for smaller ones that follow.
      x = padding;
      y += rowH + padding;
      rowH = 0;
    }
    if (commit) {
      p->page = page;
      p->x = x;
      p->y = y;
    }
    x += p->w + padding;
    rowH = std::max(rowH, p->h);
    ++placed;
  }
  return placed;
}

bool ReadSettings(const std::string& where, const std::string& text, Settings& s, Json& sprites, Json& animations,
                  std::string& error) {
  // Parsing without exceptions yields a discarded value for malformed text, which the next check
  // turns into an error.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = where + ": not a JSON object";
    return false;
  }
  // Unknown keys are refused, so a misspelt setting is reported and not silently replaced by its
  // default.
  for (auto& [key, value] : j.items()) {
    if (key == "padding" && value.is_number_integer() && value.get<int>() >= 0 && value.get<int>() <= 64) {
      s.padding = value.get<int>();
    } else if (key == "maxPageSize" && value.is_number_integer() && IsPowerOfTwo(value.get<int>()) &&
               value.get<int>() >= 32 && value.get<int>() <= 16384) {
      s.maxPageSize = value.get<int>();
    } else if (key == "alphaPages" && value.is_boolean()) {
      s.alphaPages = value.get<bool>();
    } else if (key == "sprites" && value.is_object()) {
      sprites = value;
    } else if (key == "animations" && value.is_object()) {
      animations = value;
    } else {
      static const std::set<std::string> known = {"padding", "maxPageSize", "alphaPages", "sprites", "animations"};
      // The same branch serves both causes: a known key got here because its type or range was
      // wrong, any other key because no branch handles it.
      error = where + ": " + (known.count(key) ? "\"" + key + "\" has a bad value" : "unknown setting \"" + key + "\"") +
              " (padding 0..64, maxPageSize a power of two 32..16384, alphaPages true/false, sprites and "
              "animations objects)";
      return false;
    }
  }
  return true;
}

bool IsNumbers(const Json& v, size_t n) {
  if (!v.is_array() || v.size() != n) return false;
  for (auto& e : v)
    if (!e.is_number()) return false;
  return true;
}

void AppendBytes(void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), n); }

// The rows are tightly packed, hence the stride of w * channels. The compression level is a global
// of the stb library, so it is set before each encode.
std::string EncodePng(const std::vector<uint8_t>& pixels, int w, int h, int channels) {
  std::string out;
  stbi_write_png_compression_level = 9;
  stbi_write_png_to_func(AppendBytes, &out, w, h, channels, pixels.data(), w * channels);
  return out;
}

}  // namespace

bool IsAtlasPicture(const std::string& path) {
  // Without a dot, rfind gives npos, and npos + 1 wraps to 0, so the whole path is compared.
  std::string ext = path.substr(path.rfind('.') + 1);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "png" || ext == "jpg" || ext == "jpeg";
}

bool PackAtlas(const AtlasSource& source, std::map<std::string, std::string>& out, std::string& error) {
  const std::string where = source.folder + "/" + kAtlasSourceFile;
  Settings s;
  Json spriteSettings = Json::object(), animations = Json::object();
  if (!ReadSettings(where, source.settings, s, spriteSettings, animations, error)) return false;

  std::vector<Picture> pictures;
  for (auto& [file, bytes] : source.pictures) {
    Picture p;
    p.name = file.substr(0, file.rfind('.'));
    int n = 0;
    // The final 4 asks for RGBA whatever the file holds, so all later copies can count four bytes
    // per pixel; `n` only receives the file's own channel count.
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &p.w, &p.h, &n, 4);
    if (!px) {
      error = source.folder + "/" + file + ": not a picture (" + stbi_failure_reason() + ")";
      return false;
    }
    p.rgba.assign(px, px + static_cast<size_t>(p.w) * p.h * 4);
    stbi_image_free(px);
    // Each picture must fit a full page alone, or the page loop below would never empty its list.
    // At padding 2 a picture 31 wide needs 35 pixels.
    if (p.w + 2 * s.padding > s.maxPageSize || p.h + 2 * s.padding > s.maxPageSize) {
      error = source.folder + "/" + file + ": " + std::to_string(p.w) + "x" + std::to_string(p.h) +
              " does not fit a page of " + std::to_string(s.maxPageSize) + " with padding " + std::to_string(s.padding);
      return false;
    }
    // Sprite names drop the extension, so a.jpg and a.png would both become "a" and lookups by
    // name would be ambiguous.
    if (std::any_of(pictures.begin(), pictures.end(), [&](const Picture& q) { return q.name == p.name; })) {
      error = source.folder + "/" + file + ": a second picture named " + p.name;
      return false;
    }
    pictures.push_back(std::move(p));
  }
  // Hands out pointers into `pictures`, which stay valid because the vector no longer grows from
  // here on.
  auto find = [&](const std::string& name) -> Picture* {
    for (auto& p : pictures)
      if (p.name == name) return &p;
    return nullptr;
  };
  for (auto& [name, v] : spriteSettings.items()) {
    Picture* p = find(name);
    if (!p) {
      error = where + ": sprite \"" + name + "\" has no picture in the folder";
      return false;
    }
    if (!v.is_object()) {
      error = where + ": sprite \"" + name + "\" is not an object";
      return false;
    }
    for (auto& [key, value] : v.items()) {
      if (key == "pivot" && IsNumbers(value, 2)) p->pivot = value;
      else if (key == "border" && IsNumbers(value, 4)) p->border = value;
      else {
        error = where + ": sprite \"" + name + "\": \"" + key + "\" is not pivot [x, y] or border [left, bottom, right, top]";
        return false;
      }
    }
  }
  for (auto& [name, frames] : animations.items()) {
    bool ok = frames.is_array() && !frames.empty();
    // The order of the tests matters: get<std::string>() throws on a value that is not a string,
    // and && stops before it.
    for (auto& f : frames) ok = ok && f.is_string() && find(f.get<std::string>());
    if (!ok) {
      error = where + ": animation \"" + name + "\" must list the names of pictures of the folder";
      return false;
    }
  }

  // Tallest first, then widest, then by name: the same pictures always land in the same places.
  std::vector<Picture*> order;
  for (auto& p : pictures) order.push_back(&p);
  std::sort(order.begin(), order.end(), [](const Picture* a, const Picture* b) {
    if (a->h != b->h) return a->h > b->h;
    if (a->w != b->w) return a->w > b->w;
    return a->name < b->name;
  });
  // Each page is the smallest power-of-two rectangle (width >= height) holding all that is left,
  // or a full-size page filled in order when nothing smaller holds it all.
  std::vector<std::pair<int, int>> pageSizes;
  while (!order.empty()) {
    int pw = s.maxPageSize, ph = s.maxPageSize;
    bool all = false;
    // Areas double from 1024, and for each area the flattest shape comes first: 4096 tries 128 x
    // 32, then 64 x 64. The dry run must place every remaining picture for a size to be taken.
    for (int area = 32 * 32; area <= s.maxPageSize * s.maxPageSize && !all; area *= 2)
      for (int h = 32; h * h <= area && !all; h *= 2) {
        int w = area / h;
        if (w > s.maxPageSize) continue;
        if (Shelves(order, w, h, s.padding, false, 0) == order.size()) {
          pw = w;
          ph = h;
          all = true;
        }
      }
    // The page number is the size of pageSizes before the push, so p.page later indexes both
    // pageSizes and pagePaths. At least the first picture in the list lands here, so the loop
    // ends.
    Shelves(order, pw, ph, s.padding, true, static_cast<int>(pageSizes.size()));
    pageSizes.push_back({pw, ph});
    std::erase_if(order, [](const Picture* p) { return p->page >= 0; });
  }

  // The last folder name gives the page names: ".../ui/bag" yields bag, then bag_1, bag_2.
  const std::string stem = source.folder.substr(source.folder.rfind('/') + 1);
  Json textures = Json::array(), spriteList = Json::array();
  std::vector<std::string> pagePaths;
  for (size_t i = 0; i < pageSizes.size(); ++i) {
    auto [pw, ph] = pageSizes[i];
    // Zero fill leaves the padding and unused space fully transparent.
    std::vector<uint8_t> page(static_cast<size_t>(pw) * ph * 4, 0);
    for (auto& p : pictures) {
      if (p.page != static_cast<int>(i)) continue;
      // Picture rows lie p.w pixels apart and page rows pw apart, so each row is copied by itself.
      for (int row = 0; row < p.h; ++row)
        std::copy_n(p.rgba.data() + static_cast<size_t>(row) * p.w * 4, static_cast<size_t>(p.w) * 4,
                    page.data() + (static_cast<size_t>(p.y + row) * pw + p.x) * 4);
    }
    const std::string name = stem + (i == 0 ? "" : "_" + std::to_string(i));
    const std::string path = source.folder + "/" + name + ".png";
    pagePaths.push_back(path);
    textures.push_back(path);
    if (s.alphaPages) {
      // The colour page without its alpha, and the alpha as a grey page beside it.
      std::vector<uint8_t> rgb(static_cast<size_t>(pw) * ph * 3), alpha(static_cast<size_t>(pw) * ph);
      for (size_t k = 0; k < alpha.size(); ++k) {
        std::copy_n(page.data() + k * 4, 3, rgb.data() + k * 3);
        alpha[k] = page[k * 4 + 3];
      }
      out[path] = EncodePng(rgb, pw, ph, 3);
      const std::string alphaPath = source.folder + "/" + name + "_alpha.png";
      out[alphaPath] = EncodePng(alpha, pw, ph, 1);
      // The alpha page follows its own colour page in the texture list, so with alphaPages on,
      // list positions no longer equal page numbers.
      textures.push_back(alphaPath);
    } else {
      out[path] = EncodePng(page, pw, ph, 4);
    }
  }
  // Sprite rectangles count from the page's bottom left, as textures store their rows.
  auto spriteOf = [&](const Picture& p) {
    const int ph = pageSizes[p.page].second;
    Json j = Json::object();
    j["name"] = p.name;
    j["texture"] = pagePaths[p.page];
    // Flips y from the top to the bottom edge: a sprite 4 high at y 11 of a page 32 high gets 32 -
    // 11 - 4 = 17.
    j["rect"] = Json::array({p.x, ph - p.y - p.h, p.w, p.h});
    j["pivot"] = p.pivot;
    j["border"] = p.border;
    return j;
  };
  for (auto& p : pictures) spriteList.push_back(spriteOf(p));  // by name (the map's order)
  Json anims = Json::array();
  for (auto& [name, frames] : animations.items()) {
    Json list = Json::array();
    // The dereference relies on the animation check above, which refused any frame without a
    // picture. Each frame repeats the full sprite record, even when a name recurs.
    for (auto& f : frames) list.push_back(spriteOf(*find(f.get<std::string>())));
    anims.push_back(Json{{"mAniName", name}, {"mSpriteList", list}});
  }
  Json desc = {{"type", "OrvanClient.UIAtlasDesc"},
               {"fields", {{"mSpriteList", spriteList}, {"mTextureList", textures}, {"mAnimationInfoList", anims}}}};
  out[source.folder + "/ui_atlas_desc.asset"] = desc.dump(1) + "\n";
  return true;
}

}  // namespace OrvanClient
