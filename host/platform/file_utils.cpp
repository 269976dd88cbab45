/*
 * Thin layer over the HTTP client that turns a failed read into a plain default or a log line. The
 * two blocking reads return their result directly, while the asynchronous one passes the body to a
 * callback.
 */
#include "host/platform/file_utils.h"

#include <algorithm>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/net/http_client.h"
#include "host/platform/http_request.h"

namespace OrvanClient {

// An absolute second part replaces the first, so "dir" and "/abs/f" give "/abs/f".
std::string FileUtils::CombinePath(const std::string& p1, const std::string& p2) {
  // A trailing empty part adds no separator, as the platform join of the original code did not.
  std::string joined = p2.empty() ? p1 : (std::filesystem::path(p1) / p2).string();
  std::replace(joined.begin(), joined.end(), '\\', '/');
  return joined;
}

// An empty file and a failed read look the same to the caller.
FileUtils::Bytes FileUtils::GetFileData(const std::string& path) {
  engine::Log::Info("准备加载文件：" + path);
  engine::HttpResponse r = engine::HttpClient::GetSync(path);
  if (!r.ok) return {};
  // The move is needed because a member of a local isn't moved implicitly on return.
  return std::move(r.body);
}

std::string FileUtils::GetFileDataString(const std::string& path) {
  engine::HttpResponse r = engine::HttpClient::GetSync(path);
  if (!r.ok) return "[]";
  return r.Text();
}

void FileUtils::GetFileDataAsync(const std::string& path, std::function<void(const Bytes&)> action) {
  engine::HttpClient::Get(path, HttpRequest::kTimeoutSeconds,
                          [path, action = std::move(action)](const engine::HttpResponse& r) {
                            if (!r.ok) {
                              engine::Log::Warning(HttpRequest::FailureText(path, r.error));
                              return;
                            }
                            if (action) action(r.body);
                          });
}

}  // namespace OrvanClient
