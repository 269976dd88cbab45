#pragma once
// One record of a connection's receive queue, pooled: alloc takes from the shared pool (or makes
// a new record), release clears it, gives its body to TCPBuffer and puts it back.
#include <memory>
#include <vector>

#include "host/net/tcp_event.h"
#include "host/net/tcp_safe_queue.h"

namespace OrvanClient {

struct TCPRevcMessage {
  static constexpr int kPoolCapacity = 2048;

  TCPEvent ev = TCPEvent{0};
  std::vector<uint8_t> data;  // the body (NET_RECE_SUCCEED), empty otherwise
  int cmd = 0;                // the message number

  using Ptr = std::unique_ptr<TCPRevcMessage>;
  static Ptr alloc();
  static void release(Ptr elem);
  // The pool shared by every connection (capacity 2048; surplus records are freed).
  static TCPSafeQueue<Ptr>& queue();
};

}  // namespace OrvanClient
