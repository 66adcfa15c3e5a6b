#include <algorithm>
#include <iostream>
#include <map>

#include "commands.h"
#include "foundation/text.h"
#include "frame.h"
#include "json_output.h"
#include "open_service.h"
#include "shared.h"
#include "store/records.h"
#include "store/session_status.h"

namespace zunta::cli {
namespace {

struct ListOptions {
  bool all = false;
  std::optional<std::string> project;
  bool json = false;
};

// Most urgent first; of equal urgency the most recent change of status first; the store's order
// (newest first) between equals. The records are large: the order is found over pointers.
template <class Record>
std::vector<Record*> mostUrgentFirst(std::vector<Record>& records) {
  std::vector<Record*> order;
  order.reserve(records.size());
  for (auto& r : records) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](const Record* a, const Record* b) {
    int ra = store::urgency(a->status), rb = store::urgency(b->status);
    if (ra != rb) return ra < rb;
    return a->statusChangedAt > b->statusChangedAt;
  });
  return order;
}

// The sessions of `all` (or only the live ones), of one project when it is given.
template <class Record>
std::vector<Record> listed(session::SessionService& service, const ListOptions& o,
                           std::vector<Record> (store::ZuntaStore::*read)(bool) const) {
  std::vector<Record> sessions = (service.store().*read)(o.all);
  if (o.project) {
    store::Project project = service.projects().findProject(*o.project);
    std::erase_if(sessions, [&](const Record& s) { return s.projectId != project.id; });
  }
  return sessions;
}

void run(const ListOptions& o) {
  auto service = openSessionService();
  try {
    if (auto unanswered = service->status().reconcile()) {
      std::cerr << "aviso: o tmux não respondeu; as sessões ficam como estavam ("
                << foundation::displayLine(*unanswered) << ")\n";
    }
  } catch (const std::exception&) {
    // a listing is still useful when a write fails
  }
  if (o.json) {
    auto sessions = listed(*service, o, &store::ZuntaStore::sessions);
    std::vector<store::Session> sorted;
    sorted.reserve(sessions.size());
    for (auto* s : mostUrgentFirst(sessions)) sorted.push_back(std::move(*s));
    std::cout << sessionsJson(sorted) << "\n";
    return;
  }
  // The table shows a few fields of each session: only those are read.
  auto sessions = listed(*service, o, &store::ZuntaStore::sessionListings);
  if (sessions.empty()) {
    if (o.all)
      std::cout << "Nenhuma sessão.\n";
    else
      std::cout << "Nenhuma sessão ativa. Crie com: zunta new \"tarefa\"  (ou veja todas com -a)\n";
    return;
  }
  const std::map<std::string, std::string> projectNames = service->store().projectNames();

  std::vector<std::vector<std::string>> rows{{"ID", "ESTADO", "HÁ", "PROJETO", "AGENTE", "NOME"}};
  rows.reserve(sessions.size() + 1);
  for (const auto* listing : mostUrgentFirst(sessions)) {
    const auto& s = *listing;
    auto project = projectNames.find(s.projectId);
    std::string agent = s.agent;
    if (s.provider) agent += "·" + *s.provider;
    std::string name = s.name;
    if (s.status == store::SessionStatus::waiting && s.statusDetail)
      name += "  ← " + foundation::graphemePrefix(*s.statusDetail, 50);
    // Names and details may come from an agent: each cell is one line without control characters.
    rows.push_back({s.shortId(), std::string(store::label(s.status)), relative(s.statusChangedAt),
                    foundation::displayLine(project == projectNames.end() ? "?" : project->second),
                    foundation::displayLine(agent), foundation::displayLine(name)});
  }
  printTable(rows);
}

}  // namespace

void addList(Command& root) {
  Command cmd = root.subcommand("ls", "Lista sessões, as mais urgentes primeiro.");
  auto o = std::make_shared<ListOptions>();
  cmd.flag("-a,--all", o->all, "Inclui sessões encerradas e paradas.");
  cmd.option("--project", o->project, "Filtra por projeto.");
  cmd.flag("--json", o->json, "Saída em JSON.");
  cmd.run([o] { run(*o); });
}

}  // namespace zunta::cli
