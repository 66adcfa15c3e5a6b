/*
 * Names, writes and removes the documents a team keeps under `.zunta/`, and composes the prompt
 * that points a member to its own. Writing picks the name from the member and its neighbours,
 * renders the Markdown and stores it as a private file. The names are not recorded anywhere here:
 * the folder check, the writing and the removal each derive them again from the ids. A change to a
 * name's form must therefore go through the shared path functions, or old documents would be left
 * behind.
 */
#include "teams/team_context.h"

#include <set>

#include "foundation/own_folder.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"
#include "session/handoff.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/team_records.h"
#include "teams/team_requests.h"

namespace zunta::teams {
namespace {

// The document of a member whose folder an earlier member already uses.
std::string sharerPath(const std::string& teamId, const store::Session& member) {
  // Team 1a2b3c4d and member 9f8e7d6c give ".zunta/team-1a2b3c4d-9f8e7d6c.md". requireMemberFits
  // spells out the same form to measure the longest prompt, so the two must change together.
  return ".zunta/team-" + store::shortId(teamId) + "-" + member.shortId() + ".md";
}

// Absent and empty count the same, so no label is printed with nothing after it.
bool present(const std::optional<std::string>& text) {
  return text && !text->empty();
}

// Falls back to the id, so a session whose agent is no longer in the configuration can still be
// described.
std::string agentName(const config::ZuntaConfig& config, const std::string& id) {
  auto found = config.agents.find(id);
  return found != config.agents.end() ? found->second.name : id;
}

std::string providerName(const config::ZuntaConfig& config, const std::string& id) {
  auto found = config.providers.find(id);
  return found != config.providers.end() ? found->second.name : id;
}

// The reader's edges with another member, in edge order: "→ kind" outwards, "← kind" inwards.
std::string edgeMarkers(const store::Session& reader, const store::Session& other,
                        const std::vector<store::TeamEdgeRecord>& edges) {
  // One edge each way, of kinds a and b, gives " [→ a, ← b]". The leading space belongs to the
  // brackets, so a member without edges leaves no gap before the colon.
  std::string markers;
  for (const store::TeamEdgeRecord& edge : edges) {
    std::string marker;
    if (edge.fromSessionId == reader.id && edge.toSessionId == other.id)
      marker = "→ ";
    else if (edge.fromSessionId == other.id && edge.toSessionId == reader.id)
      marker = "← ";
    else
      continue;
    if (!markers.empty()) markers += ", ";
    markers += marker + std::string(store::rawValue(edge.kind));
  }
  return markers.empty() ? "" : " [" + markers + "]";
}

std::string memberLine(const store::Session& reader, const store::Session& other,
                       const std::vector<store::TeamEdgeRecord>& edges, const config::ZuntaConfig& config) {
  // The shared case must be tested first: a sharer carries a copy of its owner's branch and would
  // otherwise look like a member with a worktree of its own.
  std::string worktree = other.worktreeSourceId ? "worktree compartilhado"
                         : other.branch         ? *other.branch
                                                : other.worktreePath;
  std::string line = "- **`" + other.shortId() + "` " + memberLabel(other) + "**" +
                     (other.isOrchestrator ? " (Orquestrador)" : "") + edgeMarkers(reader, other, edges) +
                     ": `" + agentName(config, other.agent) + "` · `" +
                     (other.provider ? providerName(config, *other.provider) : "padrão") + "` · `" +
                     other.model.value_or("padrão") + "` — estado: `" +
                     std::string(store::label(other.status)) + "` — " + worktree + "\n";
  // The two leading spaces keep this line inside the member's list item in Markdown.
  if (present(other.responsibilities)) line += "  Responsabilidade: " + *other.responsibilities + "\n";
  return line;
}

}  // namespace

std::string TeamContext::handoffPath(const store::Session& parent) {
  return ".zunta/handoff-" + parent.shortId() + ".md";
}

std::string TeamContext::relativePath(const std::string& teamId) {
  return ".zunta/team-" + store::shortId(teamId) + ".md";
}

std::string TeamContext::relativePath(const store::Session& member,
                                      const std::vector<store::Session>& members) {
  const std::string teamId = member.teamId.value_or("");
  // Decided by what never changes, so the name a member's first prompt gave stays its own: a member in
  // another's worktree, or one that came to a folder after another, never takes the folder's name over.
  if (member.worktreeSourceId) return sharerPath(teamId, member);
  // Looks for a member that had the same folder earlier. If A was created before B in one folder,
  // A gets the team's name and B a name with its own id. Sharers are passed over because they
  // never hold the folder's name.
  for (const store::Session& other : members) {
    if (other.id == member.id || other.worktreeSourceId || other.worktreePath != member.worktreePath)
      continue;
    // Equal creation times are settled by the smaller id. Without that, neither of two members
    // created at the same instant would count as first, and both would write to the same document.
    const bool cameFirst =
        other.createdAt != member.createdAt ? other.createdAt < member.createdAt : other.id < member.id;
    if (cameFirst) return sharerPath(teamId, member);
  }
  // Also the answer when the list is empty or holds only the member itself.
  return relativePath(teamId);
}

// Both possible names are checked because the one the member will use depends on the other
// members, which are not known here. `.zunta` itself comes first, since the two document paths run
// through it.
void TeamContext::refuseUnusableFolder(const std::string& folder, const std::string& teamId,
                                       const store::Session& member) {
  const std::filesystem::path root(folder);
  if (auto why = foundation::OwnFolder::privateRefusal(root / ".zunta"))
    throw foundation::ZuntaError::invalid(*why);
  foundation::OwnFolder::refuseLink(root / relativePath(teamId));
  foundation::OwnFolder::refuseLink(root / sharerPath(teamId, member));
}

void TeamContext::removeTeamFiles(const std::string& teamId,
                                  const std::vector<store::Session>& members) noexcept {
  // A set, so a folder shared by several members is cleaned once. Empty paths are left out because
  // `.zunta` would then be looked for in the process's current folder.
  std::set<std::string> folders;
  for (const store::Session& member : members)
    if (!member.worktreePath.empty()) folders.insert(member.worktreePath);
  for (const std::string& folder : folders) {
    // The overloads that take an error code report a failure here instead of throwing, which this
    // noexcept function relies on. One failed removal does not stop the rest.
    std::error_code error;
    const std::filesystem::path root(folder);
    // Through a link, the removals would reach a folder the team never wrote in.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(root / ".zunta", error))) continue;
    std::filesystem::remove(root / relativePath(teamId), error);
    // Every member's names are tried in every folder, as nothing records who wrote where. With 3
    // members each folder gets 7 removals: the team's document, 3 sharer documents and 3 handoffs.
    // A file that is not there is not an error.
    for (const store::Session& member : members) {
      std::filesystem::remove(root / sharerPath(teamId, member), error);
      std::filesystem::remove(root / handoffPath(member), error);
    }
    // Other files in the folder keep it in place. Even if one appears after this test, remove does
    // not delete a directory that has something in it.
    if (std::filesystem::is_empty(root / ".zunta", error) && !error)
      std::filesystem::remove(root / ".zunta", error);
  }
}

// Builds the text from its arguments alone: the reader's own role, the other members in the order
// given, then the commands. The states shown are those of the moment of writing and go stale until
// the document is written again.
std::string TeamContext::renderMarkdown(const store::Session& reader, const store::TeamRecord& team,
                                        const std::vector<store::Session>& members,
                                        const std::vector<store::TeamEdgeRecord>& edges,
                                        const config::ZuntaConfig& config) {
  const std::string team8 = team.shortId();
  std::string text = "# Equipe: " + team.name + " (" + team8 + ")\n";
  if (present(team.goal)) text += "\n**Objetivo geral:** " + *team.goal + "\n";
  text += "\n## Seu papel nesta equipe\n";
  text += "- **Sessão:** `" + reader.shortId() + "` (" + memberLabel(reader) +
          (reader.isOrchestrator ? " — Orquestrador" : "") + ")\n";
  text += "- **Runtime:** " + agentName(config, reader.agent) + " · " +
          (reader.provider ? providerName(config, *reader.provider) : "Conta do agente") + " · " +
          reader.model.value_or("padrão") + "\n";
  text += "- **Worktree:** `" + reader.worktreePath + "`" +
          (reader.branch ? " (branch `" + *reader.branch + "`)" : "") + "\n";
  if (present(reader.responsibilities)) text += "- **Responsabilidades:** " + *reader.responsibilities + "\n";

  text += "\n## Membros conectados\n";
  // A flag, not a test for an empty list, because the list may hold the reader and nobody else.
  bool anyOther = false;
  for (const store::Session& other : members) {
    if (other.id == reader.id) continue;
    anyOther = true;
    text += memberLine(reader, other, edges, config);
  }
  if (!anyOther) text += "_Nenhum outro membro conectado no momento._\n";

  text += "\n## Como coordenar a equipe\n";
  auto agent = config.agents.find(reader.agent);
  if (agent != config.agents.end() && agent->second.mcp)
    text +=
        "Você tem o servidor MCP `zunta-team` disponível (`team_list_members`, `team_spawn_member`, "
        "`team_delegate`, `team_read_output`, `team_stop_member`).\n";
  text += "Você também pode usar os comandos CLI do Zunta no terminal:\n";
  text += "- `zunta team show " + team8 + "` — ver membros, papéis e estados\n";
  text += "- `zunta team delegate <id-ou-papel> \"<tarefa>\" --team " + team8 +
          "` — delegar tarefa para um membro\n";
  text += "- `zunta team add " + team8 +
          " --role \"<papel>\" --agent <agente> --provider <provider> --model <modelo> --responsibilities "
          "\"<escopo>\" --prompt \"<tarefa>\"` — criar novo especialista na equipe\n";
  text += "- `zunta team output <id-ou-papel> --team " + team8 +
          "` — ler últimas linhas do terminal de outro membro\n";
  return text;
}

std::optional<std::filesystem::path> TeamContext::writeContextFile(
    const store::Session& reader, const store::TeamRecord& team, const std::vector<store::Session>& members,
    const std::vector<store::TeamEdgeRecord>& edges, const config::ZuntaConfig& config,
    const std::optional<foundation::Git>& git) {
  // With an empty path the document would land under the process's current folder.
  if (reader.worktreePath.empty()) return std::nullopt;
  const std::filesystem::path file =
      std::filesystem::path(reader.worktreePath) / relativePath(reader, members);
  // Rendering is inside the try as well, so a failure in either step answers nothing and the
  // caller goes on without a document.
  try {
    session::Handoff::writePrivateFile(file, renderMarkdown(reader, team, members, edges, config));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  session::Handoff::ensureIgnored(reader.worktreePath, git);
  return file;
}

// requireMemberFits measures the result of this function, so text added here leaves less room for
// a member's task and responsibilities.
std::string TeamContext::enrichedPrompt(const std::optional<std::string>& basePrompt,
                                        const store::Session& member, const store::TeamRecord& team,
                                        const std::optional<std::string>& contextFileRelativePath) {
  std::string text = "[Modo Equipe · " + team.name + "] Seu papel: " + memberLabel(member) +
                     (member.isOrchestrator ? " (Orquestrador)" : "") + ".";
  if (present(team.goal)) text += " Objetivo geral: " + *team.goal + ".";
  if (present(member.responsibilities)) text += "\n\nSuas responsabilidades:\n" + *member.responsibilities;
  if (contextFileRelativePath)
    text += "\n\nConsulte o arquivo `" + *contextFileRelativePath +
            "` para ver os membros conectados, providers/modelos e comandos de coordenação da equipe.";
  // A prompt made only of blanks counts as no task: an orchestrator then gets the coordination
  // instruction, and another member gets no task section at all.
  const std::string task = basePrompt ? foundation::trimWhitespace(*basePrompt) : "";
  if (!task.empty()) {
    text += "\n\nTarefa:\n" + task;
  } else if (member.isOrchestrator) {
    text +=
        "\n\nAnalise o objetivo e coordene a equipe ativamente: envie tarefas concretas aos especialistas "
        "conectados usando `team_delegate` (ou `zunta team delegate`), acompanhe a execução com "
        "`team_read_output` (ou `zunta team output`) e consolide os resultados.";
  }
  return text;
}

}  // namespace zunta::teams
