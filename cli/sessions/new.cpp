/*
 * Registers `new` and runs it: the parsed options become one creation request, and the lifecycle
 * creates the session from it. The project is found first because its default agent and provider
 * fill what the command line left out. What is printed comes from the session that creation
 * returned, not from the options. Attaching, when asked for, is the last step.
 */
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "foundation/text.h"
#include "frame.h"
#include "open_service.h"
#include "session/project_resolver.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/session_service.h"
#include "shared.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/session_status.h"

namespace zunta::cli {
namespace {

// An empty optional means the option was not given, which is what lets the project's defaults
// apply in run().
struct NewOptions {
  std::optional<std::string> prompt, agent, provider, model, name, project, branch, base, dependsOn,
      compressor;
  bool noWorktree = false;
  bool attach = false;
};

constexpr const char* kExamples =
    "Exemplos:\n"
    "  zunta new \"corrigir o login\"\n"
    "  zunta new -a agy \"refatorar a API\"\n"
    "  zunta new -a claude -p openrouter -m z-ai/glm-5 \"revisar testes\"\n"
    "  zunta new --depends-on a1b2 \"escrever a documentação\"\n"
    "  zunta new -a codex -p venice --compressor headroom \"investigar o build\"\n";

void run(const NewOptions& o) {
  auto service = openSessionService();
  // What git tells of the folder while its project is found spares the worktree's placement asking.
  std::optional<foundation::Git::Checkout> checkout;
  // Only the current-folder path passes `checkout`; with --project it stays empty and goes into
  // the request that way.
  store::Project project =
      o.project ? service->projects().findProject(*o.project)
                : service->projects().ensureProject(std::filesystem::current_path().string(), checkout);

  session::SessionService::NewSession request;
  request.project = project;
  request.checkout = checkout;
  request.prompt = o.prompt;
  request.name = o.name;
  // The option wins, then the project's default, then "claude": a project whose default is codex
  // gives codex unless -a is used. The provider falls back separately and may stay empty.
  request.agent = o.agent ? *o.agent : project.defaultAgent.value_or("claude");
  request.provider = o.provider ? o.provider : project.defaultProvider;
  request.model = o.model;
  request.branch = o.branch;
  request.baseBranch = o.base;
  request.useWorktree = !o.noWorktree;
  request.dependsOn = o.dependsOn;
  request.startNow = true;
  request.compressor = o.compressor;
  store::Session session = service->lifecycle().create(request);
  // Checks the values the session ended up with, since agent and provider may have come from the
  // project.
  warnOfDroppedModel(service->config(), session.agent, session.provider, session.model);

  // With a provider the two are joined, as in "claude·openrouter"; without one the agent stands
  // alone.
  std::string agent = session.agent;
  if (session.provider) agent += "·" + *session.provider;
  std::cout << session.shortId() << "  " << foundation::displayLine(session.name) << "\n";
  std::cout << "  " << store::label(session.status) << " · " << foundation::displayLine(agent) << " · "
            << foundation::displayLine(session.worktreePath) << "\n";
  if (session.compressor)
    std::cout << "  compressão: " << foundation::displayLine(*session.compressor) << "\n";
  // Both conditions are needed: a session with a dependency that is not queued gets no waiting
  // line.
  if (session.status == store::SessionStatus::queued && session.dependsOn)
    std::cout << "  na fila: inicia quando " << session.dependsOn->substr(0, 8) << " terminar\n";
  if (o.attach) {
    // attachSession comes back only by throwing, so the service is released here instead of at the
    // end of the scope. Nothing below may use it; `session` is a separate value and stays usable.
    service.reset();
    attachSession(session.id);
  }
}

}  // namespace

void addNew(Command& root) {
  Command cmd = root.subcommand("new", "Cria uma sessão: worktree + tmux + agente.");
  cmd.footer(kExamples);
  // The options are filled after addNew has returned, so the callback's shared pointer keeps them
  // alive until run() reads them.
  auto o = std::make_shared<NewOptions>();
  cmd.option("prompt", o->prompt, "Tarefa inicial para o agente.");
  cmd.option("-a,--agent", o->agent, "Agente (padrão: o do projeto, ou claude).");
  cmd.option("-p,--provider", o->provider, "Provider.");
  cmd.option("-m,--model", o->model, "Modelo.");
  cmd.option("-n,--name", o->name, "Nome da sessão (padrão: início da tarefa).");
  cmd.option("--project", o->project, "Projeto: caminho, nome ou ID (padrão: pasta atual).");
  cmd.option("--branch", o->branch, "Branch (padrão: zunta/<nome>).");
  cmd.option("--base", o->base, "Branch base (padrão: o atual do repositório).");
  cmd.flag("--no-worktree", o->noWorktree, "Roda na pasta do projeto, sem worktree.");
  cmd.option("--depends-on", o->dependsOn, "Só inicia quando esta sessão terminar a primeira vez.");
  cmd.option("--compressor", o->compressor,
             "Compressor opcional (veja zunta compressors). Sem a opção, nada é comprimido.");
  cmd.flag("--attach", o->attach, "Entra no terminal da sessão logo depois de criar.");
  cmd.run([o] { run(*o); });
}

}  // namespace zunta::cli
