#include "foundation/keychain_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "foundation/environment.h"
#include "foundation/platform.h"
#include "foundation/text.h"

namespace zunta::foundation {

namespace {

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

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  [[noreturn]] void raise() const {
    throw SecretError::keychain(error ? error->code : -1, error && error->message ? error->message : "");
  }
};

using Attributes = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

Attributes attributes(const std::string& service, const std::string& account) {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return {table, &g_hash_table_unref};
}

struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

SecretService* connect(ErrorHolder& holder) {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &holder.error);
  if (!service) holder.raise();
  return service;
}

// Without a session bus the library would fail with whatever its bus code says (in English, or about
// X11); tell it plainly before asking.
void requireSessionBus() {
  if (!platform::sessionBusReachable(processEnvironment())) throw SecretError::unavailable();
}

}  // namespace

std::optional<std::string> KeychainStore::read(const std::string& service, const std::string& account) {
  requireSessionBus();
  ErrorHolder holder;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &holder.error, "service", service.c_str(),
                                             "account", account.c_str(), nullptr);
  if (holder.error) {
    if (found) secret_password_free(found);
    holder.raise();
  }
  if (!found) return std::nullopt;
  std::string value(found);
  secret_password_free(found);  // wipes the copy libsecret made
  if (!isValidUtf8(value)) return std::nullopt;
  return value;
}

void KeychainStore::write(const std::string& secret, const std::string& service, const std::string& account) {
  requireSessionBus();
  ErrorHolder holder;
  SecretService* connection = connect(holder);
  auto query = attributes(service, account);
  ItemList found;
  found.items = secret_service_search_sync(connection, schema(), query.get(), SECRET_SEARCH_UNLOCK, nullptr,
                                           &holder.error);
  g_object_unref(connection);
  if (holder.error) holder.raise();
  if (found.items) {
    // An existing item keeps its label and attributes; only its value changes.
    ::SecretValue* value = secret_value_new(secret.c_str(), static_cast<gssize>(secret.size()), "text/plain");
    gboolean done = secret_item_set_secret_sync(static_cast<SecretItem*>(found.items->data), value, nullptr,
                                                &holder.error);
    secret_value_unref(value);
    if (!done) holder.raise();
    return;
  }
  std::string label = secretLabel(service, account);
  gboolean stored = secret_password_storev_sync(schema(), query.get(), SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), secret.c_str(), nullptr, &holder.error);
  if (!stored) holder.raise();
}

void KeychainStore::remove(const std::string& service, const std::string& account) {
  requireSessionBus();
  ErrorHolder holder;
  secret_password_clear_sync(schema(), nullptr, &holder.error, "service", service.c_str(), "account",
                             account.c_str(), nullptr);
  if (holder.error) holder.raise();
}

bool KeychainStore::exists(const std::string& service, const std::string& account) noexcept {
  try {
    requireSessionBus();
    ErrorHolder holder;
    SecretService* connection = connect(holder);
    auto query = attributes(service, account);
    ItemList found;
    found.items = secret_service_search_sync(connection, schema(), query.get(), SECRET_SEARCH_NONE, nullptr,
                                             &holder.error);
    g_object_unref(connection);
    return !holder.error && found.items != nullptr;
  } catch (...) {
    return false;
  }
}

}  // namespace zunta::foundation
