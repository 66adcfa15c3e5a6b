#pragma once
// The tables exported by zunta's loadable modules (modules/): plain C, so the program and a module
// agree on nothing but this file. Texts are UTF-8 and NUL-terminated; what a module allocates, its
// `release` frees.
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a table changes shape; a module built for another value is refused.
#define ZUNTA_MODULE_ABI 1

typedef struct zunta_text {
  char* data;
  size_t size;
} zunta_text;

// zunta-http (libcurl): exported as `zunta_http_module`.
typedef struct zunta_http_request {
  const char* url;
  const char* user_agent;   // NULL: none
  long connect_timeout_ms;  // 0: the library's default
  long timeout_ms;          // the whole transfer
  size_t max_bytes;         // a larger body fails the request
  int follow_redirects;     // to https only, at most 10
  int bypass_proxy;         // never through a proxy named by the environment
} zunta_http_request;

typedef struct zunta_http_response {
  int completed;  // the transfer ended without error
  long status;
  zunta_text body;
} zunta_http_response;

typedef struct zunta_http_table {
  int abi;
  // Runs every request at once (http and https only) and fills the response of the same index.
  void (*get_all)(const zunta_http_request* requests, zunta_http_response* responses, size_t count);
  // True when the text parses as a URL.
  int (*is_url)(const char* text);
  void (*release)(zunta_text* text);
} zunta_http_table;

// zunta-secrets (libsecret): exported as `zunta_secrets_module`.
enum { ZUNTA_SECRET_DONE = 0, ZUNTA_SECRET_ABSENT = 1, ZUNTA_SECRET_FAILED = 2 };

typedef struct zunta_secret_answer {
  int outcome;      // ZUNTA_SECRET_*
  int code;         // the failure's code
  zunta_text text;  // the value read, or the failure's message
} zunta_secret_answer;

typedef struct zunta_secrets_table {
  int abi;
  void (*read)(const char* service, const char* account, zunta_secret_answer* answer);
  // Replaces the value of an existing item (label kept), or creates one with `label`.
  void (*write)(const char* secret, size_t size, const char* service, const char* account, const char* label,
                zunta_secret_answer* answer);
  void (*remove)(const char* service, const char* account, zunta_secret_answer* answer);
  int (*exists)(const char* service, const char* account);
  void (*release)(zunta_text* text);  // wipes, then frees
} zunta_secrets_table;

// zunta-bus (GIO's D-Bus): exported as `zunta_bus_module`.
typedef struct zunta_bus_table {
  int abi;
  // Emits a signal without arguments; 0 when the bus cannot be reached.
  int (*emit)(const char* address, const char* path, const char* interface_name, const char* member);
  // org.freedesktop.Notifications.Notify; 1 when a server answered.
  int (*notify)(const char* address, const char* app, const char* title, const char* body, int timeout_ms);
  // Calls handler(context) on a thread of its own for each delivery of the signal, from the time
  // it returns; NULL when the bus cannot be reached.
  void* (*observe)(const char* address, const char* path, const char* interface_name, const char* member,
                   void (*handler)(void* context), void* context);
  // Ends an observation; no handler runs after it returns.
  void (*stop)(void* observation);
} zunta_bus_table;

// zunta-json (simdjson): exported as `zunta_json_module`.
typedef struct zunta_span {
  const char* data;  // NULL: absent, or not a string
  size_t size;
} zunta_span;

// The fields of a transcript line that usage accounting reads; for a key given twice the last wins.
typedef struct zunta_usage_fields {
  zunta_span type;
  zunta_span timestamp;
  int has_message;  // "message" is an object
  zunta_span message_id;
  zunta_span model;
  int has_usage;  // "message" / "usage" is an object
  // "usage": integers (anything else counts 0); the cache writes from "cache_creation" when it is
  // an object, else "cache_creation_input_tokens" as 5-minute writes
  long long input, output, cache_read, cache_write_5m, cache_write_1h;
} zunta_usage_fields;

typedef struct zunta_json_table {
  int abi;
  // Readable bytes the parser needs past the end of a line it may read in place.
  size_t padding;
  // 1 when the line is one whole JSON object, its fields filled in; the spans stay valid until the
  // next call on the same thread. `readable` counts the bytes that may be read from `line` on: with
  // fewer than `size` + `padding` the line is copied first.
  int (*read_usage_line)(const char* line, size_t size, size_t readable, zunta_usage_fields* fields);
} zunta_json_table;

#ifdef __cplusplus
}
#endif
