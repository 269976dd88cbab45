/*
 * Encodes an image by checking its size, copying it to packed RGB and letting stb_image_write send
 * the file bytes through Append into a vector.
 */
#include "engine/render/image_encode.h"

#include <stb_image_write.h>

#include <algorithm>

namespace engine {
namespace {

std::vector<uint8_t> Rgb(const RgbaImage& image) {
  size_t n = size_t(image.width) * size_t(image.height);
  std::vector<uint8_t> rgb(n * 3);
  // Pixel i is read at byte 4i and written at 3i, which skips its alpha.
  for (size_t i = 0; i < n; ++i) std::copy_n(image.pixels.data() + i * 4, 3, rgb.data() + i * 3);
  return rgb;
}

bool Whole(const RgbaImage& image) {
  // Widened before multiplying, so large sizes do not overflow int; a 2 by 2 image needs 16 bytes.
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() >= size_t(image.width) * size_t(image.height) * 4;
}

void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

}  // namespace

std::vector<uint8_t> EncodeRgbPng(const RgbaImage& image) {
  std::vector<uint8_t> out;
  if (!Whole(image)) return out;
  auto rgb = Rgb(image);
  // Rows are packed, hence a stride of width times 3. Clearing on failure discards partial output.
  if (!stbi_write_png_to_func(Append, &out, image.width, image.height, 3, rgb.data(), image.width * 3)) out.clear();
  return out;
}

std::vector<uint8_t> EncodeRgbJpg(const RgbaImage& image, int quality) {
  std::vector<uint8_t> out;
  if (!Whole(image)) return out;
  auto rgb = Rgb(image);
  if (!stbi_write_jpg_to_func(Append, &out, image.width, image.height, 3, rgb.data(), std::clamp(quality, 1, 100)))
    out.clear();
  return out;
}

}  // namespace engine
