// The work carried from one agent to the next: exported conversations, the summary the outgoing agent
// writes, and the incoming agent's first prompt.
#include <filesystem>
#include <thread>

#include "config/zunta_config.h"
#include "foundation/own_folder.h"
#include "foundation/string_restrict.h"
#include "session/handoff.h"
#include "session/input_readiness.h"
#include "session/launch_text.h"
#include "session/session_lifecycle.h"
#include "session/session_tools.h"
#include "session/session_wiring.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

using Clock = std::chrono::steady_clock;

// An empty question leaves out the colon and text, so the notice still reads as a whole sentence.
std::string questionNotice(const std::string& question, const store::Session& session) {
  return "O agente atual está perguntando" + (question.empty() ? "" : ": " + question) +
         ". Responda no terminal da sessão (zunta attach " + session.shortId() +
         "); o resumo continua sendo esperado.";
}

// The question the agent's screen shows now, as its waiting pattern finds it ("" when the pattern
// names none); nothing when it shows none.
std::optional<std::string> questionOnScreen(const config::ZuntaConfig& config, const store::Session& session,
                                            const foundation::Tmux& tmux) {
  // Looked up with find, so a session whose agent is no longer configured simply shows no
  // question.
  const auto agent = config.agents.find(session.agent);
  if (agent == config.agents.end() || agent->second.effectiveStatus() == config::StatusMode::none)
    return std::nullopt;
  const InputReadiness readiness(agent->second);
  std::optional<foundation::Tmux::PaneTerminal> terminal;
  // The "=" makes tmux match the whole session name rather than a prefix, and the ":" ends the
  // session part of the target: "zunta_ab12cd34" becomes "=zunta_ab12cd34:".
  const PaneLook look = lookAtPane(tmux, "=" + session.tmuxName + ":", terminal, false);
  if (!readiness.asks(look)) return std::nullopt;
  return readiness.question(look).value_or("");
}

}  // namespace

bool SessionLifecycle::exportTranscript(const store::Session& session,
                                        const std::filesystem::path& file) const {
  // The export needs Claude's own conversation id. False means that no file was written, which
  // lets the callers fall back to another mode.
  if (session.agent != "claude" || !session.nativeId) return false;
  const std::optional<std::string> markdown =
      Handoff::claudeTranscriptMarkdown(tools().host().environment(), *session.nativeId, session.name);
  if (!markdown) return false;
  Handoff::writePrivateFile(file, *markdown);
  Handoff::ensureIgnored(session.worktreePath, tools().git());
  return true;
}

// Returns the mode that was really achieved, which may differ from the one asked for, and
// handoffPrompt needs that result to point at the right file. A transcript asked of a live agent
// that is not Claude becomes a summary request, and ends as none if the summary does not come in
// time.
HandoffMode SessionLifecycle::prepareHandoff(const store::Session& session, HandoffMode mode, bool live,
                                             const foundation::Tmux& tmux, const Progress& progress,
                                             const SummaryWait& wait) {
  // Before anything is asked or written: every mode points an agent at .zunta/.
  if (mode != HandoffMode::none) Handoff::refuseUnusableFolder(session.worktreePath);
  switch (mode) {
    case HandoffMode::receiverSummary:
      // Exported to the conversation file rather than to url, where a finished summary is
      // expected.
      if (exportTranscript(session, Handoff::conversationURL(session.worktreePath))) {
        progress("Conversa exportada para " + std::string(Handoff::conversationPath) +
                 "; o novo agente escreve o resumo.");
        return HandoffMode::receiverSummary;
      }
      progress("Exportação da conversa só existe para o Claude Code; pedindo o resumo ao agente atual.");
      // Recurses once at most, since the summary mode never calls back into this method.
      return prepareHandoff(session, HandoffMode::summary, live, tmux, progress, wait);
    case HandoffMode::transcript:
      if (exportTranscript(session, Handoff::url(session.worktreePath))) {
        progress("Conversa exportada para " + std::string(Handoff::relativePath));
        return HandoffMode::transcript;
      }
      progress("Exportação da conversa só existe para o Claude Code; pedindo um resumo ao agente.");
      return prepareHandoff(session, HandoffMode::summary, live, tmux, progress, wait);
    case HandoffMode::none:
      return HandoffMode::none;
    case HandoffMode::summary:
      break;
  }
  // Only a running agent can be asked; for one that has stopped, the exported conversation is the
  // last source left before the task alone.
  if (live) return requestSummary(session, tmux, progress, wait);
  if (exportTranscript(session, Handoff::conversationURL(session.worktreePath))) {
    progress("O agente atual não está rodando; o novo agente vai resumir a conversa exportada.");
    return HandoffMode::receiverSummary;
  }
  progress("O agente atual não está rodando; seguindo só com a tarefa.");
  return HandoffMode::none;
}

// Types the request into the agent's pane, then polls the summary file until it is newer than
// before, has kept its size for wait.stable and the agent is not working. Blocks the calling
// thread meanwhile, and gives none when wait.limit runs out.
HandoffMode SessionLifecycle::requestSummary(const store::Session& session, const foundation::Tmux& tmux,
                                             const Progress& progress, const SummaryWait& wait) {
  const std::filesystem::path file = Handoff::url(session.worktreePath);
  foundation::OwnFolder::makePrivate(file.parent_path());
  Handoff::ensureIgnored(session.worktreePath, tools().git());
  // A summary left by an earlier swap counts only once it has been written again.
  std::error_code error;
  std::filesystem::file_time_type before = std::filesystem::last_write_time(file, error);
  // With no earlier file the earliest possible time stands in, so the first write counts as new.
  if (error) before = std::filesystem::file_time_type::min();

  const std::string request = replaceAll(Handoff::template_(paths()), "{arquivo}", Handoff::relativePath);
  // A question already on the screen holds the request back until the user answers it: that is news
  // now, not when the wait for the answer ends.
  std::optional<std::string> askedAbout;
  if (const std::optional<store::Session> now = store().session(session.id);
      now && now->status != store::SessionStatus::starting) {
    if (const std::optional<std::string> question = questionOnScreen(config(), session, tmux)) {
      // The stored detail is preferred to the text on the screen because the loop below compares
      // with that detail: the same question is then not announced twice.
      const bool told = now->status == store::SessionStatus::waiting && now->statusDetail;
      askedAbout = told ? *now->statusDetail : *question;
      progress(questionNotice(*askedAbout, session));
    }
  }
  typeInto(service_, session, tmux, request, Typed::task, wiring().input);
  // Recorded after the typing, so a request that threw leaves no event.
  status().record(session.id, store::EventKind::handoffRequest, std::nullopt);
  progress("Pedindo ao agente atual o resumo em " + std::string(Handoff::relativePath) + "…");

  // Taken once it has stopped growing and the agent has stopped working.
  const Clock::time_point deadline = Clock::now() + wait.limit;
  std::uintmax_t lastSize = 0;
  Clock::time_point stableSince = Clock::now();
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(wait.poll);
    // The agent may have to ask before it writes the file: the user answers it in its pane.
    const std::optional<store::Session> asking = store().session(session.id);
    if (asking && asking->status == store::SessionStatus::waiting) {
      const std::string question = asking->statusDetail.value_or("");
      // An unset askedAbout differs from an empty question, so a question without text is
      // announced too, but once.
      if (askedAbout != question) {
        askedAbout = question;
        progress(questionNotice(question, session));
      }
    } else {
      // Forgotten once the agent stops waiting, so that the same question asked again later is
      // news again.
      askedAbout.reset();
    }
    const auto written = std::filesystem::last_write_time(file, error);
    // Covers a file that is missing as well as one left from before the request.
    if (error || written <= before) continue;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // An empty file has been created but not filled yet.
    if (error || size == 0) continue;
    // Each change of size restarts the clock: polls that see 400, 900 and 900 bytes count the
    // stable time from the first 900.
    if (size != lastSize) {
      lastSize = size;
      stableSince = Clock::now();
      continue;
    }
    const std::optional<store::Session> row = store().session(session.id);
    // An agent still at work may write more after a pause, so a steady size is not enough. A
    // session whose row is gone counts as not working.
    const bool working = row && row->status == store::SessionStatus::working;
    if (Clock::now() - stableSince >= wait.stable && !working) {
      progress("Resumo pronto (" + std::to_string(size) + " bytes).");
      return HandoffMode::summary;
    }
  }
  progress("O resumo não ficou pronto em 10 minutos; seguindo só com a tarefa.");
  // A file that never settled is not used: the prompt for none does not mention it.
  return HandoffMode::none;
}

std::string SessionLifecycle::handoffPrompt(const store::Session& session, const std::string& fromAgent,
                                            HandoffMode carried) const {
  const auto& agents = config().agents;
  // An agent no longer in the configuration is named by its id.
  const auto outgoing = agents.find(fromAgent);
  std::string prompt = "Você está continuando o trabalho desta sessão, que antes estava com o agente " +
                       (outgoing != agents.end() ? outgoing->second.name : fromAgent) + ".";
  switch (carried) {
    case HandoffMode::summary:
      prompt += " Leia primeiro o arquivo " + std::string(Handoff::relativePath) +
                ": é um resumo escrito por ele, com comandos, decisões e próximos passos.";
      break;
    // Same path as for the summary but other contents, so `carried` must be what prepareHandoff
    // returned, not what the user chose.
    case HandoffMode::transcript:
      prompt += " Leia primeiro o arquivo " + std::string(Handoff::relativePath) +
                ": é a conversa anterior completa.";
      break;
    case HandoffMode::receiverSummary:
      ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_BEGIN
      prompt += " " + std::string(Handoff::receiverRequest());
      ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_END
      break;
    case HandoffMode::none:
      break;
  }
  // With nothing carried over, this task and the state of the code are all the new agent has to go
  // on.
  if (session.prompt && !session.prompt->empty()) prompt += " Tarefa original: " + *session.prompt;
  prompt += " Veja também o estado atual do código (git status e git diff) antes de seguir.";
  return prompt;
}

}  // namespace zunta::session
