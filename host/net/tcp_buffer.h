#pragma once
// Pools of byte arrays by size class: 32, 64, ... 16384 bytes. Only arrays whose length is exactly
// a class size are pooled; each pool is bounded by its capacity and drops the surplus.
#include <cstdint>
#include <vector>

#include "host/net/tcp_safe_queue.h"

namespace OrvanClient {

class TCPBuffer {
 public:
  using Bytes = std::vector<uint8_t>;
  using Pool = TCPSafeQueue<Bytes>;

  static constexpr int kClassCount = 10;
  static constexpr int kSmallestClass = 32;
  static constexpr int kLargestClass = 16384;

  // An array of the size class of size (pooled or new); empty ("null") when size <= 0; a new
  // array of exactly size bytes above 16384.
  static Bytes alloc(int size);
  // Gives an array back to the pool of its class when its length is exactly a class size and
  // that pool has room; anything else (empty, other lengths, full pool) is dropped.
  static void release(Bytes&& bytes);

  // The class index (0 for 32 ... 9 for 16384) that holds size, or -1 above 16384.
  static int ClassOf(int size);
  static int ClassSize(int index) { return kSmallestClass << index; }

  static Pool& cache_32();
  static Pool& cache_64();
  static Pool& cache_128();
  static Pool& cache_256();
  static Pool& cache_512();
  static Pool& cache_1024();
  static Pool& cache_2048();
  static Pool& cache_4096();
  static Pool& cache_8192();
  static Pool& cache_16384();
  static Pool& PoolOf(int index);  // index as ClassOf
};

}  // namespace OrvanClient
