#include "engine/net/websocket_worker.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <mutex>

namespace engine {

WebSocketClient::Worker::Worker()
    : thread([this] {
        io.run();
        OPENSSL_thread_stop();  // the thread's OpenSSL state (masking keys come from it)
      }) {}

void WebSocketClient::Worker::Stop() {
  guard.reset();
  io.stop();
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

namespace websocket_detail {

namespace {
std::mutex gWorkerMutex;
std::shared_ptr<WebSocketClient::Worker> gWorker;
}  // namespace

std::shared_ptr<WebSocketClient::Worker> AcquireWorker() {
  // Registered after the log and the main-thread queue exist, so it runs before they are
  // destroyed: the worker never posts into a torn-down queue at exit. OpenSSL's random generator
  // and digests are brought up here first, on this thread: brought up on the worker, what that
  // leaves behind is never released; and OpenSSL's own clean-up at exit then runs after the
  // worker has stopped.
  static const bool stopAtExit = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    unsigned char bytes[16], digest[SHA_DIGEST_LENGTH];
    RAND_bytes(bytes, sizeof bytes);
    SHA1(bytes, sizeof bytes, digest);
    return std::atexit([] { WebSocketClient::Shutdown(); }) == 0;
  }();
  (void)stopAtExit;
  std::lock_guard lock(gWorkerMutex);
  if (!gWorker) gWorker = std::make_shared<WebSocketClient::Worker>();
  return gWorker;
}

void StopWorker() {
  std::shared_ptr<WebSocketClient::Worker> w;
  {
    std::lock_guard lock(gWorkerMutex);
    w = std::move(gWorker);
  }
  if (w) w->Stop();
}

}  // namespace websocket_detail
}  // namespace engine
