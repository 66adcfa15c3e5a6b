/*
 * Chooses an executable path by trying candidates in turn and returning the first that fits, so
 * the order of the checks is the order of precedence.
 */
#include "foundation/zunta_cli.h"

#include "foundation/executable_locator.h"

namespace zunta::foundation {

std::string ZuntaCLI::path(const Environment& environment,
                           const std::optional<std::filesystem::path>& running, ExecutableLocator& locator) {
  if (auto given = nonEmpty(environment, "ZUNTA_CLI")) return *given;
  if (running) {
    const auto folder = running->parent_path();
    if (auto cli = (folder / "zunta-cli").string(); ExecutableLocator::isExecutableFile(cli)) return cli;
    const auto name = running->filename().string();
    if (name == "zunta" || name == "zunta-cli") return running->string();
    if (auto zunta = (folder / "zunta").string(); ExecutableLocator::isExecutableFile(zunta)) return zunta;
  }
  // Reached when no running path is given or neither it nor its neighbours fit.
  if (auto found = locator.locate("zunta")) return *found;
  return "zunta";
}

}  // namespace zunta::foundation
