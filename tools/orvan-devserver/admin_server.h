#pragma once
// The development administration server: answers the client's server-information ("audit") and
// boot-report ("loss") form posts on loopback, checks each "requestSign" on its own, can fail the
// first requests on purpose, and records every request it received.
//
// Requests are routed by the last path segment, so any root ("http://127.0.0.1:N/" or
// "http://127.0.0.1:N/admin/") works. Failure injection counts requests per endpoint: with
// failCount N, the first N requests of each selected endpoint fail in the chosen mode.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

enum class FailMode {
  None,
  Status500,      // HTTP 500
  Code,           // code other than "2000", with "message"
  CodeNoMessage,  // code other than "2000", no "message"
  MalformedJson,  // a truncated JSON text
  Stall,          // no answer for stallSeconds, then the connection is closed
};

// "status500", "code", "code-no-message", "malformed", "stall"; absent for unknown names.
std::optional<FailMode> ParseFailMode(const std::string& name);
const char* FailModeName(FailMode mode);

struct AdminOptions {
  std::string secret;  // the shared signing key
  std::string clientVer = "1";
  std::string resUri = "http://127.0.0.1/res/";
  bool numericCode = false;  // answer "code" as the number 2000 instead of the text
  int failCount = 0;
  FailMode failMode = FailMode::None;
  std::string failEndpoint = "all";  // "audit", "loss" or "all"
  double stallSeconds = 10;
  std::string recordFile;  // JSON lines, appended and flushed per request; empty for none
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string endpoint;  // "audit", "loss", or the path for anything else
  std::string method;
  FormFields fields;     // in the order received, decoded
  bool signValid = false;
  std::string failure;   // the injected failure mode, empty when answered normally
  double time = 0;       // seconds since 1970-01-01 UTC when it arrived
};

// "a=1&b=%20+" -> {{"a","1"},{"b","  "}}; "+" is a space, bad escapes are kept as written.
FormFields ParseForm(const std::string& body);

// The server's own check of the signing rule: every field but "requestSign", sorted by name
// (letter case ignored first, then by byte), written name "=" value without separators, the
// secret appended, each non-ASCII character taken as "?", MD5 in lower-case hexadecimal.
std::string ExpectedSign(const FormFields& fields, const std::string& secret);
bool SignatureValid(const FormFields& fields, const std::string& secret);

// One JSON object per line, as written to the record file.
std::string ToJsonLine(const RecordedRequest& r);

class AdminServer {
 public:
  // Binds 127.0.0.1:port (0 picks a free port) and serves on a thread of its own.
  // Throws std::runtime_error when the port cannot be bound or the record file cannot be opened.
  AdminServer(AdminOptions options, unsigned short port = 0);
  ~AdminServer();
  AdminServer(const AdminServer&) = delete;
  AdminServer& operator=(const AdminServer&) = delete;

  unsigned short Port() const;
  std::string RootUrl() const;  // "http://127.0.0.1:<port>/"
  std::vector<RecordedRequest> Requests() const;
  void Stop();  // idempotent; open (and stalled) connections close when the server is destroyed

  struct Impl;  // defined and used only in admin_server.cpp

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace devserver
