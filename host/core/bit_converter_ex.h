#pragma once
// Little-endian bytes of primitive values without allocation. The one-argument form returns a
// shared array of the value's width that the next call of that width overwrites: copy it out at
// once, and never use that form from two threads.
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace OrvanClient {

class BitConverterEx {
 public:
  using Bytes = std::vector<uint8_t>;

  static Bytes& GetBytes(bool v);
  static Bytes& GetBytes(char16_t v);
  static Bytes& GetBytes(int16_t v);
  static Bytes& GetBytes(int32_t v);
  static Bytes& GetBytes(int64_t v);
  static Bytes& GetBytes(uint16_t v);
  static Bytes& GetBytes(uint32_t v);
  static Bytes& GetBytes(uint64_t v);
  static Bytes& GetBytes(float v);
  static Bytes& GetBytes(double v);

  // Writes at offset 0 of srcBytes and returns it. A destination shorter than the value's width
  // is an error (std::out_of_range) and nothing is written.
  template <typename V>
  static Bytes& GetBytes(Bytes& srcBytes, V v) {
    WriteLE(std::span<uint8_t>(srcBytes), v);
    return srcBytes;
  }

  template <typename V>
  static void WriteLE(std::span<uint8_t> dst, V v) {
    static_assert(std::is_arithmetic_v<V> || std::is_same_v<V, char16_t>);
    constexpr size_t n = std::is_same_v<V, bool> ? 1 : sizeof(V);
    if (dst.size() < n) throw std::out_of_range("BitConverterEx: destination shorter than the value");
    if constexpr (std::is_same_v<V, bool>) {
      dst[0] = v ? 1 : 0;
    } else {
      using U = std::conditional_t<n == 1, uint8_t, std::conditional_t<n == 2, uint16_t,
                std::conditional_t<n == 4, uint32_t, uint64_t>>>;
      U bits;
      std::memcpy(&bits, &v, n);
      for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
  }

  static Bytes _byte_1, _byte_2, _byte_4, _byte_8;
};

}  // namespace OrvanClient
