/*
 * Reuses byte arrays by rounding each request up to a power-of-two size class with its own pool.
 * The length alone tells release which pool an array belongs to, so a resized array may be dropped
 * or change class.
 */
#include "host/net/tcp_buffer.h"

namespace OrvanClient {
namespace {
constexpr int kCapacities[TCPBuffer::kClassCount] = {1024, 1024, 1024, 512, 128, 64, 64, 64, 32, 16};
}  // namespace

TCPBuffer::Pool& TCPBuffer::PoolOf(int index) {
  // Built on first use, so that records released during static destruction still find them.
  static Pool* pools[kClassCount] = {
      new Pool(kCapacities[0]), new Pool(kCapacities[1]), new Pool(kCapacities[2]),
      new Pool(kCapacities[3]), new Pool(kCapacities[4]), new Pool(kCapacities[5]),
      new Pool(kCapacities[6]), new Pool(kCapacities[7]), new Pool(kCapacities[8]),
      new Pool(kCapacities[9])};
  // The index is not checked and must be 0 to 9. The pools are never deleted.
  return *pools[index];
}

TCPBuffer::Pool& TCPBuffer::cache_32() { return PoolOf(0); }
TCPBuffer::Pool& TCPBuffer::cache_64() { return PoolOf(1); }
TCPBuffer::Pool& TCPBuffer::cache_128() { return PoolOf(2); }
TCPBuffer::Pool& TCPBuffer::cache_256() { return PoolOf(3); }
TCPBuffer::Pool& TCPBuffer::cache_512() { return PoolOf(4); }
TCPBuffer::Pool& TCPBuffer::cache_1024() { return PoolOf(5); }
TCPBuffer::Pool& TCPBuffer::cache_2048() { return PoolOf(6); }
TCPBuffer::Pool& TCPBuffer::cache_4096() { return PoolOf(7); }
TCPBuffer::Pool& TCPBuffer::cache_8192() { return PoolOf(8); }
TCPBuffer::Pool& TCPBuffer::cache_16384() { return PoolOf(9); }

int TCPBuffer::ClassOf(int size) {
  if (size > kLargestClass) return -1;
  // A size of 100 passes 32 and 64 and stops at 128, index 2. The test above guarantees an end at
  // index 9.
  int index = 0;
  while (ClassSize(index) < size) ++index;
  return index;
}

TCPBuffer::Bytes TCPBuffer::alloc(int size) {
  if (size <= 0) return {};
  int index = ClassOf(size);
  if (index < 0) return Bytes(static_cast<size_t>(size));
  Bytes pooled = PoolOf(index).pop();
  // Empty means the pool had nothing. Neither this method nor release clears old bytes, and
  // alloc(100) gives 128 bytes, so the caller must keep its own count.
  if (!pooled.empty()) return pooled;
  return Bytes(static_cast<size_t>(ClassSize(index)));
}

void TCPBuffer::release(Bytes&& bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(kLargestClass)) return;
  int index = ClassOf(static_cast<int>(bytes.size()));
  // A 100-byte array maps to class 128 and is dropped; pooled, it would be too short for a later
  // alloc(128).
  if (static_cast<size_t>(ClassSize(index)) != bytes.size()) return;
  PoolOf(index).push(std::move(bytes));
}

}  // namespace OrvanClient
