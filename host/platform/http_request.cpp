#include "host/platform/http_request.h"

#include <memory>
#include <optional>

#include "engine/core/encoding.h"
#include "engine/core/log.h"

namespace OrvanClient {
namespace {

// Steps 2 and 3 of a request: the callback of the outcome, and the log line of a failure.
void Deliver(const std::string& url, bool post, const engine::HttpResponse& r,
             const HttpRequest::HttpSuccessCallBack& onSuccess, const HttpRequest::HttpFailCallBack& onFail) {
  if (r.ok) {
    if (onSuccess) onSuccess(r.body);
    return;
  }
  const std::string line = HttpRequest::FailureText(url, r.error);
  if (post) {
    engine::Log::Warning(line);
  } else {
    engine::Log::Error(line);
  }
  if (onFail) onFail(r.error);
}

void Start(const std::string& url, const HttpRequest::Form* form, engine::HttpClient::Completion done) {
  if (form) {
    engine::HttpClient::PostForm(url, *form, HttpRequest::kTimeoutSeconds, std::move(done));
  } else {
    engine::HttpClient::Get(url, HttpRequest::kTimeoutSeconds, std::move(done));
  }
}

// The callback forms complete straight from the client, which already runs completions on the
// main thread in a later frame: the same observable behaviour as a frame routine on the entry
// component, without depending on one being there.
void Send(const std::string& url, const HttpRequest::Form* form,
          HttpRequest::HttpSuccessCallBack onSuccess, HttpRequest::HttpFailCallBack onFail) {
  Start(url, form, [url, post = form != nullptr, onSuccess = std::move(onSuccess),
                    onFail = std::move(onFail)](const engine::HttpResponse& r) {
    Deliver(url, post, r, onSuccess, onFail);
  });
}

engine::Routine RequestRoutine(std::string url, std::optional<HttpRequest::Form> form,
                               HttpRequest::HttpSuccessCallBack onSuccess, HttpRequest::HttpFailCallBack onFail) {
  // Shared with the completion, which may arrive after the routine was stopped.
  auto outcome = std::make_shared<std::optional<engine::HttpResponse>>();
  Start(url, form ? &*form : nullptr, [outcome](const engine::HttpResponse& r) { *outcome = r; });
  // A named wait: GCC 12 destroys a temporary holding a shared_ptr twice across co_await.
  engine::WaitUntil arrived{[outcome] { return outcome->has_value(); }};
  co_await std::move(arrived);
  Deliver(url, form.has_value(), **outcome, onSuccess, onFail);
}

HttpRequest::HttpSuccessCallBack AsText(HttpRequest::HttpLuaCallBack cb) {
  if (!cb) return {};
  // Bytes as UTF-8 text: invalid sequences become U+FFFD, as a UTF-8 decoder reports them.
  return [cb = std::move(cb)](const std::vector<uint8_t>& data) {
    cb(engine::ToValidUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
  };
}

}  // namespace

std::string HttpRequest::FailureText(const std::string& url, const std::string& error) {
  return "Http Failed:" + url + " \nMsg: " + error;
}

void HttpRequest::CreateGetRequest(const std::string& url, HttpLuaCallBack successCallBack,
                                   HttpLuaCallBack failCallBack) {
  Send(url, nullptr, AsText(std::move(successCallBack)), std::move(failCallBack));
}

void HttpRequest::CreatePostRequest(const std::string& url, const Form& form,
                                    HttpLuaCallBack successCallBack, HttpLuaCallBack failCallBack) {
  Send(url, &form, AsText(std::move(successCallBack)), std::move(failCallBack));
}

void HttpRequest::CreateGetRequestRawData(const std::string& url, HttpSuccessCallBack successCallBack,
                                          HttpLuaCallBack failCallBack) {
  Send(url, nullptr, std::move(successCallBack), std::move(failCallBack));
}

void HttpRequest::CreateGetRequest(const std::string& url, HttpSuccessCallBack successCallBack,
                                   HttpFailCallBack failCallBack) {
  Send(url, nullptr, std::move(successCallBack), std::move(failCallBack));
}

void HttpRequest::CreatePostRequest(const std::string& url, const Form& form,
                                    HttpSuccessCallBack successCallBack, HttpFailCallBack failCallBack) {
  Send(url, &form, std::move(successCallBack), std::move(failCallBack));
}

engine::Routine HttpRequest::CreateGetRequestItor(std::string url, HttpSuccessCallBack successCallBack,
                                                  HttpFailCallBack failCallBack) {
  return RequestRoutine(std::move(url), std::nullopt, std::move(successCallBack), std::move(failCallBack));
}

engine::Routine HttpRequest::CreatePostRequestItor(std::string url, Form form, HttpSuccessCallBack successCallBack,
                                                   HttpFailCallBack failCallBack) {
  return RequestRoutine(std::move(url), std::move(form), std::move(successCallBack), std::move(failCallBack));
}

}  // namespace OrvanClient
