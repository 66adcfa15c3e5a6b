/*
 * Turns a launch request into a plan by filling argument groups and layering environment
 * variables, without starting or writing anything. build gathers the placeholder values, lays out
 * argv and env, and hands both to the compressor routing last, since that step works on the
 * finished command. The plan keeps secrets as references and may still hold placeholders for the
 * proxy's port. A caller that starts the agent therefore needs binding for the port and
 * resolvedEnvironment for the plain values.
 */
#include "session/launch_plan.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/command_words.h"
#include "foundation/config_error.h"
#include "foundation/environment_expansion.h"
#include "session/launch_text.h"

namespace zunta::session {
namespace {

using foundation::SecretValue;

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// The model as the agent needs it: a provider's prefix goes in front of a listed model, or of one
// that does not carry it yet.
std::string effectiveModel(const std::string& model,
                           const std::optional<config::ProviderDefinition>& provider,
                           const std::optional<std::string>& prefix) {
  // Without a provider, or with one that sets no prefix, the model goes through as the user gave
  // it.
  if (!provider || !prefix) return model;
  bool listed = std::find(provider->models.begin(), provider->models.end(), model) != provider->models.end();
  // A listed model gets the prefix even if its name already begins with it. With prefix "p/", a
  // listed "p/x" becomes "p/p/x", an unlisted "p/x" stays as it is and an unlisted "x" becomes
  // "p/x".
  if (listed || !model.starts_with(*prefix)) return *prefix + model;
  return model;
}

}  // namespace

const std::set<std::string>& LaunchPlan::placeholders() {
  static const std::set<std::string> names{"prompt",     "model",    "native_id", "new_id",
                                           "session_id", "worktree", "branch"};
  return names;
}

// Scans each token once from left to right, so braces inside an inserted value, such as a prompt
// that contains "{model}", are not expanded again. With model = "m1", the group "--model",
// "{model}" gives "--model", "m1"; without a model it gives nothing, which keeps a lone "--model"
// off the command line.
std::vector<std::string> LaunchPlan::expandGroup(const std::vector<std::string>& group,
                                                 const std::map<std::string, std::string>& values) {
  std::vector<std::string> out;
  out.reserve(group.size());
  for (const auto& token : group) {
    std::string expanded;
    std::size_t at = 0;
    while (at < token.size()) {
      std::size_t open = token.find('{', at);
      if (open == std::string::npos) {
        expanded.append(token, at);
        break;
      }
      expanded.append(token, at, open - at);
      std::size_t close = token.find('}', open + 1);
      if (close == std::string::npos) {
        // An opening brace that is not closed is plain text, and so is the rest of the token.
        expanded.append(token, open);
        break;
      }
      std::string name = token.substr(open + 1, close - open - 1);
      if (!placeholders().contains(name)) {
        // Braces around any other name are copied with their content, so JSON or shell text in an
        // argument survives.
        expanded.append(token, open, close - open + 1);
      } else if (auto value = values.find(name); value != values.end()) {
        expanded += value->second;
      } else {
        return {};  // a placeholder without a value drops the whole group
      }
      at = close + 1;
    }
    out.push_back(std::move(expanded));
  }
  return out;
}

std::string LaunchPlan::expandEnvironment(std::string_view text, const EnvironmentMap& environment) {
  return foundation::expandEnvironment(text, environment);
}

// Sets one key and keeps the others: {"a":1} with key "model" and value "x" gives
// {"a":1,"model":"x"}. A secret, broken JSON or JSON that is not an object counts as an empty
// object.
std::string LaunchPlan::mergeJSON(const std::optional<SecretValue>& current, const std::string& key,
                                  const std::string& value) {
  nlohmann::json object = nlohmann::json::object();
  if (current && current->kind() == SecretValue::Kind::literal) {
    // The false argument makes a parse failure return a discarded value instead of throwing.
    nlohmann::json parsed = nlohmann::json::parse(current->text(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) object = std::move(parsed);
  }
  object[key] = value;
  // dump throws on text that is not valid UTF-8, which a model name or the parsed object may hold.
  try {
    return object.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

// A value missing from the map is how an option is switched off: its group then expands to
// nothing. The order of the appends is the order of the arguments, with the prompt group after the
// options. For variables the later source wins: agent, provider, MCP, session id, then the model
// variable.
LaunchPlan LaunchPlan::build(const LaunchRequest& request, const EnvironmentMap& environment) {
  const config::AgentDefinition& agent = request.agent;
  std::optional<config::ProviderVariant> settings;
  if (request.provider) {
    settings = request.provider->settings(agent.id);
    // A provider with no settings for this agent stops the build before any part of the plan
    // exists.
    if (!settings) throw config::ConfigError::providerNotForAgent(request.provider->id, agent.id);
  }

  std::map<std::string, std::string> values;
  std::optional<std::string> model;
  if (request.model && !request.model->empty()) {
    model = effectiveModel(*request.model, request.provider, settings ? settings->modelPrefix : std::nullopt);
    values["model"] = *model;
  }
  if (request.sessionId) values["session_id"] = *request.sessionId;
  if (request.worktree) values["worktree"] = *request.worktree;
  if (request.branch) values["branch"] = *request.branch;
  using Kind = LaunchRequest::Mode::Kind;
  // Only resume and fork carry an id of an existing conversation. If it is unusable, the group
  // that names it disappears and the agent starts without it; droppedModeWarning tells the user so
  // for a resume.
  bool carriesId = request.mode.kind == Kind::resume || request.mode.kind == Kind::fork;
  // An id that is unsafe in an argument or a path counts as no id: its group is left out.
  if (carriesId && isUsableConversationId(request.mode.nativeId)) values["native_id"] = request.mode.nativeId;
  if (request.newNativeId && isUsableConversationId(*request.newNativeId))
    values["new_id"] = *request.newNativeId;
  // An empty prompt counts as none, so it is neither passed as an argument nor typed.
  bool hasPrompt = request.prompt && !request.prompt->empty();
  bool promptByArgs = hasPrompt && agent.promptVia == config::PromptVia::args;
  if (promptByArgs) values["prompt"] = *request.prompt;

  LaunchPlan plan;
  plan.argv = foundation::commandWords(agent.cmd, environment);
  // Taken before any argument is appended, because argv alone no longer shows where the agent's
  // command ends.
  std::size_t cmdTokens = plan.argv.size();
  append(plan.argv, expandGroup(agent.args, values));
  append(plan.argv, request.hookArgs);
  append(plan.argv, request.mcp.args);
  if (settings) append(plan.argv, expandGroup(settings->args, values));
  append(plan.argv, expandGroup(agent.model, values));
  switch (request.mode.kind) {
    case Kind::resume:
      append(plan.argv, expandGroup(agent.resume, values));
      break;
    case Kind::fork:
      // An agent without a fork group is started with its resume group, which receives the same
      // id.
      append(plan.argv, expandGroup(agent.fork.empty() ? agent.resume : agent.fork, values));
      break;
    case Kind::continueLast:
      if (agent.continueArgs) append(plan.argv, expandGroup(*agent.continueArgs, values));
      break;
    case Kind::fresh:
      append(plan.argv, expandGroup(agent.fresh, values));
      append(plan.argv, expandGroup(agent.assignId, values));
      break;
  }
  if (promptByArgs) append(plan.argv, expandGroup(agent.prompt, values));

  for (const auto& [name, value] : agent.env) {
    SecretValue parsed = SecretValue::parse(value);
    // Only literal text is expanded here. A secret reference is stored as parsed and is read in
    // resolvedEnvironment.
    if (!parsed.isSecret()) parsed = SecretValue::literal(expandEnvironment(value, environment));
    plan.env.insert_or_assign(name, std::move(parsed));
  }
  if (settings) {
    for (const auto& [name, value] : settings->env) plan.env.insert_or_assign(name, value);
  }
  for (const auto& [name, value] : request.mcp.env) plan.env.insert_or_assign(name, value);
  if (request.sessionId)
    plan.env.insert_or_assign("ZUNTA_SESSION_ID", SecretValue::literal(*request.sessionId));
  // Runs after the other variables are set, so the model is merged into the value that won and not
  // into one that a later source would replace.
  if (agent.modelConfig && model) {
    const std::string& name = agent.modelConfig->env;
    std::optional<SecretValue> current;
    if (auto found = plan.env.find(name); found != plan.env.end()) current = found->second;
    plan.env.insert_or_assign(name, SecretValue::literal(mergeJSON(current, agent.modelConfig->key, *model)));
  }

  // A prompt that the agent does not take as an argument is left for typing once the agent runs.
  if (hasPrompt && !promptByArgs) plan.pendingKeys = *request.prompt;
  plan.files = request.mcp.files;
  if (request.compressor) plan.route(*request.compressor, agent, cmdTokens);
  return plan;
}

// Resolves the variables one by one; if one fails, the exception leaves and no partial map is
// returned.
std::map<std::string, std::string> LaunchPlan::resolvedEnvironment(foundation::SecretStore& store,
                                                                   const EnvironmentMap& environment) const {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : env) out.emplace(name, value.resolve(store, environment));
  return out;
}

void LaunchPlan::route(const config::CompressorDefinition& compressor, const config::AgentDefinition& agent,
                       std::size_t cmdTokens) {
  proxy = routeThroughCompressor(argv, env, compressor, agent, cmdTokens);
}

// Works on a copy, so the original keeps its placeholders and can be bound again to another port.
LaunchPlan LaunchPlan::binding(int port, const std::string& statsFile) const {
  if (!proxy) return *this;
  LaunchPlan bound = *this;
  std::string portText = std::to_string(port);
  for (auto& arg : bound.argv) arg = replaceAll(arg, ProxyLaunch::portPlaceholder, portText);
  for (auto& [name, value] : bound.env) {
    // Only literals can hold the placeholder as text; a secret reference has to stay untouched to
    // be resolved later.
    if (value.kind() == SecretValue::Kind::literal)
      value = SecretValue::literal(replaceAll(value.text(), ProxyLaunch::portPlaceholder, portText));
  }
  for (auto& arg : bound.proxy->argv) {
    arg = replaceAll(arg, ProxyLaunch::portPlaceholder, portText);
    arg = replaceAll(arg, ProxyLaunch::statsPlaceholder, statsFile);
  }
  return bound;
}

}  // namespace zunta::session
