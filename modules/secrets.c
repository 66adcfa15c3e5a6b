/* zunta-secrets: items of the Secret Service through libsecret, keyed by the attributes `service`
   and `account`. Plain C, so that loading it brings in libsecret and GLib and nothing more. */
#include <libsecret/secret.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/module_abi.h"

/* Items written by other tools with the same two attributes are the same items. */
static const SecretSchema schema = {"io.zunta.Zunta",
                                    SECRET_SCHEMA_DONT_MATCH_NAME,
                                    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {NULL, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

/* The terminating NUL is not counted in `size`: a text of 5 bytes takes 6. The buffer belongs to
   the receiver, who gives it back through release(). */
static zunta_text copied(const char* text, size_t size) {
  zunta_text out = {malloc(size + 1), size};
  if (!out.data) return (zunta_text){NULL, 0};
  memcpy(out.data, text, size);
  out.data[size] = '\0';
  return out;
}

/* For outcomes that carry no text; the code is 0 and there is nothing to free. */
static void done(zunta_secret_answer* answer, int outcome) {
  *answer = (zunta_secret_answer){outcome, 0, {NULL, 0}};
}

/* Takes the error over: the answer carries its code and message. */
static void failed(zunta_secret_answer* answer, GError* error) {
  /* Without a GError the answer gets code -1 and an empty message. Even that empty message is an
     allocated byte, so a failed answer has to be released too. */
  const char* message = error && error->message ? error->message : "";
  *answer =
      (zunta_secret_answer){ZUNTA_SECRET_FAILED, error ? error->code : -1, copied(message, strlen(message))};
  /* Only now, since `message` points into the error until it has been copied. */
  if (error) g_error_free(error);
}

/* The table has no destroy functions: it borrows the strings, which must outlive it, and dropping
   it frees only the table. */
static GHashTable* attributes(const char* service, const char* account) {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, (gpointer) "service", (gpointer)service);
  g_hash_table_insert(table, (gpointer) "account", (gpointer)account);
  return table;
}

static void read_item(const char* service, const char* account, zunta_secret_answer* answer) {
  GError* error = NULL;
  /* A NULL result means either no such item or a failure, and only `error` tells them apart, so it
     is looked at first. The closing NULL ends the attribute list. */
  gchar* found =
      secret_password_lookup_sync(&schema, NULL, &error, "service", service, "account", account, NULL);
  if (error) {
    if (found) secret_password_free(found);
    failed(answer, error);
    return;
  }
  if (!found) {
    done(answer, ZUNTA_SECRET_ABSENT);
    return;
  }
  *answer = (zunta_secret_answer){ZUNTA_SECRET_DONE, 0, copied(found, strlen(found))};
  secret_password_free(found); /* wipes the copy libsecret made */
}

/* Searches first and then either changes the item found or creates one in the default collection.
   Changing it in place is what keeps a label given by another tool. */
static void write_item(const char* secret, size_t size, const char* service, const char* account,
                       const char* label, zunta_secret_answer* answer) {
  GError* error = NULL;
  SecretService* connection = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, NULL, &error);
  if (!connection) {
    failed(answer, error);
    return;
  }
  GHashTable* query = attributes(service, account);
  /* Unlocking is part of the search because a locked item's value cannot be set. Without the flag
     for all matches at most one item comes back, hence the use of the first list element. */
  GList* items = secret_service_search_sync(connection, &schema, query, SECRET_SEARCH_UNLOCK, NULL, &error);
  g_object_unref(connection);
  /* Stays FALSE when the search fails, so that case reaches the same failure branch below as a
     failed store. */
  gboolean stored = FALSE;
  if (!error && items) {
    /* An existing item keeps its label and attributes; only its value changes. */
    SecretValue* value = secret_value_new(secret, (gssize)size, "text/plain");
    stored = secret_item_set_secret_sync(items->data, value, NULL, &error);
    secret_value_unref(value);
  } else if (!error) {
    /* The stored value is a text: `secret` is NUL-terminated by the caller. */
    stored =
        secret_password_storev_sync(&schema, query, SECRET_COLLECTION_DEFAULT, label, secret, NULL, &error);
  }
  /* Shared by all paths before the outcome is reported; an empty list is NULL, which GLib accepts. */
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(query);
  if (!stored) {
    failed(answer, error);
    return;
  }
  done(answer, ZUNTA_SECRET_DONE);
}

/* The call's own result only says whether something was removed, so it is ignored: removing an
   absent item also answers DONE. */
static void remove_item(const char* service, const char* account, zunta_secret_answer* answer) {
  GError* error = NULL;
  secret_password_clear_sync(&schema, NULL, &error, "service", service, "account", account, NULL);
  if (error) {
    failed(answer, error);
    return;
  }
  done(answer, ZUNTA_SECRET_DONE);
}

/* Searches without unlocking or loading secrets, so a locked item counts as existing. A failure
   answers 0, the same as no item. */
static int item_exists(const char* service, const char* account) {
  GError* error = NULL;
  SecretService* connection = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, NULL, &error);
  if (!connection) {
    if (error) g_error_free(error);
    return 0;
  }
  GHashTable* query = attributes(service, account);
  GList* items = secret_service_search_sync(connection, &schema, query, SECRET_SEARCH_NONE, NULL, &error);
  g_object_unref(connection);
  g_hash_table_unref(query);
  /* Taken before the list is freed. */
  int found = !error && items != NULL;
  if (error) g_error_free(error);
  g_list_free_full(items, g_object_unref);
  return found;
}

/* Wipes the text before freeing it, for secrets and error messages alike. The pair is reset, so a
   second call finds NULL and does nothing. */
static void release(zunta_text* text) {
  if (text->data) {
    /* Volatile keeps the compiler from dropping writes to memory that is about to be freed. */
    volatile char* bytes = text->data;
    for (size_t i = 0; i < text->size; ++i) bytes[i] = 0;
  }
  free(text->data);
  *text = (zunta_text){NULL, 0};
}

/* The entries are positional and must follow the table's field order. The functions are static, so
   this symbol is the way to them. */
__attribute__((visibility("default"))) const zunta_secrets_table zunta_secrets_module = {
    ZUNTA_MODULE_ABI, read_item, write_item, remove_item, item_exists, release};
