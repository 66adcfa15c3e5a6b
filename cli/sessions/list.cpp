#include <algorithm>
#include <iostream>
#include <map>

#include "commands.h"
#include "foundation/executable_locator.h"
#include "foundation/text.h"
#include "foundation/tmux.h"
#include "frame.h"
#include "json_output.h"
#include "open_service.h"
#include "session/project_resolver.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "session_table.h"
#include "shared.h"
#include "store/project_record.h"
#include "store/record_types.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::cli {
namespace {

struct ListOptions {
  bool all = false;
  std::optional<std::string> project;
  bool json = false;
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

std::string listJson(session::SessionService& service, const ListOptions& o) {
  auto sessions = service.store().sessions(o.all);
  if (auto projectId = projectIdOf(service, o))
    std::erase_if(sessions, [&](const store::Session& s) { return s.projectId != *projectId; });
  std::vector<store::Session> sorted;
  sorted.reserve(sessions.size());
  for (auto* s : mostUrgentFirst(sessions)) sorted.push_back(std::move(*s));
  return sessionsJson(sorted) + "\n";
}

std::string listing(session::SessionService& service, const ListOptions& o) {
  return o.json ? listJson(service, o) : sessionTable(service, o.all, projectIdOf(service, o));
}

void run(const ListOptions& o) {
  // zunta's tmux server, when one runs, is asked while the store opens: the listing nearly always
  // needs its answer, and tmux's start is most of the listing's time.
  std::map<std::string, session::SessionStatusMachine::ServerQuestion> asked;
  const std::string socket = foundation::Tmux::socketPath(host(), foundation::Tmux::zuntaServer);
  if (foundation::Tmux::listens(socket)) {
    const session::SessionTools tools(host());
    asked.emplace(socket,
                  session::SessionStatusMachine::ServerQuestion(tools, foundation::Tmux::zuntaServer));
  }
  auto service = openSessionService();
  // The listing is made while tmux answers the reconciliation, and made again only when that
  // stopped a session (or failed, or the first one failed: it then shows its error).
  std::optional<std::string> text;
  bool current = false;
  try {
    auto reconciled = service->status().reconcile(
        [&] {
          try {
            text = listing(*service, o);
          } catch (const std::exception&) {
            text.reset();
          }
        },
        std::move(asked));
    if (reconciled.unanswered) {
      warn("o tmux não respondeu; as sessões ficam como estavam (" + *reconciled.unanswered + ")");
    }
    for (const auto& unseen : reconciled.unseen) {
      std::cerr << "aviso: o servidor tmux em " << foundation::displayLine(unseen)
                << " não está visível daqui; as sessões dele ficam como estavam\n";
    }
    current = reconciled.stopped == 0 && reconciled.mended == 0;
  } catch (const std::exception&) {
    // a listing is still useful when a write fails
  }
  if (!text || !current) text = listing(*service, o);
  std::cout << *text;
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
