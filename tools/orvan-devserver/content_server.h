#pragma once
// The development content server: serves a folder (the "bundles" output of orvan-pack) over HTTP on
// loopback, GET and HEAD, with single range requests ("bytes=S-" and "bytes=S-E"), streamed from
// disk. For tests it can misbehave on purpose for the first requests of one file: cut the body
// short, flip a byte, answer 404 or 500, or send half of the body and then stall.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

enum class ContentFault {
  None,
  Truncate,   // a complete-looking answer with only the first half of the bytes
  Corrupt,    // all the bytes, one of them flipped (the middle byte, or the first of a range)
  NotFound,   // HTTP 404
  Status500,  // HTTP 500
  Stall,      // the full length announced, half of the bytes sent, then nothing for stallSeconds
};

// "truncate", "corrupt", "404", "500", "stall" ("none" too); absent for unknown names.
std::optional<ContentFault> ParseContentFault(const std::string& name);
const char* ContentFaultName(ContentFault fault);

struct ContentOptions {
  std::string root;  // the folder served at "/"
  ContentFault fault = ContentFault::None;
  std::string faultFile;  // file name (last path segment) the fault applies to; empty: every file
  int faultCount = 1;     // the first N matching requests misbehave; 0: every one
  double stallSeconds = 30;
  std::string recordFile;  // JSON lines, appended and flushed per request; empty for none
};

struct ContentRequest {
  std::string method;
  std::string path;   // as requested, without the query
  std::string range;  // the Range header, empty when none
  int status = 0;
  int64_t bytes = 0;  // body bytes sent
  std::string fault;  // the injected fault, empty when answered normally
};

// One JSON object per line, as written to the record file.
std::string ToJsonLine(const ContentRequest& r);

class ContentServer {
 public:
  // Binds 127.0.0.1:port (0 picks a free port) and serves, one thread per connection (keep-alive).
  // Throws std::runtime_error when the folder is missing, the port cannot be bound or the record
  // file cannot be opened.
  ContentServer(ContentOptions options, unsigned short port = 0);
  ~ContentServer();
  ContentServer(const ContentServer&) = delete;
  ContentServer& operator=(const ContentServer&) = delete;

  unsigned short Port() const;
  std::string RootUrl() const;  // "http://127.0.0.1:<port>/"
  std::vector<ContentRequest> Requests() const;
  // Changes the misbehaviour for the requests that follow (and restarts its count).
  void SetFault(ContentFault fault, std::string file, int count);
  void Stop();  // idempotent; closes open and stalled connections

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace devserver
