/*
 * Creates a team for a project and prints it with its members. The project comes from --project or
 * the current folder, and its defaults fill in an agent and provider the user did not give. The
 * request is then built from a configured template, or by hand with a single orchestrator, and
 * both ways end in the same createTeam call.
 */
#include <filesystem>
#include <iostream>

#include "foundation/text.h"
#include "open_service.h"
#include "session/project_resolver.h"
#include "session/session_service.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "teams/member_line.h"
#include "teams/team_commands.h"
#include "teams/team_service.h"

namespace zunta::cli {
namespace {

struct NewTeamOptions {
  std::optional<std::string> name, templateId, project, goal, agent, provider;
  bool noStart = false;
};

// A lone orchestrator, grown later with `team add`.
teams::RoleSpec orchestrator(const std::string& agent, const std::optional<std::string>& provider,
                             bool start) {
  // Fields not assigned below keep the defaults of RoleSpec.
  teams::RoleSpec role;
  role.roleId = "orchestrator";
  role.name = "Orquestrador";
  role.responsibilities = "Coordenar os especialistas da equipe e consolidar o resultado.";
  role.agent = agent;
  role.provider = provider;
  role.isOrchestrator = true;
  role.worktree = config::WorktreePolicy::isolated;
  role.autoStart = start;
  role.canvasX = 120;
  role.canvasY = 200;
  return role;
}

void run(const NewTeamOptions& o) {
  auto service = openSessionService();
  teams::TeamService teams(*service);
  // Before the template is looked up: the folder becomes a project even when the template is unknown.
  const store::Project project =
      o.project ? service->projects().findProject(*o.project)
                : service->projects().ensureProject(std::filesystem::current_path().string());
  // The option wins over the project's default, and "claude" is the last resort. With no -a and a
  // project default of "codex", the agent is "codex".
  const std::string agent = o.agent ? *o.agent : project.defaultAgent.value_or("claude");
  // Unlike the agent, the provider has no last resort and stays empty when neither the option nor
  // the project names one.
  const std::optional<std::string> provider = o.provider ? o.provider : project.defaultProvider;

  teams::CreateTeamRequest request;
  if (o.templateId) {
    // The name and goal are passed as optionals, so leaving them out remains visible to the
    // template code.
    request = teams::CreateTeamRequest::from(service->config().team(*o.templateId), project, o.name, o.goal,
                                             agent, provider, !o.noStart);
  } else {
    request.project = project;
    // A project called "loja" gives "Equipe loja" when no name is typed.
    request.name = o.name ? *o.name : "Equipe " + project.name;
    request.goal = o.goal;
    request.roles = {orchestrator(agent, provider, !o.noStart)};
    // --no-start has to reach two places: the role's own autoStart, set through orchestrator()
    // above, and the request as a whole.
    request.startNow = !o.noStart;
  }
  const teams::TeamService::Team created = teams.createTeam(request);

  std::cout << created.team.shortId() << "  " << foundation::displayLine(created.team.name) << "  ("
            << created.members.size() << " nós)\n";
  for (const store::Session& member : created.members) std::cout << "  " << memberLine(member) << "\n";
}

}  // namespace

void addTeamNew(Command& team) {
  Command cmd = team.subcommand("new", "Cria uma equipe a partir de um template ou só com o orquestrador.");
  auto o = std::make_shared<NewTeamOptions>();
  cmd.option("-n,--name", o->name, "Nome da equipe.");
  cmd.option("-t,--template", o->templateId, "Template em teams.toml (ex.: feature-completa).");
  cmd.option("--project", o->project, "Projeto (caminho, nome ou ID; padrão: pasta atual).");
  cmd.option("-g,--goal", o->goal, "Objetivo geral da equipe.");
  cmd.option("-a,--agent", o->agent, "Agente padrão dos papéis sem agente fixo.");
  cmd.option("-p,--provider", o->provider, "Provider padrão dos papéis.");
  cmd.flag("--no-start", o->noStart, "Cria os nós sem iniciar os agentes.");
  cmd.run([o] { run(*o); });
}

}  // namespace zunta::cli
