/*
 * Turns each primitive into little-endian bytes by handing the shared array of its width to the
 * two-argument GetBytes, which fills and returns it. Types of equal width share one array, so a
 * float call overwrites the result of an int32_t call.
 */
#include "host/core/bit_converter_ex.h"

namespace OrvanClient {

// Sizes must equal the widths: WriteLE throws on a shorter array.
BitConverterEx::Bytes BitConverterEx::_byte_1(1), BitConverterEx::_byte_2(2),
    BitConverterEx::_byte_4(4), BitConverterEx::_byte_8(8);

BitConverterEx::Bytes& BitConverterEx::GetBytes(bool v) { return GetBytes(_byte_1, v); }
BitConverterEx::Bytes& BitConverterEx::GetBytes(char16_t v) { return GetBytes(_byte_2, v); }
BitConverterEx::Bytes& BitConverterEx::GetBytes(int16_t v) { return GetBytes(_byte_2, v); }
BitConverterEx::Bytes& BitConverterEx::GetBytes(int32_t v) { return GetBytes(_byte_4, v); }
BitConverterEx::Bytes& BitConverterEx::GetBytes(int64_t v) { return GetBytes(_byte_8, v); }
BitConverterEx::Bytes& BitConverterEx::GetBytes(uint16_t v) { return GetBytes(_byte_2, v); }
BitConverterEx::Bytes& BitConverterEx::GetBytes(uint32_t v) { return GetBytes(_byte_4, v); }
BitConverterEx::Bytes& BitConverterEx::GetBytes(uint64_t v) { return GetBytes(_byte_8, v); }
BitConverterEx::Bytes& BitConverterEx::GetBytes(float v) { return GetBytes(_byte_4, v); }
BitConverterEx::Bytes& BitConverterEx::GetBytes(double v) { return GetBytes(_byte_8, v); }

}  // namespace OrvanClient
