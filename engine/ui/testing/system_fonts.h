#pragma once
// The system fonts that setup-deps installs, loaded once per test program: WenQuanYi Micro Hei
// (Latin and CJK; the demo's default font comes from it) and DejaVu Sans (Latin only, so that
// fallback to another font shows).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ui/font.h"

namespace engine::testing {

inline constexpr const char* kCjkFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
inline constexpr const char* kLatinFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline std::shared_ptr<Font> LoadSystemFont(const char* path) {
  std::string error;
  auto f = Font::FromFile(path, &error);
  EXPECT_TRUE(f) << error << " (scripts/setup-deps installs it)";
  return f;
}

inline std::shared_ptr<Font> CjkFont() {
  static std::shared_ptr<Font> f = LoadSystemFont(kCjkFontPath);
  return f;
}

inline std::shared_ptr<Font> LatinFont() {
  static std::shared_ptr<Font> f = LoadSystemFont(kLatinFontPath);
  return f;
}

}  // namespace engine::testing
