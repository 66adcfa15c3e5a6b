/*
 * Registers `swap`, which changes the agent, provider or model of an existing session. The handoff
 * word is turned into a mode first, then the lifecycle does the swap and reports progress through
 * a callback, and a closing line and a possible model warning follow.
 */
#include <iostream>

#include "commands.h"
#include "foundation/text.h"
#include "frame.h"
#include "open_service.h"
#include "session/handoff_mode.h"
#include "session/session_lifecycle.h"
#include "session/session_service.h"
#include "shared.h"

namespace zunta::cli {
namespace {

struct SwapOptions {
  std::string session;
  std::string agent;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  // Used when --levar is absent, so it must stay a word that handoffModeFromRaw accepts.
  std::string handoff = "resumo";
};

// The mode words also appear in the usage error and in the help of --levar; a change to the modes
// has to reach all three.
constexpr const char* kDiscussion =
    "Mesmo agente: retoma a conversa com o provider/modelo novo.\n"
    "Outro agente: conversa nova no mesmo worktree, levando:\n"
    "  resumo       o agente atual escreve .zunta/handoff.md (padrão)\n"
    "  resumo-novo  o Zunta exporta a conversa e o novo agente escreve o resumo\n"
    "               (só do Claude Code; serve quando o atual bateu o limite)\n"
    "  conversa     o Zunta exporta a conversa (só do Claude Code)\n"
    "  nenhum       só a tarefa original\n"
    "O pedido de resumo é editável em ~/.config/zunta/handoff.md.";

void run(const SwapOptions& options) {
  // Checked before anything is loaded or opened.
  const std::optional<session::HandoffMode> handoff = session::handoffModeFromRaw(options.handoff);
  // An unknown word stops here with the session untouched, and the dereference of `handoff` below
  // relies on this check.
  if (!handoff) throw UsageError("Use --levar resumo, resumo-novo, conversa ou nenhum");

  auto service = openSessionService();
  service->lifecycle().swapAgent(options.session, options.agent, options.provider, options.model, *handoff,
                                 [](const std::string& line) {
                                   // Each progress line is flushed at once, so it shows while the
                                   // swap is still running even when stdout is a pipe.
                                   std::cout << foundation::displayLine(line) << "\n" << std::flush;
                                 });
  std::cout << "pronto: sessão agora com " << foundation::displayLine(options.agent) << "\n";
  // Comes after the swap has succeeded: the warning does not prevent it.
  warnOfDroppedModel(service->config(), options.agent, options.provider, options.model);
}

}  // namespace

void addSwap(Command& root) {
  Command cmd =
      root.subcommand("swap", "Troca o agente, provider ou modelo de uma sessão sem perder o worktree.");
  cmd.footer(kDiscussion);
  auto options = std::make_shared<SwapOptions>();
  cmd.option("session", options->session).required();
  cmd.option("-a,--agent", options->agent).required();
  cmd.option("-p,--provider", options->provider);
  cmd.option("-m,--model", options->model);
  cmd.option("--levar", options->handoff, "resumo, resumo-novo, conversa ou nenhum");
  cmd.run([options] { run(*options); });
}

}  // namespace zunta::cli
