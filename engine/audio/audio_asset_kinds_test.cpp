/*
 * Loads small WAV and Ogg files built in memory and checks the resulting clips or the error text.
 * One test covers acceptance and refusal per kind; the other checks the parsed numbers and that
 * damaged Ogg pages are noticed.
 */
#include "engine/audio/audio_asset_kinds.h"

#include <gtest/gtest.h>

#include "engine/assets/testing/asset_bytes.h"
#include "engine/assets/testing/asset_kind_cases.h"
#include "engine/audio/audio_clip.h"

namespace engine {
namespace {

using namespace engine::testing;

TEST(AudioAssetKinds, EachKindLoadsItsFormatAndRejectsBadBytes) {
  // A row with a type name must load as that type; one with nullptr there must fail with an error
  // containing the last text. Encoding 2 is refused before its block size is looked at, and the
  // Opus page has a valid checksum but no Vorbis header.
  ExpectKindCases({
      {"a/s.wav", Wav(1, 2, 22050, 16, 100), "Engine.AudioClip", nullptr},
      {"a/s.wav", "RIFX", nullptr, "RIFF"},
      {"a/s.wav", Wav(2, 1, 8000, 4, 10), nullptr, "encoding 2"},
      {"a/s.wav", Wav(1, 2, 22050, 16, 100).substr(0, 60), nullptr, "runs past the end"},
      {"a/m.ogg", Ogg(2, 44100, 88200), "Engine.AudioClip", nullptr},
      {"a/m.ogg", "ID3\x04", nullptr, "OggS"},
      {"a/m.ogg", OggPage(2, 0, 1, 0, "OpusHead" + std::string(11, '\0')), nullptr, "Vorbis"},
  });
}

TEST(AudioAssetKinds, AudioClipsReadFormatAndLength) {
  struct Case {
    std::string path, bytes;
    int channels, frequency;
    int64_t samples;
  } cases[] = {
      {"s.wav", Wav(1, 2, 22050, 16, 441, true), 2, 22050, 441},
      {"s.wav", Wav(3, 1, 48000, 32, 4800), 1, 48000, 4800},
      {"m.ogg", Ogg(1, 44100, 22050), 1, 44100, 22050},
      {"m.ogg", Ogg(2, 32000, 96000), 2, 32000, 96000},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string err;
    auto clip = std::dynamic_pointer_cast<AudioClip>(LoadBytes(c.path, c.bytes, &err));
    ASSERT_TRUE(clip) << err;
    EXPECT_EQ(clip->channels, c.channels);
    EXPECT_EQ(clip->frequency, c.frequency);
    EXPECT_EQ(clip->samples, c.samples);
    // The expected lengths are 0.02, 0.1, 0.5 and 3 seconds.
    EXPECT_FLOAT_EQ(clip->length(), float(double(c.samples) / c.frequency));
    EXPECT_EQ(clip->bytes, c.bytes);
  }
  // the loader's checksum agrees with the bit-by-bit one, and a flipped byte is caught
  std::string ogg = Ogg(2, 44100, 100);
  EXPECT_EQ(OggCrc("OggS page"), BitCrc("OggS page"));
  // Pages count from 0, so the damaged last page of five is page 4, and the junk appended below is
  // reported as page 5.
  ogg[ogg.size() - 3] ^= 0x20;
  std::string err;
  EXPECT_EQ(LoadBytes("m.ogg", ogg, &err), nullptr);
  EXPECT_NE(err.find("page 4: checksum mismatch"), std::string::npos) << err;
  EXPECT_EQ(LoadBytes("m.ogg", Ogg(2, 44100, 100) + "junk", &err), nullptr);
  EXPECT_NE(err.find("page 5"), std::string::npos) << err;
}

}  // namespace
}  // namespace engine
