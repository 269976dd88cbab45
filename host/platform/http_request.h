#pragma once
// Script and host web requests: GET and form POST through the engine's HTTP client, with a
// 5-second time-out; the outcome reaches exactly one of the two callbacks, on the main thread in
// a later frame. Failures are logged as "Http Failed:" + url + " \nMsg: " + error (an error for
// GET, a warning for POST). Nothing is cached.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "engine/net/http_client.h"

namespace OrvanClient {

class HttpRequest {
 public:
  using HttpSuccessCallBack = std::function<void(const std::vector<uint8_t>& data)>;
  using HttpFailCallBack = std::function<void(const std::string& msg)>;
  using HttpLuaCallBack = std::function<void(const std::string& data)>;
  using Form = engine::HttpForm;

  static constexpr int kTimeoutSeconds = 5;

  // Script forms: the body decoded as UTF-8 text on success, the error text on failure.
  static void CreateGetRequest(const std::string& url, HttpLuaCallBack successCallBack,
                               HttpLuaCallBack failCallBack);
  static void CreatePostRequest(const std::string& url, const Form& form,
                                HttpLuaCallBack successCallBack, HttpLuaCallBack failCallBack);
  // Script form with the body as bytes.
  static void CreateGetRequestRawData(const std::string& url, HttpSuccessCallBack successCallBack,
                                      HttpLuaCallBack failCallBack);
  // Host forms.
  static void CreateGetRequest(const std::string& url, HttpSuccessCallBack successCallBack,
                               HttpFailCallBack failCallBack);
  static void CreatePostRequest(const std::string& url, const Form& form,
                                HttpSuccessCallBack successCallBack, HttpFailCallBack failCallBack);

  // The frame routines of a GET and a POST, returned without being started: the request is sent
  // when the routine first runs, and the routine ends after the one callback has returned.
  static engine::Routine CreateGetRequestItor(std::string url, HttpSuccessCallBack successCallBack,
                                              HttpFailCallBack failCallBack);
  static engine::Routine CreatePostRequestItor(std::string url, Form form,
                                               HttpSuccessCallBack successCallBack,
                                               HttpFailCallBack failCallBack);

  // The failure log line of a request.
  static std::string FailureText(const std::string& url, const std::string& error);
};

}  // namespace OrvanClient
