/*
 * Answers JSON-RPC 2.0 messages, one line in and at most one line out, and offers the team's
 * operations as MCP tools. The answer method parses the line, reply picks the method, and a tool
 * call passes the caller check in callTool before runTool hands its arguments to the tools object.
 * A bad message or unknown method becomes a JSON-RPC error, while a failing tool gives a normal
 * result marked isError. A numeric id that parsing would turn into a double travels beside the
 * parsed message as its own text and is put back into the finished line.
 */
#include "teams/team_mcp_bridge.h"

#include <exception>

#include "foundation/text.h"
#include "foundation/version.h"

namespace zunta::teams {
namespace {

using nlohmann::json;

constexpr int kParseError = -32700;
constexpr int kMethodNotFound = -32601;
constexpr int kInternalError = -32603;

json initializeResult() {
  return {
      {"protocolVersion", TeamMcpBridge::protocolVersion},
      {"capabilities", {{"tools", json::object()}}},
      {"serverInfo", {{"name", TeamMcpBridge::serverName}, {"version", foundation::ZuntaVersion::current}}}};
}

// The DOM parser's work, keeping the text of the top-level "id" when it is a number the parser turns
// into a double: one with a fraction or an exponent, or an integer past 64 bits.
class MessageReader : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<json>;
  // The false turns off the base parser's exceptions: bad input makes sax_parse return false,
  // which readMessage tests.
  explicit MessageReader(json& root) : Base(root, false) {}

  // This and the methods below hide the base ones rather than override them. They are called
  // because sax_parse is a template on the handler's type, so it must be given a MessageReader
  // pointer.
  bool start_object(std::size_t size) {
    ++depth_;
    // An id that is itself an object or array is no number, so numbers inside it are not taken:
    // {"id":[1.5]} leaves rawId empty.
    idValue_ = false;
    return Base::start_object(size);
  }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t size) {
    ++depth_;
    idValue_ = false;
    return Base::start_array(size);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool key(std::string& name) {
    // Depth 1 is the inside of the outermost object, so an "id" within params is passed over.
    idValue_ = depth_ == 1 && name == "id";
    if (idValue_) rawId.reset();  // the last "id" is the one the object keeps
    return Base::key(name);
  }
  bool number_float(double value, const std::string& text) {
    // The token as written: an id of 1.50 would otherwise go back as 1.5, and a very long integer
    // would lose digits.
    if (idValue_) rawId = text;
    return Base::number_float(value, text);
  }

  std::optional<std::string> rawId;

 private:
  int depth_ = 0;
  bool idValue_ = false;
};

// The message of whatever a tool or the caller check threw.
std::string failureText(std::exception_ptr failure, const std::string& name) {
  // Rethrowing is the way to get from an exception_ptr to the exception's type and message.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Falha inesperada na ferramenta " + name + ".";
  }
}

}  // namespace

bool isCommandText(std::string_view text) {
  // Leading blanks do not hide a command: "  /x" counts as one, and empty text does not.
  std::string trimmed = foundation::trimWhitespace(text);
  return trimmed.starts_with('!') || trimmed.starts_with('/');
}

TeamMcpBridge::Message TeamMcpBridge::readMessage(std::string_view line) {
  Message message;
  MessageReader reader(message.value);
  // A half-built value is dropped. The discarded value is not an object, so reply turns it into
  // the parse error with a null id.
  if (!json::sax_parse(line.begin(), line.end(), &reader)) return {json::value_t::discarded, std::nullopt};
  message.rawId = std::move(reader.rawId);
  return message;
}

std::optional<std::string> TeamMcpBridge::answer(std::string_view line) {
  Message message = readMessage(line);
  std::optional<json> answered = reply(message.value);
  if (!answered) return std::nullopt;
  // String ids and integers within 64 bits survive parsing unchanged, leave rawId empty and need
  // no splice.
  if (!message.rawId || !answered->contains("id")) return replyLine(*answered);
  // The id goes back as its own text, where the sorted keys put it: just before "jsonrpc" (a quote in
  // a text is escaped, so the first "jsonrpc" key is the reply's own).
  answered->erase("id");
  std::string text = replyLine(*answered);
  const std::size_t at = text.find("\"jsonrpc\":");
  if (at == std::string::npos) return text;
  // With rawId 1.50, {"jsonrpc":"2.0","result":{}} becomes
  // {"id":1.50,"jsonrpc":"2.0","result":{}}.
  text.insert(at, "\"id\":" + *message.rawId + ",");
  return text;
}

// Gives the reply as a value, so a fractional id is the parsed double here; its original text
// comes back only through answer.
std::optional<json> TeamMcpBridge::handleMessage(std::string_view line) {
  return reply(readMessage(line).value);
}

std::optional<json> TeamMcpBridge::reply(const json& message) {
  // A batch, an empty object or an object without a text method is not a message this server reads,
  // whatever id it carries.
  auto method = message.is_object() ? message.find("method") : message.end();
  if (!message.is_object() || method == message.end() || !method->is_string())
    return errorResponse(nullptr, kParseError, "JSON inválido");
  auto id = message.find("id");
  if (id == message.end() || id->is_null()) return std::nullopt;  // a notification: nothing is run

  const std::string& name = method->get_ref<const std::string&>();
  auto paramsAt = message.find("params");
  const json params = paramsAt != message.end() && paramsAt->is_object() ? *paramsAt : json::object();
  if (name == "initialize") return resultResponse(*id, initializeResult());
  if (name == "ping") return resultResponse(*id, json::object());
  if (name == "tools/list") return resultResponse(*id, {{"tools", toolSchemas()}});
  if (name == "tools/call") {
    auto tool = params.find("name");
    auto arguments = params.find("arguments");
    // A missing or non-text name becomes "", which runTool reports as an unknown tool; arguments
    // that are not an object become an empty one.
    return resultResponse(
        *id, callTool(tool != params.end() && tool->is_string() ? tool->get<std::string>() : "",
                      arguments != params.end() && arguments->is_object() ? *arguments : json::object()));
  }
  return errorResponse(*id, kMethodNotFound, "Método desconhecido: " + name);
}

json TeamMcpBridge::callTool(const std::string& name, const json& arguments) {
  try {
    // Checked on each call and before the name is looked at, so a refused caller gets this failure
    // even for an unknown tool.
    tools_.checkCaller();
  } catch (...) {
    return toolError(failureText(std::current_exception(), name));
  }
  return runTool(name, arguments);
}

json TeamMcpBridge::runTool(const std::string& name, const json& arguments) {
  json answer;
  try {
    if (name == "team_list_members") {
      answer = tools_.listMembers();
    } else if (name == "team_spawn_member") {
      answer = tools_.spawnMember(arguments);
    } else if (name == "team_delegate") {
      answer = tools_.delegate(arguments);
    } else if (name == "team_read_output") {
      answer = tools_.readOutput(arguments);
    } else if (name == "team_stop_member") {
      answer = tools_.stopMember(arguments);
    } else {
      return toolError("Ferramenta desconhecida: " + name);
    }
  } catch (...) {
    return toolError(failureText(std::current_exception(), name));
  }
  // Screens, files and git output reach the answers: their invalid bytes must not cost the reply.
  std::optional<std::string> text = jsonString(validUtf8(answer));
  if (!text) return toolError("A resposta da ferramenta " + name + " não pôde ser codificada em JSON.");
  // Started as an explicit array, because a braced list of pairs alone would become an object. The
  // tool's own JSON travels as text inside the single item.
  json content = json::array();
  content.push_back({{"type", "text"}, {"text", std::move(*text)}});
  return {{"content", std::move(content)}, {"isError", false}};
}

json TeamMcpBridge::resultResponse(const json& id, json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json TeamMcpBridge::errorResponse(const json& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json TeamMcpBridge::toolError(std::string_view message) {
  json content = json::array();
  // Failure messages do not pass through validUtf8, so they are cleaned here; otherwise a bad byte
  // would make the later dump throw.
  content.push_back({{"type", "text"}, {"text", foundation::sanitizeUtf8(message)}});
  return {{"content", std::move(content)}, {"isError", true}};
}

std::optional<std::string> TeamMcpBridge::jsonString(const json& value) {
  try {
    // dump throws on invalid UTF-8; the empty result lets runTool name the tool in its error.
    return value.dump(2);
  } catch (...) {
    return std::nullopt;
  }
}

std::string TeamMcpBridge::replyLine(const json& reply) {
  try {
    // dump without an indent escapes line feeds inside texts, so the reply stays on one line and
    // the added line feed ends it.
    return reply.dump() + "\n";
  } catch (...) {
  }
  const std::string message = "Erro interno: a resposta não pôde ser codificada em JSON";
  try {
    // The fallback keeps the id so the client can match the error to its request, and uses null
    // only if that encoding fails too.
    auto id = reply.find("id");
    return errorResponse(id != reply.end() ? *id : json(nullptr), kInternalError, message).dump() + "\n";
  } catch (...) {
    return errorResponse(nullptr, kInternalError, message).dump() + "\n";
  }
}

json TeamMcpBridge::validUtf8(const json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    return foundation::isValidUtf8(text) ? value : json(foundation::sanitizeUtf8(text));
  }
  if (value.is_array()) {
    json array = json::array();
    for (const auto& item : value) array.push_back(validUtf8(item));
    return array;
  }
  if (value.is_object()) {
    json object = json::object();
    // Keys are cleaned as well, since dump refuses bad bytes there too. Keys that become equal
    // share one entry, and the later value stays.
    for (const auto& [key, item] : value.items()) object[foundation::sanitizeUtf8(key)] = validUtf8(item);
    return object;
  }
  return value;
}

}  // namespace zunta::teams
