// Frames per second of the headless OpenGL backend drawing 2,000 textured, alpha-blended sprites
// at 1334x750 (2,000 SpriteRenderers sharing one texture, through the whole render layer), and,
// in the same run and the same context, the limit: a minimal hand-written OpenGL loop that draws
// the same quads from one static buffer in one call. Each frame ends with glFinish, so that the
// time is the rasterizer's too. Target: the engine at least half the limit's frames per second.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/core/scene_object.h"
#include "engine/render/backend/opengl/gl_backend.h"
#include "engine/render/camera.h"
#include "engine/render/generated_renderers.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

namespace {

using namespace engine;

// kSize is the side of both the texture and the drawn quad, so a sprite covers about one texel per
// pixel. Changing it changes the fill work of both benchmarks together.
constexpr int kW = 1334, kH = 750, kSprites = 2000, kSize = 32;

struct Placement {
  float x, y;  // centre, pixels from the bottom left
  float r, g, b, a;
};

// The same sprites for both: positions over the screen, colours, a fixed seed.
std::vector<Placement> Placements() {
  // The centres stay half a sprite away from the screen edges, x from 16 to 1318 and y from 16 to
  // 734, so no quad is clipped and both benchmarks fill the same area.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> px(kSize / 2.f, kW - kSize / 2.f), py(kSize / 2.f, kH - kSize / 2.f), c(0.5f, 1);
  std::vector<Placement> out;
  // A braced list is evaluated left to right, so the generator is drawn from in the order x, y, r,
  // g, b. Alpha is fixed at 1, which leaves transparency to the texture alone.
  for (int i = 0; i < kSprites; ++i) out.push_back({px(rng), py(rng), c(rng), c(rng), c(rng), 1});
  return out;
}

// A 32x32 disc: opaque inside, transparent outside, so that blending does real work.
std::vector<uint8_t> DiscPixels() {
  std::vector<uint8_t> p(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Distances are taken from pixel centres, so the disc is symmetric: column 0 gives -15.5 and
      // column 31 gives 15.5.
      float dx = x + 0.5f - kSize / 2.f, dy = y + 0.5f - kSize / 2.f;
      uint8_t* o = &p[(y * kSize + x) * 4];
      // The gradients stay within a byte: red ends at 128 + 31 * 4 = 252 and green at 255 - 31 * 4
      // = 131.
      o[0] = uint8_t(128 + x * 4), o[1] = uint8_t(255 - y * 4), o[2] = 200;
      // The squared radius is 256. Corner pixel (0, 0) has 240.25 + 240.25 = 480.5 and is
      // transparent, while pixel (15, 15) has 0.5 and is opaque.
      o[3] = dx * dx + dy * dy < (kSize / 2.f) * (kSize / 2.f) ? 255 : 0;
    }
  return p;
}

// The library may call this function several times while it looks for an iteration count, so each
// call builds the whole scene and takes it down again. Only the RenderFrame and glFinish pairs in
// the loop are timed.
void BM_EngineSprites(benchmark::State& state) {
  EngineLoop::Reset();
  std::string why;
  auto gl = GlBackend::Create(&why);
  if (!gl) {
    state.SkipWithError(("no headless OpenGL context: " + why).c_str());
    return;
  }
  // Ownership moves into RenderSystem::Start below, so this plain pointer is kept for the draw
  // call counter, which is read before RenderSystem::Stop.
  GlBackend* backend = gl.get();
  Application::SetScreenSize(kW, kH);
  RenderSystem::Start(std::move(gl));
  auto* cam = SceneObject::Create("Main")->AddComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = kH / 2.f;  // one world unit is one pixel
  cam->clearFlags = Camera::ClearFlags::SolidColor;
  cam->backgroundColor = {0.1f, 0.1f, 0.1f, 1};
  // With a half height of 375 and the centre at (667, 375), the view spans 0 to 1334 by 0 to 750,
  // so a Placement can be used as a world position unchanged.
  cam->node()->SetPosition({kW / 2.f, kH / 2.f, 0});
  auto tex = std::make_shared<Texture2D>(kSize, kSize);
  tex->pixels = DiscPixels();
  tex->Apply();
  auto sprite = Sprite::Create(tex, {0, 0, float(kSize), float(kSize)});
  for (const Placement& p : Placements()) {
    auto* so = SceneObject::Create("s");
    so->node()->SetPosition({p.x, p.y, 10});
    auto* sr = so->AddComponent<SpriteRenderer>();
    sr->sprite = sprite;
    // At one pixel per unit the 32-pixel sprite is 32 world units wide, the same size as the quads
    // of the hand-written loop.
    sr->pixelsPerUnit = 1;
    sr->color = {p.r, p.g, p.b, p.a};
  }
  RenderSystem::RenderFrame();  // uploads and programs out of the way
  // Waits for the setup frame to end; otherwise its remaining work would be charged to the first
  // timed iteration.
  glFinish();
  for (auto _ : state) {
    RenderSystem::RenderFrame();
    glFinish();
  }
  // kIsRate divides the count by the elapsed time: 500 frames in 2 seconds are reported as 250.
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draws"] = double(RenderSystem::lastStats().draws);
  state.counters["gl_calls"] = double(backend->drawCalls());  // the draws merged into runs
  EngineLoop::Reset();
  RenderSystem::Stop();
}

// The null length argument makes OpenGL read the source up to its terminating zero, so src must be
// a C string.
GLuint Compile(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  return s;
}

// All buffers, state and shaders are set up before the loop, which leaves one clear, one draw and
// one glFinish per frame. `gl` has to stay alive to the end, since the calls below run in its
// context.
void BM_HandWrittenOneCall(benchmark::State& state) {
  std::string why;
  auto gl = GlBackend::Create(&why);  // for its context only
  if (!gl) {
    state.SkipWithError(("no headless OpenGL context: " + why).c_str());
    return;
  }
  GLuint fbo, color, depth;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenTextures(1, &color);
  glBindTexture(GL_TEXTURE_2D, color);
  // A null data pointer reserves the storage without uploading anything; the clear in the loop
  // gives it its contents.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kW, kH);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
  glViewport(0, 0, kW, kH);

  // Pixel positions become clip coordinates: x = 667 of 1334 gives 0, and y = 750 of 750 gives 1,
  // so the origin is the bottom left as in Placement.
  const char* vs = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
void main() {
  gl_Position = vec4(a_position / u_screen * 2.0 - 1.0, 0.0, 1.0);
  v_uv = a_uv;
  v_color = a_color;
})";
  const char* fs = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_tex;
out vec4 o_color;
void main() { o_color = texture(u_tex, v_uv) * v_color; })";
  GLuint prog = glCreateProgram();
  glAttachShader(prog, Compile(GL_VERTEX_SHADER, vs));
  glAttachShader(prog, Compile(GL_FRAGMENT_SHADER, fs));
  glLinkProgram(prog);
  glUseProgram(prog);
  // glUniform calls write to the program in use, so glUseProgram has to come first. The sampler is
  // given unit 0, the one the texture is bound to below.
  glUniform2f(glGetUniformLocation(prog, "u_screen"), kW, kH);
  glUniform1i(glGetUniformLocation(prog, "u_tex"), 0);

  GLuint tex;
  glGenTextures(1, &tex);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex);
  auto pixels = DiscPixels();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // The default minifying filter expects mipmaps. Only level 0 is uploaded, so without this line
  // the texture would be incomplete and would not sample as the disc.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  std::vector<float> v;
  std::vector<uint32_t> idx;
  for (const Placement& p : Placements()) {
    float x0 = p.x - kSize / 2.f, y0 = p.y - kSize / 2.f, x1 = x0 + kSize, y1 = y0 + kSize;
    // A vertex has eight floats, so this is the index of the sprite's first vertex. After one
    // sprite v holds 32 floats, b is 4, and the two triangles are 4, 5, 6 and 4, 6, 7.
    uint32_t b = uint32_t(v.size() / 8);
    for (auto [x, y, u, t] : {std::array<float, 4>{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}})
      v.insert(v.end(), {x, y, u, t, p.r, p.g, p.b, p.a});
    idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  }
  GLuint vao, vbo, ebo;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
  glGenBuffers(1, &ebo);
  // The element buffer binding is recorded in the vertex array object, so the array must already
  // be bound here.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint32_t)), idx.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // The stride is 32 bytes, with position at byte 0, texture coordinates at 8 and colour at 16.
  // Each pointer call also captures the buffer then bound to GL_ARRAY_BUFFER.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(4 * sizeof(float)));
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Without a depth test overlapping quads blend in index order, which is the order of
  // Placements().
  glDisable(GL_DEPTH_TEST);

  for (auto _ : state) {
    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The 2,000 sprites make 12,000 indices. The null pointer is an offset of zero into the bound
    // element buffer.
    glDrawElements(GL_TRIANGLES, GLsizei(idx.size()), GL_UNSIGNED_INT, nullptr);
    glFinish();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draws"] = 1;
  state.counters["gl_calls"] = 1;
}

// Rates and times use the wall clock, because rasterizing may happen outside the calling thread,
// where its CPU time would be missed.
BENCHMARK(BM_HandWrittenOneCall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineSprites)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
