#pragma once
// The administration server's two form posts: the server-information request (for the boot's
// GetServerInfo state) and the boot reports ("dots") at positions 1 to 5, both signed with an MD5
// "requestSign" over their fields and the signing key. Main thread only; every outcome arrives
// in a later frame.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/platform/http_request.h"

namespace OrvanClient {

class ServiceMgr {
 public:
  using Bytes = std::vector<uint8_t>;
  enum class ServerInfoAnswer {
    Accepted,  // code "2000": server configuration and bundle addresses updated
    Rejected,  // another code with a "message" (in `message`)
    Unusable,  // unreadable, another code without "message", or an accepted one lacking members
  };

  // Posts the signed server-information form to the administration root + "audit"; exactly one
  // callback runs later. Returns false, after logging, when there is no administration root:
  // then nothing is sent and no callback will come.
  static bool SendServerInfoRequest(HttpRequest::HttpSuccessCallBack onSuccess,
                                    HttpRequest::HttpFailCallBack onFail);
  // Reads a server-information answer. An accepted one sets the server configuration "version"
  // and "res_url" and the bundle package's game version and download address. `message` gets
  // the refusal text, or a description of why the answer cannot be used.
  static ServerInfoAnswer ProcessServerInfoAnswer(const Bytes& data, std::string& message);

  // Posts the boot report for `pos`; repeated on loss, at most three posts in all.
  static void OnSendHttpPost(int pos);

  // Whole seconds from 1970-01-01 00:00:00 UTC to `time`, truncated toward zero.
  static int64_t ConvertDateTimep(std::chrono::system_clock::time_point time);

  // The clock of the report time (tests pin it).
  static inline std::function<std::chrono::system_clock::time_point()> Now = [] {
    return std::chrono::system_clock::now();
  };

  static constexpr int kMaxReportPosts = 3;

 private:
  static void OnHttpPostRepetitionLoss(const std::string& url, const HttpRequest::Form& form,
                                       int sendCount);
};

}  // namespace OrvanClient
