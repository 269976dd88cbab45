#pragma once
// An audio clip: format details read from the file and the encoded bytes. Decoding and output
// come with the audio sources.
#include <cstdint>
#include <string>

#include "engine/core/reflection.h"

namespace engine {

enum class AudioEncoding { Pcm = 0, Vorbis = 1 };

class AudioClip : public Object {
  ORVAN_TYPE(AudioClip)
 public:
  AudioEncoding encoding = AudioEncoding::Pcm;
  int channels = 0;
  int frequency = 0;    // samples per second per channel
  int64_t samples = 0;  // per channel
  int bitsPerSample = 0;  // PCM only
  float length() const { return frequency > 0 ? static_cast<float>(static_cast<double>(samples) / frequency) : 0; }
  std::string bytes;  // the whole file
  size_t dataOffset = 0, dataSize = 0;  // PCM samples inside `bytes`
};

}  // namespace engine
