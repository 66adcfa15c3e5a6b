/*
 * Turns the counters of one import into a Portuguese summary: the fixed lines come first, then a
 * line each for skipped rows, values left out and texts cut, when there are some.
 */
#include <fmt/format.h>

#include "store/importer.h"

namespace zunta::store {

std::string QuovImporter::Report::description() const {
  std::string text = fmt::format(
      "backup: {}\nprojetos: {} novos, {} atualizados\nsessões: {} novas, {} atualizadas, {} rodando agora "
      "(adotadas)\ncusto: {} registros novos\nPRs: {}",
      backup, projectsNew, projectsUpdated, sessionsNew, sessionsUpdated, sessionsAdopted, usageNew,
      pullRequests);
  if (!skipped.empty()) {
    std::string shown;
    // Five skipped rows show as the total 5 and "a; b; c; ...".
    for (size_t i = 0; i < skipped.size() && i < 3; ++i) shown += (i == 0 ? "" : "; ") + skipped[i];
    if (skipped.size() > 3) shown += "; ...";
    text += fmt::format("\nignorados: {} ({})", skipped.size(), shown);
  }
  if (valuesOutOfRange > 0)
    text += fmt::format("\nvalores fora do alcance, deixados de fora: {}", valuesOutOfRange);
  if (textsCut > 0) text += fmt::format("\ntextos cortados no tamanho do campo: {}", textsCut);
  return text;
}

}  // namespace zunta::store
