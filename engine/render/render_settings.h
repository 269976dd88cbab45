#pragma once
// Scene-wide render state kept for shaders and later passes: fog, ambient light and reflection
// (RenderSettings), the lightmaps renderers index into (LightmapSettings), and the quality levels
// (QualitySettings). Each frame the render layer puts fog and ambient into the global shader state
// as o_FogColor, o_FogParams (density, start, end, mode; mode 0 when fog is off) and
// o_AmbientColor, so every shader can read them.
#include <memory>
#include <string>
#include <vector>

#include "engine/math/math.h"

namespace engine {

class Texture2D;

enum class FogMode { Linear = 1, Exponential = 2, ExponentialSquared = 3 };

struct RenderSettings {
  static inline bool fog = false;
  static inline FogMode fogMode = FogMode::ExponentialSquared;
  static inline Color fogColor{0.5f, 0.5f, 0.5f, 1};
  static inline float fogDensity = 0.01f;
  static inline float fogStartDistance = 0, fogEndDistance = 300;
  static inline Color ambientLight{0.2f, 0.2f, 0.2f, 1};
  static inline float ambientIntensity = 1;
  static inline float reflectionIntensity = 1;
  static inline std::shared_ptr<Texture2D> customReflection;
  static void Reset();
  // Render layer: writes the values above into the global shader state.
  static void ApplyToShaderGlobals();
};

struct LightmapData {
  std::shared_ptr<Texture2D> lightmapColor;
  std::shared_ptr<Texture2D> lightmapDir;
};

struct LightmapSettings {
  static inline std::vector<LightmapData> lightmaps;  // Renderer::lightmapIndex indexes this
};

class QualitySettings {
 public:
  static const std::vector<std::string>& names();
  static int GetQualityLevel() { return level_; }
  // Out-of-range levels are clamped; with applyExpensiveChanges nothing more happens here (kept for
  // scripts that pass it).
  static void SetQualityLevel(int level, bool applyExpensiveChanges = true);
  static inline int pixelLightCount = 4;
  static inline int antiAliasing = 0;
  static inline float shadowDistance = 150;
  static inline int vSyncCount = 1;
  static inline int masterTextureLimit = 0;  // 1: half resolution textures, 2: quarter...
  static void Reset();

 private:
  static inline int level_ = 2;
};

}  // namespace engine
