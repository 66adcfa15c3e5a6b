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
#include "table.h"

namespace zunta::cli {
namespace {

struct ListOptions {
  bool all = false;
  std::optional<std::string> project;
  bool json = false;
};

// Most urgent first; of equal urgency the most recent change of status first.
struct Urgency {
  int rank;
  store::TimePoint statusChangedAt;

  explicit Urgency(const auto& session)
      : rank(store::urgency(session.status)), statusChangedAt(session.statusChangedAt) {}
  bool before(const Urgency& other) const {
    if (rank != other.rank) return rank < other.rank;
    return statusChangedAt > other.statusChangedAt;
  }
};

// The store's order (newest first) between equals. The records are large: the order is found over
// pointers.
std::vector<store::Session*> mostUrgentFirst(std::vector<store::Session>& records) {
  std::vector<store::Session*> order;
  order.reserve(records.size());
  for (auto& r : records) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](const store::Session* a, const store::Session* b) {
    return Urgency(*a).before(Urgency(*b));
  });
  return order;
}

std::optional<std::string> projectIdOf(session::SessionService& service, const ListOptions& o) {
  if (!o.project) return std::nullopt;
  return service.projects().findProject(*o.project).id;
}

void listJson(session::SessionService& service, const ListOptions& o) {
  auto sessions = service.store().sessions(o.all);
  if (auto projectId = projectIdOf(service, o))
    std::erase_if(sessions, [&](const store::Session& s) { return s.projectId != *projectId; });
  std::vector<store::Session> sorted;
  sorted.reserve(sessions.size());
  for (auto* s : mostUrgentFirst(sessions)) sorted.push_back(std::move(*s));
  std::cout << sessionsJson(sorted) << "\n";
}

// The table reads only the fields it shows, one session at a time, into its cells.
void listTable(session::SessionService& service, const ListOptions& o) {
  const auto projectId = projectIdOf(service, o);
  std::map<std::string, std::string, std::less<>> projectNames;
  Table table;
  for (const char* header : {"ID", "ESTADO", "HÁ", "PROJETO", "AGENTE", "NOME"}) table.add(header);
  table.endRow();
  struct Order {
    Urgency urgency;
    store::TimePoint createdAt;
  };
  std::vector<Order> order;
  const auto now = std::chrono::system_clock::now();
  std::string joined;
  auto addRow = [&](const store::SessionListing& s) {
    if (projectId && s.projectId != *projectId) return;
    order.push_back({Urgency(s), s.createdAt});
    auto project = projectNames.find(s.projectId);
    table.add(s.shortId());
    table.add(store::label(s.status));
    table.add(relative(s.statusChangedAt, now));
    table.add(project == projectNames.end() ? "?" : project->second);
    // Names and details may come from an agent: each cell is one line without control characters.
    if (s.provider) {
      joined.assign(s.agent).append("·").append(*s.provider);
      table.addDisplayLine(joined);
    } else {
      table.addDisplayLine(s.agent);
    }
    if (s.status == store::SessionStatus::waiting && s.statusDetail) {
      joined.assign(s.name).append("  ← ").append(foundation::graphemePrefix(*s.statusDetail, 50));
      table.addDisplayLine(joined);
    } else {
      table.addDisplayLine(s.name);
    }
    table.endRow();
  };
  // One snapshot for the projects and their sessions.
  service.store().read([&](store::ReadTransaction& tx) {
    // Each project's name is made safe for the terminal once, not once a row.
    for (const auto& [id, name] : tx.projectNames()) projectNames.emplace(id, foundation::displayLine(name));
    // Room for every row at once: growing the table row by row would copy it over and over.
    constexpr std::size_t typicalRowBytes = 64;
    const std::size_t count = tx.sessionCount(o.all);
    table.reserve(count + 1, 6, (count + 1) * typicalRowBytes);
    order.reserve(count);
    tx.forEachSessionListing(o.all, addRow);
  });
  if (order.empty()) {
    if (o.all)
      std::cout << "Nenhuma sessão.\n";
    else
      std::cout << "Nenhuma sessão ativa. Crie com: zunta new \"tarefa\"  (ou veja todas com -a)\n";
    return;
  }
  // The store's order is the latest inserted first: newest first between equals.
  table.sortRows([&](std::size_t a, std::size_t b) {
    if (order[a].urgency.before(order[b].urgency)) return true;
    if (order[b].urgency.before(order[a].urgency)) return false;
    return order[a].createdAt > order[b].createdAt;
  });
  table.print();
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
  if (o.json)
    listJson(*service, o);
  else
    listTable(*service, o);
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
