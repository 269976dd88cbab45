// The audio asset kinds: WAV (RIFF) and Ogg Vorbis. They read the format and the length; the
// samples stay encoded in the clip's bytes until a source plays them. The parse stage checks the
// whole file; the clip is made from what it read.
#include <array>
#include <cstring>

#include "engine/audio/audio_asset_kinds.h"

#include "engine/assets/asset_kinds.h"
#include "engine/audio/audio_clip.h"

namespace engine {

namespace {

// Joins two bytes, low byte first: 0x22 0x56 gives 0x5622, or 22050. The casts keep a byte above
// 0x7F from being sign-extended where char is signed. Nothing here checks the range, so callers
// must first make sure the bytes exist.
uint16_t U16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
// The upper half is widened before the shift, since a promoted 16-bit value shifted by 16 could
// overflow int.
uint32_t U32(std::string_view b, size_t at) { return U16(b, at) | (uint32_t(U16(b, at + 2)) << 16); }
uint64_t U64(std::string_view b, size_t at) { return U32(b, at) | (uint64_t(U32(b, at + 4)) << 32); }

constexpr uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

// What the parse stage reads: the clip's fields, before there is a clip.
struct ClipInfo {
  AudioEncoding encoding = AudioEncoding::Pcm;
  int channels = 0, frequency = 0, bitsPerSample = 0;
  int64_t samples = 0;
  // Set by ParseWav only; for Ogg both stay 0.
  size_t dataOffset = 0, dataSize = 0;
  std::string bytes;
};



// Walks the chunks from offset 12 until it has seen a format chunk and then a data chunk. A
// failure puts its reason in `r.error` and returns nullopt.
std::optional<ClipInfo> ParseWav(const LoadRequest& r) {
  std::string_view b = r.bytes;
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") {
    r.error = "not a WAV file (no RIFF/WAVE header)";
    return std::nullopt;
  }
  ClipInfo info;
  ClipInfo* clip = &info;
  bool haveFormat = false, haveData = false;
  uint16_t blockAlign = 0;
  // Each chunk has an 8-byte header, so fewer than 8 leftover bytes end the walk without an error.
  for (size_t at = 12; at + 8 <= b.size();) {
    std::string_view id = b.substr(at, 4);
    // Held in 64 bits so that `body + size` cannot wrap, even for a size near 4 GiB.
    uint64_t size = U32(b, at + 4);
    size_t body = at + 8;
    if (body + size > b.size()) {
      r.error = "chunk '" + std::string(id) + "' runs past the end of the file";
      return std::nullopt;
    }
    if (id == "fmt ") {
      // The fields read below end at byte 15 of the chunk.
      if (size < 16) {
        r.error = "format chunk too short";
        return std::nullopt;
      }
      uint16_t tag = U16(b, body);
      // An extensible header keeps its real encoding at bytes 24 and 25; the 40-byte minimum keeps
      // that read inside the chunk.
      if (tag == kExtensible && size >= 40) tag = U16(b, body + 24);  // the sub-format's first two bytes
      if (tag != kPcm && tag != kFloat) {
        r.error = "WAV encoding " + std::to_string(tag) + " is not supported (PCM or float only)";
        return std::nullopt;
      }
      clip->channels = U16(b, body + 2);
      clip->frequency = static_cast<int>(U32(b, body + 4));
      blockAlign = U16(b, body + 12);
      clip->bitsPerSample = U16(b, body + 14);
      // Bits are rounded up to whole bytes, so 2 channels of 12 or 16 bits both need a block of 4.
      // A rate too large for int turns negative and is refused here. Passing this test also means
      // blockAlign is not 0, which the division at the end relies on.
      if (clip->channels == 0 || clip->frequency <= 0 || clip->bitsPerSample == 0 ||
          blockAlign != clip->channels * ((clip->bitsPerSample + 7) / 8)) {
        r.error = "inconsistent WAV format (" + std::to_string(clip->channels) + " channels, " +
                  std::to_string(clip->frequency) + " Hz, " + std::to_string(clip->bitsPerSample) + " bits, block " +
                  std::to_string(blockAlign) + ")";
        return std::nullopt;
      }
      haveFormat = true;
    } else if (id == "data") {
      // The sample count needs the block size, so the format has to come first.
      if (!haveFormat) {
        r.error = "data chunk before the format chunk";
        return std::nullopt;
      }
      clip->dataOffset = body;
      clip->dataSize = static_cast<size_t>(size);
      haveData = true;
      break;
    }
    // A 5-byte chunk whose body starts at 28 puts the next header at 28 + 5 + 1 = 34.
    at = body + static_cast<size_t>(size) + (size & 1);  // chunks are padded to even sizes
  }
  if (!haveFormat || !haveData) {
    r.error = haveFormat ? "no data chunk" : "no format chunk";
    return std::nullopt;
  }
  clip->encoding = AudioEncoding::Pcm;
  // A block holds one sample for every channel, so 1764 bytes of 16-bit stereo make 1764 / 4 = 441
  // samples. An incomplete last block is not counted.
  clip->samples = static_cast<int64_t>(clip->dataSize / blockAlign);
  clip->bytes.assign(b.data(), b.size());
  return info;
}

}  // namespace

uint32_t OggCrc(std::string_view data) {
  // Built once, on the first call. Each entry is the effect of one byte pushed through eight
  // shifts: for i = 1 the set bit reaches the top after seven, and the eighth leaves 0x04C11DB7.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0;
  // The loop variable is unsigned so that bytes above 0x7F index the table correctly.
  for (unsigned char ch : data) crc = (crc << 8) ^ table[((crc >> 24) ^ ch) & 0xFF];
  return crc;
}

namespace {

// Goes through the pages to the very end of the file and verifies each checksum, so trailing bytes
// that form no page make the load fail. The format comes from the first page and the length from
// the last usable position.
std::optional<ClipInfo> ParseOgg(const LoadRequest& r) {
  std::string_view b = r.bytes;
  if (b.size() < 4 || b.substr(0, 4) != "OggS") {
    r.error = "not an Ogg file (no \"OggS\" capture)";
    return std::nullopt;
  }
  ClipInfo info;
  ClipInfo* clip = &info;
  uint32_t serial = 0;
  bool first = true;
  uint64_t lastGranule = 0;
  int pages = 0;
  for (size_t at = 0; at < b.size(); ++pages) {
    std::string where = "page " + std::to_string(pages);
    // 27 bytes is the fixed part of a page header. Subtracting from the size, with `at` below it,
    // cannot wrap.
    if (b.size() - at < 27 || b.substr(at, 4) != "OggS") {
      r.error = where + ": no \"OggS\" capture";
      return std::nullopt;
    }
    if (b[at + 4] != 0) {
      r.error = where + ": unknown Ogg version " + std::to_string(static_cast<unsigned char>(b[at + 4]));
      return std::nullopt;
    }
    uint8_t type = static_cast<uint8_t>(b[at + 5]);
    uint64_t granule = U64(b, at + 6);
    uint32_t pageSerial = U32(b, at + 14);
    uint32_t crc = U32(b, at + 22);
    size_t segs = static_cast<unsigned char>(b[at + 26]);
    if (b.size() - at < 27 + segs) {
      r.error = where + ": segment table cut short";
      return std::nullopt;
    }
    size_t bodySize = 0;
    // The segment table holds the body's length in pieces: entries 255, 255 and 10 give a 520-byte
    // body and a page of 27 + 3 + 520 = 550 bytes.
    for (size_t i = 0; i < segs; ++i) bodySize += static_cast<unsigned char>(b[at + 27 + i]);
    size_t pageSize = 27 + segs + bodySize;
    if (b.size() - at < pageSize) {
      r.error = where + ": cut short";
      return std::nullopt;
    }
    // The checksum was computed with its own four bytes at zero, so they are cleared in a copy;
    // the view over the request's bytes stays untouched.
    std::string page(b.substr(at, pageSize));
    std::memset(page.data() + 22, 0, 4);
    if (OggCrc(page) != crc) {
      r.error = where + ": checksum mismatch";
      return std::nullopt;
    }
    std::string_view body = b.substr(at + 27 + segs, bodySize);
    if (first) {
      // the identification header: packet type 1, "vorbis", version, channels, rate, bitrates,
      // block sizes, framing bit
      if (!(type & 2) || body.size() < 30 || body.substr(0, 7) != "\x01vorbis") {
        r.error = "not an Ogg Vorbis stream (no identification header)";
        return std::nullopt;
      }
      uint32_t version = U32(body, 7);
      clip->channels = static_cast<unsigned char>(body[11]);
      clip->frequency = static_cast<int>(U32(body, 12));
      if (version != 0 || clip->channels == 0 || clip->frequency <= 0 || !(body[29] & 1)) {
        r.error = "damaged Vorbis identification header";
        return std::nullopt;
      }
      serial = pageSerial;
      first = false;
    } else if (pageSerial == serial && granule != ~uint64_t(0)) {
      // Pages of other streams in the file are skipped by serial number, so they cannot change the
      // length.
      lastGranule = granule;  // -1 marks a page where no packet ends
    }
    at += pageSize;
  }
  clip->encoding = AudioEncoding::Vorbis;
  // In Vorbis the position counts samples per channel from the start, so the last one is the
  // length: 88200 at 44100 Hz is two seconds.
  clip->samples = static_cast<int64_t>(lastGranule);
  clip->bytes.assign(b.data(), b.size());
  return info;
}

// Moves the file's bytes out of `info`, which must not be used for them afterwards.
std::shared_ptr<Object> MakeClip(ClipInfo& info, const LoadRequest& r) {
  auto clip = std::make_shared<AudioClip>();
  clip->encoding = info.encoding;
  clip->channels = info.channels;
  clip->frequency = info.frequency;
  clip->bitsPerSample = info.bitsPerSample;
  clip->samples = info.samples;
  clip->dataOffset = info.dataOffset;
  clip->dataSize = info.dataSize;
  clip->bytes = std::move(info.bytes);
  clip->SetName(AssetStem(r.path));
  return clip;
}

// Constructing these globals registers the kinds during static initialization, with no call from
// elsewhere.
const AssetKindRegistration kWav(TwoStageAssetKind<ClipInfo>("wav", {".wav"}, ParseWav, MakeClip));
const AssetKindRegistration kOgg(TwoStageAssetKind<ClipInfo>("ogg", {".ogg"}, ParseOgg, MakeClip));

}  // namespace
}  // namespace engine
