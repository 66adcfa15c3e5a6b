// A Claude Code conversation exported as Markdown for the agent that takes the work over.
#include <nlohmann/json.hpp>
#include <vector>

#include "foundation/text.h"
#include "session/handoff.h"
#include "usage/claude_transcript.h"

namespace zunta::session::Handoff {
namespace {

using nlohmann::json;

// Passed to graphemePrefix as the cap on one tool argument, so a long shell command takes one
// short line of the export.
constexpr std::size_t kToolInputCharacters = 200;

// The pointer reaches into `object` and is good only while that object lives unchanged. A key
// holding JSON null still gives a non-null pointer, which is why callers check the type as well.
const json* member(const json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Anything but a string is shown as compact JSON, since get<std::string>() would throw on it: a
// command given as an array comes out as ["ls","-l"].
std::string textOf(const json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// "- `name`", and ": `value`" from the first of the input's command, file_path, pattern or url.
std::string toolLine(const json& item) {
  const json* name = member(item, "name");
  std::string line = "- `" + (name && name->is_string() ? name->get<std::string>() : "ferramenta") + "`";
  const json* input = member(item, "input");
  if (!input || !input->is_object()) return line;
  // The order is a priority and presence alone decides: an input with both command and file_path
  // shows only the command.
  for (const char* key : {"command", "file_path", "pattern", "url"}) {
    if (const json* value = member(*input, key)) {
      line += ": `" + foundation::graphemePrefix(textOf(*value), kToolInputCharacters) + "`";
      break;
    }
  }
  return line;
}

// The message's text and tool calls, one part per line.
std::string contentText(const json& message) {
  // Content is a plain string or an array of blocks. Blocks other than text and tool_use add
  // nothing, so a message holding only tool results comes back empty and the export drops it.
  const json* content = member(message, "content");
  if (!content) return {};
  std::vector<std::string> parts;
  if (content->is_string()) {
    parts.push_back(content->get<std::string>());
  } else if (content->is_array()) {
    for (const json& item : *content) {
      if (!item.is_object()) continue;
      const json* type = member(item, "type");
      if (!type || !type->is_string()) continue;
      if (*type == "text") {
        if (const json* text = member(item, "text"); text && text->is_string())
          parts.push_back(text->get<std::string>());
      } else if (*type == "tool_use") {
        parts.push_back(toolLine(item));
      }
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "\n" : "") + parts[i];
  // Trimming makes a whitespace-only message empty and lets the caller's test for '<' see the
  // first visible character.
  return foundation::trimWhitespace(joined);
}

}  // namespace

std::optional<std::string> claudeTranscriptMarkdown(const foundation::Environment& environment,
                                                    const std::string& nativeId, const std::string& title) {
  const auto file = usage::ClaudeTranscript::file(environment, nativeId);
  if (!file) return std::nullopt;

  std::vector<std::string> lines{"# Conversa anterior: " + title, "",
                                 "Exportada pelo Zunta da sessão do Claude Code " + nativeId + ".", ""};
  std::string lastRole;
  usage::ClaudeTranscript::forEachLine(*file, 0, [&](std::string_view raw) {
    // With exceptions off, a malformed line comes back discarded and is skipped instead of ending
    // the export.
    const json entry = json::parse(raw, nullptr, false);
    if (entry.is_discarded() || !entry.is_object()) return true;
    const json* type = member(entry, "type");
    if (!type || !type->is_string() || (*type != "user" && *type != "assistant")) return true;
    if (const json* side = member(entry, "isSidechain"); side && side->is_boolean() && side->get<bool>())
      return true;
    const json* message = member(entry, "message");
    if (!message || !message->is_object()) return true;
    const std::string text = contentText(*message);
    if (text.empty() || text.front() == '<') return true;

    const std::string role = *type == "user" ? "Você" : "Claude";
    // lastRole moves only when something is written, so a skipped entry between two Claude
    // messages leaves both under one heading.
    if (role != lastRole) {
      lines.push_back("## " + role);
      lastRole = role;
    }
    lines.push_back(text);
    lines.push_back("");
    return true;
  });

  std::string markdown;
  for (std::size_t i = 0; i < lines.size(); ++i) markdown += (i ? "\n" : "") + lines[i];
  return markdown;
}

}  // namespace zunta::session::Handoff
