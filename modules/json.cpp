// zunta-json: the fields of transcript lines that usage accounting reads, through simdjson's
// on-demand parser, which walks only what it is asked for.
#include <simdjson.h>

#include <cstring>
#include <vector>

#include "foundation/module_abi.h"

namespace {

namespace od = simdjson::ondemand;

// Takes the value only if it is an integer that fits in 64 bits. Text, null, a fraction or a
// larger number counts as 0 and does not reject the line: 12 gives 12, "12" and 1.5 give 0.
long long integerOr0(od::value value) {
  int64_t number = 0;
  if (value.get_int64().get(number)) return 0;
  return number;
}

// The span is not a copy: it points into the parser's own string buffer, which the next parse on
// the same thread overwrites. A null pointer means the value was no string; an empty string has
// size 0 but a pointer.
zunta_span stringOrNone(od::value value) {
  std::string_view text;
  if (value.get_string().get(text)) return {nullptr, 0};
  return {text.data(), text.size()};
}

// Leaves an amount untouched when its key is missing, so the caller zeroes both first. False means
// the object itself could not be walked.
bool readCacheCreation(od::object object, long long& write5m, long long& write1h) {
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    if (key == "ephemeral_5m_input_tokens")
      write5m = integerOr0(field.value());
    else if (key == "ephemeral_1h_input_tokens")
      write1h = integerOr0(field.value());
  }
  return true;
}

bool readUsage(od::object object, zunta_usage_fields& fields) {
  bool creationObject = false;  // "cache_creation" is an object
  long long creation5m = 0, creation1h = 0, creationTokens = 0;
  // A repeated "usage" key replaces the earlier one whole, so nothing of the first may remain.
  fields.input = fields.output = fields.cache_read = 0;
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    if (key == "input_tokens") {
      fields.input = integerOr0(field.value());
    } else if (key == "output_tokens") {
      fields.output = integerOr0(field.value());
    } else if (key == "cache_read_input_tokens") {
      fields.cache_read = integerOr0(field.value());
    } else if (key == "cache_creation_input_tokens") {
      creationTokens = integerOr0(field.value());
    } else if (key == "cache_creation") {
      od::object inner;
      // Of repeated keys the last one counts: a later "cache_creation" that is no object brings
      // back the flat count.
      creationObject = false;
      if (field.value().get_object().get(inner)) continue;
      creationObject = true;
      creation5m = creation1h = 0;
      if (!readCacheCreation(inner, creation5m, creation1h)) return false;
    }
  }
  // Decided after the loop because the keys may come in any order. With the object {5m: 100, 1h:
  // 20} the result is 100 and 20, whatever the flat count says; with only a flat count of 120 it
  // is 120 and 0.
  fields.cache_write_5m = creationObject ? creation5m : creationTokens;
  fields.cache_write_1h = creationObject ? creation1h : 0;
  return true;
}

bool readMessage(od::object object, zunta_usage_fields& fields) {
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    if (key == "id") {
      fields.message_id = stringOrNone(field.value());
    } else if (key == "model") {
      fields.model = stringOrNone(field.value());
    } else if (key == "usage") {
      od::object usage;
      // Stays 0 when "usage" is null or another non-object; the line is still accepted.
      fields.has_usage = 0;
      if (field.value().get_object().get(usage)) continue;
      fields.has_usage = 1;
      if (!readUsage(usage, fields)) return false;
    }
  }
  return true;
}

// Every object of the path is walked to its end and the document must end there, so a line cut
// short (the last line of a file still being written) never counts.
int readUsageLine(const char* line, size_t size, size_t readable, zunta_usage_fields* fields) {
  // One parser per thread, kept so that its buffers are reused. The spans in `fields` live in it,
  // so they must be used or copied before this thread's next call.
  thread_local od::parser parser;
  thread_local std::vector<char> copy;
  *fields = zunta_usage_fields{};
  // simdjson reads in blocks beyond the end of the text. A line without enough readable bytes
  // behind it is parsed from a zero-padded copy instead.
  if (readable < size + simdjson::SIMDJSON_PADDING) {
    if (copy.size() < size + simdjson::SIMDJSON_PADDING) copy.resize(size + simdjson::SIMDJSON_PADDING);
    std::memcpy(copy.data(), line, size);
    std::memset(copy.data() + size, 0, simdjson::SIMDJSON_PADDING);
    line = copy.data();
    readable = copy.size();
  }
  od::document doc;
  od::object root;
  if (parser.iterate(line, size, readable).get(doc) || doc.get_object().get(root)) return 0;
  for (auto field : root) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return 0;
    if (key == "type") {
      fields->type = stringOrNone(field.value());
    } else if (key == "timestamp") {
      fields->timestamp = stringOrNone(field.value());
    } else if (key == "message") {
      od::object object;
      fields->has_message = 0;
      // A second "message" starts afresh, without the id, model or usage of the first.
      fields->message_id = fields->model = {nullptr, 0};
      fields->has_usage = 0;
      if (field.value().get_object().get(object)) continue;
      fields->has_message = 1;
      if (!readMessage(object, *fields)) return 0;
    }
  }
  const char* rest = nullptr;
  // Once the root object is closed, OUT_OF_BOUNDS is the expected result: no token is left. A line
  // such as {"type":"a"} {} still has one and is refused.
  if (doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) return 0;  // more follows
  return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default")))
const zunta_json_table zunta_json_module = {ZUNTA_MODULE_ABI, simdjson::SIMDJSON_PADDING, readUsageLine};
