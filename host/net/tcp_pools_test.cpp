/*
 * Checks the queue under the receive path and the two pools built on it, one for byte arrays and
 * one for records. Those pools are shared by the whole process and keep what earlier tests
 * released, so a test empties a pool before counting in it or looks for its own object by address.
 * Comparing addresses is also how reuse is told apart from a fresh allocation.
 */
#include <gtest/gtest.h>

#include <thread>

#include "host/net/tcp_buffer.h"
#include "host/net/tcp_revc_message.h"
#include "host/net/tcp_safe_queue.h"

namespace OrvanClient {
namespace {

// Popped arrays are freed, not released again, so the loop ends with an empty pool. It relies on
// no other thread using the pool meanwhile.
void Drain(TCPBuffer::Pool& pool) {
  while (pool.count() > 0) pool.pop();
}

TEST(TCPSafeQueueTest, FirstInFirstOutAndNullWhenEmpty) {
  TCPSafeQueue<std::unique_ptr<int>> q(4);
  EXPECT_EQ(q.pop(), nullptr);
  for (int i = 0; i < 3; ++i) q.push(std::make_unique<int>(i));
  EXPECT_EQ(q.count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*q.pop(), i);
  EXPECT_EQ(q.pop(), nullptr);
  EXPECT_EQ(q.count(), 0);
}

TEST(TCPSafeQueueTest, BoundedQueueRefusesSurplusWhileGrowingQueueKeepsEverything) {
  // Without a second argument the queue refuses surplus items, which is how the pools use it.
  TCPSafeQueue<int> pool(2);
  EXPECT_TRUE(pool.push(1));
  EXPECT_TRUE(pool.push(2));
  EXPECT_FALSE(pool.push(3));
  EXPECT_EQ(pool.count(), 2);
  EXPECT_EQ(pool.maxLength, 2);

  TCPSafeQueue<int> receive(2, TCPSafeQueue<int>::Overflow::Grow);
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(receive.push(i));
  EXPECT_EQ(receive.count(), 5000);
  // The oldest item is still in front, so growing past the expected size of 2 dropped nothing.
  EXPECT_EQ(receive.pop(), 0);
}

TEST(TCPSafeQueueTest, ManyProducersOneConsumerLoseNothing) {
  // A capacity of 0 would refuse every item in Refuse mode; in Grow mode it limits nothing.
  TCPSafeQueue<std::unique_ptr<int>> q(0, TCPSafeQueue<std::unique_ptr<int>>::Overflow::Grow);
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      // The value encodes its producer: 12345 is item 2345 of thread 2, since 12345 / 5000 is 2.
      for (int i = 0; i < kEach; ++i) q.push(std::make_unique<int>(t * kEach + i));
    });
  std::vector<int> last(kThreads, -1);
  int received = 0;
  while (received < kThreads * kEach) {
    // Only this thread removes items, so a count above zero cannot drop back before the pop.
    if (q.count() == 0) continue;
    auto item = q.pop();
    ASSERT_NE(item, nullptr) << "a positive count guarantees the next pop";
    int t = *item / kEach;
    EXPECT_GT(*item, last[t]) << "one producer's items keep their order";
    last[t] = *item;
    ++received;
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(q.count(), 0);
}

TEST(TCPBufferTest, AllocRoundsUpToTheSizeClass) {
  struct Case {
    int request;
    size_t length;
    int cls;
  };
  // Classes double from 32, so class 3 holds 256 bytes and class 9 holds 16384. Larger requests
  // get exactly their length and class -1. For requests of zero or less the class is not checked.
  const Case cases[] = {{-5, 0, 0},     {0, 0, 0},         {1, 32, 0},        {32, 32, 0},
                        {33, 64, 1},    {100, 128, 2},     {129, 256, 3},     {4096, 4096, 7},
                        {4097, 8192, 8}, {16384, 16384, 9}, {16385, 16385, -1}, {70000, 70000, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(TCPBuffer::alloc(c.request).size(), c.length) << c.request;
    if (c.request > 0) {
      EXPECT_EQ(TCPBuffer::ClassOf(c.request), c.cls) << c.request;
    }
  }
}

TEST(TCPBufferTest, OnlyExactClassSizesArePooledAndPoolsStayWithinCapacity) {
  Drain(TCPBuffer::cache_128());
  // None of these lengths is a class size, so none is kept, even though a request for 100 bytes
  // would be served from the 128 pool.
  TCPBuffer::release(TCPBuffer::Bytes(100));
  TCPBuffer::release(TCPBuffer::Bytes(20000));
  TCPBuffer::release({});
  EXPECT_EQ(TCPBuffer::cache_128().count(), 0);
  TCPBuffer::Bytes exact(128, 0xAB);
  // Moving a vector hands over its storage, so this address still identifies the array once it is
  // in the pool.
  const uint8_t* storage = exact.data();
  TCPBuffer::release(std::move(exact));
  EXPECT_EQ(TCPBuffer::cache_128().count(), 1);
  TCPBuffer::Bytes again = TCPBuffer::alloc(120);
  EXPECT_EQ(again.data(), storage) << "alloc hands out the pooled array";
  EXPECT_EQ(TCPBuffer::cache_128().count(), 0);

  // Listed in class order, because the loop compares entry i with PoolOf(i).
  const std::pair<TCPBuffer::Pool*, int> capacities[] = {
      {&TCPBuffer::cache_32(), 1024},   {&TCPBuffer::cache_64(), 1024},  {&TCPBuffer::cache_128(), 1024},
      {&TCPBuffer::cache_256(), 512},   {&TCPBuffer::cache_512(), 128},  {&TCPBuffer::cache_1024(), 64},
      {&TCPBuffer::cache_2048(), 64},   {&TCPBuffer::cache_4096(), 64},  {&TCPBuffer::cache_8192(), 32},
      {&TCPBuffer::cache_16384(), 16}};
  for (int i = 0; i < TCPBuffer::kClassCount; ++i) {
    auto [pool, capacity] = capacities[i];
    EXPECT_EQ(pool, &TCPBuffer::PoolOf(i));
    EXPECT_EQ(pool->maxLength, capacity);
  }
  Drain(TCPBuffer::cache_16384());
  // Four more than the pool's capacity of 16; the surplus arrays are freed.
  for (int i = 0; i < 20; ++i) TCPBuffer::release(TCPBuffer::Bytes(16384));
  EXPECT_EQ(TCPBuffer::cache_16384().count(), 16);
  Drain(TCPBuffer::cache_16384());
}

TEST(TCPRevcMessageTest, ReleaseClearsTheRecordAndPoolsItsBody) {
  Drain(TCPBuffer::cache_256());
  auto rec = TCPRevcMessage::alloc();
  rec->ev = TCPEvent::NET_RECE_SUCCEED;
  rec->cmd = 766;
  // 256 is a class size, so release passes this body to the array pool instead of leaving its
  // storage with the record.
  rec->data.assign(256, 1);
  // Kept only to recognise the record by address; the pool owns it after the release.
  TCPRevcMessage* raw = rec.get();
  TCPRevcMessage::release(std::move(rec));
  EXPECT_EQ(TCPBuffer::cache_256().count(), 1);

  // The pool is shared; take records until this one comes back.
  std::vector<TCPRevcMessage::Ptr> taken;
  while (TCPRevcMessage::queue().count() > 0) taken.push_back(TCPRevcMessage::alloc());
  auto it = std::find_if(taken.begin(), taken.end(), [&](const auto& r) { return r.get() == raw; });
  ASSERT_NE(it, taken.end());
  EXPECT_EQ(static_cast<int>((*it)->ev), 0);
  EXPECT_EQ((*it)->cmd, 0);
  EXPECT_TRUE((*it)->data.empty());
  // The loop above emptied the pool, so this record has to be newly made.
  EXPECT_NE(TCPRevcMessage::alloc(), nullptr) << "an empty pool makes a new record";

  // With the record found above, at least 2059 are released below into a pool that keeps 2048.
  for (int i = 0; i < TCPRevcMessage::kPoolCapacity + 10; ++i) taken.push_back(TCPRevcMessage::alloc());
  for (auto& r : taken) TCPRevcMessage::release(std::move(r));
  EXPECT_EQ(TCPRevcMessage::queue().count(), TCPRevcMessage::kPoolCapacity);
}

}  // namespace
}  // namespace OrvanClient
