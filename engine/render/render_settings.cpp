/*
 * Holds the scene's fog and ambient light and the quality options, and passes the lighting part on
 * to shaders. RenderSettings values are plain state until ApplyToShaderGlobals copies them into
 * ShaderGlobals, so a change reaches shaders only after that call. QualitySettings keeps its level
 * as an index into names().
 */
#include "engine/render/render_settings.h"

#include <algorithm>

#include "engine/render/shader_state.h"
#include "engine/render/texture.h"

namespace engine {

void RenderSettings::Reset() {
  fog = false;
  fogMode = FogMode::ExponentialSquared;
  fogColor = {0.5f, 0.5f, 0.5f, 1};
  fogDensity = 0.01f;
  fogStartDistance = 0;
  fogEndDistance = 300;
  ambientLight = {0.2f, 0.2f, 0.2f, 1};
  ambientIntensity = 1;
  reflectionIntensity = 1;
  customReflection.reset();
}

void RenderSettings::ApplyToShaderGlobals() {
  static const int fogColorId = ShaderIds::PropertyToID("o_FogColor");
  static const int fogParamsId = ShaderIds::PropertyToID("o_FogParams");
  static const int ambientId = ShaderIds::PropertyToID("o_AmbientColor");
  // Intensity scales the colour channels only; alpha passes through unchanged.
  Color a{ambientLight.r * ambientIntensity, ambientLight.g * ambientIntensity, ambientLight.b * ambientIntensity,
          ambientLight.a};
  // The fourth component doubles as the on/off switch: 0 means no fog, otherwise it is the mode's
  // number.
  Vector4 params{fogDensity, fogStartDistance, fogEndDistance, fog ? static_cast<float>(fogMode) : 0.0f};
  // only a change makes the next snapshot
  if (!(ShaderGlobals::GetVector(ambientId) == Vector4{a.r, a.g, a.b, a.a})) ShaderGlobals::SetColor(ambientId, a);
  if (!(ShaderGlobals::GetVector(fogColorId) == Vector4{fogColor.r, fogColor.g, fogColor.b, fogColor.a}))
    ShaderGlobals::SetColor(fogColorId, fogColor);
  if (!(ShaderGlobals::GetVector(fogParamsId) == params)) ShaderGlobals::SetVector(fogParamsId, params);
}

const std::vector<std::string>& QualitySettings::names() {
  static const std::vector<std::string> n{"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
  return n;
}

void QualitySettings::SetQualityLevel(int level, bool) {
  // Out-of-range levels are clamped, so with six names 9 becomes 5 and -1 becomes 0.
  level_ = std::clamp(level, 0, static_cast<int>(names().size()) - 1);
}

void QualitySettings::Reset() {
  level_ = 2;
  pixelLightCount = 4;
  antiAliasing = 0;
  shadowDistance = 150;
  vSyncCount = 1;
  masterTextureLimit = 0;
}

}  // namespace engine
