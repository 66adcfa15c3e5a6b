#include <fmt/format.h>

#include "store/importer.h"

namespace zunta::store {

std::string QuovImporter::Report::description() const {
  std::string text = fmt::format(
      "backup: {}\nprojetos: {} novos, {} atualizados\nsessões: {} novas, {} atualizadas, {} rodando agora "
      "(adotadas)\ncusto: {} registros novos\nPRs: {}",
      backup, projectsNew, projectsUpdated, sessionsNew, sessionsUpdated, sessionsAdopted, usageNew,
      pullRequests);
  if (skipped.empty()) return text;
  std::string shown;
  for (size_t i = 0; i < skipped.size() && i < 3; ++i) shown += (i == 0 ? "" : "; ") + skipped[i];
  if (skipped.size() > 3) shown += "; ...";
  return text + fmt::format("\nignorados: {} ({})", skipped.size(), shown);
}

}  // namespace zunta::store
