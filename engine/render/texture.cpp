/*
 * Registers the texture types for reflection, frees their GPU copies and runs a shared pool of
 * temporary render textures. GetTemporary hands out a pool entry, ReleaseTemporary stamps it with
 * the pool's frame, and CollectTemporaries advances that frame and destroys entries that have lain
 * free long enough. The pool owns its textures; callers hold plain pointers.
 */
#include "engine/render/texture.h"

#include <algorithm>
#include <memory>

namespace engine {

ORVAN_DEFINE_TYPE(Texture, Object, "Engine.Texture", [](auto& t) {
  t.Field("width", &Texture::width);
  t.Field("height", &Texture::height);
})
ORVAN_DEFINE_TYPE(Texture2D, Texture, "Engine.Texture2D", [](auto&) {})
ORVAN_DEFINE_TYPE(RenderTexture, Texture, "Engine.RenderTexture", [](auto& t) { t.Field("depth", &RenderTexture::depth); })
ORVAN_DEFINE_TYPE(Sprite, Object, "Engine.Sprite", [](auto& t) {
  t.Field("rect", &Sprite::rect);
  t.Field("pivot", &Sprite::pivot);
  t.Field("border", &Sprite::border);
})

Texture::~Texture() { GpuResources::Release(gpu_.handle); }

void Texture::DestroyNow() {
  GpuResources::Release(gpu_.handle);
  // Emptied so that the destructor, which releases the slot again, does not pass the old handle a
  // second time.
  gpu_ = {};
  Unregister();
}

void Texture2D::DestroyNow() {
  pixels.clear();
  // clear() alone would keep the memory reserved.
  pixels.shrink_to_fit();
  Texture::DestroyNow();
}

RenderTexture::RenderTexture(int w, int h, int depthBits, RenderTextureFormat f) : depth(depthBits), format(f) {
  width = w;
  height = h;
}

// ---------------- temporaries ----------------

namespace {
// Frames a released temporary waits for reuse before it is destroyed.
constexpr long kTemporaryKeepFrames = 3;

struct Temporary {
  std::unique_ptr<RenderTexture> rt;
  bool inUse = false;
  long releasedFrame = 0;
};
struct Pool {
  std::vector<Temporary> all;
  long frame = 0;
};
Pool& P() {
  static Pool p;
  return p;
}
}  // namespace

RenderTexture* RenderTexture::GetTemporary(int w, int h, int depthBits, RenderTextureFormat f) {
  // Clamped before the search, so a request for 0x0 can reuse a free 1x1 target.
  w = std::max(w, 1);
  h = std::max(h, 1);
  // Only size, depth and format are matched; filterMode and wrapMode stay as the previous user
  // left them.
  for (auto& t : P().all)
    if (!t.inUse && t.rt->width == w && t.rt->height == h && t.rt->depth == depthBits && t.rt->format == f) {
      t.inUse = true;
      return t.rt.get();
    }
  auto rt = std::make_unique<RenderTexture>(w, h, depthBits, f);
  rt->temporary_ = true;
  rt->SetName("TempBuffer " + std::to_string(P().all.size() + 1) + " " + std::to_string(w) + "x" + std::to_string(h));
  auto* raw = rt.get();
  P().all.push_back({std::move(rt), true, 0});
  return raw;
}

void RenderTexture::ReleaseTemporary(RenderTexture* rt) {
  // A pointer that is not in the pool matches nothing and is ignored.
  for (auto& t : P().all)
    if (t.rt.get() == rt) {
      t.inUse = false;
      t.releasedFrame = P().frame;
    }
}

void RenderTexture::CollectTemporaries(long frame) {
  auto& p = P();
  p.frame = frame;
  std::erase_if(p.all, [&](Temporary& t) {
    // Released in frame 10, an entry survives the collections of frames 11 and 12 and goes in
    // frame 13.
    if (t.inUse || frame - t.releasedFrame < kTemporaryKeepFrames) return false;
    Object::DestroyImmediate(t.rt.get());
    return true;
  });
}

size_t RenderTexture::temporaryCount() { return P().all.size(); }

void RenderTexture::DestroyAllTemporaries() {
  for (auto& t : P().all) Object::DestroyImmediate(t.rt.get());
  P().all.clear();
  P().frame = 0;
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> tex, Rect rect, Vector2 pivot) {
  auto s = std::make_shared<Sprite>();
  s->texture = std::move(tex);
  s->rect = rect;
  s->pivot = pivot;
  return s;
}

}  // namespace engine
