#pragma once
// Test helper: the bytes of asset files that the project has no writer for (WAV, Ogg Vorbis,
// TrueType, binary meshes, navigation data) and a small JPEG, built byte by byte for the loader
// tests and the fuzz seeds.
#include <stb_image_write.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace engine::testing {

inline void Put16(std::string& s, uint16_t v) { s.append({char(v & 0xFF), char(v >> 8)}); }
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, uint16_t(v & 0xFFFF));
  Put16(s, uint16_t(v >> 16));
}
inline void Put64(std::string& s, uint64_t v) {
  Put32(s, uint32_t(v));
  Put32(s, uint32_t(v >> 32));
}
inline void PutF(std::string& s, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  Put32(s, u);
}

inline std::string Jpg() {
  std::vector<unsigned char> px(8 * 8 * 3, 128);
  std::string out;
  stbi_write_jpg_to_func([](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append((char*)data, n); },
                         &out, 8, 8, 3, px.data(), 90);
  return out;
}

inline std::string Ttf() {
  std::string s;
  s.append({0, 1, 0, 0});          // sfnt version 1.0
  s.append({0, 1, 0, 0, 0, 0, 0, 0});  // one table, search fields
  s.append("head");
  s.append({0, 0, 0, 0});           // checksum
  s.append({0, 0, 0, 28, 0, 0, 0, 4});  // offset 28, length 4
  s.append({1, 2, 3, 4});
  return s;
}

inline std::string Wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames, bool oddChunkFirst = false) {
  uint16_t block = uint16_t(channels * bits / 8);
  std::string body = "WAVE";
  if (oddChunkFirst) {  // a chunk of odd size is padded; the reader must skip the pad byte
    body += "LIST";
    Put32(body, 3);
    body += "abc";
    body.push_back(0);
  }
  body += "fmt ";
  Put32(body, 16);
  Put16(body, tag);
  Put16(body, channels);
  Put32(body, rate);
  Put32(body, rate * block);
  Put16(body, block);
  Put16(body, bits);
  body += "data";
  Put32(body, frames * block);
  body.append(size_t(frames) * block, '\0');
  std::string s = "RIFF";
  Put32(s, uint32_t(body.size()));
  return s + body;
}

// Ogg CRC written independently of the loader's table: bit by bit.
inline uint32_t BitCrc(const std::string& d) {
  uint32_t crc = 0;
  for (unsigned char c : d) {
    crc ^= uint32_t(c) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

inline std::string OggPage(uint8_t type, uint64_t granule, uint32_t serial, uint32_t seq, const std::string& packet) {
  std::string p = "OggS";
  p.push_back(0);
  p.push_back(char(type));
  Put64(p, granule);
  Put32(p, serial);
  Put32(p, seq);
  Put32(p, 0);  // checksum, filled below
  size_t n = packet.size();
  std::string lacing;
  while (n >= 255) {
    lacing.push_back(char(255));
    n -= 255;
  }
  lacing.push_back(char(n));
  p.push_back(char(lacing.size()));
  p += lacing + packet;
  uint32_t crc = BitCrc(p);
  std::memcpy(p.data() + 22, &crc, 4);
  return p;
}

inline std::string VorbisId(uint8_t channels, uint32_t rate) {
  std::string id = "\x01vorbis";
  Put32(id, 0);
  id.push_back(char(channels));
  Put32(id, rate);
  Put32(id, 0);
  Put32(id, 128000);
  Put32(id, 0);
  id.push_back(char(0xB8));  // block sizes 256 / 2048
  id.push_back(1);           // framing
  return id;
}

inline std::string Ogg(uint8_t channels, uint32_t rate, uint64_t samples) {
  std::string s = OggPage(2, 0, 77, 0, VorbisId(channels, rate));
  s += OggPage(0, 0, 77, 1, "\x03vorbis" + std::string(300, 'c'));  // comment header over two segments
  s += OggPage(0, ~uint64_t(0), 77, 2, std::string(100, 'a'));    // no packet ends here
  s += OggPage(0, samples / 2, 77, 3, std::string(100, 'a'));
  s += OggPage(4, samples, 77, 4, std::string(100, 'a'));
  return s;
}

// A sound Detour tile with nothing in it: the header (100 bytes) with every count 0.
inline std::string NavTile(uint32_t size = 100) {
  std::string t = "VAND";  // 'DNAV' as a little-endian integer
  Put32(t, 7);
  t.append(size - 8, '\0');
  return t;
}

inline std::string NavSet(int tiles) {
  std::string s = "TESM";  // 'MSET'
  Put32(s, 1);
  Put32(s, uint32_t(tiles));
  // navigation mesh parameters: origin, tile width and height, most tiles and polygons per tile
  for (float f : {0.f, 0.f, 0.f, 10.f, 10.f}) PutF(s, f);
  Put32(s, 16);
  Put32(s, 1024);
  for (int i = 0; i < tiles; ++i) {
    Put32(s, uint32_t(i + 1));  // tile reference
    Put32(s, 100);
    s += NavTile();
  }
  return s;
}

inline std::string BinaryMesh(uint32_t index) {
  std::string s = "OMSH";
  Put32(s, 1);
  Put32(s, 3);  // vertices
  Put32(s, 2);  // uv
  Put32(s, 1);  // one sub-mesh
  for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 2.f, 0.f}) PutF(s, f);
  for (float f : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f}) PutF(s, f);
  Put32(s, 3);
  for (uint32_t i : {0u, 1u, index}) Put32(s, i);
  for (float f : {0.5f, 1.f, 0.f, 0.5f, 1.f, 0.f}) PutF(s, f);
  return s;
}

}  // namespace engine::testing
