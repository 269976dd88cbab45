#include "host/net/tcp_revc_message.h"

#include "host/net/tcp_buffer.h"

namespace OrvanClient {

TCPSafeQueue<TCPRevcMessage::Ptr>& TCPRevcMessage::queue() {
  // Never destroyed: connections may give records back during static destruction.
  static auto* pool = new TCPSafeQueue<Ptr>(kPoolCapacity);
  return *pool;
}

TCPRevcMessage::Ptr TCPRevcMessage::alloc() {
  Ptr record = queue().pop();
  return record ? std::move(record) : std::make_unique<TCPRevcMessage>();
}

void TCPRevcMessage::allocSome(size_t n, std::vector<Ptr>& out) {
  if (queue().popSome(n, out) == 0) out.push_back(std::make_unique<TCPRevcMessage>());
}

void TCPRevcMessage::Clear(TCPRevcMessage& elem) {
  // TCPBuffer pools only bodies whose length is a class size: a power of two from 32 to 16384.
  const size_t n = elem.data.size();
  if (n >= static_cast<size_t>(TCPBuffer::kSmallestClass) && n <= static_cast<size_t>(TCPBuffer::kLargestClass) &&
      (n & (n - 1)) == 0) {
    TCPBuffer::release(std::move(elem.data));
    elem.data = {};
  } else if (elem.data.capacity() <= kKeptBodyCapacity) {
    elem.data.clear();
  } else {
    elem.data = {};
  }
  elem.ev = TCPEvent{0};
  elem.cmd = 0;
}

void TCPRevcMessage::release(Ptr elem) {
  if (!elem) return;
  Clear(*elem);
  queue().push(std::move(elem));
}

void TCPRevcMessage::releaseAll(std::vector<Ptr>& records) {
  std::erase(records, nullptr);
  for (auto& r : records) Clear(*r);
  queue().pushAll(records);
}

}  // namespace OrvanClient
