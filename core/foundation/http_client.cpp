/*
 * Translates requests into the plain C structs of the loadable http module, runs them in one
 * blocking call and copies the answers back by index. The module is fetched through its table at
 * each use.
 */
#include "foundation/http_client.h"

#include "foundation/loadable_module.h"

namespace zunta::foundation {

namespace {
const zunta_http_table& module() {
  return LoadableModule::table<zunta_http_table>("http");
}
}  // namespace

std::vector<HttpResponse> HttpClient::getAll(const std::vector<HttpRequest>& requests) {
  const zunta_http_table& http = module();
  std::vector<zunta_http_request> raw;
  raw.reserve(requests.size());
  for (const auto& request : requests) {
    // These pointers borrow from `requests`, which outlives the call; a temporary string here
    // would dangle.
    raw.push_back({request.url.c_str(), request.userAgent ? request.userAgent->c_str() : nullptr,
                   static_cast<long>(request.connectTimeout.count()),
                   static_cast<long>(request.timeout.count()), request.maxBytes, request.followRedirects,
                   request.bypassProxy});
  }
  std::vector<zunta_http_response> answers(raw.size());
  http.get_all(raw.data(), answers.data(), raw.size());
  std::vector<HttpResponse> responses;
  responses.reserve(answers.size());
  for (auto& answer : answers) {
    HttpResponse response;
    response.completed = answer.completed != 0;
    response.status = answer.status;
    if (answer.body.data) response.body.assign(answer.body.data, answer.body.size);
    // The body is copied first, then freed by the module that allocated it, even when the request
    // did not complete.
    http.release(&answer.body);
    responses.push_back(std::move(response));
  }
  return responses;
}

bool HttpClient::isURL(const std::string& text) {
  return module().is_url(text.c_str()) != 0;
}

}  // namespace zunta::foundation
