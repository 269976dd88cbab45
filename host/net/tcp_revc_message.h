#pragma once
// One record of a connection's receive queue, pooled: alloc takes from the shared pool (or makes
// a new record), release clears it, gives its body to TCPBuffer and puts it back. A body that
// TCPBuffer does not pool (its length is not a class size) leaves the record empty but keeps its
// storage when small, so that a pooled record takes the next small body without allocating.
#include <memory>
#include <vector>

#include "host/net/tcp_event.h"
#include "host/net/tcp_safe_queue.h"

namespace OrvanClient {

struct TCPRevcMessage {
  static constexpr int kPoolCapacity = 2048;
  static constexpr size_t kKeptBodyCapacity = 512;

  TCPEvent ev = TCPEvent{0};
  std::vector<uint8_t> data;  // the body (NET_RECE_SUCCEED), empty otherwise
  int cmd = 0;                // the message number

  using Ptr = std::unique_ptr<TCPRevcMessage>;
  static Ptr alloc();
  static void release(Ptr elem);
  // release for each record; the pool's lock is taken once. records is left empty.
  static void releaseAll(std::vector<Ptr>& records);
  // Appends up to n records from the pool to out under one lock, or one new record when the pool
  // is empty.
  static void allocSome(size_t n, std::vector<Ptr>& out);
  static void Clear(TCPRevcMessage& elem);  // what release does to a record before pooling it
  // The pool shared by every connection (capacity 2048; surplus records are freed).
  static TCPSafeQueue<Ptr>& queue();
};

}  // namespace OrvanClient
