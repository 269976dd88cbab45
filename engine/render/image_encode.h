#pragma once
// Image files from read-back pixels, in memory: the caller decides where the bytes go.
#include <cstdint>
#include <vector>

#include "engine/render/render_backend.h"

namespace engine {

// 24-bit RGB (alpha dropped) PNG or JPG bytes of the image; empty when it has no pixels or the
// encoder fails. `quality` is clamped to 1..100.
std::vector<uint8_t> EncodeRgbPng(const RgbaImage& image);
std::vector<uint8_t> EncodeRgbJpg(const RgbaImage& image, int quality);

}  // namespace engine
