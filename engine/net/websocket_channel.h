#pragma once
// Inside the WebSocket client: the events a connection queues for the main thread, and the
// channel they travel through. The worker pushes; the main thread pops in DispatchEvents. A main
// thread that falls behind pauses the connection's reader (see Channel).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/main_thread_queue.h"
#include "engine/net/websocket_client.h"

namespace engine {

struct WebSocketClient::Event {
  // Bytes that are not zeroed when allocated: a read buffer only touches the pages it fills.
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    Block() = default;
    explicit Block(size_t n) : bytes(new uint8_t[n]), capacity(n) {}
    uint8_t* get() const { return bytes.get(); }
  };
  // One message of a batch: `size` bytes at `offset` of the block, or the whole of extra[extra].
  // Messages are at most kMaxMessageBytes, so 32 bits hold both.
  struct Span {
    uint32_t offset = 0, size = 0;
    int32_t extra = -1;
    bool binary = true;
  };

  enum class Kind { Open, Messages, Error, Close } kind = Kind::Open;
  Block block;                              // Messages: what the spans point into
  std::vector<Span> spans;                  // Messages: in arrival order
  std::vector<std::vector<uint8_t>> extra;  // Messages: reassembled fragmented messages
  std::string text;                         // error message or close reason
  uint16_t code = 0;
  size_t weight = 0;                        // Messages: bytes held, for the reader's pause
};

// Read buffers whose messages have been raised, for any connection's next reads: a flood does
// not allocate and free a buffer per read (freeing large blocks also makes the allocator
// consolidate, which the main thread pays for). Bounded; the surplus is freed.
class BlockPool {
 public:
  using Block = WebSocketClient::Event::Block;
  static constexpr size_t kMaxBytes = 8u << 20;
  static constexpr size_t kMinCapacity = 16 * 1024;  // smaller blocks are exact copies: not pooled

  static BlockPool& Get() {
    static auto* pool = new BlockPool;  // never destroyed: the worker may use it during exit
    return *pool;
  }

  // A pooled block of at least `want` bytes (at most twice that), or a new one of `want`.
  Block Take(size_t want) {
    {
      std::lock_guard lock(mutex_);
      for (size_t i = blocks_.size(); i-- > 0;) {
        if (blocks_[i].capacity >= want && blocks_[i].capacity <= 2 * want) {
          Block b = std::move(blocks_[i]);
          blocks_[i] = std::move(blocks_.back());
          blocks_.pop_back();
          bytes_ -= b.capacity;
          return b;
        }
      }
    }
    return Block(want);
  }

  // Keeps what fits; blocks is left empty (the rest is freed outside the lock).
  void Give(std::vector<Block>& blocks) {
    {
      std::lock_guard lock(mutex_);
      for (auto& b : blocks) {
        if (!b.bytes || b.capacity < kMinCapacity || bytes_ + b.capacity > kMaxBytes) continue;
        bytes_ += b.capacity;
        blocks_.push_back(std::move(b));
      }
    }
    blocks.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Block> blocks_;
  size_t bytes_ = 0;
};

// Shared by a client and its session: the worker pushes, the main thread pops.
struct WebSocketClient::Channel : std::enable_shared_from_this<Channel> {
  using Block = Event::Block;
  // A main thread that falls behind pauses the reader (TCP then holds the server back) rather
  // than letting messages waiting to be raised pile up without bound: a connection pauses when
  // its own queue, or the queues of all connections together, pass their high marks. It resumes
  // once both its own queue and the total are down to their low marks: by its own consumption,
  // or by another connection's that brings the total down (paused connections are listed for
  // that).
  struct Limits {
    size_t bytes, messages;
  };
  static constexpr Limits kHigh{1u << 20, 2048}, kLow{256u << 10, 512};
  static constexpr Limits kTotalHigh{4u << 20, 4096}, kTotalLow{2u << 20, 2048};

  // What all connections hold, and the connections paused.
  struct Totals {
    std::atomic<size_t> bytes{0}, messages{0};
    std::mutex mutex;
    std::vector<std::weak_ptr<Channel>> paused;
    std::atomic<size_t> pausedCount{0};
  };
  static Totals& All() {
    static auto* all = new Totals;  // never destroyed: channels may go during exit
    return *all;
  }

  ~Channel() {
    All().bytes -= queuedBytes;
    All().messages -= queuedMessages;
  }

  std::mutex mutex;
  std::deque<Event> events;
  // A dispatch is posted and has not yet found the queue empty: later pushes ride on it rather
  // than each posting their own.
  bool dispatchPosted = false;
  size_t queuedBytes = 0;    // weight of the batches not yet raised in full
  size_t queuedMessages = 0;
  bool readerPaused = false;
  std::weak_ptr<WebSocketClient> owner;  // set once, before the session exists
  std::function<void()> resumeReader;    // set once, before the session starts; posts to the worker

  // Main thread only: events taken from `events` in one go, raised in order from the front (a
  // handler that dispatches again goes on from here, so the order holds).
  std::deque<Event> taken;
  size_t nextSpan = 0;          // the next message of taken.front() when it is a batch
  int depth = 0;                // nested DispatchEvents calls
  std::vector<Block> finished;  // blocks of raised batches: a handler up the stack may still read one

  // Worker: queues e, then `then` when given, in one step (so one dispatch sees both). False
  // when a high mark is passed: the reader pauses until resumeReader is called.
  bool Push(Event e, Event* then = nullptr) {
    bool post, keepReading;
    {
      std::lock_guard lock(mutex);
      queuedBytes += e.weight;
      queuedMessages += e.spans.size();
      const size_t allBytes = All().bytes += e.weight;
      const size_t allMessages = All().messages += e.spans.size();
      events.push_back(std::move(e));
      if (then) events.push_back(std::move(*then));
      keepReading = queuedBytes <= kHigh.bytes && queuedMessages <= kHigh.messages &&
                    allBytes <= kTotalHigh.bytes && allMessages <= kTotalHigh.messages;
      if (!keepReading && !readerPaused) {
        readerPaused = true;
        // Listed under this channel's lock, so a main thread that sees it paused also finds it
        // in the list (the list's lock is never held while taking a channel's).
        std::lock_guard listLock(All().mutex);
        All().paused.push_back(weak_from_this());
        ++All().pausedCount;
      }
      post = !dispatchPosted;
      dispatchPosted = true;
    }
    if (post) PostDispatch();
    return keepReading;
  }

  void PostDispatch() {
    MainThreadQueue::Post([w = owner] {
      if (auto c = w.lock()) c->DispatchEvents();
    });
  }

  // Main thread: a batch of `weight` bytes has been raised in full.
  void Consumed(size_t weight, size_t messages) {
    bool allLow;
    {
      std::lock_guard lock(mutex);
      queuedBytes -= weight;
      queuedMessages -= messages;
      const size_t allBytes = All().bytes -= weight;
      const size_t allMessages = All().messages -= messages;
      allLow = allBytes <= kTotalLow.bytes && allMessages <= kTotalLow.messages;
      if (readerPaused && allLow && OwnLow()) ResumeLocked();
    }
    if (allLow && All().pausedCount.load() > 0) ResumeListed();
  }

  bool OwnLow() const { return queuedBytes <= kLow.bytes && queuedMessages <= kLow.messages; }

  void ResumeLocked() {
    readerPaused = false;
    if (resumeReader) resumeReader();  // posts to the worker
  }

  // The total is low: the listed connections whose own queues are low resume; the others stay
  // listed (their own consumption comes later).
  static void ResumeListed() {
    std::vector<std::weak_ptr<Channel>> list, still;
    {
      std::lock_guard lock(All().mutex);
      list.swap(All().paused);
      All().pausedCount = 0;
    }
    for (auto& w : list) {
      auto c = w.lock();
      if (!c) continue;
      std::lock_guard lock(c->mutex);
      if (!c->readerPaused) continue;
      if (c->OwnLow()) {
        c->ResumeLocked();
      } else {
        still.push_back(std::move(w));
      }
    }
    if (still.empty()) return;
    std::lock_guard lock(All().mutex);
    for (auto& w : still) All().paused.push_back(std::move(w));
    All().pausedCount += still.size();
  }

  // Main thread, when the outermost dispatch ends.
  void Recycle() {
    if (!finished.empty()) BlockPool::Get().Give(finished);
  }

  void PushClose(uint16_t code, std::string reason) {
    Event e;
    e.kind = Event::Kind::Close;
    e.code = code;
    e.text = std::move(reason);
    Push(std::move(e));
  }
  void PushError(std::string message) {
    Event e;
    e.kind = Event::Kind::Error;
    e.text = std::move(message);
    Push(std::move(e));
  }
};

}  // namespace engine
