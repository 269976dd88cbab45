#pragma once
// A shader: its name, the properties it declares (with defaults), its keywords, and its levels:
// GLSL sources with their render state, each with a level of detail. The render layer picks the
// level in force (the first, highest first, at or under the global and the shader's own maximum);
// the backend compiles a level for the keyword set in force on first use.
//
// GLSL contract for backends: "#version 330 core" and the keyword defines ("#define KEYWORD") are
// put in front of each source by the backend; vertex inputs are a_position (location 0), a_normal
// (1), a_uv (2), a_color (3); per-instance object-to-world matrices come in as a_instanceMatrix
// (locations 4-7) when OR_INSTANCED is defined, else as the uniform o_ObjectToWorld; the camera
// gives o_MatrixV, o_MatrixP and o_MatrixVP; properties are uniforms of their own names ("_MainTex",
// "_Color").
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/reflection.h"
#include "engine/render/gpu_resources.h"

namespace engine {

enum class ShaderPropertyType { Float = 0, Range = 1, Color = 2, Vector = 3, Texture = 4 };

struct ShaderProperty {
  std::string name;  // "_MainTex"
  ShaderPropertyType type = ShaderPropertyType::Float;
  Vector4 defaultValue;       // float in x; colour and vector as xyzw
  Vector2 range;              // Range only: min, max
  std::string defaultTexture; // Texture only: "white", "black", "bump", ...
};

enum class BlendFactor { Zero, One, SrcColor, OneMinusSrcColor, SrcAlpha, OneMinusSrcAlpha, DstColor, OneMinusDstColor, DstAlpha, OneMinusDstAlpha };
enum class CompareFunction { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class CullMode { Off, Front, Back };

struct RenderState {
  bool blend = false;
  BlendFactor srcBlend = BlendFactor::One, dstBlend = BlendFactor::Zero;
  bool depthWrite = true;
  CompareFunction depthTest = CompareFunction::LessEqual;
  CullMode cull = CullMode::Back;
  bool operator==(const RenderState&) const = default;
};

enum class StencilOp { Keep, Zero, Replace, IncrementSaturate, DecrementSaturate, Invert, IncrementWrap, DecrementWrap };

// The stencil test and colour writes of one draw: what UI masks give the draws under them (the
// mask writes its shape, the graphics inside test it). Off: the draw neither tests nor writes
// the stencil.
struct StencilState {
  bool enabled = false;
  uint8_t ref = 0, readMask = 255, writeMask = 255;
  CompareFunction compare = CompareFunction::Always;
  StencilOp pass = StencilOp::Keep;  // where the test passes; elsewhere the stencil is kept
  bool colorWrite = true;            // false: the draw writes the stencil only (a hidden mask)
  bool operator==(const StencilState&) const = default;
};

struct ShaderLevel {
  int lod = 0;
  std::string vertex, fragment;  // GLSL bodies; empty: the backend's fallback for the queue
  RenderState state;
};

class Shader : public Object {
  ORVAN_TYPE(Shader)
 public:
  ~Shader() override;
  std::string shaderName;  // "Qen/Character"; the object's name() carries it too
  int renderQueue = 2000;
  std::vector<ShaderProperty> properties;
  std::vector<std::string> keywords;  // upper case: "GLOBAL_WEATHER"
  std::vector<ShaderLevel> levels;    // highest lod first; none: one level 0 without sources
  int maximumLOD = -1;                // -1: only the global maximum applies

  const ShaderProperty* FindProperty(const std::string& name) const;
  bool HasKeyword(const std::string& keyword) const;

  // Index of the level in force under the quality limits, or -1 when every level is above them
  // (the shader draws nothing).
  int ActiveLevelIndex() const;
  const ShaderLevel& Level(int index) const;  // a shader without levels has its implicit one at 0

  static void SetGlobalMaximumLOD(int lod) { globalMaximumLOD_ = lod; }
  static int globalMaximumLOD() { return globalMaximumLOD_; }

  GpuSlot& gpu() { return gpu_; }
  const GpuSlot& gpu() const { return gpu_; }
  // Sources or state edited in place: the backend compiles again.
  void MarkChanged() { ++version_; }
  uint32_t version() const { return version_; }

  // The level list is kept highest first; loaders and code that build shaders call this.
  void SortLevels();

 protected:
  void DestroyNow() override;

 private:
  static inline int globalMaximumLOD_ = INT_MAX;
  uint32_t version_ = 1;
  GpuSlot gpu_;
};

}  // namespace engine
