// One import: read the backup, list Quov's running tmux sessions and look at the sessions' folders, then
// write everything in one transaction.
#include "foundation/change_notifier.h"
#include "foundation/executable_locator.h"
#include "foundation/platform.h"
#include "foundation/standard_path.h"
#include "foundation/tmux.h"
#include "store/importer_rows.h"

namespace zunta::store {

namespace {

// Taken once, before the transaction: a tmux session that starts or ends meanwhile is judged by this.
std::set<std::string> quovSessionsRunning(const foundation::Host& host) {
  std::set<std::string> live;
  auto tmux = host.tools().locate("tmux");
  if (!tmux) return live;
  for (auto& name : foundation::Tmux(*tmux, foundation::Tmux::defaultServer, host).listSessions())
    if (name.starts_with("quov-")) live.insert(std::move(name));
  return live;
}

}  // namespace

QuovImporter::Report QuovImporter::run(const std::filesystem::path& backup, bool dryRun,
                                       bool sessionsOnly) const {
  Report report;
  report.backup = std::filesystem::absolute(backup).lexically_normal().string();
  const Backup tables = readBackup(backup, sessionsOnly);
  std::set<std::string> live = quovSessionsRunning(host_);
  const std::string home = foundation::standardPath(foundation::platform::homeDirectory(host_.environment()));
  auto folders = inspectFolders(tables.sessions, home, host_);
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  try {
    store_.write([&](WriteTransaction& tx) {
      ImportWork work{.tx = tx,
                      .report = report,
                      .now = now,
                      .home = home,
                      .live = std::move(live),
                      .folders = std::move(folders)};
      importProjects(work, tables.projects);
      importSessions(work, tables.sessions);
      importCostRecords(work, tables.costRecords);
      importPullRequests(work, tables.pullRequests);
      if (dryRun) throw DryRun{};
    });
  } catch (const DryRun&) {
    return report;  // rolled back: what an import would do, with nothing written
  }
  foundation::ChangeNotifier::post(foundation::ChangeNotifier::sessionBusAddress(host_.environment()));
  return report;
}

}  // namespace zunta::store
