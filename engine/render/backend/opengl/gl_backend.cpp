/*
 * Draws the engine's camera frames with OpenGL 3.3, either into a context of its own without a
 * window or into the current context of a window. Uploads fill tables keyed by GPU handle, and the
 * draw ops of a camera look their mesh, textures and shader up there; shader variants are compiled
 * on first use. A frame runs BeginFrame, RenderCamera for its cameras, then EndFrame, and draws to
 * an offscreen screen target that is copied to the window or read back. A cache of GL state skips
 * calls that would change nothing, so code that calls GL directly has to keep the cache true.
 * Neighbouring draws of small meshes that look alike are merged into one call.
 */
#include "engine/render/backend/opengl/gl_backend.h"

#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "engine/core/log.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"

namespace engine {

namespace {

// The layout UploadMesh writes and FillMesh declares to GL. DrawBatch relies on the same offsets:
// position at 0, normal at 3, the rest from 6. A change here has to reach all three.
constexpr int kFloatsPerVertex = 12;  // position 3, normal 3, uv 2, colour 4
// Draw cuts a longer instance list at this count; the instances past it are not drawn.
constexpr int kMaxInstances = 1023;
// Meshes of at most this many vertices (sprites, particles, small props) keep a copy of their
// vertices here, so that runs of them with the same material draw as one (see BatchRun).
constexpr int kBatchMaxVertices = 300;
// The sum of the whole meshes' vertices in a run, even where a draw uses one sub-mesh. A mesh that
// would pass the limit starts the next run instead.
constexpr size_t kBatchMaxTotalVertices = 65536;

// GL objects of one mesh. An empty vertices copy marks a mesh that is not merged, so the copies
// have to follow each upload.
struct GlMesh {
  GLuint vao = 0, vbo = 0, ebo = 0;
  std::vector<std::pair<size_t, GLsizei>> subMeshes;  // byte offset, index count
  std::vector<float> vertices;    // small meshes only: what the vertex buffer holds
  std::vector<uint32_t> indices;  // and the index buffer
};

// One entry type serves images and render targets. A zero fbo tells that the entry is an image and
// cannot be drawn into or read back.
struct GlTexture {
  GLuint texture = 0;
  // render targets; a cube map has a framebuffer per face (fbo is the first's)
  GLuint fbo = 0, depth = 0;
  // A cube target's framebuffers, one for each face; fbo repeats the first, so FreeTexture deletes
  // these and leaves fbo alone.
  GLuint faceFbo[6] = {};
  bool cube = false;
  int width = 0, height = 0;
};

// An occlusion query: while `pending`, GL is counting into it and it takes no new draw.
struct GlQuery {
  GLuint id = 0;
  // Once set, done stays set: while a newer count is pending, samples still holds the last
  // finished one.
  bool pending = false, done = false;
  uint64_t samples = 0;
};

// One compiled variant. An id of 0 records that it failed, so that it is not compiled again for
// each draw.
struct GlProgram {
  GLuint id = 0;
  struct Uniform {
    std::string name;
    GLint location;
    GLenum type;
  };
  std::vector<Uniform> uniforms;
  // Locations of the matrices the backend itself supplies, or -1 where the program does not use
  // one. They are kept out of uniforms, since SetProperties would otherwise overwrite them.
  GLint objectToWorld = -1, matrixV = -1, matrixP = -1, matrixVP = -1;
};

// A shader as uploaded, with the variants built from it so far. Program hands out pointers into
// the map, which stay valid while other variants are added, as std::map does not move its nodes.
struct GlShader {
  std::vector<ShaderLevel> levels;
  // Per level: its vertex stage is the common one, which uses the object's matrix only to carry
  // positions and normals to the world, so draws of it may be carried there beforehand.
  std::vector<bool> commonVertex;
  std::vector<std::string> keywords;
  std::vector<ShaderProperty> properties;
  std::map<std::string, GlProgram> programs;  // by variant: level, instancing, keywords
};

// The value after the switch is reached for a number outside the enum; it makes such a factor
// GL_ONE.
GLenum Factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcColor: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstColor: return GL_DST_COLOR;
    case BlendFactor::OneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
  }
  return GL_ONE;
}

// Serves both the depth and the stencil test.
GLenum Compare(CompareFunction f) {
  switch (f) {
    case CompareFunction::Never: return GL_NEVER;
    case CompareFunction::Less: return GL_LESS;
    case CompareFunction::Equal: return GL_EQUAL;
    case CompareFunction::LessEqual: return GL_LEQUAL;
    case CompareFunction::Greater: return GL_GREATER;
    case CompareFunction::NotEqual: return GL_NOTEQUAL;
    case CompareFunction::GreaterEqual: return GL_GEQUAL;
    case CompareFunction::Always: return GL_ALWAYS;
  }
  return GL_LEQUAL;
}

// The saturating forms stop at the ends of the range, so 255 stays 255 in an 8-bit buffer, while
// the wrapping forms go from 255 to 0.
GLenum StencilOpOf(StencilOp op) {
  switch (op) {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrementSaturate: return GL_INCR;
    case StencilOp::DecrementSaturate: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::IncrementWrap: return GL_INCR_WRAP;
    case StencilOp::DecrementWrap: return GL_DECR_WRAP;
  }
  return GL_KEEP;
}

// Slot in the upper half, generation in the lower: slot 2, generation 3 gives 0x200000003. Handles
// that share a slot but differ in generation therefore never find each other's entries.
uint64_t Key(GpuHandle h) { return (uint64_t(h.slot) << 32) | h.gen; }

// Blocks that set the same values (sprites of one texture each carry their own block naming it).
bool SameProperties(const MaterialPropertyBlock* a, const MaterialPropertyBlock* b) {
  // The same block, or no block on either side. A missing block and an empty one count as
  // different.
  if (a == b) return true;
  if (!a || !b || a->values().size() != b->values().size()) return false;
  // Walks both blocks in step and compares name, kind and value. A false "different" only costs a
  // merge, while a false "same" would draw an object with another's values.
  for (auto i = a->values().begin(), j = b->values().begin(); i != a->values().end(); ++i, ++j) {
    if (i->first != j->first || i->second.index() != j->second.index()) return false;
    bool same = std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          const T& y = std::get<T>(j->second);
          // Matrices are compared byte by byte, so 0 and -0 count as different, which errs on the
          // harmless side.
          if constexpr (std::is_same_v<T, Matrix4x4>) return std::memcmp(&x, &y, sizeof x) == 0;
          else return x == y;
        },
        i->second);
    if (!same) return false;
  }
  return true;
}

}  // namespace

// All GL objects and the state shared between calls. Its methods expect the backend's context to
// be current on the calling thread.
struct GlBackend::Impl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  // The destructor does not delete it, and EndFrame uses it, so it has to live at least as long as
  // frames are drawn.
  Surface* surface = nullptr;  // a window's; null headless
  std::unordered_map<uint64_t, GlMesh> meshes;
  std::unordered_map<uint64_t, GlTexture> textures;  // images and render targets
  std::unordered_map<uint64_t, GlShader> shaders;
  std::unordered_map<uint64_t, GlQuery> queries;
  std::map<std::string, GLuint> defaultTextures;  // "white", "black", ...
  std::map<std::string, GLuint> defaultCubes;     // the same, as cube maps
  // Where cameras without a target of their own draw. It starts at 1 x 1 and BeginFrame gives it
  // the real size.
  GlTexture screen;
  GlMesh blitQuad;
  // The pointer tells whether a material's shader is the built-in copy; the second part holds the
  // variants compiled for it. See Blit.
  std::pair<const Shader*, GlShader> fallback{nullptr, {}};  // the plain copy's
  GLuint instanceVbo = 0;
  GlMesh batch;  // stream buffers of the draws merged into one
  std::vector<float> batchVertices;
  std::vector<uint32_t> batchIndices;
  // The meshes of the run BatchRun found last, one per op, in order. DrawBatch reads them right
  // after, before an upload or release could touch the mesh table.
  std::vector<const GlMesh*> batchMeshes;
  size_t batchLeft = 0;  // draw ops still to pass over: the run drawn last drew them
  int drawCalls = 0;  // this frame's, for tests and benchmarks
  std::vector<std::string> errors;

  // State cache: what GL has now.
  struct State {
    // False until the first ApplyState, which then sets blending, depth and culling without
    // comparing, as the defaults here need not be GL's.
    bool known = false;
    RenderState render;
    GLuint program = 0;
    GLuint fbo = 0;
    // Masking: off between draws that do not ask for it, reset around clears, blits and queries.
    bool scissorOn = false;
    Rect scissor;
    StencilState stencil;  // enabled: the test is on with the rest of these values
    bool colorWrite = true;
  } state;
  // The target ops draw into now.
  GLuint targetFbo = 0;
  Rect viewport;
  const CameraFrame* camera = nullptr;

  // Sends GL just the parts that differ from the last state. Clear ops change the depth mask
  // outside this method and correct the cached value themselves.
  void ApplyState(const RenderState& s) {
    RenderState& c = state.render;
    if (!state.known || c.blend != s.blend) s.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    if (s.blend && (!state.known || c.srcBlend != s.srcBlend || c.dstBlend != s.dstBlend))
      glBlendFunc(Factor(s.srcBlend), Factor(s.dstBlend));
    if (!state.known || c.depthWrite != s.depthWrite) glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
    if (!state.known || c.depthTest != s.depthTest) glDepthFunc(Compare(s.depthTest));
    if (!state.known || c.cull != s.cull) {
      if (s.cull == CullMode::Off) {
        glDisable(GL_CULL_FACE);
      } else {
        glEnable(GL_CULL_FACE);
        glCullFace(s.cull == CullMode::Front ? GL_FRONT : GL_BACK);
      }
    }
    RenderState keepSrc = s;
    if (!s.blend && state.known) keepSrc.srcBlend = c.srcBlend, keepSrc.dstBlend = c.dstBlend;
    c = keepSrc;
    state.known = true;
  }

  // Applies what a draw asks of the scissor, the stencil test and the colour mask. With countOnly
  // the colour mask is left as it is, because Query has switched colour off around the draw.
  void ApplyMasking(const DrawRecord& d, bool countOnly) {
    if (d.scissor) {
      if (!state.scissorOn) glEnable(GL_SCISSOR_TEST), state.scissorOn = true;
      if (!(state.scissor == d.scissorRect)) {
        const Rect& r = d.scissorRect;
        glScissor(GLint(r.x), GLint(r.y), GLsizei(r.width), GLsizei(r.height));
        state.scissor = r;
      }
    } else if (state.scissorOn) {
      glDisable(GL_SCISSOR_TEST), state.scissorOn = false;
    }
    const StencilState& st = d.stencil;
    if (st.enabled) {
      // Turning the test on sends all its values again, whatever the cache holds; while it stays
      // on, just the changed ones go out.
      if (!state.stencil.enabled) glEnable(GL_STENCIL_TEST);
      if (!state.stencil.enabled || state.stencil.compare != st.compare || state.stencil.ref != st.ref ||
          state.stencil.readMask != st.readMask)
        glStencilFunc(Compare(st.compare), st.ref, st.readMask);
      // The stencil value changes only where both the stencil and the depth test pass; the two
      // failing cases keep it.
      if (!state.stencil.enabled || state.stencil.pass != st.pass) glStencilOp(GL_KEEP, GL_KEEP, StencilOpOf(st.pass));
      if (!state.stencil.enabled || state.stencil.writeMask != st.writeMask) glStencilMask(st.writeMask);
      state.stencil = st;
    } else if (state.stencil.enabled) {
      glDisable(GL_STENCIL_TEST);
      state.stencil.enabled = false;
    }
    // Without a stencil state a draw always writes colour; a mask shape can ask to write the
    // stencil alone.
    bool color = !st.enabled || st.colorWrite;
    if (!countOnly && color != state.colorWrite) {
      GLboolean c = color ? GL_TRUE : GL_FALSE;
      glColorMask(c, c, c, c);
      state.colorWrite = color;
    }
  }

  // No scissor, no stencil test, all colour written: what clears, blits and reads expect.
  void ResetMasking() {
    if (state.scissorOn) glDisable(GL_SCISSOR_TEST), state.scissorOn = false;
    if (state.stencil.enabled) glDisable(GL_STENCIL_TEST), state.stencil.enabled = false;
    if (!state.colorWrite) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE), state.colorWrite = true;
  }

  // Masks of one camera never reach another's draws.
  void ClearStencil() {
    ResetMasking();
    // The write mask also applies to glClear, so a draw that left it narrow would leave old bits
    // standing.
    glStencilMask(0xFF);
    state.stencil.writeMask = 0xFF;
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
  }

  // Going through the cache means that whoever deletes a program has to reset state.program, or a
  // new program given the same number would be taken for current.
  void UseProgram(GLuint p) {
    if (state.program != p) glUseProgram(p), state.program = p;
  }

  // The viewport is set each time, since cameras can share a framebuffer and still draw into
  // different parts of it.
  void BindTarget(GLuint fbo, Rect vp) {
    if (state.fbo != fbo) glBindFramebuffer(GL_FRAMEBUFFER, fbo), state.fbo = fbo;
    glViewport(GLint(vp.x), GLint(vp.y), GLsizei(vp.width), GLsizei(vp.height));
  }

  // A 1 x 1 texture of a named colour, made on first use and kept. A name not listed here gives
  // white, which leaves a colour multiplied by it unchanged.
  GLuint DefaultTexture(const std::string& name) {
    auto it = defaultTextures.find(name);
    if (it != defaultTextures.end()) return it->second;
    uint8_t px[4] = {255, 255, 255, 255};
    if (name == "black") px[0] = px[1] = px[2] = 0;
    else if (name == "gray" || name == "grey") px[0] = px[1] = px[2] = 128;
    else if (name == "bump") px[0] = px[1] = 128, px[2] = 255;
    else if (name == "clear") px[0] = px[1] = px[2] = px[3] = 0;
    GLuint t;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return defaultTextures[name] = t;
  }

  // The cube form of a default colour. It reads the pixel back from the flat texture, so that the
  // table of names and colours exists once.
  GLuint DefaultCube(const std::string& name) {
    auto it = defaultCubes.find(name);
    if (it != defaultCubes.end()) return it->second;
    GLuint flat = DefaultTexture(name), t;
    uint8_t px[4];
    // Needed although DefaultTexture binds what it makes: when the texture already exists, it
    // returns without binding.
    glBindTexture(GL_TEXTURE_2D, flat);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_CUBE_MAP, t);
    for (int f = 0; f < 6; ++f)
      glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return defaultCubes[name] = t;
  }

  // The GL texture a texture object draws as, when it is of the kind asked for (a cube map or
  // not); 0 when it has none (absent, released or of the other kind).
  GLuint TextureOf(const Texture* t, bool cube = false) {
    if (!t || !GpuResources::Alive(t->gpu().handle)) return 0;
    auto it = textures.find(Key(t->gpu().handle));
    return it == textures.end() || it->second.cube != cube ? 0 : it->second.texture;
  }

  // Returns 0 when the source does not compile and puts GL's message, cut to the buffer's size,
  // into log; log is untouched on success.
  GLuint Compile(GLenum type, const std::string& source, std::string* log) {
    GLuint s = glCreateShader(type);
    const char* src = source.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char buf[2048];
      glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
      *log = buf;
      glDeleteShader(s);
      return 0;
    }
    return s;
  }

  // The program of a shader level for the keywords in force, compiled on first use. Null when it
  // does not compile (the draw is skipped; the error is logged once).
  GlProgram* Program(GlShader& sh, int levelIndex, const std::set<std::string>& inForce, bool instanced) {
    // A level number outside the shader's range reads as a level with no sources, which the code
    // below fills from the built-in shader.
    static const ShaderLevel kNone;
    const ShaderLevel& level = levelIndex >= 0 && levelIndex < int(sh.levels.size()) ? sh.levels[levelIndex] : kNone;
    // Level 0 without instancing and with FOG in force gives "0|-|FOG". The keywords are taken in
    // the order the shader declares them, so the same set gives the same key however it was
    // switched on.
    std::string defines, key = std::to_string(levelIndex) + (instanced ? "|I" : "|-");
    // Only the keywords the shader declares make variants: the others change nothing in it.
    for (auto& k : sh.keywords)
      if (inForce.count(k)) defines += "#define " + k + "\n", key += "|" + k;
    auto it = sh.programs.find(key);
    if (it != sh.programs.end()) return it->second.id ? &it->second : nullptr;
    // The entry is made before compiling. If that fails, it stays with id 0, and the lookup above
    // then answers null without another attempt or message.
    GlProgram& p = sh.programs[key];
    std::string vs = level.vertex, fs = level.fragment;
    // Each stage is filled in by itself: a level with just a fragment source gets the built-in
    // vertex stage.
    if (vs.empty() || fs.empty()) {
      // A level without sources draws as the plain textured, coloured shader.
      const ShaderLevel& fallback = BuiltinShaders::Find("Unlit/Texture")->Level(0);
      if (vs.empty()) vs = fallback.vertex;
      if (fs.empty()) fs = fallback.fragment;
    }
    // GLSL wants #version before anything else, so the sources are joined on after this head, and
    // the defines stand ahead of the code that tests them.
    std::string head = "#version 330 core\n" + std::string(instanced ? "#define OR_INSTANCED\n" : "") + defines;
    std::string log;
    GLuint v = Compile(GL_VERTEX_SHADER, head + vs, &log), f = v ? Compile(GL_FRAGMENT_SHADER, head + fs, &log) : 0;
    if (v && f) {
      p.id = glCreateProgram();
      glAttachShader(p.id, v);
      glAttachShader(p.id, f);
      glLinkProgram(p.id);
      GLint ok = 0;
      glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
      if (!ok) {
        char buf[2048];
        glGetProgramInfoLog(p.id, sizeof buf, nullptr, buf);
        log = buf;
        glDeleteProgram(p.id);
        p.id = 0;
      }
    }
    // The linked program keeps what it needs; deleting the shader objects here lets GL free them
    // together with the program.
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    if (!p.id) {
      std::string msg = "shader variant " + key + " does not compile: " + log;
      errors.push_back(msg);
      Log::Error(msg);
      return nullptr;
    }
    // Names and locations are read once after linking, as they do not change until the program is
    // linked again.
    GLint n = 0;
    glGetProgramiv(p.id, GL_ACTIVE_UNIFORMS, &n);
    for (GLint i = 0; i < n; ++i) {
      char name[256];
      GLint size;
      GLenum type;
      glGetActiveUniform(p.id, GLuint(i), sizeof name, nullptr, &size, &type, name);
      GLint loc = glGetUniformLocation(p.id, name);
      std::string nm = name;
      if (nm == "o_ObjectToWorld") p.objectToWorld = loc;
      else if (nm == "o_MatrixV") p.matrixV = loc;
      else if (nm == "o_MatrixP") p.matrixP = loc;
      else if (nm == "o_MatrixVP") p.matrixVP = loc;
      else p.uniforms.push_back({nm, loc, type});
    }
    return &p;
  }

  // Every property uniform of the program from the first source that has it: the renderer's
  // block, the material, the global state, the shader's default.
  void SetProperties(const GlProgram& p, const GlShader& sh, const Material* mat, const MaterialPropertyBlock* block,
                     const GlobalShaderState& globals, Texture* mainOverride) {
    // Samplers take texture units in the order of the uniform list, starting from 0 for each draw.
    int unit = 0;
    for (auto& u : p.uniforms) {
      int id = ShaderIds::PropertyToID(u.name);
      const ShaderProperty* decl = nullptr;
      for (auto& prop : sh.properties)
        if (prop.name == u.name) decl = &prop;
      // A source that names the texture ends the search even when its texture is null or unusable:
      // such a sampler gets the default colour and not the texture of a later source.
      if (u.type == GL_SAMPLER_2D || u.type == GL_SAMPLER_CUBE) {
        bool cube = u.type == GL_SAMPLER_CUBE;
        Texture* t = nullptr;
        bool set = false;
        // The source image of a blit, which takes precedence over the material's own texture.
        if (mainOverride && u.name == "_MainTex") t = mainOverride, set = true;
        if (!set && block && block->Find(id)) t = block->FindTexture(id), set = true;
        if (!set && mat && mat->textures.count(u.name)) t = mat->textures.at(u.name).get(), set = true;
        if (!set && globals.properties.Find(id)) t = globals.properties.FindTexture(id);
        // A texture of the wrong kind, such as a flat image for a cube sampler, also yields 0 and
        // so falls back to the default.
        GLuint tex = TextureOf(t, cube);
        const std::string& fallback = decl && !decl->defaultTexture.empty() ? decl->defaultTexture : "white";
        if (!tex) tex = cube ? DefaultCube(fallback) : DefaultTexture(fallback);
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, tex);
        glUniform1i(u.location, unit++);
        continue;
      }
      // Matrices come from the block or the global state; with neither, the identity keeps the
      // shader's arithmetic harmless. The material is not asked.
      if (u.type == GL_FLOAT_MAT4) {
        const Matrix4x4* m = block ? block->FindMatrix(id) : nullptr;
        if (!m) m = globals.properties.FindMatrix(id);
        Matrix4x4 identity;
        glUniformMatrix4fv(u.location, 1, GL_FALSE, &(m ? m : &identity)->m[0][0]);
        continue;
      }
      // Other values travel as a Vector4 whatever their type: a float sits in x, and the switch at
      // the end passes on as many components as the uniform has.
      Vector4 v = decl ? decl->defaultValue : Vector4{0, 0, 0, 0};
      bool found = false;
      if (block) {
        if (auto* f = block->FindFloat(id)) v = {*f, 0, 0, 0}, found = true;
        else if (auto* x = block->FindVector(id)) v = *x, found = true;
      }
      if (!found && mat) {
        if (auto f = mat->floats.find(u.name); f != mat->floats.end()) v = {f->second, 0, 0, 0}, found = true;
        else if (auto c = mat->colors.find(u.name); c != mat->colors.end()) v = {c->second.r, c->second.g, c->second.b, c->second.a}, found = true;
        else if (auto x = mat->vectors.find(u.name); x != mat->vectors.end()) v = x->second, found = true;
      }
      // For "_MainTex_ST" the last three characters are cut and the material is asked about
      // "_MainTex". Scale 1 and offset 0 leave the coordinates alone. A block or a material vector
      // of the full name has already won by now, and the global state is not asked.
      if (!found && u.name.size() > 3 && u.name.compare(u.name.size() - 3, 3, "_ST") == 0) {
        // texture scale and offset: the material's for its texture, else none
        v = {1, 1, 0, 0};
        std::string tex = u.name.substr(0, u.name.size() - 3);
        if (mat)
          if (auto so = mat->textureScaleOffset.find(tex); so != mat->textureScaleOffset.end()) v = so->second;
        found = true;
      }
      if (!found) {
        if (auto* f = globals.properties.FindFloat(id)) v = {*f, 0, 0, 0};
        else if (auto* x = globals.properties.FindVector(id)) v = *x;
      }
      switch (u.type) {
        case GL_FLOAT: glUniform1f(u.location, v.x); break;
        case GL_FLOAT_VEC2: glUniform2f(u.location, v.x, v.y); break;
        case GL_FLOAT_VEC3: glUniform3f(u.location, v.x, v.y, v.z); break;
        case GL_FLOAT_VEC4: glUniform4f(u.location, v.x, v.y, v.z, v.w); break;
        // The fraction is cut off, so 2.9 arrives as 2.
        case GL_INT: glUniform1i(u.location, int(v.x)); break;
        default: break;
      }
    }
  }

  // The mesh and shader a draw op draws with; false when it draws nothing.
  bool Resolve(const CameraFrame& cf, const RenderOp& op, const DrawRecord** d, GlMesh** m, GlShader** sh) {
    // The pointers are filled in step by step, so after a false return they may be partly set and
    // must not be used.
    if (op.draw >= cf.draws.size()) return false;
    *d = &cf.draws[op.draw];
    const DrawRecord& r = **d;
    if (!r.mesh || !r.material || !r.material->shader) return false;
    auto mit = meshes.find(Key(r.mesh->gpu().handle));
    auto sit = shaders.find(Key(r.material->shader->gpu().handle));
    if (mit == meshes.end() || sit == shaders.end()) return false;
    *m = &mit->second;
    *sh = &sit->second;
    // An empty sub-mesh, or one UploadMesh emptied for a bad index, counts as nothing to draw.
    return r.subMesh >= 0 && r.subMesh < int((*m)->subMeshes.size()) && (*m)->subMeshes[r.subMesh].second > 0;
  }

  // Program, render state, matrices and properties of a draw; false when its variant does not
  // compile.
  bool Bind(const CameraFrame& cf, const RenderOp& op, const DrawRecord& d, GlShader& sh, bool instanced, bool countOnly) {
    // Keywords switched on globally, as they stood for this op, joined with the material's own;
    // Program drops those the shader does not declare.
    std::set<std::string> inForce = op.globals->keywords;
    inForce.insert(d.material->keywords.begin(), d.material->keywords.end());
    GlProgram* p = Program(sh, d.shaderLevel, inForce, instanced);
    if (!p) return false;
    RenderState rs = d.shaderLevel < int(sh.levels.size()) ? sh.levels[d.shaderLevel].state : RenderState{};
    // A query must not hide later draws, so it tests depth but does not write it.
    if (countOnly) rs.depthWrite = false;
    // State goes out after the variant is known to exist, so a draw that is skipped leaves GL as
    // it was.
    ApplyState(rs);
    ApplyMasking(d, countOnly);
    UseProgram(p->id);
    // Projection times view: a point is taken to the camera first and then to clip space. The
    // matrices are stored column by column, as GL reads them, hence GL_FALSE for transpose.
    Matrix4x4 vp = cf.projection * cf.view;
    if (p->objectToWorld >= 0) glUniformMatrix4fv(p->objectToWorld, 1, GL_FALSE, &d.matrix.m[0][0]);
    if (p->matrixV >= 0) glUniformMatrix4fv(p->matrixV, 1, GL_FALSE, &cf.view.m[0][0]);
    if (p->matrixP >= 0) glUniformMatrix4fv(p->matrixP, 1, GL_FALSE, &cf.projection.m[0][0]);
    if (p->matrixVP >= 0) glUniformMatrix4fv(p->matrixVP, 1, GL_FALSE, &vp.m[0][0]);
    SetProperties(*p, sh, d.material, d.properties, *op.globals, nullptr);
    return true;
  }

  // How many draw ops from `at` on draw as one (1: the op alone). A run is of small meshes, one
  // draw each, with the same material, property values, shader level, state in force, stencil
  // state and scissor, on a level whose vertex stage is the common one: merging them changes
  // nothing but the number of calls. Anything else that decides how a draw looks must be
  // compared here too.
  size_t BatchRun(const CameraFrame& cf, size_t at) {
    batchMeshes.clear();
    const RenderOp& first = cf.ops[at];
    const DrawRecord* d0;
    GlMesh* m;
    GlShader* sh;
    // A mesh can be merged when its vertices were kept, it is not instanced, and its vertex stage
    // is the common one. A shader with no levels at all qualifies too, since Program then uses the
    // built-in sources.
    auto small = [&](const DrawRecord& d, const GlMesh& mesh, const GlShader& shader) {
      return !d.instances && !mesh.vertices.empty() && d.shaderLevel >= 0 &&
             (d.shaderLevel >= int(shader.commonVertex.size()) ? shader.levels.empty() : bool(shader.commonVertex[d.shaderLevel]));
    };
    if (!Resolve(cf, first, &d0, &m, &sh) || !small(*d0, *m, *sh)) return 1;
    batchMeshes.push_back(m);
    size_t total = m->vertices.size() / kFloatsPerVertex, n = 1;
    // Only direct neighbours are joined and the first op that differs ends the run, so the drawing
    // order stays as given. n grows after an op has passed all checks, which keeps it equal to the
    // size of batchMeshes.
    for (size_t i = at + 1; i < cf.ops.size(); ++i, ++n) {
      const RenderOp& op = cf.ops[i];
      const DrawRecord* d;
      if (op.kind != RenderOp::Kind::Draw || op.globals != first.globals || op.event != first.event) break;
      if (!Resolve(cf, op, &d, &m, &sh) || !small(*d, *m, *sh)) break;
      if (d->material != d0->material || d->shaderLevel != d0->shaderLevel || !SameProperties(d->properties, d0->properties)) break;
      if (!(d->stencil == d0->stencil) || d->scissor != d0->scissor || (d->scissor && !(d->scissorRect == d0->scissorRect))) break;
      total += m->vertices.size() / kFloatsPerVertex;
      if (total > kBatchMaxTotalVertices) break;
      batchMeshes.push_back(m);
    }
    return n;
  }

  // The run BatchRun found: every mesh carried to the world into the stream buffers, one call.
  void DrawBatch(const CameraFrame& cf, size_t at, size_t n) {
    batchVertices.clear();
    batchIndices.clear();
    for (size_t k = 0; k < n; ++k) {
      const DrawRecord& d = cf.draws[cf.ops[at + k].draw];
      const GlMesh& m = *batchMeshes[k];
      const auto& M = d.matrix.m;
      // Indices count from the start of their own mesh, so they are shifted by the vertices
      // already in the buffer. After a quad of 4 vertices, index 2 of the next mesh becomes 6.
      uint32_t base = uint32_t(batchVertices.size() / kFloatsPerVertex);
      for (size_t v = 0; v < m.vertices.size(); v += kFloatsPerVertex) {
        const float* s = &m.vertices[v];
        // M[3] holds the translation: it is added to positions and left out for normals, which are
        // directions. The normals are not brought back to length 1 here.
        float px = s[0], py = s[1], pz = s[2], nx = s[3], ny = s[4], nz = s[5];
        batchVertices.insert(batchVertices.end(),
                             {M[0][0] * px + M[1][0] * py + M[2][0] * pz + M[3][0],
                              M[0][1] * px + M[1][1] * py + M[2][1] * pz + M[3][1],
                              M[0][2] * px + M[1][2] * py + M[2][2] * pz + M[3][2],
                              M[0][0] * nx + M[1][0] * ny + M[2][0] * nz, M[0][1] * nx + M[1][1] * ny + M[2][1] * nz,
                              M[0][2] * nx + M[1][2] * ny + M[2][2] * nz, s[6], s[7], s[8], s[9], s[10], s[11]});
      }
      auto [offset, count] = m.subMeshes[d.subMesh];
      // The stored offset is in bytes, as GL wants it; 24 bytes means starting at the seventh
      // index.
      const uint32_t* idx = m.indices.data() + offset / sizeof(uint32_t);
      for (GLsizei i = 0; i < count; ++i) batchIndices.push_back(base + idx[i]);
    }
    // The first op stands for the whole run, since BatchRun has checked that the others share its
    // material, properties and masking.
    DrawRecord merged = cf.draws[cf.ops[at].draw];
    merged.matrix = Matrix4x4{};  // the vertices are in the world already
    GlShader& sh = shaders.find(Key(merged.material->shader->gpu().handle))->second;
    // If the variant does not compile, the whole run is dropped, just as each draw alone would
    // have been.
    if (!Bind(cf, cf.ops[at], merged, sh, false, false)) return;
    // The buffers are filled anew for each run. FillMesh leaves no vertex array bound, so
    // batch.vao has to be bound after it.
    FillMesh(batch, batchVertices, batchIndices, GL_STREAM_DRAW);
    glBindVertexArray(batch.vao);
    glDrawElements(GL_TRIANGLES, GLsizei(batchIndices.size()), GL_UNSIGNED_INT, nullptr);
    ++drawCalls;
  }

  // countOnly: an occlusion query's draw, which writes neither colour nor depth.
  void Draw(const CameraFrame& cf, const RenderOp& op, bool countOnly = false) {
    const DrawRecord* dp;
    GlMesh* mp;
    GlShader* shp;
    if (!Resolve(cf, op, &dp, &mp, &shp)) return;
    const DrawRecord& d = *dp;
    GlMesh& m = *mp;
    bool instanced = d.instances && d.instanceCount > 0;
    if (!Bind(cf, op, d, *shp, instanced, countOnly)) return;
    glBindVertexArray(m.vao);
    auto [offset, count] = m.subMeshes[d.subMesh];
    if (instanced) {
      // The smallest of the asked count, the list's length and the limit, so the upload never
      // reads past the list.
      GLsizei n = GLsizei(std::min<size_t>({size_t(d.instanceCount), d.instances->size(), size_t(kMaxInstances)}));
      glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n * sizeof(Matrix4x4)), d.instances->data(), GL_STREAM_DRAW);
      // A matrix takes four attribute slots, 4 to 7, one column each at byte offsets 0, 16, 32 and
      // 48. The divisor of 1 moves them on once per instance instead of once per vertex.
      for (int c = 0; c < 4; ++c) {
        glEnableVertexAttribArray(GLuint(4 + c));
        glVertexAttribPointer(GLuint(4 + c), 4, GL_FLOAT, GL_FALSE, sizeof(Matrix4x4), reinterpret_cast<void*>(c * 4 * sizeof(float)));
        glVertexAttribDivisor(GLuint(4 + c), 1);
      }
      glDrawElementsInstanced(GL_TRIANGLES, count, GL_UNSIGNED_INT, reinterpret_cast<void*>(offset), n);
      ++drawCalls;
      // The enabled slots are part of the mesh's vertex array. Left on, a later plain draw of the
      // same mesh would still read them from the instance buffer.
      for (int c = 0; c < 4; ++c) glDisableVertexAttribArray(GLuint(4 + c));
    } else {
      glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, reinterpret_cast<void*>(offset));
      ++drawCalls;
    }
  }

  // A cube map's face: the camera's for its own target, else the first.
  GLuint FboOf(RenderTexture* rt, int* w, int* h, int face = 0) {
    // A target that is null, released or never created falls through to the screen, so the result
    // can be drawn into in each case. w and h are set on both paths.
    if (rt && GpuResources::Alive(rt->gpu().handle)) {
      auto it = textures.find(Key(rt->gpu().handle));
      if (it != textures.end() && it->second.fbo) {
        *w = it->second.width, *h = it->second.height;
        return it->second.cube && face > 0 && face < 6 ? it->second.faceFbo[face] : it->second.fbo;
      }
    }
    *w = screen.width, *h = screen.height;
    return screen.fbo;
  }

  void Blit(const CameraFrame& cf, const RenderOp& op) {
    int w, h;
    // An op without a target of its own writes to the camera's target and, for a cube map, to the
    // face being drawn.
    GLuint dst = FboOf(op.target ? op.target : cf.target, &w, &h, op.target ? 0 : cf.targetFace);
    const Material* mat = op.material;
    if (!mat) mat = BuiltinShaders::DefaultMaterial("Hidden/Blit").get();
    if (!mat->shader) return;
    auto sit = shaders.find(Key(mat->shader->gpu().handle));
    GlShader* sh = sit == shaders.end() ? nullptr : &sit->second;
    if (!sh) {
      // The plain copy's shader is the backend's own: the scene side never uploads it.
      if (!fallback.first) {
        auto blit = BuiltinShaders::Find("Hidden/Blit");
        fallback.first = blit.get();
        fallback.second.levels = blit->levels;
        fallback.second.properties = blit->properties;
      }
      // A shader that is neither uploaded nor the built-in copy has nothing to draw with, so the
      // op is skipped.
      if (mat->shader.get() != fallback.first) return;
      sh = &fallback.second;
    }
    std::set<std::string> inForce = op.globals->keywords;
    inForce.insert(mat->keywords.begin(), mat->keywords.end());
    GlProgram* p = Program(*sh, op.shaderLevel, inForce, false);
    if (!p) return;
    RenderState s = op.shaderLevel < int(sh->levels.size()) ? sh->levels[op.shaderLevel].state : RenderState{};
    s.depthTest = CompareFunction::Always;  // a full-target quad: depth and facing never hide it
    s.depthWrite = false;
    s.cull = CullMode::Off;
    ResetMasking();
    // A blit covers the whole target, even when the camera draws into a part of it.
    BindTarget(dst, {0, 0, float(w), float(h)});
    ApplyState(s);
    UseProgram(p->id);
    // The quad's corners are already in clip space, from -1 to 1, so all four matrices are the
    // identity.
    Matrix4x4 identity;
    for (GLint loc : {p->objectToWorld, p->matrixV, p->matrixP, p->matrixVP})
      if (loc >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, &identity.m[0][0]);
    SetProperties(*p, *sh, mat, nullptr, *op.globals, op.source);
    glBindVertexArray(blitQuad.vao);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    BindTarget(targetFbo, viewport);  // the ops after it draw where they did before
  }

  void UploadShaderInto(uint64_t key, const Shader& s) {
    // Uploading again under the same handle replaces the shader: its old variants are deleted and
    // the new ones are compiled when next drawn.
    auto& sh = shaders[key];
    for (auto& [k, p] : sh.programs)
      if (p.id) {
        // GL keeps a program in use alive until it is no longer current, so it is put aside first,
        // and the cache with it.
        if (state.program == p.id) glUseProgram(0), state.program = 0;
        glDeleteProgram(p.id);
      }
    sh.programs.clear();
    sh.levels = s.levels;
    sh.commonVertex.clear();
    const std::string& common = BuiltinShaders::Find("Unlit/Texture")->Level(0).vertex;
    // Whether draws of this level can be merged. The test is for exactly equal source text, or an
    // empty source, which Program fills with that same text; a copy that differs by a space is
    // drawn one by one.
    for (auto& level : s.levels) sh.commonVertex.push_back(level.vertex.empty() || level.vertex == common);
    sh.keywords = s.keywords;
    sh.properties = s.properties;
  }

  void FillMesh(GlMesh& g, const std::vector<float>& verts, const std::vector<uint32_t>& idx, GLenum usage = GL_STATIC_DRAW) {
    // The GL objects are made once and refilled later, so a mesh keeps its names through repeated
    // uploads.
    if (!g.vao) {
      glGenVertexArrays(1, &g.vao);
      glGenBuffers(1, &g.vbo);
      glGenBuffers(1, &g.ebo);
    }
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(float)), verts.data(), usage);
    // The index buffer binding belongs to the vertex array, so it has to be made while g.vao is
    // bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint32_t)), idx.data(), usage);
    // Components of position, normal, uv and colour in attribute slots 0 to 3. They have to add up
    // to kFloatsPerVertex; the attributes start at floats 0, 3, 6 and 8.
    const int sizes[4] = {3, 3, 2, 4};
    size_t at = 0;
    for (GLuint a = 0; a < 4; ++a) {
      glEnableVertexAttribArray(a);
      glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, kFloatsPerVertex * sizeof(float), reinterpret_cast<void*>(at * sizeof(float)));
      at += size_t(sizes[a]);
    }
    glBindVertexArray(0);
  }

  // What every context gets before the first frame: the instance buffer, the blit quad, the screen.
  // (Re)makes a cube-map target: six square colour faces, a framebuffer each, one depth buffer.
  void MakeCubeTarget(GlTexture& t, int size, GLenum internal, GLenum format, GLenum type, int depthBits) {
    FreeTexture(t);
    t.cube = true;
    // Cube faces are square and all the same size; a size of 0 or less becomes 1.
    t.width = t.height = std::max(size, 1);
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_CUBE_MAP, t.texture);
    for (int f = 0; f < 6; ++f)
      glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GLint(internal), t.width, t.height, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum c : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) glTexParameteri(GL_TEXTURE_CUBE_MAP, c, GL_CLAMP_TO_EDGE);
    if (depthBits > 0) {
      glGenRenderbuffers(1, &t.depth);
      glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, t.width, t.height);
    }
    glGenFramebuffers(6, t.faceFbo);
    for (int f = 0; f < 6; ++f) {
      glBindFramebuffer(GL_FRAMEBUFFER, t.faceFbo[f]);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), t.texture, 0);
      // The six faces share one depth buffer, so depth left by one face is still there when the
      // next is drawn, unless it is cleared in between.
      if (t.depth) glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    }
    t.fbo = t.faceFbo[0];
    state.fbo = t.fbo;
  }

  // An occlusion query op: the draw counted into the query's GL object, unless an earlier count is
  // still on its way (that one is kept and this draw left out).
  void Query(const CameraFrame& cf, const RenderOp& op) {
    GlQuery& q = queries[Key(op.query)];
    // A count that has arrived since the last look is taken in first, which frees the query for
    // this draw.
    Poll(q);
    if (q.pending) return;
    if (!q.id) glGenQueries(1, &q.id);
    // Resetting first makes the cached colour mask "on", which is also what GL is given back after
    // the draw, so the cache holds without being touched here.
    ResetMasking();
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glBeginQuery(GL_SAMPLES_PASSED, q.id);
    Draw(cf, op, true);
    glEndQuery(GL_SAMPLES_PASSED);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    q.pending = true;
  }

  void Poll(GlQuery& q) {
    if (!q.pending) return;
    GLuint available = 0;
    // Asks whether the count is ready before reading it: reading the result straight away would
    // make the CPU wait for the GPU.
    glGetQueryObjectuiv(q.id, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) return;
    GLuint64 n = 0;
    glGetQueryObjectui64v(q.id, GL_QUERY_RESULT, &n);
    q.samples = n, q.done = true, q.pending = false;
  }

  void InitObjects() {
    // On for good: a shader's "Always" is a depth function, and GL writes no depth with the
    // test off. A target without a depth buffer passes every test.
    glEnable(GL_DEPTH_TEST);
    glGenBuffers(1, &instanceVbo);
    // Four corners in the usual vertex layout, each facing -z and white, with uv running from 0 at
    // the bottom left to 1 at the top right.
    const std::vector<float> quad = {-1, -1, 0, 0, 0, -1, 0, 0, 1, 1, 1, 1,  1, -1, 0, 0, 0, -1, 1, 0, 1, 1, 1, 1,
                                     1,  1,  0, 0, 0, -1, 1, 1, 1, 1, 1, 1,  -1, 1, 0, 0, 0, -1, 0, 1, 1, 1, 1, 1};
    FillMesh(blitQuad, quad, {0, 1, 2, 0, 2, 3});
    MakeTarget(screen, 1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 24, false);
  }

  // A window's frame: the screen copied into the window's framebuffer (scaled while a resize is
  // on its way to the next frame), then the swap.
  void Present() {
    int w = 0, h = 0;
    surface->DrawableSize(&w, &h);
    // A window without an area has nothing to copy into, yet the swap below still takes place.
    if (w > 0 && h > 0) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, screen.fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, screen.width, screen.height, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                        w == screen.width && h == screen.height ? GL_NEAREST : GL_LINEAR);
      // The copy split the binding into a read and a draw side; binding both to the screen again
      // makes the cached value true once more.
      glBindFramebuffer(GL_FRAMEBUFFER, screen.fbo);
      state.fbo = screen.fbo;
    }
    surface->Present();
  }

  // Frees what a target or an image holds and leaves the entry blank, so it can be filled again.
  // It does nothing harmful on an entry that was never filled, as GL ignores the name 0 when
  // deleting.
  void FreeTexture(GlTexture& t) {
    if (t.cube) {
      for (GLuint f : t.faceFbo)
        if (state.fbo == f) glBindFramebuffer(GL_FRAMEBUFFER, 0), state.fbo = 0;
      glDeleteFramebuffers(6, t.faceFbo);
    } else if (t.fbo) {
      // Deleting the bound framebuffer makes GL fall back to 0. Doing that openly keeps the cache
      // in step, as a new framebuffer may be given the same number.
      if (state.fbo == t.fbo) glBindFramebuffer(GL_FRAMEBUFFER, 0), state.fbo = 0;
      glDeleteFramebuffers(1, &t.fbo);
    }
    if (t.depth) glDeleteRenderbuffers(1, &t.depth);
    if (t.texture) glDeleteTextures(1, &t.texture);
    t = {};
  }

  // (Re)makes a target: a colour texture (none for a depth-only one) and a depth buffer.
  void MakeTarget(GlTexture& t, int w, int h, GLenum internal, GLenum format, GLenum type, int depthBits, bool depthOnly) {
    FreeTexture(t);
    // GL gives no usable framebuffer for a size of 0, hence at least 1 in each direction.
    t.width = std::max(w, 1), t.height = std::max(h, 1);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    state.fbo = t.fbo;
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Depth is itself the texture here, so that shaders can read it, and t.depth stays 0. Without
    // colour the draw and read buffers have to be switched off for the framebuffer to count as
    // complete.
    if (depthOnly) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, t.width, t.height, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.texture, 0);
      glDrawBuffer(GL_NONE);
      glReadBuffer(GL_NONE);
      return;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), t.width, t.height, 0, format, type, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    if (depthBits > 0) {
      glGenRenderbuffers(1, &t.depth);
      glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
      // Up to 16 bits there is no stencil part, and GL lets the stencil test pass everywhere on
      // such a target. More than 16 bits gives depth and stencil packed together.
      glRenderbufferStorage(GL_RENDERBUFFER, depthBits <= 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8, t.width, t.height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthBits <= 16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    }
  }
};

GlBackend::GlBackend() : impl_(std::make_unique<Impl>()) {}

// Makes a backend without a window, or returns null with the reason in error, which may itself be
// null.
std::unique_ptr<GlBackend> GlBackend::Create(std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<GlBackend> {
    if (error) *error = why;
    return nullptr;
  };
  // Asking without a display lists what EGL itself supports; it gives null where EGL cannot answer
  // that question.
  const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!ext || std::string(ext).find("EGL_MESA_platform_surfaceless") == std::string::npos)
    return fail("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless; Debian: libegl-mesa0)");
  EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) return fail("EGL does not initialise on the surfaceless platform");
  std::unique_ptr<GlBackend> b(new GlBackend);
  Impl& I = *b->impl_;
  // Stored before the remaining steps, so that when one of them fails, the destructor of b shuts
  // the display down, and the context too if there is one.
  I.display = d;
  if (!eglBindAPI(EGL_OPENGL_API)) return fail("EGL offers no desktop OpenGL");
  const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  I.context = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
  if (I.context == EGL_NO_CONTEXT) return fail("no OpenGL 3.3 core context (EGL error " + std::to_string(eglGetError()) + ")");
  if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, I.context)) return fail("the OpenGL context cannot be made current");
  I.InitObjects();
  return b;
}

std::unique_ptr<GlBackend> GlBackend::CreateForSurface(Surface* surface, std::string* error) {
  // Asks the context that is current on this thread, so the window's context has to be made
  // current before this call.
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Version 4.1 counts as 41 and passes; 3.2 counts as 32 and is refused.
  if (major * 10 + minor < 33) {
    if (error) *error = "the window's context is OpenGL " + std::to_string(major) + "." + std::to_string(minor) + ", not 3.3 core or later";
    return nullptr;
  }
  std::unique_ptr<GlBackend> b(new GlBackend);
  b->impl_->surface = surface;
  b->impl_->InitObjects();
  return b;
}

GlBackend::~GlBackend() {
  Impl& I = *impl_;
  if (I.surface) return;  // the window's context goes with the window, and every GL object with it
  if (I.context == EGL_NO_CONTEXT) {
    if (I.display != EGL_NO_DISPLAY) eglTerminate(I.display);
    return;
  }
  eglMakeCurrent(I.display, EGL_NO_SURFACE, EGL_NO_SURFACE, I.context);
  // A context that is still current would only be marked for destruction, so it is released before
  // being destroyed.
  eglMakeCurrent(I.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(I.display, I.context);  // takes every GL object with it
  eglTerminate(I.display);
}

// Builds one interleaved vertex list and one index list for all sub-meshes. It can be called again
// for the same handle and then replaces the contents.
void GlBackend::UploadMesh(GpuHandle h, const Mesh& mesh) {
  Impl& I = *impl_;
  std::vector<float> v;
  v.reserve(size_t(mesh.vertexCount()) * kFloatsPerVertex);
  for (int i = 0; i < mesh.vertexCount(); ++i) {
    Vector3 p = mesh.vertices[size_t(i)];
    // Normals, uvs and colours may be missing or shorter than the vertices. What is absent becomes
    // a normal towards -z, uv 0 and white.
    Vector3 n = size_t(i) < mesh.normals.size() ? mesh.normals[size_t(i)] : Vector3{0, 0, -1};
    Vector2 uv = size_t(i) < mesh.uv.size() ? mesh.uv[size_t(i)] : Vector2{0, 0};
    Color c = size_t(i) < mesh.colors.size() ? mesh.colors[size_t(i)] : Color::white();
    v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y, c.r, c.g, c.b, c.a});
  }
  GlMesh& g = I.meshes[Key(h)];
  g.subMeshes.clear();
  std::vector<uint32_t> idx;
  for (auto& sub : mesh.subMeshes) {
    // Where the sub-mesh starts in the shared list: after a first one of 6 indices, the second
    // starts at byte 24.
    g.subMeshes.push_back({idx.size() * sizeof(uint32_t), GLsizei(sub.size())});
    for (int32_t k : sub)
      // an index past the vertices would read outside the buffer: the sub-mesh draws nothing
      if (k < 0 || k >= mesh.vertexCount()) {
        g.subMeshes.back().second = 0;
        break;
      }
    // The indices of a rejected sub-mesh are still added, which does no harm, as its count of 0
    // keeps them from being drawn.
    idx.insert(idx.end(), sub.begin(), sub.end());
  }
  I.FillMesh(g, v, idx);
  if (mesh.vertexCount() <= kBatchMaxVertices) {
    // The lists are moved away only after FillMesh has sent them to GL.
    g.vertices = std::move(v);
    g.indices = std::move(idx);
  } else {
    // Emptied also on a repeated upload: a mesh that has grown past the limit would otherwise be
    // merged with its old vertices.
    g.vertices = {};
    g.indices = {};
  }
}

void GlBackend::UploadTexture(GpuHandle h, const Texture2D& t) {
  Impl& I = *impl_;
  GlTexture& g = I.textures[Key(h)];
  if (!g.texture) glGenTextures(1, &g.texture);
  g.width = t.width, g.height = t.height;
  glBindTexture(GL_TEXTURE_2D, g.texture);
  // Four bytes a pixel: a 2 x 2 image needs 16. With fewer, or with a size of 0, the single
  // magenta pixel is sent, so GL never reads past the end of the pixels.
  bool whole = t.width > 0 && t.height > 0 && t.pixels.size() >= size_t(t.width) * size_t(t.height) * 4;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const uint8_t magenta[4] = {255, 0, 255, 255};  // a texture without its pixels shows as such
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, whole ? t.width : 1, whole ? t.height : 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               whole ? t.pixels.data() : magenta);
  // Just the trilinear filter reads smaller levels, so they are built for it alone. Magnifying has
  // no smaller level to use and takes the plain filter.
  bool mip = t.filterMode == FilterMode::Trilinear;
  if (mip) glGenerateMipmap(GL_TEXTURE_2D);
  GLint mag = t.filterMode == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mip ? GL_LINEAR_MIPMAP_LINEAR : mag);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
  GLint wrap = t.wrapMode == TextureWrapMode::Clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void GlBackend::CreateRenderTexture(GpuHandle h, const RenderTexture& t) {
  Impl& I = *impl_;
  GlTexture& g = I.textures[Key(h)];
  GLenum internal = GL_RGBA8, format = GL_RGBA, type = GL_UNSIGNED_BYTE;
  switch (t.format) {
    case RenderTextureFormat::ARGBHalf: internal = GL_RGBA16F, type = GL_HALF_FLOAT; break;
    case RenderTextureFormat::RHalf: internal = GL_R16F, format = GL_RED, type = GL_HALF_FLOAT; break;
    case RenderTextureFormat::R8: internal = GL_R8, format = GL_RED; break;
    default: break;  // ARGB32, RGB565 and ARGB4444 are kept as RGBA8
  }
  GLint filter = t.filterMode == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
  if (t.dimension == TextureDimension::Cube && t.format != RenderTextureFormat::Depth) {
    I.MakeCubeTarget(g, t.width, internal, format, type, t.depth);
    // These settings go to the texture that is bound, which is the new one, as making the target
    // leaves it bound. They replace the linear filter set there.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, filter);
  } else {
    I.MakeTarget(g, t.width, t.height, internal, format, type, t.depth, t.format == RenderTextureFormat::Depth);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  }
  // Making the target has bound its framebuffers, so the one the ops draw into is put back.
  glBindFramebuffer(GL_FRAMEBUFFER, I.targetFbo);
  I.state.fbo = I.targetFbo;
}

void GlBackend::UploadShader(GpuHandle h, const Shader& shader) { impl_->UploadShaderInto(Key(h), shader); }

// Looks the handle up in all four tables. An unknown handle, or one released before, is found in
// none and changes nothing.
void GlBackend::Release(GpuHandle h) {
  Impl& I = *impl_;
  uint64_t k = Key(h);
  if (auto m = I.meshes.find(k); m != I.meshes.end()) {
    glDeleteVertexArrays(1, &m->second.vao);
    glDeleteBuffers(1, &m->second.vbo);
    glDeleteBuffers(1, &m->second.ebo);
    I.meshes.erase(m);
  }
  if (auto t = I.textures.find(k); t != I.textures.end()) {
    I.FreeTexture(t->second);
    I.textures.erase(t);
  }
  if (auto q = I.queries.find(k); q != I.queries.end()) {
    if (q->second.id) glDeleteQueries(1, &q->second.id);
    I.queries.erase(q);
  }
  if (auto s = I.shaders.find(k); s != I.shaders.end()) {
    for (auto& [key, p] : s->second.programs)
      if (p.id) {
        if (I.state.program == p.id) glUseProgram(0), I.state.program = 0;
        glDeleteProgram(p.id);
      }
    I.shaders.erase(s);
  }
}

void GlBackend::BeginFrame(const FrameInfo& info) {
  Impl& I = *impl_;
  int w = std::max(info.screenWidth, 1), h = std::max(info.screenHeight, 1);
  // Remade only when the size changes. This gives the screen a new framebuffer, so targetFbo is
  // read after it.
  if (w != I.screen.width || h != I.screen.height) I.MakeTarget(I.screen, w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 24, false);
  I.targetFbo = I.screen.fbo;
  I.drawCalls = 0;
  I.viewport = {0, 0, float(w), float(h)};
  I.BindTarget(I.targetFbo, I.viewport);
  // Screen pixels no camera covers this frame read as black, not as an earlier frame.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Carries out the camera's ops in order. A SetTarget op decides where those after it draw.
void GlBackend::RenderCamera(const CameraFrame& cf) {
  Impl& I = *impl_;
  // Clearing the stencil costs time, so it is done just for cameras with at least one draw that
  // uses it.
  bool stencil = std::any_of(cf.draws.begin(), cf.draws.end(), [](const DrawRecord& d) { return d.stencil.enabled; });
  for (auto& op : cf.ops) {
    switch (op.kind) {
      case RenderOp::Kind::SetTarget: {
        int w, h;
        I.targetFbo = I.FboOf(op.target ? op.target : cf.target, &w, &h, op.target ? 0 : cf.targetFace);
        I.viewport = op.viewport;
        I.BindTarget(I.targetFbo, I.viewport);
        if (stencil) I.ClearStencil();
        break;
      }
      case RenderOp::Kind::Clear: {
        if (!op.clearColor && !op.clearDepth) break;
        I.ResetMasking();
        // a camera's clear stays inside its viewport
        glEnable(GL_SCISSOR_TEST);
        glScissor(GLint(I.viewport.x), GLint(I.viewport.y), GLsizei(I.viewport.width), GLsizei(I.viewport.height));
        GLbitfield bits = 0;
        if (op.clearColor) {
          glClearColor(op.color.r, op.color.g, op.color.b, op.color.a);
          glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
          bits |= GL_COLOR_BUFFER_BIT;
        }
        if (op.clearDepth) {
          glDepthMask(GL_TRUE);
          // Depth writing was switched on past ApplyState, so the cache is told. Without it, a
          // following draw that wants depth writing off could find the cache already saying so and
          // skip the call.
          I.state.render.depthWrite = true;
          glClearDepth(1.0);
          bits |= GL_DEPTH_BUFFER_BIT;
        }
        glClear(bits);
        glDisable(GL_SCISSOR_TEST);
        break;
      }
      case RenderOp::Kind::Draw:
        if (I.batchLeft > 0) {  // drawn with the run before it
          --I.batchLeft;
          break;
        }
        // The op's index comes from its address, which works because the loop takes the ops by
        // reference out of contiguous storage.
        if (size_t at = size_t(&op - cf.ops.data()), n = I.BatchRun(cf, at); n > 1) {
          I.DrawBatch(cf, at, n);
          // The other ops of the run follow directly and are counted off above, so the count is
          // back at 0 before the camera's ops end.
          I.batchLeft = n - 1;
        } else {
          I.Draw(cf, op);
        }
        break;
      case RenderOp::Kind::Blit:
        I.Blit(cf, op);
        break;
      case RenderOp::Kind::OcclusionQuery:
        I.Query(cf, op);
        break;
    }
  }
  // Leaves no scissor or mask behind, as the next frame's first clear and the copy to the window
  // are both cut by an active scissor.
  I.ResetMasking();
}

void GlBackend::EndFrame() {
  // There is no swap without a window, so the commands are pushed out by hand.
  if (impl_->surface) impl_->Present();
  else glFlush();
}

namespace {
// Binds the framebuffer without the cache, so both callers record it in state.fbo themselves.
RgbaImage ReadFramebuffer(GLuint fbo, int width, int height) {
  RgbaImage img;
  img.width = width, img.height = height;
  img.pixels.resize(size_t(img.width) * size_t(img.height) * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<uint8_t> up(img.pixels.size());
  glReadPixels(0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
  size_t row = size_t(img.width) * 4;
  // In an image of 3 rows, row 0 is taken from GL's row 2.
  for (int y = 0; y < img.height; ++y)  // GL's rows start at the bottom, images' at the top
    std::copy_n(up.data() + size_t(img.height - 1 - y) * row, row, img.pixels.data() + size_t(y) * row);
  return img;
}
}  // namespace

RgbaImage GlBackend::ReadScreen() {
  Impl& I = *impl_;
  I.state.fbo = I.screen.fbo;
  return ReadFramebuffer(I.screen.fbo, I.screen.width, I.screen.height);
}

bool GlBackend::ReadRenderTexture(GpuHandle h, RgbaImage* out, std::string* error) {
  Impl& I = *impl_;
  auto it = I.textures.find(Key(h));
  // An image uploaded from pixels has an entry but no framebuffer, and is refused in the same way
  // as an unknown handle.
  if (it == I.textures.end() || !it->second.fbo) {
    if (error) *error = "the render texture has no target on the gl renderer";
    return false;
  }
  I.state.fbo = it->second.fbo;
  *out = ReadFramebuffer(it->second.fbo, it->second.width, it->second.height);
  return true;
}

// Never waits. It is false until the first count has arrived; afterwards it gives the latest
// finished count, even while a newer one is under way.
bool GlBackend::OcclusionQueryResult(GpuHandle h, uint64_t* samples) {
  auto it = impl_->queries.find(Key(h));
  if (it == impl_->queries.end()) return false;
  impl_->Poll(it->second);
  if (!it->second.done) return false;
  *samples = it->second.samples;
  return true;
}

// Counts the entries under handles. Queries are not in it, nor are the backend's own objects such
// as the default textures, the blit quad and the screen.
size_t GlBackend::liveResources() const { return impl_->meshes.size() + impl_->textures.size() + impl_->shaders.size(); }

int GlBackend::drawCalls() const { return impl_->drawCalls; }

// Includes variants that failed to compile, as they keep their entry; the variants of the built-in
// copy are kept elsewhere and not counted.
size_t GlBackend::programCount() const {
  size_t n = 0;
  for (auto& [k, s] : impl_->shaders) n += s.programs.size();
  return n;
}

const std::vector<std::string>& GlBackend::shaderErrors() const { return impl_->errors; }

bool WritePng(const std::string& path, const RgbaImage& image, std::string* error) {
  // Checked first, because the writer is given just a pointer and would read past the end of a
  // pixel list that is too short.
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() < size_t(image.width) * size_t(image.height) * 4) {
    if (error) *error = "no frame was drawn";
    return false;
  }
  // The last argument is the length of a row in bytes: four a pixel, with no padding between rows.
  if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4)) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace engine
