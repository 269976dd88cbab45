#include "host/net/protobuf_serializer.h"

#include <algorithm>

namespace OrvanClient {

std::vector<uint8_t> ProtobufSerializer::Serialize(int64_t timeStamp) {
  SerializeValue(timeStamp);
  return std::vector<uint8_t>(_buffer.begin(), _buffer.begin() + _offset);
}

int ProtobufSerializer::Serialize(int64_t timeStamp, std::span<uint8_t> bytes) {
  SerializeValue(timeStamp);
  if (bytes.size() < static_cast<size_t>(_offset)) return 0;
  std::copy_n(_buffer.begin(), _offset, bytes.begin());
  return _offset;
}

void ProtobufSerializer::SerializeValue(int64_t timeStamp) {
  _offset = 0;
  _buffer[0] = 0x08;  // field 1, wire type varint
  // A negative value would need ten varint bytes and is no time a heartbeat carries: sent as 0.
  const uint64_t value = timeStamp < 0 ? 0 : static_cast<uint64_t>(timeStamp);
  _offset = 1 + EncodeVarint(value, std::span<uint8_t>(_buffer).subspan(1));
}

int ProtobufSerializer::EncodeVarint(uint64_t value, std::span<uint8_t> span) {
  int n = 0;
  while (value > 127) {
    span[n++] = static_cast<uint8_t>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  span[n++] = static_cast<uint8_t>(value);
  return n;
}

}  // namespace OrvanClient
