// Another agent, provider or model for a session, in the same worktree.
#include "config/zunta_config.h"
#include "foundation/environment.h"
#include "foundation/executable_locator.h"
#include "foundation/text.h"
#include "foundation/text_limits.h"
#include "foundation/zunta_cli.h"
#include "foundation/zunta_error.h"
#include "session/incoming_start.h"
#include "session/launch_contributor.h"
#include "session/launch_programs.h"
#include "session/session_creation.h"
#include "session/session_launch.h"
#include "session/session_lifecycle.h"
#include "session/session_support.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "session/supervisor.h"
#include "store/event_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

// The row's fields that a swap changes; the same for the planned launch and the stored update.
void applySwap(store::Session& row, const std::string& agent, const std::optional<std::string>& provider,
               const std::optional<std::string>& model, const config::ZuntaConfig& config) {
  const bool sameAgent = row.agent == agent;
  row.agent = agent;
  row.provider = provider;
  row.model = model;
  if (row.compressor) {
    auto compressor = config.compressors.find(*row.compressor);
    if (compressor == config.compressors.end() || !compressor->second.supports(agent)) row.compressor.reset();
  }
  if (!sameAgent) row.nativeId.reset();
  // A session adopted on the user's own tmux server moves to the program's.
  if (row.tmuxServer != foundation::Tmux::zuntaServer) {
    row.tmuxServer = foundation::Tmux::zuntaServer;
    row.tmuxName = store::Session::ownTmuxName(row.id);
    row.tmuxSocket.reset();
  }
}

// Whether the outgoing agent runs in the session's pane. The pane of a finished session keeps the login
// shell its supervisor left, where a summary request would run as shell commands; any other program
// there is the user's, and the swap would kill it.
bool agentRuns(const store::Session& session, const foundation::Tmux& tmux) {
  if (!tmux.hasSession(session.tmuxName)) return false;
  if (store::isLive(session.status)) return true;
  if (const auto program = detail::userProgramInPane(session, tmux))
    throw foundation::ZuntaError::invalid("O terminal da sessão " + session.name + " está rodando " +
                                          *program + ". Feche esse programa antes de trocar de agente.");
  return false;
}

std::string withProvider(const std::string& agent, const std::optional<std::string>& provider) {
  return provider ? agent + "·" + *provider : agent;
}

// The session's agent ended at its start, before any turn of its own since the swap that brought it.
bool diedAtItsStart(const store::ZuntaStore& store, const store::Session& session, bool live) {
  if (live ||
      (session.status != store::SessionStatus::error && session.status != store::SessionStatus::exited))
    return false;
  const std::vector<store::SessionEvent> events = store.events(session.id);
  auto since = events.begin();
  for (auto event = events.begin(); event != events.end(); ++event) {
    if (event->kind == store::rawValue(store::EventKind::swapAgent)) since = event + 1;
  }
  return !Supervisor::agentTookATurn({since, events.end()});
}

// The conversation `agent` left when an earlier swap took the session from it, the latest one.
std::optional<std::string> keptConversation(const store::ZuntaStore& store, const std::string& sessionId,
                                            const std::string& agent) {
  std::optional<std::string> kept;
  const std::string prefix = agent + " ";
  for (const store::SessionEvent& event : store.events(sessionId)) {
    if (event.kind != store::rawValue(store::EventKind::keptNativeId) || !event.detail) continue;
    if (event.detail->starts_with(prefix)) kept = event.detail->substr(prefix.size());
  }
  if (kept && !foundation::isPlainConversationId(*kept)) return std::nullopt;
  return kept;
}

}  // namespace

void SessionLifecycle::refuseUnplannableLaunch(const store::Session& swapped, bool resume) const {
  // Planned as the pane will plan it, but with nothing added from above (no team files written):
  // nothing may change yet.
  LaunchContributor nothingAdded;
  const foundation::Host& host = tools().host();
  const foundation::Environment environment = host.environment();
  const LaunchContext context{config(), store(), paths(), environment, host.program()};
  SessionLaunchOptions options;
  options.resume = resume;
  if (!resume) options.promptOverride = "";
  const SessionLaunch launch = assembleSessionLaunch(swapped, options, context, nothingAdded);

  foundation::ExecutableLocator& locator = tools().locator();
  if (launch.plan.proxy &&
      (launch.plan.proxy->argv.empty() || !locator.locate(launch.plan.proxy->argv.front())))
    throw foundation::ZuntaError::invalid(proxyProgramMissing(*launch.plan.proxy));
  const std::string program = launch.plan.argv.empty() ? std::string() : launch.plan.argv.front();
  if (program.empty() || !locator.locate(program))
    throw foundation::ZuntaError::invalid(agentProgramMissing(program, launch.agent.install));
}

void SessionLifecycle::swapAgent(const std::string& reference, const std::string& agent,
                                 const std::optional<std::string>& provider,
                                 const std::optional<std::string>& model, HandoffMode handoff,
                                 const Progress& progress, const SummaryWait& wait) {
  const config::ZuntaConfig& config = ServicePart::config();
  const store::Session found = store().findSession(reference);
  const config::AgentDefinition& incoming = checkedAgent(config, agent, provider);
  if (model) foundation::requireCharacters(*model, foundation::kNameLimit, "O modelo");
  const bool sameAgent = incoming.id == found.agent;

  store::Session swapped = found;
  applySwap(swapped, incoming.id, provider, model, config);
  refuseUnplannableLaunch(swapped, sameAgent);
  // The longest handoff prompt the swap may end with, before the outgoing agent is asked or stopped.
  if (!sameAgent)
    foundation::requirePromptFits(handoffPrompt(swapped, found.agent, HandoffMode::receiverSummary));

  const foundation::Tmux tmux = tools().requireTmux(found.tmuxServer, found.tmuxSocket);
  const bool live = agentRuns(found, tmux);
  const HandoffMode carried =
      sameAgent ? HandoffMode::none : prepareHandoff(found, handoff, live, tmux, progress, wait);

  // Going back, with nothing to carry, from an agent that died at its start: the conversation the swap
  // to it left, if one was kept, goes on. Any other swap hands the work over.
  const std::optional<std::string> resumed =
      sameAgent || carried != HandoffMode::none || !diedAtItsStart(store(), found, live)
          ? std::nullopt
          : keptConversation(store(), found.id, incoming.id);

  if (tmux.hasSession(found.tmuxName)) tmux.kill(found.tmuxName);
  update(found.id, [&](store::Session& row) {
    applySwap(row, incoming.id, provider, model, config);
    if (resumed) row.nativeId = resumed;
  });
  // Kept where the next swap back can find it, even when the incoming agent never gets going.
  if (!sameAgent && found.nativeId)
    status().record(found.id, store::EventKind::keptNativeId, found.agent + " " + *found.nativeId);
  status().record(found.id, store::EventKind::swapAgent,
                  withProvider(found.agent, found.provider) + " → " + withProvider(incoming.id, provider) +
                      " (levou: " + std::string(rawValue(carried)) + ")");

  const std::optional<store::Session> current = store().session(found.id);
  if (!current) return;
  if (sameAgent || resumed) {
    if (resumed) progress("Retomando a conversa anterior de " + incoming.name + "…");
    start(*current, StartMode::resume());
  } else {
    progress("Abrindo " + incoming.name + "…");
    start(*current, StartMode::handoff(handoffPrompt(*current, found.agent, carried)));
  }
  const auto outgoing = config.agents.find(found.agent);
  const config::AgentDefinition* previous =
      sameAgent || outgoing == config.agents.end() ? nullptr : &outgoing->second;
  requireIncomingStart(service_, *current, incoming, tools().requireTmux(current->tmuxServer), previous,
                       wait.incoming);
}

}  // namespace zunta::session
