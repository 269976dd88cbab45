#pragma once
// Encodes the one message body that native code builds at run time: the heartbeat, a protocol
// buffer with field 1 (varint) holding the Unix time in seconds: 08, then the time in base 128.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "host/core/singleton.h"

namespace OrvanClient {

class ProtobufSerializer : public Singleton<ProtobufSerializer> {
 public:
  static constexpr int kBufferSize = 10;  // the key byte and up to nine varint bytes (63 bits)

  ProtobufSerializer() = default;

  // A new array with the encoding of timeStamp.
  std::vector<uint8_t> Serialize(int64_t timeStamp);
  // Copies the encoding into bytes and returns its length; 0 (nothing written) when bytes is
  // too short.
  int Serialize(int64_t timeStamp, std::span<uint8_t> bytes);

  const std::array<uint8_t, kBufferSize>& GetBuffer() const { return _buffer; }
  int GetLength() const { return _offset; }

 private:
  void SerializeValue(int64_t timeStamp);
  // Writes value as a base-128 varint at the start of span; returns the bytes written.
  static int EncodeVarint(uint64_t value, std::span<uint8_t> span);

  std::array<uint8_t, kBufferSize> _buffer{};
  int _offset = 0;
};

}  // namespace OrvanClient
