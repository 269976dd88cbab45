#pragma once
// Inside the WebSocket client: the one network worker thread every connection runs on (an Asio
// io_context), started by the first Connect and stopped at exit.
#include <utility>  // before Asio: its awaitable header uses std::exchange without it

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <thread>

#include "engine/net/websocket_client.h"

namespace engine {

struct WebSocketClient::Worker {
  boost::asio::io_context io{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
  std::thread thread;

  Worker();
  ~Worker() { Stop(); }
  void Stop();
};

namespace websocket_detail {

// The running worker, started when there is none.
std::shared_ptr<WebSocketClient::Worker> AcquireWorker();
// Takes the running worker away (a later AcquireWorker starts a new one) and stops it.
void StopWorker();

}  // namespace websocket_detail
}  // namespace engine
