#pragma once
// Plain HTTP GET requests (http and https only), several at once, through the zunta-http module.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zunta::foundation {

struct HttpRequest {
  std::string url;
  std::optional<std::string> userAgent;
  std::chrono::milliseconds connectTimeout{0};  // 0: the library's default
  std::chrono::milliseconds timeout{30'000};    // the whole transfer
  std::size_t maxBytes = 4 << 20;               // a larger body fails the request
  bool followRedirects = false;                 // to https only, at most 10
  bool bypassProxy = false;                     // never through a proxy named by the environment
};

struct HttpResponse {
  bool completed = false;  // an answer came in whole: `status` and `body` hold it
  long status = 0;
  std::string body;
};

class HttpClient {
 public:
  // One response per request, in the same order; the requests run in parallel. Throws
  // ZuntaError when the module or libcurl cannot be loaded.
  static std::vector<HttpResponse> getAll(const std::vector<HttpRequest>& requests);
  static HttpResponse get(const HttpRequest& request) { return getAll({request}).front(); }
  // True when the text parses as a URL.
  static bool isURL(const std::string& text);
};

}  // namespace zunta::foundation
