/*
 * Runs a small HTTP server on loopback that checks signed form posts, keeps a record of the
 * requests it reads and can answer with chosen failures. The constructor opens the port, queues
 * the first accept and starts one thread that runs all network handlers. Every connection gets a
 * Session, which reads a request, lets Impl::Handle record it and build the reply, writes that and
 * reads again while the connection is kept alive. The records and failure counters are guarded by
 * a mutex, because callers read the records from other threads. Stop ends the loop and joins the
 * thread.
 */
#include "tools/orvan-devserver/admin_server.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "engine/core/digest.h"
#include "engine/core/encoding.h"
#include "tools/orvan-devserver/loopback.h"

namespace devserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;

// One "?" per non-ASCII character of a UTF-8 text (a stray byte counts as one character).
std::string AsciiOf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    out.push_back('?');
    ++i;
    // A lead byte takes the continuation bytes after it along: E6 AD A3 gives one "?". A
    // continuation byte without a lead is below 0xC0 and gets a "?" of its own.
    if (c >= 0xC0) {
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

// Orders names without regard to case, then shorter before longer when one is a prefix of the
// other, and by plain bytes only when they differ in case alone. So "imei" comes before
// "subChannelId", and "Ver" before "ver". The client must sort the same way or its signatures will
// not match.
bool NameLess(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) { return std::tolower(c); };
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    int x = lower(static_cast<unsigned char>(*ia)), y = lower(static_cast<unsigned char>(*ib));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The keys double as the list of known endpoints, and the order of the names is the order in which
// missing fields are reported.
const std::map<std::string, std::vector<std::string>>& RequiredFields() {
  static const std::map<std::string, std::vector<std::string>> fields = {
      {"audit", {"channelId", "subChannelId", "ver", "requestSign"}},
      {"loss", {"channelId", "subChannelId", "imei", "pos", "time", "requestSign"}},
  };
  return fields;
}

using Response = http::response<http::string_body>;

// Version 11 means HTTP/1.1; the session later replaces it with the version of the request. The
// length header is also left to the session, because Handle may still change the body.
Response JsonResponse(http::status status, const Json& body) {
  Response res{status, 11};
  res.set(http::field::content_type, "application/json; charset=utf-8");
  // Invalid UTF-8 is replaced in the output; the default error handler would throw, here on the io
  // thread.
  res.body() = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return res;
}

// When `stall` is set the response is ignored and nothing is sent.
struct Reply {
  bool stall = false;
  Response response;
};

}  // namespace

// Accepts exactly the names that FailModeName returns; a new mode has to be added to both. An
// unknown name gives no value instead of falling back to "none".
std::optional<FailMode> ParseFailMode(const std::string& name) {
  static const std::map<std::string, FailMode> modes = {
      {"none", FailMode::None},           {"status500", FailMode::Status500},
      {"code", FailMode::Code},           {"code-no-message", FailMode::CodeNoMessage},
      {"malformed", FailMode::MalformedJson}, {"stall", FailMode::Stall},
  };
  auto it = modes.find(name);
  if (it == modes.end()) return std::nullopt;
  return it->second;
}

const char* FailModeName(FailMode mode) {
  switch (mode) {
    case FailMode::None: return "none";
    case FailMode::Status500: return "status500";
    case FailMode::Code: return "code";
    case FailMode::CodeNoMessage: return "code-no-message";
    case FailMode::MalformedJson: return "malformed";
    case FailMode::Stall: return "stall";
  }
  return "none";
}

// Splits before decoding, so an encoded "&" or "=" stays part of its value. Order and repeated
// names are kept and empty pairs skipped: "a&&b=1=2" gives ("a", "") and ("b", "1=2").
FormFields ParseForm(const std::string& body) {
  FormFields fields;
  size_t start = 0;
  // The last pair sets `end` to the size and so `start` to size + 1, which ends the loop. An empty
  // body makes one pass with an empty pair and yields no fields.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(start, end - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      if (eq == std::string::npos) {
        fields.emplace_back(engine::PercentDecode(pair, true), "");
      } else {
        fields.emplace_back(engine::PercentDecode(pair.substr(0, eq), true), engine::PercentDecode(pair.substr(eq + 1), true));
      }
    }
    start = end + 1;
  }
  return fields;
}

// Joins the sorted fields as name=value without separators and appends the secret: ver=9 and
// channelId=5 with secret S give "channelId=5ver=9S". The signature field itself is left out.
std::string ExpectedSign(const FormFields& fields, const std::string& secret) {
  FormFields signedFields;
  for (const auto& f : fields) {
    if (f.first != "requestSign") signedFields.push_back(f);
  }
  // Stable, so fields with the same name are signed in the order in which they arrived.
  std::stable_sort(signedFields.begin(), signedFields.end(),
                   [](const auto& a, const auto& b) { return NameLess(a.first, b.first); });
  std::string text;
  for (const auto& [name, value] : signedFields) text += name + "=" + value;
  return engine::Md5Hex(AsciiOf(text + secret));
}

bool SignatureValid(const FormFields& fields, const std::string& secret) {
  const std::string* given = nullptr;
  for (const auto& f : fields) {
    if (f.first == "requestSign") {
      if (given) return false;  // two signatures: refuse rather than guess which one counts
      given = &f.second;
    }
  }
  // A missing signature is invalid. The comparison is exact, so the case of the hex digits
  // matters.
  return given && *given == ExpectedSign(fields, secret);
}

std::string ToJsonLine(const RecordedRequest& r) {
  Json fields = Json::array();
  // Fields are written as [name, value] pairs instead of an object, which would lose repeated
  // names.
  for (const auto& [name, value] : r.fields) fields.push_back(Json::array({name, value}));
  Json line = {{"endpoint", r.endpoint}, {"method", r.method},   {"fields", fields},
               {"signValid", r.signValid}, {"failure", r.failure}, {"time", r.time}};
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct AdminServer::Impl {
  AdminOptions options;
  // Declared before the acceptor, which is constructed from it.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  unsigned short port = 0;
  std::thread thread;
  // Separate from `mutex` because Stop holds it while joining the thread: Handle takes `mutex` on
  // that thread, so joining under the same lock could deadlock.
  std::mutex stopMutex;
  bool stopped = false;

  mutable std::mutex mutex;  // guards what follows: the io thread writes, callers read
  std::vector<RecordedRequest> requests;
  std::map<std::string, int> counts;
  std::ofstream record;

  void Accept();
  Reply Handle(const http::request<http::string_body>& req);
  FailMode FailureFor(const std::string& endpoint);
  void Record(const RecordedRequest& r);
};

namespace {

// Handles one connection, with one read, write or stall at a time. Each pending handler holds a
// shared pointer to the session, so the session is destroyed once no operation is outstanding.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, AdminServer::Impl* server)
      : stream_(std::move(socket)), stallTimer_(stream_.get_executor()), server_(server) {}

  void Read() {
    // The request is reset for each message, but the buffer is kept, since it may already hold the
    // beginning of the next one.
    req_ = {};
    // The limit is not renewed before the write, so reading a request and sending its reply share
    // these 60 seconds.
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(stream_, buffer_, req_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

 private:
  void OnRead(beast::error_code ec) {
    // Also the normal end of a kept-alive connection, when the client closes it between requests.
    if (ec) return Close();
    Reply reply = server_->Handle(req_);
    if (reply.stall) {
      // Holds the connection open without an answer until the timer closes it; a stallSeconds of
      // 1.5 gives 1500 ms. The stream's own limit is turned off for that time.
      stream_.expires_never();
      stallTimer_.expires_after(std::chrono::milliseconds(
          static_cast<long>(server_->options.stallSeconds * 1000)));
      stallTimer_.async_wait([self = shared_from_this()](beast::error_code) { self->Close(); });
      return;
    }
    // Kept in a member because the asynchronous write needs the response to stay alive until it
    // completes.
    res_ = std::move(reply.response);
    res_.version(req_.version());
    res_.keep_alive(req_.keep_alive());
    // Sets the length from the final body, so it must follow every change to the body.
    res_.prepare_payload();
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec || !self->res_.keep_alive()) return self->Close();
      self->Read();
    });
  }

  void Close() {
    // The error codes are ignored: the client may already be gone, and the overloads without one
    // would throw.
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  asio::steady_timer stallTimer_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
  Response res_;
  AdminServer::Impl* server_;  // outlives every session: sessions live in its io_context
};

}  // namespace

void AdminServer::Impl::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;  // closed
    // The session stays alive through the handler that Read installs. The next accept is queued
    // right after, so several connections can be open at once.
    std::make_shared<Session>(std::move(socket), this)->Read();
    Accept();
  });
}

// Counts posts per endpoint and fails the first failCount of them: with 1, the first post sees 0
// and fails, the second sees 1 and gets a normal answer. The caller must hold `mutex`.
FailMode AdminServer::Impl::FailureFor(const std::string& endpoint) {
  int seen = counts[endpoint]++;
  if (options.failMode == FailMode::None || seen >= options.failCount) return FailMode::None;
  if (options.failEndpoint != "all" && options.failEndpoint != endpoint) return FailMode::None;
  return options.failMode;
}

void AdminServer::Impl::Record(const RecordedRequest& r) {
  requests.push_back(r);
  if (record.is_open()) {
    record << ToJsonLine(r) << '\n';
    // Flushed line by line, so a reader of the file sees each request as soon as it is recorded.
    // The caller must hold `mutex`.
    record.flush();
  }
}

Reply AdminServer::Impl::Handle(const http::request<http::string_body>& req) {
  std::string target(req.target());
  std::string path = target.substr(0, target.find('?'));
  // Only the last path segment selects the endpoint: "/x/audit?y=1" is "audit". An unknown one is
  // recorded with its whole path.
  std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  const bool known = RequiredFields().count(last) > 0;

  RecordedRequest rec;
  rec.endpoint = known ? last : path;
  rec.method = std::string(req.method_string());
  rec.time = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Other methods leave the fields empty, so their signature counts as invalid as well.
  if (req.method() == http::verb::post) rec.fields = ParseForm(req.body());
  rec.signValid = SignatureValid(rec.fields, options.secret);

  // Parsing and signing are done before the lock is taken; from here on the counters and records
  // are touched.
  std::lock_guard lock(mutex);
  Reply reply;
  if (!known) {
    Record(rec);
    reply.response = JsonResponse(http::status::not_found, {{"code", "404"}, {"message", "unknown endpoint"}});
    return reply;
  }
  if (req.method() != http::verb::post) {
    Record(rec);
    reply.response = JsonResponse(http::status::method_not_allowed,
                                  {{"code", "405"}, {"message", "use a form POST"}});
    return reply;
  }
  // Chosen after the endpoint and method checks, so requests refused there do not use up the
  // configured failures.
  FailMode failure = FailureFor(last);
  if (failure != FailMode::None) rec.failure = FailModeName(failure);
  // Recorded before the reply is sent, so a client that has its answer can rely on the request
  // being listed.
  Record(rec);

  switch (failure) {
    case FailMode::Status500:
      reply.response = JsonResponse(http::status::internal_server_error,
                                    {{"code", "500"}, {"message", "injected failure"}});
      return reply;
    case FailMode::Code:
      reply.response = JsonResponse(http::status::ok, {{"code", "5001"}, {"message", "server busy"}});
      return reply;
    case FailMode::CodeNoMessage:
      reply.response = JsonResponse(http::status::ok, {{"code", "5001"}});
      return reply;
    case FailMode::MalformedJson:
      // Builds the headers as for a good answer and then swaps in a body that breaks off in the
      // middle of an object.
      reply.response = JsonResponse(http::status::ok, {});
      reply.response.body() = "{\"code\":\"2000\",\"client_ver\":";
      return reply;
    case FailMode::Stall:
      reply.stall = true;
      return reply;
    case FailMode::None:
      break;
  }

  // Missing fields are checked before the signature, so a form without requestSign gets 4002 and
  // not 4001. A field with an empty value counts as present. These refusals still use HTTP status
  // 200.
  std::string missing;
  for (const auto& name : RequiredFields().at(last)) {
    bool present = std::any_of(rec.fields.begin(), rec.fields.end(),
                               [&](const auto& f) { return f.first == name; });
    if (!present) missing += (missing.empty() ? "" : ",") + name;
  }
  Json body;
  if (!missing.empty()) {
    body = {{"code", "4002"}, {"message", "missing field: " + missing}};
  } else if (!rec.signValid) {
    body = {{"code", "4001"}, {"message", "invalid requestSign"}};
  } else {
    body["code"] = options.numericCode ? Json(2000) : Json("2000");
    if (last == "audit") {
      body["client_ver"] = options.clientVer;
      body["res_uri"] = options.resUri;
    }
    body["message"] = "ok";
  }
  reply.response = JsonResponse(http::status::ok, body);
  return reply;
}

AdminServer::AdminServer(AdminOptions options, unsigned short port) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  OpenRecordFile(impl_->record, impl_->options.recordFile);
  ListenOnLoopback(impl_->acceptor, port, "administration server");
  // Read back from the acceptor, so Port is also right when the system picked the port.
  impl_->port = impl_->acceptor.local_endpoint().port();
  // The first accept must be queued before the thread starts, because run() returns at once when
  // the io_context has no work.
  impl_->Accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

AdminServer::~AdminServer() { Stop(); }

unsigned short AdminServer::Port() const { return impl_->port; }

std::string AdminServer::RootUrl() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/"; }

// Returns a copy made under the lock, so the caller can go through it while further requests
// arrive.
std::vector<RecordedRequest> AdminServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// May be called more than once: a second caller waits for the first to finish joining and then
// returns. Open connections and stalls are abandoned, not waited for. It must not be called on the
// io thread, which cannot join itself.
void AdminServer::Stop() {
  std::lock_guard lock(impl_->stopMutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->io.stop();
  impl_->thread.join();
}

}  // namespace devserver
