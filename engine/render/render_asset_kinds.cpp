// The render asset kinds: textures (PNG, JPEG; also served as sprites), shaders (property and
// keyword lists, levels of GLSL with their render state), materials and meshes. Images are decoded
// and JSON is read on the parse stage; the objects are made on the main thread.
#include <cstring>

#include <stb_image.h>

#include "engine/assets/asset_kinds.h"
#include "engine/core/log.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"

namespace engine {

using json = AssetJson;

namespace {

// Reads one value of a fixed kind ("[x, y, z]", a colour, ...) through the field reader.
template <typename T>
bool Read(const json& j, FieldKind kind, T& out, std::string& error) {
  // An empty context is enough because the kinds read through here are plain vectors, colours and
  // rects, which refer to no other asset.
  FieldReadContext none;
  FieldValue v;
  if (!ReadFieldValue(j, kind, "", none, v, error)) return false;
  // A value of another type than T ends in false, possibly with error still empty, so callers
  // bring their own wording for that case.
  if (auto* p = v.get_if<T>()) {
    out = *p;
    return true;
  }
  if constexpr (std::is_arithmetic_v<T>) {
    out = static_cast<T>(v.AsNumber());
    return true;
  }
  return false;
}

constexpr std::pair<const char*, ShaderPropertyType> kShaderPropertyTypes[] = {
    {"Float", ShaderPropertyType::Float},   {"Range", ShaderPropertyType::Range},
    {"Color", ShaderPropertyType::Color},   {"Vector", ShaderPropertyType::Vector},
    {"Texture", ShaderPropertyType::Texture}};

// On a bad element, out keeps the strings read before it. Both callers then refuse the whole
// asset, so the partial list goes no further.
bool StringList(const json& j, std::vector<std::string>& out) {
  if (!j.is_array()) return false;
  for (auto& k : j) {
    if (!k.is_string()) return false;
    out.push_back(k.get<std::string>());
  }
  return true;
}

constexpr std::pair<const char*, BlendFactor> kBlendFactors[] = {
    {"Zero", BlendFactor::Zero},           {"One", BlendFactor::One},
    {"SrcColor", BlendFactor::SrcColor},   {"OneMinusSrcColor", BlendFactor::OneMinusSrcColor},
    {"SrcAlpha", BlendFactor::SrcAlpha},   {"OneMinusSrcAlpha", BlendFactor::OneMinusSrcAlpha},
    {"DstColor", BlendFactor::DstColor},   {"OneMinusDstColor", BlendFactor::OneMinusDstColor},
    {"DstAlpha", BlendFactor::DstAlpha},   {"OneMinusDstAlpha", BlendFactor::OneMinusDstAlpha}};
// The file spells LEqual and GEqual where the enum has LessEqual and GreaterEqual, so the text
// cannot be taken from the enum names.
constexpr std::pair<const char*, CompareFunction> kCompare[] = {
    {"Never", CompareFunction::Never},     {"Less", CompareFunction::Less},
    {"Equal", CompareFunction::Equal},     {"LEqual", CompareFunction::LessEqual},
    {"Greater", CompareFunction::Greater}, {"NotEqual", CompareFunction::NotEqual},
    {"GEqual", CompareFunction::GreaterEqual}, {"Always", CompareFunction::Always}};
constexpr std::pair<const char*, CullMode> kCull[] = {{"Off", CullMode::Off}, {"Front", CullMode::Front}, {"Back", CullMode::Back}};

// One level: {"lod": 200, "vertex": "...", "fragment": "...", "blend": "Off" | "SrcAlpha OneMinusSrcAlpha",
// "zWrite": true, "zTest": "LEqual", "cull": "Back"}.
bool ReadLevel(const json& j, ShaderLevel& level, std::string& error) {
  if (!j.is_object()) {
    error = "each level must be an object";
    return false;
  }
  // An absent key counts as success and leaves the stage's text as it was; a key that is present
  // with something other than a string fails.
  auto text = [&](const char* key, std::string& out) {
    if (!j.contains(key)) return true;
    if (!j[key].is_string()) {
      error = std::string("level \"") + key + "\" must be GLSL text";
      return false;
    }
    out = j[key].get<std::string>();
    return true;
  };
  // Checked before value() reads it, since that call throws on text and would quietly cut 2.5 to
  // 2. A level without "lod" gets 0.
  if (j.contains("lod") && !j["lod"].is_number_integer()) {
    error = "level \"lod\" must be an integer";
    return false;
  }
  level.lod = j.value("lod", 0);
  if (!text("vertex", level.vertex) || !text("fragment", level.fragment)) return false;
  // Keys that are absent leave the RenderState defaults standing, so a level needs to state just
  // what differs from them.
  RenderState& st = level.state;
  if (j.contains("blend")) {
    std::string b = j["blend"].is_string() ? j["blend"].get<std::string>() : "";
    // The text is split at its first space: in "SrcAlpha OneMinusSrcAlpha" the space is at index
    // 8, so the source factor is the first 8 characters and the destination factor is all that
    // follows the space. A single word other than "Off" has no space and is refused.
    auto space = b.find(' ');
    if (b == "Off") {
      st.blend = false;
    } else if (space == std::string::npos || !ValueOfName(kBlendFactors, b.substr(0, space), st.srcBlend) ||
               !ValueOfName(kBlendFactors, b.substr(space + 1), st.dstBlend)) {
      error = "level \"blend\" must be \"Off\" or two factors (\"SrcAlpha OneMinusSrcAlpha\")";
      return false;
    } else {
      st.blend = true;
    }
  }
  if (j.contains("zWrite")) {
    if (!j["zWrite"].is_boolean()) {
      error = "level \"zWrite\" must be true or false";
      return false;
    }
    st.depthWrite = j["zWrite"].get<bool>();
  }
  // ValueOfName both checks the name and stores the result in the state; the is_string test must
  // come first because get<std::string>() throws on other types. "cull" below works the same way.
  if (j.contains("zTest") && (!j["zTest"].is_string() || !ValueOfName(kCompare, j["zTest"].get<std::string>(), st.depthTest))) {
    error = "level \"zTest\" must be one of Never, Less, Equal, LEqual, Greater, NotEqual, GEqual, Always";
    return false;
  }
  if (j.contains("cull") && (!j["cull"].is_string() || !ValueOfName(kCull, j["cull"].get<std::string>(), st.cull))) {
    error = "level \"cull\" must be Off, Front or Back";
    return false;
  }
  return true;
}

// Stops at the first bad entry: it sets r.error and returns null, and the shader built so far is
// dropped, so a caller does not receive a half-read one.
std::shared_ptr<Object> LoadShader(const LoadRequest& r) {
  json doc;
  if (!ParseJsonObject(r, doc)) return nullptr;
  auto s = std::make_shared<Shader>();
  if (doc.contains("name") && !doc["name"].is_string()) {
    r.error = "\"name\" must be a string";
    return nullptr;
  }
  // One string becomes both the shader's own name and the object's name; without "name" it comes
  // from the asset path. The type test above is needed because value() throws when the key holds
  // something other than a string.
  s->shaderName = doc.value("name", AssetStem(r.path));
  s->SetName(s->shaderName);
  if (doc.contains("renderQueue")) {
    if (!doc["renderQueue"].is_number_integer()) {
      r.error = "\"renderQueue\" must be an integer";
      return nullptr;
    }
    s->renderQueue = doc["renderQueue"].get<int>();
  }
  if (doc.contains("keywords") && !StringList(doc["keywords"], s->keywords)) {
    r.error = "\"keywords\" must be an array of strings";
    return nullptr;
  }
  if (doc.contains("properties")) {
    if (!doc["properties"].is_array()) {
      r.error = "\"properties\" must be an array";
      return nullptr;
    }
    for (auto& p : doc["properties"]) {
      ShaderProperty prop;
      // The order of these tests matters: the object, contains and is_string checks shield the
      // reads after them, and the last test also stores the type in prop.type, which the switch
      // below depends on.
      if (!p.is_object() || !p.contains("name") || !p["name"].is_string() || !p.contains("type") ||
          !p["type"].is_string() || !ValueOfName(kShaderPropertyTypes, p["type"].get<std::string>(), prop.type)) {
        r.error = "property " + p.dump() + " needs a \"name\" and a \"type\" (Float, Range, Color, Vector, Texture)";
        return nullptr;
      }
      prop.name = p["name"];
      std::string e;
      if (p.contains("default")) {
        const json& d = p["default"];
        bool ok = true;
        // One Vector4 carries the default of each numeric kind: Float and Range use x alone, and a
        // colour goes in as r, g, b, a in x, y, z, w. A texture's default is a string and has its
        // own field.
        switch (prop.type) {
          case ShaderPropertyType::Float:
          case ShaderPropertyType::Range:
            ok = d.is_number();
            if (ok) prop.defaultValue.x = d.get<float>();
            break;
          case ShaderPropertyType::Color: {
            Color c;
            ok = Read(d, FieldKind::Color, c, e);
            prop.defaultValue = {c.r, c.g, c.b, c.a};
            break;
          }
          case ShaderPropertyType::Vector:
            ok = Read(d, FieldKind::Vector4, prop.defaultValue, e);
            break;
          case ShaderPropertyType::Texture:
            ok = d.is_string();
            if (ok) prop.defaultTexture = d.get<std::string>();
            break;
        }
        // The reader's own reason in e is dropped here; the message names the property instead.
        if (!ok) {
          r.error = "bad default of property " + prop.name;
          return nullptr;
        }
      }
      // Unlike the default, the range is required for this type. [0, 1] gives x = 0 and y = 1, [1,
      // 0] is refused, and equal ends are accepted.
      if (prop.type == ShaderPropertyType::Range) {
        if (!p.contains("range") || !Read(p["range"], FieldKind::Vector2, prop.range, e) || prop.range.x > prop.range.y) {
          r.error = "Range property " + prop.name + " needs \"range\": [min, max]";
          return nullptr;
        }
      }
      s->properties.push_back(std::move(prop));
    }
  }
  if (doc.contains("maximumLOD")) {
    if (!doc["maximumLOD"].is_number_integer()) {
      r.error = "\"maximumLOD\" must be an integer";
      return nullptr;
    }
    s->maximumLOD = doc["maximumLOD"].get<int>();
  }
  if (doc.contains("levels")) {
    if (!doc["levels"].is_array()) {
      r.error = "\"levels\" must be an array";
      return nullptr;
    }
    for (auto& l : doc["levels"]) {
      ShaderLevel level;
      if (!ReadLevel(l, level, r.error)) return nullptr;
      s->levels.push_back(std::move(level));
    }
    // Runs once all the levels are in, so the file need not list them in sorted order. A shader
    // without "levels" skips it and is still returned.
    s->SortLevels();
  }
  return s;
}

// A shader or texture that cannot be found does not fail the material: it loads with that
// reference empty. Malformed values do fail it, with r.error set.
std::shared_ptr<Object> LoadMaterial(const LoadRequest& r) {
  json doc;
  if (!ParseJsonObject(r, doc)) return nullptr;
  auto m = std::make_shared<Material>();
  m->SetName(AssetStem(r.path));
  FieldReadContext ctx = ReadContextFor(r);  // the material's own fields hold what it refers to
  if (auto s = doc.find("shader"); s != doc.end()) {
    if (!s->is_string()) {
      r.error = "\"shader\" must be a shader asset path or a shader name";
      return nullptr;
    }
    // "ui/grey.shader" is resolved as an asset, while "ui/grey" is looked up among the built-in
    // shaders. The text must be longer than the 7 characters of the suffix, so a bare ".shader"
    // counts as a name.
    std::string ref = s->get<std::string>();
    // A path names a shader asset; anything else is a shader known by name only (built in).
    if (ref.size() > 7 && ref.compare(ref.size() - 7, 7, ".shader") == 0) {
      // The cast gives null for an asset that is absent and for one that is not a Shader. Either
      // way the next line still records a name taken from the path, so the material keeps what it
      // asked for.
      m->shader = std::dynamic_pointer_cast<Shader>(ResolveAsset(ref, &Shader::StaticType(), ctx));
      m->shaderName = m->shader ? m->shader->shaderName : AssetStem(ref);
    } else {
      m->shaderName = ref;
      m->shader = BuiltinShaders::Find(ref);  // null for a shader this build does not have
    }
  }
  if (doc.contains("renderQueue")) {
    if (!doc["renderQueue"].is_number_integer()) {
      r.error = "\"renderQueue\" must be an integer";
      return nullptr;
    }
    m->renderQueue = doc["renderQueue"].get<int>();
  }
  std::vector<std::string> keywords;
  if (doc.contains("keywords") && !StringList(doc["keywords"], keywords)) {
    r.error = "\"keywords\" must be an array of strings";
    return nullptr;
  }
  // The material holds a set, so repeats collapse: ["A", "B", "A"] enables two keywords.
  m->keywords.insert(keywords.begin(), keywords.end());
  // Walks one object of named values and hands each entry to the callback. An absent section is
  // success. A failing entry stops the walk with a message built from section and property, such
  // as "colors.Tint: bad value" when the callback left no reason.
  auto section = [&](const char* key, auto&& each) {
    auto it = doc.find(key);
    if (it == doc.end()) return true;
    if (!it->is_object()) {
      r.error = std::string("\"") + key + "\" must be an object of property values";
      return false;
    }
    for (auto& [name, v] : it->items()) {
      std::string e;
      if (!each(name, v, e)) {
        r.error = std::string(key) + "." + name + ": " + (e.empty() ? "bad value" : e);
        return false;
      }
    }
    return true;
  };
  // The && chain stops at the first failing section, so r.error keeps describing that one and
  // later sections are not read.
  bool ok = section("floats", [&](const std::string& n, const json& v, std::string&) {
    if (!v.is_number()) return false;
    m->floats[n] = v.get<float>();
    return true;
  }) && section("colors", [&](const std::string& n, const json& v, std::string& e) {
    Color c;
    if (!Read(v, FieldKind::Color, c, e)) return false;
    m->colors[n] = c;
    return true;
  }) && section("vectors", [&](const std::string& n, const json& v, std::string& e) {
    Vector4 x;
    if (!Read(v, FieldKind::Vector4, x, e)) return false;
    m->vectors[n] = x;
    return true;
  }) && section("textures", [&](const std::string& n, const json& v, std::string& e) {
    // "path" or {"texture": path|null, "scale": [x, y], "offset": [x, y]}
    const json* tex = &v;
    // A plain path leaves these as they are, so its slot gets {1, 1, 0, 0}: the texture at its own
    // scale without an offset.
    Vector2 scale{1, 1}, offset{0, 0};
    if (v.is_object()) {
      if ((v.contains("scale") && !Read(v["scale"], FieldKind::Vector2, scale, e)) ||
          (v.contains("offset") && !Read(v["offset"], FieldKind::Vector2, offset, e)))
        return false;
      // Static because tex still points at it after this block ends. An object with just "scale"
      // or "offset" is thereby treated like one whose texture is null.
      static const json null;
      tex = v.contains("texture") ? &v["texture"] : &null;
    }
    if (tex->is_string()) {
      // a missing texture is logged and leaves the slot empty, as the shader's default would
      m->textures[n] = std::dynamic_pointer_cast<Texture2D>(ResolveAsset(*tex, &Texture2D::StaticType(), ctx));
    } else if (tex->is_null()) {
      // An explicit null still makes an entry in the map, holding no texture.
      m->textures[n] = nullptr;
    } else {
      return false;
    }
    // Stored for empty slots too: SetTexture writes the textures map alone, so a texture assigned
    // later meets the scale and offset given in the file.
    m->textureScaleOffset[n] = {scale.x, scale.y, offset.x, offset.y};
    return true;
  });
  if (!ok) return nullptr;
  return m;
}

// ---------------- meshes ----------------

// Binary form, little-endian: "OMSH", u32 version (1), u32 vertex count, u32 flags (1 normals,
// 2 uv, 4 colours), u32 sub-mesh count; vertices (3 floats each), then normals (3), uv (2) and
// colours (4) when flagged; per sub-mesh u32 index count and its i32 indices; bounds centre and
// extents (6 floats).
class Reader {
 public:
  // Keeps a view, not a copy, so the bytes must outlive the reader.
  explicit Reader(std::string_view b) : b_(b) {}
  bool U32(uint32_t& v) { return Raw(&v, 4); }
  bool Floats(float* f, size_t n) { return Raw(f, n * 4); }
  size_t left() const { return b_.size() - at_; }
  bool Raw(void* out, size_t n) {
    // Compared with what is left rather than by adding n to at_, which could wrap for a huge n. As
    // at_ moves forward after this test alone, it cannot pass the end and left() cannot go below
    // zero. A failed read leaves the position unchanged.
    if (n > left()) return false;
    if (n == 0) return true;  // an empty sub-mesh has no buffer to copy into
    // Bytes are copied as they stand, so the values come out right on a little-endian machine.
    std::memcpy(out, b_.data() + at_, n);
    at_ += n;
    return true;
  }

 private:
  std::string_view b_;
  size_t at_ = 0;
};

// Runs on the result of both the binary and the JSON form, so neither reader checks indices
// itself. An empty sub-mesh passes, since 0 is a multiple of 3.
bool CheckIndices(const Mesh& m, std::string& error) {
  for (size_t s = 0; s < m.subMeshes.size(); ++s) {
    auto& idx = m.subMeshes[s];
    if (idx.size() % 3 != 0) {
      error = "sub-mesh " + std::to_string(s) + " has " + std::to_string(idx.size()) + " indices, not a multiple of 3";
      return false;
    }
    // With 4 vertices the indices 0 to 3 pass and 4 is refused. The negative test also catches the
    // -1 that LoadJsonMesh puts in place of a number too large for 32 bits.
    for (int32_t i : idx)
      if (i < 0 || i >= m.vertexCount()) {
        error = "sub-mesh " + std::to_string(s) + " refers to vertex " + std::to_string(i) + " of " +
                std::to_string(m.vertexCount());
        return false;
      }
  }
  // A stream is either absent or has exactly one entry per vertex; 3 normals for 4 vertices are
  // refused.
  auto per = [&](size_t n, const char* what) {
    if (n != 0 && n != m.vertices.size()) {
      error = std::string(what) + ": " + std::to_string(n) + " for " + std::to_string(m.vertices.size()) + " vertices";
      return false;
    }
    return true;
  };
  return per(m.normals.size(), "normals") && per(m.uv.size(), "uv") && per(m.colors.size(), "colors");
}

// The caller has already matched the four tag bytes, which are skipped here. Sizes claimed by the
// file are compared with the bytes left before memory is taken for them, so a false count ends in
// an error rather than a huge allocation.
bool LoadBinaryMesh(std::string_view b, Mesh& m, std::string& error) {
  Reader rd(b.substr(4));
  uint32_t version, count, flags, subs;
  if (!rd.U32(version) || !rd.U32(count) || !rd.U32(flags) || !rd.U32(subs)) {
    error = "mesh header is cut short";
    return false;
  }
  if (version != 1) {
    error = "mesh version " + std::to_string(version) + " (expected 1)";
    return false;
  }
  // Flags 3 (normals and uv) give 12 + 12 + 8 = 32 bytes per vertex, so 100 vertices need 3200
  // bytes.
  size_t perVertex = 12 + (flags & 1 ? 12 : 0) + (flags & 2 ? 8 : 0) + (flags & 4 ? 16 : 0);
  // Multiplied in 64 bits, because a 32-bit product could wrap to a small number and pass. This
  // one test covers all the streams, which is why the reads below ignore their results.
  if (uint64_t(count) * perVertex > rd.left()) {
    error = "mesh vertex data is cut short";
    return false;
  }
  m.vertices.resize(count);
  // Reads three floats starting at x, so x, y and z must lie next to each other in that order; the
  // uv and colour loops rely on the same of their types.
  for (auto& v : m.vertices) rd.Floats(&v.x, 3);
  if (flags & 1) {
    m.normals.resize(count);
    for (auto& v : m.normals) rd.Floats(&v.x, 3);
  }
  if (flags & 2) {
    m.uv.resize(count);
    for (auto& v : m.uv) rd.Floats(&v.x, 2);
  }
  if (flags & 4) {
    m.colors.resize(count);
    for (auto& c : m.colors) rd.Floats(&c.r, 4);
  }
  for (uint32_t s = 0; s < subs; ++s) {
    uint32_t n;
    // n is read before it is used, and is checked before the list is allocated. Each pass takes at
    // least 4 bytes, so an inflated sub-mesh count runs into the end of the data and fails here.
    if (!rd.U32(n) || uint64_t(n) * 4 > rd.left()) {
      error = "sub-mesh " + std::to_string(s) + " is cut short";
      return false;
    }
    std::vector<int32_t> idx(n);
    rd.Raw(idx.data(), size_t(n) * 4);
    m.subMeshes.push_back(std::move(idx));
  }
  float bounds[6];
  if (!rd.Floats(bounds, 6)) {
    error = "mesh bounds are missing";
    return false;
  }
  // The stored box is taken as given and not compared with the vertices.
  m.bounds = {{bounds[0], bounds[1], bounds[2]}, {bounds[3], bounds[4], bounds[5]}};
  // Leftover bytes mean that the header's counts or flags do not match the body, so the mesh is
  // refused even though each read succeeded.
  if (rd.left() != 0) {
    error = std::to_string(rd.left()) + " bytes after the mesh";
    return false;
  }
  return true;
}

// An absent key is success and leaves the list empty, which makes each stream optional at this
// point; CheckIndices later refuses triangles that refer to vertices that are not there.
template <typename T>
bool ReadList(const json& doc, const char* key, FieldKind kind, std::vector<T>& out, std::string& error) {
  auto it = doc.find(key);
  if (it == doc.end()) return true;
  if (!it->is_array()) {
    error = std::string("\"") + key + "\" must be an array";
    return false;
  }
  for (auto& e : *it) {
    T v;
    std::string why;
    if (!Read(e, kind, v, why)) {
      error = std::string(key) + ": " + why;
      return false;
    }
    out.push_back(v);
  }
  return true;
}

bool LoadJsonMesh(const json& doc, Mesh& m, std::string& error) {
  if (!ReadList(doc, "vertices", FieldKind::Vector3, m.vertices, error) ||
      !ReadList(doc, "normals", FieldKind::Vector3, m.normals, error) ||
      !ReadList(doc, "uv", FieldKind::Vector2, m.uv, error) || !ReadList(doc, "colors", FieldKind::Color, m.colors, error))
    return false;
  auto indices = [&](const json& j, std::vector<int32_t>& out) {
    if (!j.is_array()) return false;
    for (auto& i : j) {
      if (!i.is_number_integer()) return false;
      int64_t v = i.get<int64_t>();
      // A plain cast could turn 4294967296 into 0, a valid vertex. The -1 stored instead is
      // certain to be refused by CheckIndices.
      out.push_back(v < INT32_MIN || v > INT32_MAX ? -1 : static_cast<int32_t>(v));
    }
    return true;
  };
  // When a file has both keys, "subMeshes" wins and "triangles" is not read. "triangles" is the
  // short form for a mesh with a single sub-mesh.
  if (doc.contains("subMeshes")) {
    if (!doc["subMeshes"].is_array()) {
      error = "\"subMeshes\" must be an array of index arrays";
      return false;
    }
    for (auto& s : doc["subMeshes"]) {
      m.subMeshes.emplace_back();
      if (!indices(s, m.subMeshes.back())) {
        error = "\"subMeshes\" must be an array of index arrays";
        return false;
      }
    }
  } else if (doc.contains("triangles")) {
    m.subMeshes.emplace_back();
    if (!indices(doc["triangles"], m.subMeshes.back())) {
      error = "\"triangles\" must be an array of indices";
      return false;
    }
  }
  // A given box is used unchecked against the vertices, and a missing "center" or "extents" counts
  // as zeros. Without the key the box is computed, which must come after the vertices are read.
  if (doc.contains("bounds")) {
    const json& b = doc["bounds"];
    std::string e;
    if (!b.is_object() || !Read(b.value("center", json::array({0, 0, 0})), FieldKind::Vector3, m.bounds.center, e) ||
        !Read(b.value("extents", json::array({0, 0, 0})), FieldKind::Vector3, m.bounds.extents, e)) {
      error = "\"bounds\" must be {\"center\": [x, y, z], \"extents\": [x, y, z]}";
      return false;
    }
  } else {
    m.RecalculateBounds();
  }
  return true;
}

// The readers fill the streams directly instead of through the setters, so a loaded mesh starts at
// version 1 and no change notice goes out while it is being built.
std::shared_ptr<Object> LoadMesh(const LoadRequest& r) {
  auto m = std::make_shared<Mesh>();
  m->SetName(AssetStem(r.path));
  if (r.bytes.size() >= 4 && r.bytes.substr(0, 4) == "OMSH") {
    if (!LoadBinaryMesh(r.bytes, *m, r.error)) return nullptr;
  } else {
    json doc;
    if (!ParseJsonObject(r, doc)) {
      // Replaces whatever ParseJsonObject reported, since the file might have been meant as either
      // form.
      r.error = "neither a binary mesh (\"OMSH\") nor a JSON object";
      return nullptr;
    }
    if (!LoadJsonMesh(doc, *m, r.error)) return nullptr;
  }
  if (!CheckIndices(*m, r.error)) return nullptr;
  return m;
}

constexpr const char* kNotAMesh = "neither a binary mesh (\"OMSH\") nor a JSON object";

bool IsBinaryMesh(std::string_view b) { return b.size() >= 4 && b.substr(0, 4) == "OMSH"; }

// The JSON form is read on the parse stage; the binary form is copied straight into the mesh.
AssetKind MeshKind() {
  using MaybeJson = std::optional<json>;
  return TwoStageAssetKind<MaybeJson>(
      "mesh", {".mesh"},
      [](const LoadRequest& r) -> std::optional<MaybeJson> {
        // The two layers of optional mean different things: an outer value holding an empty inner
        // one says the file is binary and has no document, while nullopt refuses the file.
        if (IsBinaryMesh(r.bytes)) return MaybeJson();
        // Exceptions are turned off, so malformed text gives a discarded value to test for instead
        // of a throw on the parse stage.
        json doc = json::parse(r.bytes.begin(), r.bytes.end(), nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) {
          r.error = kNotAMesh;
          return std::nullopt;
        }
        return MaybeJson(std::move(doc));
      },
      [](MaybeJson& doc, const LoadRequest& r) {
        // The request is copied so that the copy can point at the document already read. That
        // pointer leads into doc, which stays alive for the whole LoadMesh call.
        LoadRequest withDoc = r;
        if (doc) withDoc.parsed = &*doc;
        return LoadMesh(withDoc);
      });
}

// ---------------- textures ----------------

// Largest side of a texture we decode: guards against images whose header claims gigabytes.
constexpr int kMaxTextureSide = 16384;

struct DecodedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGBA8, rows from the bottom
};

// The format is told by the leading bytes and not by the file's extension, so a JPEG stored under
// a .png name still loads.
std::optional<DecodedImage> DecodeImage(const LoadRequest& r) {
  std::string_view b = r.bytes;
  // The size tests come first, so a file shorter than the signature is not read past its end.
  bool png = b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
  bool jpg = b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
             static_cast<unsigned char>(b[2]) == 0xFF;
  if (!png && !jpg) {
    r.error = "not a PNG or JPEG image";
    return std::nullopt;
  }
  // stb_image takes the length as an int, so a larger size would not survive the cast below.
  if (b.size() > static_cast<size_t>(INT32_MAX)) {
    r.error = "image file too large";
    return std::nullopt;
  }
  // stb_image keeps its failure reason per thread, so decoding on the package's workers is safe.
  auto* data = reinterpret_cast<const stbi_uc*>(b.data());
  int len = static_cast<int>(b.size());
  int w = 0, h = 0, comp = 0;
  // Reads the dimensions without decoding the pixels, so the limit below applies before the big
  // allocation. At that limit, 16384 x 16384 pixels of 4 bytes take 1 GiB.
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) {
    r.error = std::string("damaged image: ") + (stbi_failure_reason() ? stbi_failure_reason() : "unreadable header");
    return std::nullopt;
  }
  if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide) {
    r.error = "image size " + std::to_string(w) + "x" + std::to_string(h) + " is outside 1.." +
              std::to_string(kMaxTextureSide);
    return std::nullopt;
  }
  // The last argument asks for 4 channels whatever the file has; comp reports the file's own count
  // and must not be used for the row size.
  stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
  if (!px) {
    r.error = std::string("damaged image: ") + (stbi_failure_reason() ? stbi_failure_reason() : "cannot decode");
    return std::nullopt;
  }
  DecodedImage img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<size_t>(w) * h * 4);
  // the file's rows run top down; ours from the bottom
  size_t row = static_cast<size_t>(w) * 4;
  // In an image 3 rows high, file row 0 lands in row 2, row 1 stays and row 2 lands in row 0.
  for (int y = 0; y < h; ++y) std::memcpy(img.pixels.data() + size_t(h - 1 - y) * row, px + size_t(y) * row, row);
  // px was allocated by stb_image, so it goes back through its own free function once the rows are
  // copied.
  stbi_image_free(px);
  return img;
}

// Takes the pixels out of img instead of copying them, so img is spent afterwards.
std::shared_ptr<Object> MakeTexture(DecodedImage& img, const LoadRequest& r) {
  auto tex = std::make_shared<Texture2D>();
  tex->width = img.width;
  tex->height = img.height;
  tex->pixels = std::move(img.pixels);
  tex->SetName(AssetStem(r.path));
  // If the texture is not of the wanted type, a conversion is tried; when that gives nothing, the
  // texture itself is returned.
  if (r.wanted && !tex->IsA(*r.wanted))
    if (auto asKind = AssetAsKind(tex, r.wanted)) return asKind;
  return tex;
}

// One image file serves as a texture and as a sprite: a texture asked for as a sprite gives a new
// sprite over all of it, a sprite asked for as a texture gives its texture.
std::shared_ptr<Object> TextureAsKind(const std::shared_ptr<Object>& obj, const TypeInfo& wanted) {
  // The type test asks whether a Sprite would satisfy the wanted type, so wanted may be Sprite or
  // one of its bases. Each such call makes another sprite sharing the same texture.
  if (auto tex = std::dynamic_pointer_cast<Texture2D>(obj); tex && Sprite::StaticType().IsSubclassOf(wanted)) {
    auto s = Sprite::Create(tex, Rect{0, 0, static_cast<float>(tex->width), static_cast<float>(tex->height)});
    s->SetName(tex->name());
    return s;
  }
  // A sprite may have no texture, which is tested before its type is asked for. Falling through to
  // null means there is no conversion.
  if (auto sp = std::dynamic_pointer_cast<Sprite>(obj); sp && sp->texture && sp->texture->IsA(wanted)) return sp->texture;
  return nullptr;
}

// The image of a texture asset, loaded as a texture or as a sprite over all of it.
Texture2D* ImageOf(Object& obj) {
  // The returned pointer owns nothing and is valid while obj keeps its texture. It is null for
  // other types and for a sprite without a texture.
  if (auto* tex = dynamic_cast<Texture2D*>(&obj)) return tex;
  if (auto* sp = dynamic_cast<Sprite*>(&obj)) return sp->texture.get();
  return nullptr;
}

// The package dropped the image: its pixels go now, even where a stale reference survives.
void UnloadTexture(Object& obj) {
  if (Texture2D* tex = ImageOf(obj)) Object::DestroyImmediate(tex);
}

// The changed file's pixels go into the texture already in use, so that every sprite, material
// and image drawing it shows the new picture; a whole-image sprite takes the new size.
bool ReloadTexture(Object& existing, Object& fresh) {
  Texture2D* into = ImageOf(existing);
  Texture2D* from = ImageOf(fresh);
  // A released texture is not filled again; false tells the caller that nothing was replaced.
  if (!into || !from || into->released()) return false;
  into->pixels = std::move(from->pixels);
  into->width = from->width;
  into->height = from->height;
  // Comes after pixels, width and height are all in place, so the change is announced with the
  // three in agreement. The fresh texture has lost its pixels by now and is of no further use.
  into->MarkChanged();
  if (auto* sp = dynamic_cast<Sprite*>(&existing)) sp->rect = Rect{0, 0, static_cast<float>(into->width), static_cast<float>(into->height)};
  return true;
}

AssetKind TextureKind() {
  AssetKind k = TwoStageAssetKind<DecodedImage>("texture", {".png", ".jpg", ".jpeg"}, DecodeImage, MakeTexture);
  k.asKind = TextureAsKind;
  k.unload = UnloadTexture;
  k.reload = ReloadTexture;
  return k;
}

// A sprite written inline in a field: {"texture": path, "rect": [...], "pivot": [...],
// "border": [...], "name": "..."} over part of a texture asset.
std::shared_ptr<Object> ReadInlineSprite(const json& j, FieldReadContext& ctx, std::string& error) {
  // j must already hold "texture", the key this reader is registered under.
  if (!j["texture"].is_string()) {
    error = "\"texture\" must be a path";
    return nullptr;
  }
  auto tex = std::dynamic_pointer_cast<Texture2D>(ResolveAsset(j["texture"], &Texture2D::StaticType(), ctx));
  // Stricter than a material's slot, which may stay empty: the default rect and the bounds test
  // below need the texture's size.
  if (!tex) {
    error = "texture of the sprite is missing";
    return nullptr;
  }
  // Without further keys the sprite covers the whole image with its pivot in the middle.
  Rect rect{0, 0, static_cast<float>(tex->width), static_cast<float>(tex->height)};
  Vector2 pivot{0.5f, 0.5f};
  Vector4 border;
  if ((j.contains("rect") && !Read(j["rect"], FieldKind::Rect, rect, error)) ||
      (j.contains("pivot") && !Read(j["pivot"], FieldKind::Vector2, pivot, error)) ||
      (j.contains("border") && !Read(j["border"], FieldKind::Vector4, border, error))) {
    error = "bad rect, pivot or border of an inline sprite";
    return nullptr;
  }
  // The far edges may touch the border: in a texture 64 wide, x = 32 with width 32 ends at 64 and
  // passes, while width 33 is refused.
  if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 || rect.x + rect.width > tex->width ||
      rect.y + rect.height > tex->height) {
    error = "sprite rect lies outside its texture";
    return nullptr;
  }
  auto s = Sprite::Create(tex, rect, pivot);
  s->border = border;
  s->SetName(j.value("name", tex->name()));
  return s;
}

// The package dropped the mesh: its buffers and vertices go, as a texture's pixels do.
void UnloadMesh(Object& obj) {
  if (auto* mesh = dynamic_cast<Mesh*>(&obj)) Object::DestroyImmediate(mesh);
}

// The package dropped the shader: its compiled programs go. A material copied from one of the
// package's (a grey copy of a UI material) may still draw with it and compiles it again then.
void UnloadShader(Object& obj) {
  if (auto* shader = dynamic_cast<Shader*>(&obj)) {
    // The Shader object and its GLSL text stay. The slot is emptied after the release so that it
    // does not go on naming the dead handle.
    GpuResources::Release(shader->gpu().handle);
    shader->gpu() = {};
  }
}

// Takes and returns the kind by value, so the hook can be added inside the single expression that
// initialises a constant below.
AssetKind WithUnload(AssetKind k, std::function<void(Object&)> unload) {
  k.unload = std::move(unload);
  return k;
}

// These constants have namespace scope, so they are constructed during static initialisation, in
// the order written here.
const AssetKindRegistration kTexture(TextureKind());
const AssetKindRegistration kInlineSprite(InlineAssetReader{&Sprite::StaticType(), "texture", ReadInlineSprite});
const AssetKindRegistration kShader(WithUnload(JsonAssetKind("shader", {".shader"}, LoadShader), UnloadShader));
// No unload hook: a material has no GPU slot of its own and holds its shader and textures through
// shared pointers.
const AssetKindRegistration kMaterial(JsonAssetKind("material", {".mat"}, LoadMaterial));
const AssetKindRegistration kMesh(WithUnload(MeshKind(), UnloadMesh));

}  // namespace
}  // namespace engine
