/*
 * Replaces a session's name by a better title, looked for first in the agent's own transcript and
 * terminal and then, where the options allow it, made by a model from the session's task. The
 * search works on a session read beforehand and may take long, so the decision is taken again
 * inside a write transaction before the name is saved. Listeners and the branch follow only after
 * a real change. The background starter runs this same path on a service of its own.
 */
#include "session/title_refresh.h"

#include <filesystem>
#include <thread>

#include "foundation/keychain_store.h"
#include "foundation/text.h"
#include "foundation/tmux.h"
#include "session/branch_rename.h"
#include "session/provisional_title.h"
#include "session/session_launch.h"
#include "session/session_service.h"
#include "session/session_support.h"
#include "session/session_tools.h"
#include "session/session_wiring.h"
#include "session/title_rules.h"
#include "store/project_record.h"
#include "store/session_record.h"

namespace zunta::session {
namespace {

std::string lastComponent(const std::string& path) {
  std::filesystem::path p(path);
  // A path that ends in a slash has no filename, so its parent is used: "/work/app/" gives "app",
  // just as "/work/app" does.
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

// The task a title is made from: the stored prompt, else the transcript's first user message.
std::optional<std::string> taskOf(const foundation::Environment& environment, const store::Session& session) {
  std::string task = foundation::trimWhitespace(session.prompt.value_or(""));
  // Trimming comes first, so a prompt of nothing but blanks also falls through to the transcript.
  if (task.empty() && session.nativeId)
    return SessionTitles::firstUserMessage(environment, *session.nativeId);
  if (task.empty()) return std::nullopt;
  return task;
}

// The name is still the one creation gave: the provisional title or the task's first 60 characters.
bool isAutomaticName(const std::string& name, const std::string& task) {
  return name == SessionTitles::provisional(task) ||
         name == foundation::graphemePrefix(task, SessionTitles::kMaxTitle);
}

}  // namespace

std::optional<std::string> refreshTitle(SessionService& service, const std::string& id,
                                        const TitleRefresh& options) {
  auto session = service.store().session(id);
  if (!session || session->customName) return std::nullopt;

  std::optional<std::string> title;
  // With `regenerate` both of the agent's sources are skipped, so a title can then come from a
  // model run alone; the terminal is asked only when the transcript gave none.
  if (!options.regenerate) {
    if (session->nativeId)
      title = SessionTitles::claudeTitle(service.tools().host().environment(), *session->nativeId);
    if (!title) title = terminalTitle(service, *session);
  }
  if (!title) {
    if (!options.mayGenerate) return std::nullopt;
    const bool placeholder = SessionTitles::isPlaceholder(session->name);
    // Without `allowGenerate` or `regenerate`, only a placeholder name is worth a model run.
    if (!placeholder && !options.regenerate && !options.allowGenerate) return std::nullopt;
    auto task = taskOf(service.tools().host().environment(), *session);
    if (!task || task->empty()) return std::nullopt;
    // Even with `allowGenerate`, a name that no longer matches the task is kept: a title from an
    // earlier run normally ends here instead of costing another run.
    if (!options.regenerate && !placeholder && !isAutomaticName(session->name, *task)) return std::nullopt;
    title = generateTitle(service, *session, *task, options.env, options.limits);
    if (!title) return std::nullopt;
  }
  if (*title == session->name) return std::nullopt;

  // Decided again under the write lock, so a name the user set meanwhile stays.
  const auto now = detail::now();
  bool renamed = service.store().write([&](store::WriteTransaction& tx) {
    auto current = tx.session(id);
    // An equal name here means another run stored the same title meanwhile; this one then reports
    // no change and leaves the branch alone.
    if (!current || current->customName || current->name == *title) return false;
    current->name = *title;
    current->updatedAt = now;
    tx.update(*current);
    return true;
  });
  if (!renamed) return std::nullopt;
  // Runs after the transaction, once the new name can be read back from the store.
  service.changed();
  renameAutoBranch(service, id, *title);
  return title;
}

std::optional<std::string> terminalTitle(const SessionService& service, const store::Session& session) {
  try {
    const auto& agent = service.config().agent(session.agent);
    if (!agent.terminalTitle) return std::nullopt;
    auto tmux = service.tools().tmux(session.tmuxServer, session.tmuxSocket);
    if (!tmux) return std::nullopt;
    auto paneTitle = tmux->paneTitle(session.tmuxName);
    if (!paneTitle) return std::nullopt;
    std::vector<std::string> rejecting{lastComponent(session.worktreePath)};
    // A project that cannot be read only shortens the list; without this inner catch the outer one
    // would throw away the pane title too.
    try {
      if (auto project = service.store().project(session.projectId))
        rejecting.push_back(lastComponent(project->path));
    } catch (const std::exception&) {
    }
    rejecting.push_back(agent.name);
    rejecting.push_back(agent.id);
    return SessionTitles::fromTerminal(*paneTitle, *agent.terminalTitle, rejecting);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> generateTitle(const SessionService& service, const store::Session& session,
                                         const std::string& task,
                                         const std::optional<std::map<std::string, std::string>>& env,
                                         const SessionTitles::RunLimits& limits) {
  try {
    const auto& agent = service.config().agent(session.agent);
    if (agent.title.empty()) return std::nullopt;
    std::optional<std::string> model;
    const std::string provider = session.provider.value_or("default");
    // The default provider uses the agent's `titleModel`. Another one uses the first of its own
    // models, so {a, b} gives a; when its list is empty or its definition cannot be read, the
    // session's model is taken, which may be absent as well.
    if (provider == "default") {
      model = agent.titleModel;
    } else {
      try {
        const auto& definition = service.config().provider(provider);
        if (!definition.models.empty()) model = definition.models.front();
      } catch (const std::exception&) {
      }
      if (!model) model = session.model;
    }
    // An environment from the caller wins even when its map is empty, and spares assembling the
    // launch plan a second time.
    auto environment = env ? env : titleEnvironment(service, session);
    if (!environment) return std::nullopt;
    return SessionTitles::generate(service.tools().host(), task, agent, model, *environment, limits);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::map<std::string, std::string>> titleEnvironment(const SessionService& service,
                                                                   const store::Session& session) {
  try {
    SessionLaunchOptions options;
    options.resume = true;
    // Only the plan's environment is used here; its files and command line are left alone.
    auto launch = assembleSessionLaunch(service, session, options);
    const foundation::Host& host = service.tools().host();
    return launch.plan.resolvedEnvironment(host.secrets(), host.environment());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void startTitleThread(const SessionService& service, const std::string& sessionId,
                      std::optional<std::map<std::string, std::string>> env,
                      std::chrono::milliseconds delay) {
  // `regenerate` stays false, so the agent's own title is still preferred to a model run.
  TitleRefresh options;
  options.allowGenerate = true;
  options.env = std::move(env);
  startTitleThread(service, sessionId, std::move(options), delay);
}

void startTitleThread(const SessionService& service, const std::string& sessionId, TitleRefresh options,
                      std::chrono::milliseconds delay, std::shared_ptr<std::atomic<bool>> inFlight) {
  // The exchange tests and sets the flag in one step, so of two simultaneous callers one goes on.
  // The other returns without clearing it, since the flag belongs to the run in progress.
  if (inFlight && inFlight->exchange(true)) return;
  std::thread([store = service.store(), config = service.config(), wiring = service.wiring(), sessionId,
               options = std::move(options), delay, inFlight] {
    // An exception that left the thread's function would end the whole process, so building the
    // service is covered too.
    try {
      std::this_thread::sleep_for(delay);
      SessionService own(store, config, wiring);
      refreshTitle(own, sessionId, options);
    } catch (...) {
    }
    // Reached after success and failure alike; a flag left set would block later starts that share
    // it.
    if (inFlight) *inFlight = false;
  }).detach();
}

}  // namespace zunta::session
