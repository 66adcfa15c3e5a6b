/*
 * Finds title candidates in a Claude transcript or gets one from a run of the agent's program. The
 * two transcript readers go line by line, use a cheap text search to skip lines before parsing
 * JSON, and treat an exception as no answer. Generation is a chain: generate builds the prompt
 * with instruction, places it with titleArguments, starts the program through run, splits the
 * output with answerLines and hands the last line to normalize. No state is kept between calls.
 */
#include "session/title_sources.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "foundation/child_process.h"
#include "foundation/executable_locator.h"
#include "foundation/text.h"
#include "session/title_rules.h"
#include "usage/claude_transcript.h"

namespace zunta::session::SessionTitles {
namespace {

using nlohmann::json;
using usage::ClaudeTranscript;

// Asks in Portuguese for a title of 3 to 6 words in the task's own language. normalize accepts 2
// to 8, so an answer slightly off the request still passes.
constexpr std::string_view kInstruction =
    "Você dá nome a sessões de programação. Recebe a tarefa que a pessoa pediu ao agente e responde só com "
    "um título de 3 a 6 palavras que diga o objetivo. Escreva no idioma da tarefa, com maiúscula só na "
    "primeira palavra e em nomes próprios. Sem aspas, sem ponto final, sem explicação. Não use nome de "
    "branch, número de PR nem hash de commit.";

std::optional<json> object(std::string_view line) {
  // With exceptions turned off, broken JSON comes back as a discarded value, so a half-written
  // line is skipped and the reading goes on.
  json value = json::parse(line, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

bool isTrue(const json& value, const char* key) {
  auto found = value.find(key);
  return found != value.end() && found->is_boolean() && found->get<bool>();
}

// The text of a user line's message, or nothing.
std::optional<std::string> userText(const json& line) {
  auto message = line.find("message");
  if (message == line.end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end()) return std::nullopt;
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return std::nullopt;
  // Content may be a list of parts; the first text part decides, and a list without one gives
  // nothing.
  for (const auto& part : *content) {
    if (!part.is_object() || part.value("type", json()) != "text") continue;
    auto text = part.find("text");
    if (text == part.end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
  }
  return std::nullopt;
}

bool isLineBreak(char32_t c) {
  return c == 0x0A || c == 0x0D || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Lines split at every line break the provisional title knows, empty ones dropped, blanks trimmed.
std::vector<std::string> answerLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  auto flush = [&] {
    std::string line = foundation::trimBlanks(current);
    if (!line.empty()) lines.push_back(std::move(line));
    current.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length of the UTF-8 sequence; the next line caps it, so a sequence
    // cut short at the end is not read past the text.
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - i);
    std::string_view piece(text.data() + i, length);
    // For a longer sequence this is just its lead byte, at least 0xC2 in valid UTF-8, so it cannot
    // be taken for a break. The three multi-byte breaks are matched by their bytes.
    char32_t code = c;
    if (piece == "\xC2\x85") code = 0x85;
    if (piece == "\xE2\x80\xA8") code = 0x2028;
    if (piece == "\xE2\x80\xA9") code = 0x2029;
    if (isLineBreak(code))
      flush();
    else
      current.append(piece);
    i += length;
  }
  flush();
  return lines;
}

}  // namespace

std::optional<std::string> claudeTitle(const foundation::Environment& environment,
                                       std::string_view nativeId) {
  auto file = ClaudeTranscript::file(environment, nativeId);
  if (!file) return std::nullopt;
  std::optional<std::string> custom, ai;
  try {
    ClaudeTranscript::forEachLine(*file, 0, [&](std::string_view line) {
      if (line.size() > kMaxTitleLine || line.find("-title\"") == line.npos) return true;
      auto value = object(line);
      if (!value) return true;
      // Kept as json, so a type that is not a string simply compares unequal and does not throw.
      const json type = value->value("type", json());
      auto take = [&](const char* key, std::optional<std::string>& slot) {
        auto found = value->find(key);
        if (found != value->end() && found->is_string()) slot = found->get<std::string>();
      };
      if (type == "custom-title") take("customTitle", custom);
      if (type == "ai-title") take("aiTitle", ai);
      return true;
    });
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // A custom title beats an AI one even when the AI title comes later in the file.
  if (custom) return clean(foundation::sanitizeUtf8(*custom));
  if (ai) return clean(foundation::sanitizeUtf8(*ai));
  return std::nullopt;
}

std::optional<std::string> firstUserMessage(const foundation::Environment& environment,
                                            std::string_view nativeId) {
  auto file = ClaudeTranscript::file(environment, nativeId);
  if (!file) return std::nullopt;
  std::optional<std::string> found;
  try {
    ClaudeTranscript::forEachLine(*file, 0, [&](std::string_view line) {
      // Matches the compact spelling without blanks. The same text can sit in a nested object, so
      // the type is checked again after parsing.
      if (line.find("\"type\":\"user\"") == line.npos) return true;
      auto value = object(line);
      if (!value || value->value("type", json()) != "user") return true;
      if (isTrue(*value, "isSidechain") || isTrue(*value, "isMeta")) return true;
      auto text = userText(*value);
      if (!text) return true;
      std::string trimmed = foundation::trimWhitespace(foundation::sanitizeUtf8(*text));
      // A message with one of these openings is passed over, and the search goes on to the next
      // user line.
      if (trimmed.empty() || trimmed.starts_with("<") ||
          trimmed.starts_with("This session is being continued") || trimmed.starts_with("Caveat:"))
        return true;
      found = std::move(trimmed);
      // Ends the reading at the first hit, unlike the title search, where a later line may replace
      // an earlier one.
      return false;
    });
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return found;
}

std::string instruction(std::string_view task) {
  std::string text(task);
  if (foundation::graphemeCount(text) > kMaxTask) text = foundation::graphemePrefix(text, kMaxTask) + "…";
  return std::string(kInstruction) + "\n\nTarefa:\n\n" + text;
}

std::vector<std::string> titleArguments(const std::vector<std::string>& templateArgs,
                                        const std::optional<std::string>& model, const std::string& prompt) {
  std::vector<std::string> args;
  for (const auto& word : templateArgs) {
    if (word == "{model}") {
      if (model && !model->empty()) {
        args.push_back(*model);
      } else if (!args.empty() && args.back().starts_with("-")) {
        // An option left without its value would take the next argument for it. With no model,
        // "--model", "{model}", "-p", "{prompt}" becomes "-p" and the prompt.
        args.pop_back();
      }
      continue;
    }
    std::string arg = word;
    // Resumes after the inserted prompt: a task that itself contains "{prompt}" would otherwise be
    // expanded again without end.
    for (std::size_t at = arg.find("{prompt}"); at != arg.npos; at = arg.find("{prompt}", at + prompt.size()))
      arg.replace(at, 8, prompt);
    args.push_back(std::move(arg));
  }
  return args;
}

std::optional<std::string> generate(const foundation::Host& host, std::string_view task,
                                    const config::AgentDefinition& agent,
                                    const std::optional<std::string>& model,
                                    const std::map<std::string, std::string>& env, const RunLimits& limits) {
  const foundation::Environment environment = host.environment();
  if (!generationEnabled(environment) || agent.title.empty()) return std::nullopt;
  auto program = host.tools().locate(agent.executableName(env.empty() ? environment : env));
  if (!program) return std::nullopt;
  auto output = run(host, *program, titleArguments(agent.title, model, instruction(task)), env, limits);
  if (!output) return std::nullopt;
  auto lines = answerLines(*output);
  if (lines.empty()) return std::nullopt;
  // Only the last non-empty line counts, so words the agent prints before the title do not matter.
  return normalize(lines.back());
}

std::optional<std::string> run(const foundation::Host& host, const std::string& executable,
                               const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, const RunLimits& limits) {
  foundation::ChildRequest request;
  request.executable = executable;
  request.args = args;
  std::error_code error;
  request.cwd = std::filesystem::temp_directory_path(error).string();
  // On error the path is empty, which is no folder to run in, so the working folder is left unset.
  if (error) request.cwd.reset();
  // The agent's environment as its pane has it: this process's, with the launch plan's over it. The
  // plan's variables alone would leave the agent without its home and its own configuration.
  request.environment = host.environment();
  for (const auto& [name, value] : env) request.environment[name] = value;
  // Comes after the plan's variables, so a PATH or a ZUNTA_SESSION_ID among them does not survive.
  request.environment["PATH"] = host.tools().pathValue();
  request.environment.erase("ZUNTA_SESSION_ID");
  request.timeout = limits.deadline;
  request.killGrace = limits.killGrace;
  try {
    auto outcome = foundation::runChild(request);
    if (outcome.timedOut || outcome.status != 0) return std::nullopt;
    return foundation::sanitizeUtf8(outcome.out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zunta::session::SessionTitles
