#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <vector>

#include "commands.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "foundation/user_locale.h"
#include "shared.h"
#include "store/event_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::cli {
namespace {

constexpr std::size_t kKindWidth = 14;

// "dd/MM HH:mm:ss" in the user's time zone; the pattern alone fixes the layout.
class EventClock {
 public:
  EventClock() {
    UErrorCode status = U_ZERO_ERROR;
    format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("dd/MM HH:mm:ss"),
                                                      foundation::userLocale(host().environment(), "LC_TIME"),
                                                      status);
    if (U_FAILURE(status)) format_.reset();
  }

  std::string text(store::TimePoint at) const {
    if (!format_) return {};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    icu::UnicodeString formatted;
    format_->format(static_cast<UDate>(ms), formatted);
    std::string out;
    formatted.toUTF8String(out);
    return out;
  }

 private:
  std::unique_ptr<icu::SimpleDateFormat> format_;
};

// Exactly `width` characters: cut, or padded with blanks on the right.
std::string fitted(const std::string& kind, std::size_t width) {
  std::string out = foundation::graphemePrefix(kind, width);
  out.append(width - std::min(width, foundation::graphemeCount(out)), ' ');
  return out;
}

// A detail as it was recorded, its lines kept: each one cleaned, the ones after the first set under
// the first at `column`.
std::string detailLines(const std::string& detail, std::size_t column) {
  std::string out;
  const std::vector<std::string> lines = foundation::splitLines(detail);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n";
    if (i > 0 && !lines[i].empty()) out.append(column, ' ');
    out += foundation::displayLine(lines[i]);
  }
  return out;
}

void run(const std::string& reference) {
  loadConfig();
  store::ZuntaStore store = store::ZuntaStore::open(standardPaths());
  const store::Session session = store.findSession(reference);
  const EventClock clock;
  for (const store::SessionEvent& event : store.events(session.id)) {
    // Kinds and details may come from an agent: no control characters; a kind stays on its line.
    std::string line =
        clock.text(event.at) + "  " + fitted(foundation::displayLine(event.kind), kKindWidth) + " ";
    if (event.status) line += store::label(*event.status);
    if (event.detail) {
      line += "  ";
      line += detailLines(*event.detail, foundation::graphemeCount(line));
    }
    std::cout << line << "\n";
  }
}

}  // namespace

void addLog(Command& root) {
  Command cmd = root.subcommand("log", "Histórico de estados de uma sessão.");
  auto reference = std::make_shared<std::string>();
  cmd.option("session", *reference).required();
  cmd.run([reference] { run(*reference); });
}

}  // namespace zunta::cli
