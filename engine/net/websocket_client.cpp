/*
 * Joins the caller's side of a WebSocket to a session that runs on a worker's io_context. Connect
 * builds the session and posts its start; Send and Close post further work to it. What happens on
 * the connection comes back through the channel, and DispatchEvents turns it into handler calls.
 * state_ becomes Open or Closed only there, as the event is raised, while Close sets Closing at
 * once. The client refers to the session weakly, and each posted task holds it until it has run.
 */
#include "engine/net/websocket_client.h"

#include <utility>  // before Asio: its awaitable header uses std::exchange without it

#include <boost/asio/post.hpp>

#include "engine/net/websocket_channel.h"
#include "engine/net/websocket_frame.h"
#include "engine/net/websocket_session.h"
#include "engine/net/websocket_tls.h"
#include "engine/net/websocket_worker.h"

namespace engine {

namespace net = boost::asio;
using namespace websocket_detail;

const char* WebSocketStateName(WebSocketState state) {
  switch (state) {
    case WebSocketState::Connecting: return "Connecting";
    case WebSocketState::Open: return "Open";
    case WebSocketState::Closing: return "Closing";
    case WebSocketState::Closed: return "Closed";
  }
  return "?";
}

WebSocketClient::WebSocketClient(std::string url, WebSocketUrl parsed)
    : url_(std::move(url)), parsed_(std::move(parsed)), channel_(std::make_shared<Channel>()) {}

std::shared_ptr<WebSocketClient> WebSocketClient::Create(const std::string& url, std::string* error) {
  WebSocketUrl parsed;
  std::string why;
  if (!WebSocketUrl::Parse(url, parsed, why)) {
    if (error) *error = why;
    return nullptr;
  }
  std::shared_ptr<WebSocketClient> client(new WebSocketClient(url, std::move(parsed)));
  // Set before a session can push, since PostDispatch reads it without a lock; weak, so the
  // client's own channel does not keep it alive.
  client->channel_->owner = client;
  return client;
}

WebSocketClient::~WebSocketClient() {
  std::shared_ptr<Session> s = session_.lock();
  // The task's reference keeps the session alive until Release has run on the worker.
  if (s && worker_) net::post(worker_->io, [s] { s->Release(); });
}

void WebSocketClient::Connect() {
  // Only the first call goes on; a Close made before it has also set started_, so Connect then
  // does nothing.
  if (started_.exchange(true)) return;
  auto worker = AcquireWorker();
  std::shared_ptr<Session> s;
  if (parsed_.secure) {
    std::string error;
    auto ctx = MakeTlsContext(error);
    if (!ctx) {
      channel_->PushError(error);
      return;
    }
    s = MakeTlsSession(worker->io, parsed_, channel_, std::move(ctx));
  } else {
    s = MakePlainSession(worker->io, parsed_, channel_);
  }
  // Must be in place before Start is posted, because pushes may pause the reader from then on. The
  // channel calls it with its mutex held, so it only posts; weak pointers avoid a cycle through
  // the channel the session shares.
  channel_->resumeReader = [ws = std::weak_ptr<Session>(s), ww = std::weak_ptr<Worker>(worker)] {
    if (auto w = ww.lock())
      net::post(w->io, [ws] {
        if (auto session = ws.lock()) session->ResumeReading();
      });
  };
  {
    std::lock_guard lock(sessionMutex_);
    worker_ = worker;
    session_ = s;
  }
  net::post(worker->io, [s] { s->Start(); });
}

// True means the data was handed to the worker, not that it was sent.
bool WebSocketClient::Send(std::vector<uint8_t> data) {
  if (ReadyState() != WebSocketState::Open) return false;
  std::shared_ptr<Session> s;
  std::shared_ptr<Worker> w;
  {
    std::lock_guard lock(sessionMutex_);
    s = session_.lock();
    w = worker_;
  }
  if (!s || !w) return false;
  net::post(w->io, [s, d = std::move(data)]() mutable { s->Write(std::move(d)); });
  return true;
}

void WebSocketClient::Close(uint16_t code, const std::string& reason) {
  WebSocketState s = state_.load(std::memory_order_acquire);
  do {
    // A failed exchange reloads s and this test runs again: if Open is raised in between, s turns
    // from Connecting to Open and the next round still sets Closing. A second Close returns here.
    if (s != WebSocketState::Connecting && s != WebSocketState::Open) return;
  } while (!state_.compare_exchange_weak(s, WebSocketState::Closing, std::memory_order_acq_rel));
  if (!started_.exchange(true)) {  // never connected: nothing to abort on the worker
    channel_->PushClose(kWsCloseAbnormal, "closed before the connection opened");
    return;
  }
  std::shared_ptr<Session> session;
  std::shared_ptr<Worker> w;
  {
    std::lock_guard lock(sessionMutex_);
    session = session_.lock();
    w = worker_;
  }
  if (session && w) net::post(w->io, [session, code, reason] { session->Close(code, reason); });
}

// Returns the number of events taken, counting each message of a batch: Open, a batch of three and
// Close give 5.
size_t WebSocketClient::DispatchEvents() {
  auto self = shared_from_this();  // a handler may drop the last outside reference
  Channel& ch = *channel_;
  struct Depth {
    Channel& ch;
    explicit Depth(Channel& c) : ch(c) { ++ch.depth; }
    ~Depth() {
      if (--ch.depth == 0) ch.Recycle();
    }
  } depth(ch);
  size_t raised = 0;
  bool took = false, more = false;
  for (;;) {
    if (ch.taken.empty()) {
      std::lock_guard lock(ch.mutex);
      if (ch.events.empty()) {
        // Cleared under the lock that saw the queue empty, so the next Push posts a new dispatch
        // and no event is left waiting without one.
        ch.dispatchPosted = false;
        break;
      }
      // What arrived while this call was raising waits for a dispatch of its own (a later
      // frame's), so that a peer that keeps sending cannot hold the main thread here.
      if (took) {
        more = true;
        break;
      }
      ch.taken.swap(ch.events);
      ch.nextSpan = 0;
      took = true;
    }
    Event& front = ch.taken.front();
    if (front.kind == Event::Kind::Messages) {
      // One message of the batch. The batch leaves the queue with its last message, before that
      // message is raised; its bytes stay alive until the outermost dispatch ends.
      const Event::Span s = front.spans[ch.nextSpan++];
      std::span<const uint8_t> data;
      std::vector<uint8_t> owned;
      if (s.extra >= 0) {
        // Moved into this call's own vector, so the bytes outlive the batch while the handler
        // reads them.
        owned = std::move(front.extra[static_cast<size_t>(s.extra)]);
        data = owned;
      } else {
        data = {front.block.get() + s.offset, s.size};
      }
      if (ch.nextSpan == front.spans.size()) {
        // Read before pop_front destroys front. Moving the block below leaves its bytes in place,
        // so data stays valid.
        const size_t weight = front.weight, messages = front.spans.size();
        if (front.block.bytes) ch.finished.push_back(std::move(front.block));
        ch.taken.pop_front();
        ch.nextSpan = 0;
        ch.Consumed(weight, messages);
      }
      ++raised;
      if (OnMessage) OnMessage(data, s.binary);
      continue;
    }
    // Taken off the queue before its handler runs, so a nested dispatch cannot raise it twice.
    Event e = std::move(front);
    ch.taken.pop_front();
    ch.nextSpan = 0;
    ++raised;
    switch (e.kind) {
      case Event::Kind::Open: {
        WebSocketState expected = WebSocketState::Connecting;
        // Close was called meanwhile: the connection is being taken down, not opened.
        if (!state_.compare_exchange_strong(expected, WebSocketState::Open)) break;
        if (OnOpen) OnOpen();
        break;
      }
      case Event::Kind::Messages:
        break;
      case Event::Kind::Error:
        // Stored before the handler, so a Close called from inside it returns without effect.
        state_.store(WebSocketState::Closed, std::memory_order_release);
        if (OnError) OnError(e.text);
        break;
      case Event::Kind::Close:
        state_.store(WebSocketState::Closed, std::memory_order_release);
        if (OnClose) OnClose(e.code, e.text);
        break;
    }
  }
  // dispatchPosted is still true, so no Push will post; without this the remaining events would
  // wait.
  if (more) ch.PostDispatch();
  return raised;
}

void WebSocketClient::Shutdown() { StopWorker(); }

}  // namespace engine
