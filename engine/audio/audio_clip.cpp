/*
 * Registers AudioClip for reflection as "Engine.AudioClip", exposing its format and length fields.
 */
#include "engine/audio/audio_clip.h"

namespace engine {
ORVAN_DEFINE_TYPE(AudioClip, Object, "Engine.AudioClip", [](auto& t) {
  t.Field("channels", &AudioClip::channels);
  t.Field("frequency", &AudioClip::frequency);
  t.Field("samples", &AudioClip::samples);
})
}  // namespace engine
