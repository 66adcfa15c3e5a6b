#include <filesystem>
#include <iostream>

#include "commands.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"
#include "frame.h"
#include "shared.h"
#include "store/importer.h"
#include "store/zunta_store.h"

namespace zunta::cli {
namespace {

struct QuovOptions {
  std::optional<std::string> backup;
  bool dryRun = false;
  bool sessionsOnly = false;
};

// The newest backup of Quov's own folder; a user without that folder is told where to point instead.
std::filesystem::path defaultBackup() {
  const auto folder = store::QuovImporter::defaultBackupDir();
  std::error_code error;
  if (!std::filesystem::exists(folder, error))
    throw foundation::ZuntaError::notFound("pasta de backups do Quov em " + folder.string() +
                                           " (indique o arquivo com --backup <arquivo>)");
  return store::QuovImporter::latestBackup(folder);
}

void importQuov(const QuovOptions& o) {
  // opened (and migrated) before the backup is looked for, also for a dry run
  store::ZuntaStore store(standardPaths());
  const std::filesystem::path backup = o.backup ? std::filesystem::path(*o.backup) : defaultBackup();
  const auto report = store::QuovImporter(store, host()).run(backup, o.dryRun, o.sessionsOnly);
  // Paths and ids of the backup are data: each line shown as one display line.
  for (const std::string& line : foundation::splitLines(report.description()))
    std::cout << foundation::displayLine(line) << "\n";
  if (o.dryRun) std::cout << "(simulação: nada foi gravado)\n";
}

}  // namespace

void addImport(Command& root) {
  Command group = root.group("import", "Importa dados de outras ferramentas.");
  Command quov = group.subcommand(
      "quov", "Importa projetos, sessões, custos e PRs do Quov (lê o backup JSON, não altera o Quov).");
  auto o = std::make_shared<QuovOptions>();
  quov.option("--backup", o->backup, "Arquivo de backup (padrão: o mais recente).");
  quov.flag("--dry-run", o->dryRun, "Mostra o que entraria, sem gravar.");
  quov.flag("--so-sessoes", o->sessionsOnly, "Importa só projetos e sessões, sem custos nem PRs.");
  quov.run([o] { importQuov(*o); });
}

}  // namespace zunta::cli
