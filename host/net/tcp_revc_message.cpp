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

void TCPRevcMessage::release(Ptr elem) {
  if (!elem) return;
  TCPBuffer::release(std::move(elem->data));
  elem->data = {};
  elem->ev = TCPEvent{0};
  elem->cmd = 0;
  queue().push(std::move(elem));
}

}  // namespace OrvanClient
