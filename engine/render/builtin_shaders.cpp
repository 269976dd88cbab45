/*
 * Builds a fixed table of named shaders from GLSL text and hands out shared shaders and default
 * materials from it. Make pairs the common vertex stage with one fragment text, a render queue and
 * a render state. The table is built on the first lookup and then kept, so callers of Find share
 * one Shader object per name and see each other's changes to it. DefaultMaterial keeps a second
 * cache, filled one name at a time as materials are asked for.
 */
#include "engine/render/builtin_shaders.h"

#include <map>

namespace engine {
namespace {

// The backend puts "#version 330 core" and the keyword defines in front (see shader.h).
constexpr const char* kCommonVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
#ifdef OR_INSTANCED
layout(location = 4) in mat4 a_instanceMatrix;
#define OBJECT_TO_WORLD a_instanceMatrix
#else
uniform mat4 o_ObjectToWorld;
#define OBJECT_TO_WORLD o_ObjectToWorld
#endif
uniform mat4 o_MatrixVP;
uniform vec4 _MainTex_ST;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_normal;
void main() {
  vec4 world = OBJECT_TO_WORLD * vec4(a_position, 1.0);
  gl_Position = o_MatrixVP * world;
  v_uv = a_uv * _MainTex_ST.xy + _MainTex_ST.zw;
  v_color = a_color;
  v_normal = normalize(mat3(OBJECT_TO_WORLD) * a_normal);
}
)";

// Serves both Sprites/Default and Unlit/Texture; whether the alpha blends is decided by the render
// state each is made with.
constexpr const char* kTexturedTimesColor = R"(
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 o_fragColor;
void main() { o_fragColor = texture(_MainTex, v_uv) * v_color * _Color; }
)";

// UI images leave no trace where they are transparent, so that a mask's stencil takes the
// shape of its sprite; blending would draw nothing there anyway.
constexpr const char* kUI = R"(
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 o_fragColor;
void main() {
  o_fragColor = texture(_MainTex, v_uv) * v_color * _Color;
  if (o_fragColor.a < 0.001) discard;
}
)";

// The weights add up to 1, so white stays white, while pure red (1, 0, 0) becomes grey 0.299. The
// tint is applied first, so the grey is that of the tinted colour.
constexpr const char* kGray = R"(
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 o_fragColor;
void main() {
  vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
  if (c.a < 0.001) discard;
  float g = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  o_fragColor = vec4(g, g, g, c.a);
}
)";

// Font atlases keep coverage in alpha; the glyph takes the vertex colour.
constexpr const char* kFont = R"(
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 o_fragColor;
void main() { o_fragColor = vec4(v_color.rgb * _Color.rgb, v_color.a * _Color.a * texture(_MainTex, v_uv).a); }
)";

// Reads neither a texture nor the vertex colour, so colours stored in the mesh do not show.
constexpr const char* kColorOnly = R"(
in vec4 v_color;
uniform vec4 _Color;
out vec4 o_fragColor;
void main() { o_fragColor = _Color; }
)";

// One directional light (o_LightDir towards the light, o_LightColor) and the ambient colour.
constexpr const char* kSimpleLit = R"(
in vec2 v_uv;
in vec3 v_normal;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 o_LightDir;
uniform vec4 o_LightColor;
uniform vec4 o_AmbientColor;
out vec4 o_fragColor;
void main() {
  vec4 albedo = texture(_MainTex, v_uv) * _Color;
  float ndl = max(dot(normalize(v_normal), normalize(o_LightDir.xyz)), 0.0);
  o_fragColor = vec4(albedo.rgb * (o_AmbientColor.rgb + o_LightColor.rgb * ndl), albedo.a);
}
)";

// Copies the texture unchanged: the _Color that Make declares for every shader has no effect here.
constexpr const char* kBlit = R"(
in vec2 v_uv;
uniform sampler2D _MainTex;
out vec4 o_fragColor;
void main() { o_fragColor = texture(_MainTex, v_uv); }
)";

// The default value is white, so a material that leaves _Color alone multiplies by 1; tex counts
// only for texture properties.
ShaderProperty Prop(const char* name, ShaderPropertyType type, Vector4 def = {1, 1, 1, 1}, const char* tex = "white") {
  ShaderProperty p;
  p.name = name;
  p.type = type;
  p.defaultValue = def;
  if (type == ShaderPropertyType::Texture) p.defaultTexture = tex;
  return p;
}

// With a source alpha of 0.25 the result is 0.25 of the source plus 0.75 of what the target held.
RenderState Transparent() {
  RenderState s;
  s.blend = true;
  s.srcBlend = BlendFactor::SrcAlpha;
  s.dstBlend = BlendFactor::OneMinusSrcAlpha;
  // Writing depth would let a see-through surface hide things drawn after it but lying behind it.
  s.depthWrite = false;
  s.cull = CullMode::Off;
  return s;
}

std::shared_ptr<Shader> Make(const char* name, int queue, const char* fragment, RenderState state, bool texture = true) {
  auto s = std::make_shared<Shader>();
  s->shaderName = name;
  s->SetName(name);
  s->renderQueue = queue;
  if (texture) s->properties.push_back(Prop("_MainTex", ShaderPropertyType::Texture));
  s->properties.push_back(Prop("_Color", ShaderPropertyType::Color));
  s->levels.push_back({0, kCommonVertex, fragment, state});
  return s;
}

std::map<std::string, std::shared_ptr<Shader>>& All() {
  // Initialising a function-local static runs this lambda once, even when several threads ask
  // first.
  static std::map<std::string, std::shared_ptr<Shader>> all = [] {
    std::map<std::string, std::shared_ptr<Shader>> m;
    RenderState ui = Transparent();
    // UI draws whatever depth earlier draws have left.
    ui.depthTest = CompareFunction::Always;
    // std::move only casts here; the pointer is emptied by the assignment itself, after shaderName
    // has been read for the key.
    auto add = [&](std::shared_ptr<Shader> s) { m[s->shaderName] = std::move(s); };
    add(Make("UI/Default", 3000, kUI, ui));
    add(Make("UI/Gray", 3000, kGray, ui));
    add(Make("UI/Default Font", 3000, kFont, ui));
    add(Make("Sprites/Default", 3000, kTexturedTimesColor, Transparent()));
    add(Make("Unlit/Texture", 2000, kTexturedTimesColor, RenderState{}));
    add(Make("Unlit/Color", 2000, kColorOnly, RenderState{}, false));
    add(Make("Simple Lit", 2000, kSimpleLit, RenderState{}));
    RenderState blit;
    blit.depthWrite = false;
    blit.depthTest = CompareFunction::Always;
    blit.cull = CullMode::Off;
    add(Make("Hidden/Blit", 2000, kBlit, blit));
    return m;
  }();
  return all;
}

}  // namespace

std::shared_ptr<Shader> BuiltinShaders::Find(const std::string& name) {
  auto it = All().find(name);
  return it == All().end() ? nullptr : it->second;
}

// Names come out in the map's sorted order, not in the order they were added.
std::vector<std::string> BuiltinShaders::Names() {
  std::vector<std::string> out;
  for (auto& [n, s] : All()) out.push_back(n);
  return out;
}

std::shared_ptr<Material> BuiltinShaders::DefaultMaterial(const std::string& shaderName) {
  static std::map<std::string, std::shared_ptr<Material>> mats;
  // An unknown name leaves a null entry behind, which the next call treats as not yet made and
  // looks up again.
  auto& m = mats[shaderName];
  if (!m) {
    auto s = Find(shaderName);
    if (!s) return nullptr;
    m = std::make_shared<Material>(s);
    m->SetName("Default " + shaderName);
  }
  return m;
}

}  // namespace engine
