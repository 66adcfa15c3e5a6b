/*
 * Registers the team's `add` command, which turns the options into a new member and has the team
 * service create it. The team is looked up first, then the dependency inside that team, and only
 * then is the member built and added. The resulting member line goes to stdout, followed by a
 * warning if the chosen model cannot reach the agent.
 */
#include <iostream>

#include "open_service.h"
#include "session/session_service.h"
#include "shared.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "teams/member_line.h"
#include "teams/team_commands.h"
#include "teams/team_service.h"

namespace zunta::cli {
namespace {

struct AddMemberOptions {
  std::string team, role;
  // A fixed default: without -a the member gets claude, and run() consults no team setting for it.
  std::string agent = "claude";
  std::optional<std::string> provider, model, compressor, prompt, shareWith, dependsOn;
  std::string responsibilities;
  bool orchestrator = false;
  bool noStart = false;
};

void run(const AddMemberOptions& o) {
  auto service = openSessionService();
  teams::TeamService teams(*service);
  const store::TeamRecord team = service->store().findTeam(o.team);
  // Resolved first: a dependency that names no member creates nothing.
  std::optional<std::string> dependsOn;
  // The search is limited to this team's members, and the full id found here is what the new
  // member stores as its dependency.
  if (o.dependsOn) dependsOn = teams.findMember(*o.dependsOn, team.id).id;

  teams::TeamService::NewMember member;
  member.teamId = team.id;
  member.roleTitle = o.role;
  member.agent = o.agent;
  member.provider = o.provider;
  member.model = o.model;
  member.compressor = o.compressor;
  member.responsibilities = o.responsibilities;
  member.prompt = o.prompt;
  member.isOrchestrator = o.orchestrator;
  // The worktree policy has no option of its own: naming a session or role in --share-with makes
  // it shared, otherwise it is isolated. The name itself is passed on as typed, unlike the
  // dependency.
  member.worktree = o.shareWith ? config::WorktreePolicy::shared : config::WorktreePolicy::isolated;
  member.shareWith = o.shareWith;
  member.dependsOnSessionId = dependsOn;
  member.edgeKind = store::TeamEdgeKind::delegate;
  // With --no-start the member is still created, only without the request to start it now.
  member.startNow = !o.noStart;
  std::cout << memberLine(teams.addMember(member)) << "\n";
  warnOfDroppedModel(service->config(), o.agent, o.provider, o.model);
}

}  // namespace

void addTeamAdd(Command& team) {
  Command cmd = team.subcommand("add", "Adiciona um novo agente/papel à equipe.");
  auto o = std::make_shared<AddMemberOptions>();
  cmd.option("team", o->team, "Equipe (ID, prefixo ou nome).").required();
  cmd.option("--role", o->role, "Título do papel.").required();
  cmd.option("-a,--agent", o->agent, "Agente.");
  cmd.option("-p,--provider", o->provider, "Provider.");
  cmd.option("-m,--model", o->model, "Modelo.");
  cmd.option("--compressor", o->compressor, "Compressor.");
  cmd.option("--responsibilities", o->responsibilities, "Responsabilidades do papel.");
  cmd.option("--prompt", o->prompt, "Tarefa inicial.");
  cmd.flag("--orchestrator", o->orchestrator, "Define como orquestrador.");
  cmd.option("--share-with", o->shareWith, "Compartilhar worktree com esta sessão/papel.");
  cmd.option("--depends-on", o->dependsOn, "Aguardar este membro concluir.");
  cmd.flag("--no-start", o->noStart, "Não iniciar automaticamente.");
  cmd.run([o] { run(*o); });
}

}  // namespace zunta::cli
