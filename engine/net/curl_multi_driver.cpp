/*
 * Runs a curl multi handle on a thread of its own. Other threads reach it through tasks_ and a
 * wake-up, both under queueMutex_; Run takes the tasks out and executes them between curl's steps.
 * Add and Remove touch running_ and the multi handle without a lock, so they belong in code that
 * Run itself calls, such as a posted task. Start and Stop exclude each other through
 * lifecycleMutex_, which is taken before queueMutex_.
 */
#include "engine/net/curl_multi_driver.h"

#include <utility>

#include "engine/net/http_client.h"

namespace engine {

CurlMultiDriver::CurlMultiDriver(Hooks hooks) : hooks_(std::move(hooks)) {}

CurlMultiDriver::~CurlMultiDriver() { Stop(); }

void CurlMultiDriver::GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void CurlMultiDriver::Start() {
  std::lock_guard life(lifecycleMutex_);
  // A joinable thread means the driver is running, so Post can call this every time.
  if (thread_.joinable()) return;
  GlobalInit();
  {
    // The multi handle must exist before the thread starts, since Run uses it straight away.
    std::lock_guard lock(queueMutex_);
    multi_ = curl_multi_init();
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void CurlMultiDriver::Post(std::function<void()> task) {
  Start();
  {
    std::lock_guard lock(queueMutex_);
    tasks_.push_back(std::move(task));
  }
  Wake();
}

void CurlMultiDriver::Wake() {
  // Holding the lock keeps Stop from cleaning up the multi handle during the wake-up.
  std::lock_guard lock(queueMutex_);
  if (multi_) curl_multi_wakeup(multi_);
}

void CurlMultiDriver::Stop() {
  std::lock_guard life(lifecycleMutex_);
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(queueMutex_);
    stop_ = true;
    // Cuts short a sleep in curl_multi_poll, so that Run sees stop_ without waiting out its time.
    curl_multi_wakeup(multi_);
  }
  // Joined with queueMutex_ released, because Run needs it to read stop_.
  thread_.join();
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(queueMutex_);
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
    dropped.swap(tasks_);
    stop_ = false;
  }
  // Destroyed outside the lock: a task may own things whose destructors post or wake.
  dropped.clear();
}

void CurlMultiDriver::Add(CURL* easy, std::function<void(CURLcode)> done) {
  running_[easy] = std::move(done);
  curl_multi_add_handle(multi_, easy);
}

void CurlMultiDriver::Remove(CURL* easy) {
  auto it = running_.find(easy);
  // A handle that has already completed is no longer listed, so removing it again does nothing.
  if (it == running_.end()) return;
  curl_multi_remove_handle(multi_, easy);
  running_.erase(it);
}

void CurlMultiDriver::Run() {
  for (;;) {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(queueMutex_);
      if (stop_) break;
      // Swapped out so the tasks run with the queue unlocked; tasks queued meanwhile wait for the
      // next turn.
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      // Read before the handle is removed, because curl's message does not survive
      // curl_multi_remove_handle.
      const CURLcode code = msg->data.result;
      auto it = running_.find(easy);
      if (it == running_.end()) continue;
      // The entry is gone and the handle detached before the call, so the completion may clean up
      // the handle or add it again.
      std::function<void(CURLcode)> done = std::move(it->second);
      running_.erase(it);
      curl_multi_remove_handle(multi_, easy);
      done(code);
    }
    const int waitMs = hooks_.turn ? hooks_.turn() : 1000;
    // curl remembers a wake-up sent before the poll begins, so a task posted since the swap above
    // still ends this sleep at once.
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }
  for (auto& [easy, done] : running_) curl_multi_remove_handle(multi_, easy);
  running_.clear();  // after the removals: the completions may own the handles
  if (hooks_.stopped) hooks_.stopped();
}

void ApplyTransferDefaults(CURL* e, char* errorBuffer, const char* protocols) {
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM from worker threads
  // curl keeps this pointer, so the buffer must live as long as the handle uses it.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
  // A redirect never reaches a local file or another protocol.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_USERAGENT, "orvan/1");
  const std::string ca = HttpClient::CaFile();
  if (!ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());  // curl copies the text
}

}  // namespace engine
