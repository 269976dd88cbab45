#pragma once
// One thread that drives a libcurl multi handle, for the HTTP client and the bundle downloader.
//
// The owner hands work to the driver thread (Post), adds configured easy handles there (Add) and
// hears of each ended transfer on that thread. A turn of the thread runs the posted tasks, lets
// curl move every transfer, delivers the ended ones, calls the owner's turn hook, then sleeps in
// curl until a socket is ready, the hook's wait is over or someone wakes it.
#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace engine {

class CurlMultiDriver {
 public:
  struct Hooks {
    // Driver thread, once per turn after the ended transfers were delivered: the owner's own
    // scheduling. Returns how long the thread may sleep at most, in milliseconds.
    std::function<int()> turn;
    // Driver thread, when it stops: every handle is out of the multi handle and no completion will
    // run; release what the transfers hold.
    std::function<void()> stopped;
  };

  explicit CurlMultiDriver(Hooks hooks = {});
  ~CurlMultiDriver();  // Stop()
  CurlMultiDriver(const CurlMultiDriver&) = delete;
  CurlMultiDriver& operator=(const CurlMultiDriver&) = delete;

  // Any thread. Starts the thread when it is not running (again after a Stop).
  void Start();
  // Any thread: runs `task` on the driver thread at the start of its next turn, starting the
  // thread when needed. Tasks not run yet when the driver stops are dropped.
  void Post(std::function<void()> task);
  // Any thread: ends the current sleep early. Does nothing while the driver is not running.
  void Wake();
  // Any thread but the driver's: stops the thread and joins it. Running transfers are abandoned
  // without completion.
  void Stop();

  // Driver thread only. Adds a configured easy handle; `done` runs on the driver thread once it has
  // ended and left the multi handle, or never when it is removed or the driver stops first. The
  // handle stays the caller's to clean up (after `done`, or in the stopped hook).
  void Add(CURL* easy, std::function<void(CURLcode)> done);
  // Driver thread only. Takes a running transfer out without its completion.
  void Remove(CURL* easy);

  // curl_global_init, once per process.
  static void GlobalInit();

 private:
  void Run();

  Hooks hooks_;
  std::mutex lifecycleMutex_;  // Start and Stop
  std::mutex queueMutex_;      // tasks_, stop_ and the multi handle's life, for Wake
  std::vector<std::function<void()>> tasks_;
  bool stop_ = false;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::unordered_map<CURL*, std::function<void(CURLcode)>> running_;  // driver thread only
};

// The settings every transfer of ours shares: no signals from worker threads, curl's error text in
// `errorBuffer` (CURL_ERROR_SIZE bytes), redirects followed on the web only, our user agent, the
// CA bundle set with HttpClient::SetCaFile. `protocols` is curl's list, e.g. "http,https".
void ApplyTransferDefaults(CURL* easy, char* errorBuffer, const char* protocols);

}  // namespace engine
