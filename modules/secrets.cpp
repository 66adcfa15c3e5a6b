// zunta-secrets: items of the Secret Service through libsecret, keyed by the attributes `service`
// and `account`.
#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>

#include "foundation/module_abi.h"

namespace {

// The schema is built once and its address stays valid for the life of the module. The entry with
// a null name ends the attribute list.
const SecretSchema* schema() {
  // Items written by other tools with the same two attributes are the same items.
  static const SecretSchema value = {"io.zunta.Zunta",
                                     SECRET_SCHEMA_DONT_MATCH_NAME,
                                     {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                     0,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
  return &value;
}

// Allocates with malloc because release() uses free. One byte more than `size` holds the NUL, so a
// text of 5 bytes takes 6; if the allocation fails the answer is a null text of size 0.
zunta_text copied(const char* text, size_t size) {
  zunta_text out{static_cast<char*>(std::malloc(size + 1)), size};
  if (!out.data) return {nullptr, 0};
  std::memcpy(out.data, text, size);
  out.data[size] = '\0';
  return out;
}

// Overwrites the whole answer, without freeing a text it may already hold.
void done(zunta_secret_answer* answer, int outcome) {
  *answer = {outcome, 0, {nullptr, 0}};
}

// Takes the error over: the answer carries its code and message.
void failed(zunta_secret_answer* answer, GError* error) {
  // Both a missing error and an error without a message become an empty text, which is still
  // allocated and has to be released. A missing error has code -1.
  const char* message = error && error->message ? error->message : "";
  *answer = {ZUNTA_SECRET_FAILED, error ? error->code : -1, copied(message, std::strlen(message))};
  // The message was copied above, so the error can go; callers must not touch it afterwards.
  if (error) g_error_free(error);
}

// Keys are compared by content, not by address. The table owns neither keys nor values, so
// `service` and `account` must stay alive until it is dropped.
GHashTable* attributes(const char* service, const char* account) {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  // The casts only satisfy GLib's untyped, non-const parameters; the table does not write to the
  // strings.
  g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service));
  g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account));
  return table;
}

// Three outcomes: FAILED with the error's message, ABSENT, or DONE with a copy of the secret that
// the caller releases.
void readItem(const char* service, const char* account, zunta_secret_answer* answer) {
  GError* error = nullptr;
  gchar* found =
      secret_password_lookup_sync(schema(), nullptr, &error, "service", service, "account", account, nullptr);
  // Checked before `found`, because a failed lookup also returns null and would otherwise be
  // reported as ABSENT.
  if (error) {
    if (found) secret_password_free(found);
    return failed(answer, error);
  }
  if (!found) return done(answer, ZUNTA_SECRET_ABSENT);
  *answer = {ZUNTA_SECRET_DONE, 0, copied(found, std::strlen(found))};
  secret_password_free(found);  // wipes the copy libsecret made
}

// An item with the same attributes is updated in place; only when none is found is a new one
// created under `label`. `size` serves the update, while creation reads `secret` up to its NUL.
void writeItem(const char* secret, size_t size, const char* service, const char* account, const char* label,
               zunta_secret_answer* answer) {
  GError* error = nullptr;
  SecretService* connection = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!connection) return failed(answer, error);
  GHashTable* query = attributes(service, account);
  // The search also unlocks what it finds, since the value of a locked item cannot be changed. It
  // returns at most the first match, as the flag for all matches is not given.
  GList* items =
      secret_service_search_sync(connection, schema(), query, SECRET_SEARCH_UNLOCK, nullptr, &error);
  g_object_unref(connection);
  // A failed search must not go on to the creation below: an empty list would then be mistaken for
  // "no such item" and could lead to a duplicate.
  if (error) {
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(query);
    return failed(answer, error);
  }
  gboolean stored = FALSE;
  if (items) {
    // An existing item keeps its label and attributes; only its value changes.
    SecretValue* value = secret_value_new(secret, static_cast<gssize>(size), "text/plain");
    stored = secret_item_set_secret_sync(static_cast<SecretItem*>(items->data), value, nullptr, &error);
    // The item call does not take the value over, so this reference is dropped whether or not it
    // succeeded.
    secret_value_unref(value);
  } else {
    // The stored value is a text: the secret given up to its size, NUL-terminated by the caller.
    stored = secret_password_storev_sync(schema(), query, SECRET_COLLECTION_DEFAULT, label, secret, nullptr,
                                         &error);
  }
  // Freed before the result is looked at, so success and failure need no cleanup of their own. A
  // null list is valid here.
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(query);
  if (!stored) return failed(answer, error);
  done(answer, ZUNTA_SECRET_DONE);
}

// Whether an item was there makes no difference: the returned flag is ignored and only an error
// counts, so a second removal also answers DONE.
void removeItem(const char* service, const char* account, zunta_secret_answer* answer) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", service, "account", account, nullptr);
  if (error) return failed(answer, error);
  done(answer, ZUNTA_SECRET_DONE);
}

// Only looks: with no search flags nothing is unlocked and no secret is loaded, so a locked item
// is still found. An unreachable service or a failed search answers 0, as if there were no item.
int itemExists(const char* service, const char* account) {
  GError* error = nullptr;
  SecretService* connection = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!connection) {
    if (error) g_error_free(error);
    return 0;
  }
  GHashTable* query = attributes(service, account);
  GList* items = secret_service_search_sync(connection, schema(), query, SECRET_SEARCH_NONE, nullptr, &error);
  g_object_unref(connection);
  g_hash_table_unref(query);
  // Computed while `error` and `items` are still valid; both are freed next.
  const bool found = !error && items != nullptr;
  if (error) g_error_free(error);
  g_list_free_full(items, g_object_unref);
  return found;
}

// Counterpart of copied(), for any text in an answer. Afterwards the pair is null and 0, so
// calling it again has no effect.
void release(zunta_text* text) {
  if (text->data) {
    // Plain writes just before free could be removed as dead stores; volatile ones must be carried
    // out.
    volatile char* bytes = text->data;
    for (size_t i = 0; i < text->size; ++i) bytes[i] = 0;
  }
  std::free(text->data);
  *text = {nullptr, 0};
}

}  // namespace

// Filled by position, so the order must match the table's fields. `extern "C"` gives the constant
// external linkage and an unmangled name; a namespace-level const would otherwise be internal in
// C++.
extern "C" __attribute__((visibility("default"))) const zunta_secrets_table zunta_secrets_module = {
    ZUNTA_MODULE_ABI, readItem, writeItem, removeItem, itemExists, release};
