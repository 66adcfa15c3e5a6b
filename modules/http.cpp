// zunta-http: plain GET requests through libcurl, several at once.
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/module_abi.h"

namespace {

// One request's state while it runs. `request` points into the caller's array, which must outlive
// the transfer.
struct Transfer {
  const zunta_http_request* request;
  std::string body;
  bool tooLarge = false;
};

// libcurl calls this for each chunk received; returning fewer bytes than were given makes it fail
// the transfer. The limit is tested before storing: with a maximum of 1000 and 900 held, a chunk
// of 200 is dropped whole.
size_t append(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer->body.size() + bytes > transfer->request->max_bytes) {
    transfer->tooLarge = true;
    return 0;  // aborts the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// Stores the address of `transfer` in the handle, so the transfer must neither move nor die before
// the handle is cleaned up.
CURL* easyFor(Transfer& transfer) {
  const zunta_http_request& request = *transfer.request;
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  curl_easy_setopt(easy, CURLOPT_URL, request.url);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  if (request.follow_redirects) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");  // never downgraded by a redirect
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  }
  if (request.bypass_proxy) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  // Without a positive value libcurl's own connect timeout stays in force.
  if (request.connect_timeout_ms > 0)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  // Keeps libcurl from using signals for timeouts, which is needed in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  if (request.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, request.user_agent);
  // Refuses a body whose announced size is over the limit before it is read; append() enforces the
  // same limit when no size is announced.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
  return easy;
}

// Uses malloc to match the free in release(). The closing NUL is not counted in the size, and an
// empty text still gets a non-null pointer, so an empty body can count as completed.
zunta_text copied(const std::string& text) {
  zunta_text out{static_cast<char*>(std::malloc(text.size() + 1)), text.size()};
  if (!out.data) return {nullptr, 0};
  std::memcpy(out.data, text.data(), text.size());
  out.data[text.size()] = '\0';
  return out;
}

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void getAll(const zunta_http_request* requests, zunta_http_response* responses, size_t count) {
  initialise();
  std::vector<Transfer> transfers;
  transfers.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Zeroed first, so a request that fails at any later point simply keeps this empty response.
    responses[i] = zunta_http_response{0, 0, {nullptr, 0}};
    transfers.push_back(Transfer{&requests[i], {}, false});
  }
  CURLM* multi = curl_multi_init();
  if (!multi) return;
  std::vector<CURL*> handles(count, nullptr);
  // Handles are made only once `transfers` is filled, because they keep pointers to its elements.
  for (size_t i = 0; i < count; ++i) {
    handles[i] = easyFor(transfers[i]);
    if (handles[i]) curl_multi_add_handle(multi, handles[i]);
  }
  int running = 0;
  do {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      // Only transport success is asked for: a 404 with a body still completes, and its status is
      // passed on.
      if (!transfer || message->data.result != CURLE_OK || transfer->tooLarge) continue;
      // The request's place in its array is the response's place too, whatever order the transfers
      // finish in: requests + 2 fills responses[2].
      zunta_http_response& response = responses[transfer->request - requests];
      curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &response.status);
      response.body = copied(transfer->body);
      response.completed = response.body.data != nullptr;
    }
    // Sleeps until there is network activity, at most 100 ms, instead of spinning.
    if (running > 0 && curl_multi_poll(multi, nullptr, 0, 100, nullptr) != CURLM_OK) break;
  } while (running > 0);
  // Each handle leaves the multi handle before it is cleaned up, and the multi handle goes last.
  // This also ends transfers still running after an early break.
  for (CURL* handle : handles) {
    if (!handle) continue;
    curl_multi_remove_handle(multi, handle);
    curl_easy_cleanup(handle);
  }
  curl_multi_cleanup(multi);
}

// Parses without any network access. With no flags set, a text lacking a scheme, or with one this
// libcurl does not support, is refused.
int isURL(const char* text) {
  CURLU* handle = curl_url();
  if (!handle) return 0;
  const bool ok = curl_url_set(handle, CURLUPART_URL, text, 0) == CURLUE_OK;
  curl_url_cleanup(handle);
  return ok;
}

// Clearing the text after the free makes a second release of it harmless.
void release(zunta_text* text) {
  std::free(text->data);
  *text = {nullptr, 0};
}

}  // namespace

extern "C" __attribute__((visibility("default")))
const zunta_http_table zunta_http_module = {ZUNTA_MODULE_ABI, getAll, isURL, release};
