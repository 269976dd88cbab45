/*
 * Serves the files below one folder over HTTP on loopback, with byte ranges and with faults
 * injected on purpose. One thread accepts connections and starts a thread for each, which answers
 * its requests in turn with blocking calls. A request is resolved to a file, given a fault or
 * none, cut to its range and sent as a header followed by chunks. The threads share the fault
 * settings, the request records and the connection list under one mutex. Stop wakes every blocked
 * thread and joins them all before the shared state goes away.
 */
#include "tools/orvan-devserver/content_server.h"

#include <sys/socket.h>

#include <utility>  // before Asio: its awaitable.hpp uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "tools/orvan-devserver/loopback.h"

namespace devserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;

// Files are read and sent in pieces of this size, so a connection needs one buffer however large
// the file is.
constexpr size_t kChunk = 256 * 1024;

// Returns -1 for anything but a hexadecimal digit, which callers must rule out before combining
// two digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file a request path names inside the root, or empty when the path tries to leave it.
std::optional<fs::path> ResolveInRoot(const fs::path& root, const std::string& target) {
  // The query is cut off before decoding, so an escaped "%3F" stays part of the file name.
  std::string path = target.substr(0, target.find('?'));
  std::string decoded;
  for (size_t i = 0; i < path.size(); ++i) {
    // An escape that is cut short or has bad digits is kept as written: "%4" at the end stays
    // "%4".
    if (path[i] == '%' && i + 2 < path.size() && HexDigit(path[i + 1]) >= 0 && HexDigit(path[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(HexDigit(path[i + 1]) * 16 + HexDigit(path[i + 2])));
      i += 2;
    } else {
      decoded.push_back(path[i]);
    }
  }
  // Splitting happens after decoding, so "/a/%2e%2e/b" yields the segment ".." and is refused just
  // like the plain form. Segments contain no slash, so appending one cannot replace the root with
  // an absolute path.
  fs::path out = root;
  size_t start = 0;
  // The comparison includes the end, so the last segment is handled too. An empty path gives one
  // empty segment, which is skipped, and the result is the root itself.
  while (start <= decoded.size()) {
    size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string seg = decoded.substr(start, end - start);
    start = end + 1;
    if (seg.empty() || seg == ".") continue;
    // A NUL would end the name early when it is passed to fopen as a C string.
    if (seg == ".." || seg.find('\0') != std::string::npos || seg.find('\\') != std::string::npos)
      return std::nullopt;
    out /= seg;
  }
  return out;
}

// Both ends count, so the length is last - first + 1, and the default values describe an empty
// range.
struct ByteRange {
  int64_t first = 0, last = -1;  // inclusive
};

// One range of "bytes=S-E", "bytes=S-" or "bytes=-N"; nullopt when absent, malformed or a list (all
// of which are answered with the whole file). `unsatisfiable` when it starts past the end.
std::optional<ByteRange> ParseRange(const std::string& header, int64_t size, bool* unsatisfiable) {
  *unsatisfiable = false;
  if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos) return std::nullopt;
  std::string rangeText = header.substr(6);
  size_t dash = rangeText.find('-');
  if (dash == std::string::npos) return std::nullopt;
  // Accepts digits only, at most 18 of them. The largest such number is below 10^18 and fits in
  // int64_t, so the multiplication cannot overflow.
  auto number = [](const std::string& s, int64_t* v) {
    if (s.empty() || s.size() > 18) return false;
    *v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      *v = *v * 10 + (c - '0');
    }
    return true;
  };
  std::string a = rangeText.substr(0, dash), b = rangeText.substr(dash + 1);
  ByteRange r;
  if (a.empty()) {  // the last N bytes
    int64_t n;
    if (!number(b, &n)) return std::nullopt;
    // Asking for the last zero bytes, or for the end of an empty file, leaves nothing to send.
    if (n == 0 || size == 0) {
      *unsatisfiable = true;
      return std::nullopt;
    }
    // For a file of 1000 bytes, "bytes=-200" gives 800 to 999, and "bytes=-5000" is held at 0 and
    // gives the whole file.
    r.first = std::max<int64_t>(0, size - n);
    r.last = size - 1;
    return r;
  }
  if (!number(a, &r.first)) return std::nullopt;
  if (b.empty()) {
    r.last = size - 1;
  } else if (!number(b, &r.last) || r.last < r.first) {
    return std::nullopt;
  }
  // The start is compared with the size only after the syntax checks. With 1000 bytes,
  // "bytes=1000-" is unsatisfiable, "bytes=5-2" was already dropped as malformed, and
  // "bytes=900-5000" goes on to be cut to 900 to 999.
  if (r.first >= size) {
    *unsatisfiable = true;
    return std::nullopt;
  }
  r.last = std::min(r.last, size - 1);
  return r;
}

// "/res/a.bin?v=1" gives "a.bin". Escapes are not decoded, so a fault's file name is compared with
// the name as the client wrote it.
std::string LastSegment(const std::string& target) {
  std::string path = target.substr(0, target.find('?'));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The names must match those of ContentFaultName, so that a fault found in a record can be given
// back as a setting.
std::optional<ContentFault> ParseContentFault(const std::string& name) {
  static const std::map<std::string, ContentFault> faults = {
      {"none", ContentFault::None},     {"truncate", ContentFault::Truncate}, {"corrupt", ContentFault::Corrupt},
      {"404", ContentFault::NotFound}, {"500", ContentFault::Status500},   {"stall", ContentFault::Stall},
  };
  auto it = faults.find(name);
  if (it == faults.end()) return std::nullopt;
  return it->second;
}

// The return after the switch serves values outside the enumeration.
const char* ContentFaultName(ContentFault fault) {
  switch (fault) {
    case ContentFault::None: return "none";
    case ContentFault::Truncate: return "truncate";
    case ContentFault::Corrupt: return "corrupt";
    case ContentFault::NotFound: return "404";
    case ContentFault::Status500: return "500";
    case ContentFault::Stall: return "stall";
  }
  return "none";
}

// The ordered type keeps the keys in the order written here. Invalid UTF-8, which a request path
// may contain, is replaced, because dump would otherwise throw.
std::string ToJsonLine(const ContentRequest& r) {
  nlohmann::ordered_json line = {{"method", r.method}, {"path", r.path},   {"range", r.range},
                                 {"status", r.status}, {"bytes", r.bytes}, {"fault", r.fault}};
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

struct ContentServer::Impl {
  ContentOptions options;
  fs::path root;
  // Never run: all socket calls here block. It is declared before the acceptor, which needs it
  // during its whole life.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  unsigned short port = 0;
  std::thread acceptThread;

  // The socket is shared so that Stop can shut it down while its thread is blocked in a read. The
  // flag tells the accept thread which entries it can join without waiting for a client.
  struct Connection {
    std::thread thread;
    std::shared_ptr<tcp::socket> socket;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // Held during the whole of Stop, so a second caller returns only when the first has finished. It
  // is separate from the other mutex, which connection threads still need while Stop joins them.
  std::mutex stopMutex;
  bool stopped = false;
  mutable std::mutex mutex;  // guards what follows
  std::condition_variable cv;
  bool stopping = false;
  std::list<Connection> connections;  // the accept thread adds, Stop joins
  std::vector<ContentRequest> requests;
  // Counts the faults already injected under the current setting; SetFault starts it again from
  // zero.
  int faultSeen = 0;
  std::ofstream record;

  void AcceptLoop();
  void Serve(tcp::socket& socket);
  bool Respond(tcp::socket& socket, const Request& req);
  ContentFault FaultFor(const std::string& file);
  void Record(const ContentRequest& r);
};

void ContentServer::Impl::AcceptLoop() {
  for (;;) {
    auto socket = std::make_shared<tcp::socket>(io);
    beast::error_code ec;
    acceptor.accept(*socket, ec);
    // Checking and adding happen under the lock that Stop holds while it sets the flag and takes
    // the list. A connection is therefore either in the list Stop takes or is dropped here.
    std::lock_guard lock(mutex);
    if (stopping) return;
    if (ec) continue;
    // An answer goes out as a header and then chunks; with Nagle each answer's short tail would
    // wait for the client's delayed acknowledgement (tens of milliseconds per bundle).
    socket->set_option(tcp::no_delay(true), ec);
    // Connections that ended are joined here, so a long run keeps no dead threads.
    for (auto it = connections.begin(); it != connections.end();) {
      // A thread that has set its flag has left Serve and no longer takes the mutex, so joining it
      // under the lock cannot deadlock.
      if (*it->done) {
        it->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections.push_back({std::thread([this, socket, done] {
                             Serve(*socket);
                             *done = true;
                           }),
                           socket, done});
  }
}

void ContentServer::Impl::Serve(tcp::socket& socket) {
  // The buffer outlives each request, because a read may already have fetched the start of the
  // next one.
  beast::flat_buffer buffer;
  for (;;) {
    Request req;
    beast::error_code ec;
    http::read(socket, buffer, req, ec);
    if (ec || !Respond(socket, req)) break;
  }
  beast::error_code ec;
  // The connection list still holds the socket until this thread is joined, so leaving Serve does
  // not close it. The shutdown is what tells the client that the connection has ended.
  socket.shutdown(tcp::socket::shutdown_both, ec);
}

// Choosing a fault also uses one up, so this must be called once per request. With a count of 2
// the first two matching requests get the fault and the third does not; a count of zero or less
// sets no limit. Requests for other files are not counted.
ContentFault ContentServer::Impl::FaultFor(const std::string& file) {
  std::lock_guard lock(mutex);
  if (options.fault == ContentFault::None) return ContentFault::None;
  if (!options.faultFile.empty() && options.faultFile != file) return ContentFault::None;
  if (options.faultCount > 0 && faultSeen >= options.faultCount) return ContentFault::None;
  ++faultSeen;
  return options.fault;
}

// Takes the mutex itself, so callers must not hold it. Each line is flushed, so the file can be
// read while the server runs.
void ContentServer::Impl::Record(const ContentRequest& r) {
  std::lock_guard lock(mutex);
  requests.push_back(r);
  if (record.is_open()) {
    record << ToJsonLine(r) << '\n';
    record.flush();
  }
}

// Answers one request; false when the connection is to be closed.
bool ContentServer::Impl::Respond(tcp::socket& socket, const Request& req) {
  ContentRequest rec;
  rec.method = std::string(req.method_string());
  std::string target(req.target());
  rec.path = target.substr(0, target.find('?'));
  rec.range = std::string(req[http::field::range]);
  bool keepAlive = req.keep_alive();
  beast::error_code ec;

  // Sends a short text answer and returns whether the connection stays open, which Respond passes
  // on to Serve.
  auto simple = [&](http::status status, std::string body) {
    http::response<http::string_body> res{status, req.version()};
    res.set(http::field::content_type, "text/plain");
    res.keep_alive(keepAlive);
    res.body() = req.method() == http::verb::head ? "" : std::move(body);
    res.prepare_payload();
    rec.status = static_cast<int>(status);
    rec.bytes = static_cast<int64_t>(res.body().size());
    // Recorded before the answer goes out: a client that has read it must find it recorded.
    Record(rec);
    http::write(socket, res, ec);
    return !ec && keepAlive;
  };

  if (req.method() != http::verb::get && req.method() != http::verb::head)
    return simple(http::status::method_not_allowed, "GET or HEAD only\n");
  auto path = ResolveInRoot(root, target);
  std::error_code fec;
  if (!path || !fs::is_regular_file(*path, fec)) return simple(http::status::not_found, "not found\n");
  const int64_t size = static_cast<int64_t>(fs::file_size(*path, fec));

  // Chosen only after the file was found, so a wrong method or a missing file does not use up a
  // fault.
  ContentFault fault = FaultFor(LastSegment(target));
  if (fault != ContentFault::None) rec.fault = ContentFaultName(fault);
  if (fault == ContentFault::NotFound) return simple(http::status::not_found, "not found (injected)\n");
  if (fault == ContentFault::Status500) return simple(http::status::internal_server_error, "injected failure\n");

  bool unsatisfiable = false;
  auto range = ParseRange(rec.range, size, &unsatisfiable);
  if (unsatisfiable) {
    http::response<http::string_body> res{http::status::range_not_satisfiable, req.version()};
    res.set(http::field::content_range, "bytes */" + std::to_string(size));
    res.keep_alive(keepAlive);
    res.prepare_payload();
    rec.status = 416;
    Record(rec);
    http::write(socket, res, ec);
    return !ec && keepAlive;
  }
  int64_t first = range ? range->first : 0;
  int64_t length = range ? range->last - range->first + 1 : size;
  int64_t send = length;
  // Both lengths are halved, so the header agrees with the body and the answer looks complete:
  // 1000 bytes become 500, announced as 500.
  if (fault == ContentFault::Truncate) length = send = length / 2;
  // Here only the amount sent is halved: the header still promises 1000 bytes, 500 arrive, and the
  // client waits for the rest.
  if (fault == ContentFault::Stall) send = length / 2;
  // The offset counts from the start of the file. A ranged answer is damaged at its first byte, so
  // the damage lies inside whatever part was asked for; -1 matches no chunk.
  const int64_t flipAt = fault == ContentFault::Corrupt ? (range ? first : size / 2) : -1;

  http::response<http::empty_body> res{range ? http::status::partial_content : http::status::ok, req.version()};
  res.set(http::field::content_type, "application/octet-stream");
  res.set(http::field::accept_ranges, "bytes");
  if (range)
    res.set(http::field::content_range, "bytes " + std::to_string(first) + "-" +
                                             std::to_string(first + length - 1) + "/" + std::to_string(size));
  res.content_length(static_cast<uint64_t>(length));
  // The promised length is never reached, so no further answer could follow on this connection.
  if (fault == ContentFault::Stall) keepAlive = false;
  res.keep_alive(keepAlive);
  rec.status = static_cast<int>(res.result_int());
  http::response_serializer<http::empty_body> sr{res};
  bool recorded = false;
  // No chunk will be sent in these cases, so the loop below would never record the request.
  if (req.method() != http::verb::get || send == 0) {
    Record(rec);  // the header is the whole answer
    recorded = true;
  }
  http::write_header(socket, sr, ec);
  if (!ec && req.method() == http::verb::get) {
    std::FILE* f = std::fopen(path->c_str(), "rb");
    // The header has already gone out, so a failure from here on can no longer change the status.
    // Closing the connection is the only way left to show it.
    if (!f || fseeko(f, static_cast<off_t>(first), SEEK_SET) != 0) ec = asio::error::not_found;
    std::vector<char> buf(kChunk);
    int64_t at = first, left = send;
    while (!ec && left > 0) {
      size_t n = std::fread(buf.data(), 1, static_cast<size_t>(std::min<int64_t>(left, kChunk)), f);
      // The file ended before the size read earlier, or reading failed, so the announced length
      // cannot be met.
      if (n == 0) {
        ec = asio::error::eof;
        break;
      }
      // The offset is turned into an index within this chunk. For 1000000 bytes it is 500000,
      // which falls in the second chunk, starting at 262144, at index 237856. XOR with a value
      // other than zero is sure to change the byte.
      if (flipAt >= at && flipAt < at + static_cast<int64_t>(n)) buf[static_cast<size_t>(flipAt - at)] ^= 0x5A;
      // The last chunk is counted and recorded before it goes out, so that a client that has read
      // the whole answer finds the request recorded (it may then say one chunk more than a
      // failing write delivered).
      const bool last = static_cast<int64_t>(n) == left;
      if (last) {
        rec.bytes += static_cast<int64_t>(n);
        Record(rec);
        recorded = true;
      }
      asio::write(socket, asio::buffer(buf.data(), n), ec);
      if (!ec && !last) rec.bytes += static_cast<int64_t>(n);
      at += static_cast<int64_t>(n);
      left -= static_cast<int64_t>(n);
    }
    if (f) std::fclose(f);
  }
  // Reached without a record when reading or writing failed before the last chunk; the byte count
  // then covers the chunks written so far.
  if (!recorded) Record(rec);
  if (fault == ContentFault::Stall && !ec) {
    std::unique_lock lock(mutex);
    // The wait releases the mutex, so other connections go on meanwhile. The condition is tested
    // before sleeping, so a Stop that came earlier is not missed.
    cv.wait_for(lock, std::chrono::duration<double>(options.stallSeconds), [this] { return stopping; });
  }
  return !ec && keepAlive;
}

// Everything that can be refused comes before the thread starts, because the destructor does not
// run for a constructor that throws, and a running thread would be left unjoined.
ContentServer::ContentServer(ContentOptions options, unsigned short port) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  std::error_code fec;
  if (!fs::is_directory(impl_->options.root, fec))
    throw std::runtime_error("content folder not found: " + impl_->options.root);
  // Made absolute so that a later change of the working directory does not move the root.
  impl_->root = fs::absolute(impl_->options.root);
  OpenRecordFile(impl_->record, impl_->options.recordFile);
  ListenOnLoopback(impl_->acceptor, port, "content server");
  // Read back from the socket, since the system chooses the number when port 0 was asked for.
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->acceptThread = std::thread([impl = impl_.get()] { impl->AcceptLoop(); });
}

ContentServer::~ContentServer() { Stop(); }

unsigned short ContentServer::Port() const { return impl_->port; }

std::string ContentServer::RootUrl() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/"; }

// Returns a copy made under the lock, so the caller can go through it while requests keep
// arriving.
std::vector<ContentRequest> ContentServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// Applies to requests that have not yet chosen their fault; those already being answered keep the
// earlier one.
void ContentServer::SetFault(ContentFault fault, std::string file, int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->options.fault = fault;
  impl_->options.faultFile = std::move(file);
  impl_->options.faultCount = count;
  impl_->faultSeen = 0;
}

void ContentServer::Stop() {
  std::lock_guard stopLock(impl_->stopMutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  std::list<Impl::Connection> connections;
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the mutex, so a stalled thread cannot check it and then miss the notification that
    // follows.
    impl_->stopping = true;
    // Unblocks connection threads waiting in a read; the sockets are closed by their own threads.
    for (auto& c : impl_->connections) ::shutdown(c.socket->native_handle(), SHUT_RDWR);
    // The list is moved out so that the joins below run without the mutex, which ending threads
    // may still need for recording.
    connections.swap(impl_->connections);
  }
  impl_->cv.notify_all();
  // A blocking accept wakes for one last connection and then sees `stopping`.
  {
    asio::io_context io;
    tcp::socket wake(io);
    beast::error_code ec;
    // The error is ignored: the connection serves only to make accept return.
    wake.connect({asio::ip::make_address("127.0.0.1"), impl_->port}, ec);
  }
  // Once the accept thread has ended, no connection can be added, so the list taken above is
  // complete.
  impl_->acceptThread.join();
  for (auto& c : connections) c.thread.join();
}

}  // namespace devserver
