#include "session_table.h"

#include <array>
#include <map>

#include "foundation/text.h"
#include "session/session_service.h"
#include "shared.h"
#include "store/session_views.h"
#include "store/zunta_store.h"
#include "table.h"

namespace zunta::cli {
namespace {

// A text as the terminal shows it, with its length in characters.
struct Shown {
  std::string text;
  std::size_t length;
};

// The table is filled one session at a time, as the store reads them, with only the fields it
// shows; what is the same for many rows (a project's name, a status's label) is measured once.
class SessionRows {
 public:
  SessionRows(store::ReadTransaction& tx, bool all, const std::optional<std::string>& projectId)
      : projectId_(projectId), now_(std::chrono::system_clock::now()) {
    for (const auto& [id, name] : tx.projectNames()) {
      std::string text = foundation::displayLine(name);
      const std::size_t length = foundation::graphemeCount(text);
      projects_.emplace(id, Shown{std::move(text), length});
    }
    for (auto status : store::allSessionStatuses)
      labelLengths_[static_cast<std::size_t>(status)] = foundation::graphemeCount(store::label(status));
    for (const char* header : {"ID", "ESTADO", "HÁ", "PROJETO", "AGENTE", "NOME"}) table_.add(header);
    table_.endRow();
    // Room for every row at once: growing the table row by row would copy it over and over.
    constexpr std::size_t typicalRowBytes = 64;
    const std::size_t count = tx.sessionCount(all);
    table_.reserve(count + 1, 6, (count + 1) * typicalRowBytes);
    order_.reserve(count);
  }

  void add(const store::SessionListing& s) {
    if (projectId_ && s.projectId != *projectId_) return;
    order_.push_back({Urgency(s), s.createdAt});
    table_.add(s.shortId());
    table_.add(store::label(s.status), labelLengths_[static_cast<std::size_t>(s.status)]);
    const std::string age = relative(s.statusChangedAt, now_);
    table_.add(age, age.size());  // digits and a unit
    auto project = projects_.find(s.projectId);
    const Shown& shown = project == projects_.end() ? unknownProject_ : project->second;
    table_.add(shown.text, shown.length);
    // Names and details may come from an agent: each cell is one line without control characters.
    if (s.provider) {
      joined_.assign(s.agent).append("·").append(*s.provider);
      table_.addDisplayLine(joined_);
    } else {
      table_.addDisplayLine(s.agent);
    }
    if (s.status == store::SessionStatus::waiting && s.statusDetail) {
      joined_.assign(s.name).append("  ← ").append(foundation::graphemePrefix(*s.statusDetail, 50));
      table_.addDisplayLine(joined_);
    } else {
      table_.addDisplayLine(s.name);
    }
    table_.endRow();
  }

  bool empty() const { return order_.empty(); }

  // The store reads the latest inserted first: newest first between equals.
  std::string text() {
    table_.sortRows([&](std::size_t a, std::size_t b) {
      if (order_[a].urgency.before(order_[b].urgency)) return true;
      if (order_[b].urgency.before(order_[a].urgency)) return false;
      return order_[a].createdAt > order_[b].createdAt;
    });
    return table_.text();
  }

 private:
  struct Order {
    Urgency urgency;
    store::TimePoint createdAt;
  };

  const std::optional<std::string>& projectId_;
  const std::chrono::system_clock::time_point now_;
  std::map<std::string, Shown, std::less<>> projects_;
  const Shown unknownProject_{"?", 1};
  std::array<std::size_t, store::allSessionStatuses.size()> labelLengths_{};
  Table table_;
  std::vector<Order> order_;
  std::string joined_;
};

}  // namespace

std::string sessionTable(session::SessionService& service, bool all,
                         const std::optional<std::string>& projectId) {
  std::optional<SessionRows> rows;
  // One snapshot for the projects and their sessions.
  service.store().read([&](store::ReadTransaction& tx) {
    rows.emplace(tx, all, projectId);
    tx.forEachSessionListing(all, [&](const store::SessionListing& s) { rows->add(s); });
  });
  if (!rows->empty()) return rows->text();
  if (all) return "Nenhuma sessão.\n";
  return "Nenhuma sessão ativa. Crie com: zunta new \"tarefa\"  (ou veja todas com -a)\n";
}

}  // namespace zunta::cli
