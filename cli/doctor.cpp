/*
 * Checks tmux, git, the configuration and the installed agents, printing the result of each as
 * soon as it is known. runDoctor gathers the outcome in one flag, so a failure of tmux or git does
 * not stop the later checks, but a configuration that cannot be loaded ends the command at once. A
 * failed check, a configuration issue or the lack of any installed agent gives exit status 1.
 */
#include <charconv>
#include <chrono>
#include <iostream>
#include <sstream>
#include <utility>

#include "commands.h"
#include "config/zunta_config.h"
#include "foundation/environment.h"
#include "foundation/executable_locator.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "foundation/text.h"
#include "frame.h"
#include "shared.h"

namespace zunta::cli {
namespace {

using Version = std::pair<long, long>;  // (major, minor): "3.10" is newer than "3.3"
constexpr Version kMinimumTmux{3, 3};
constexpr std::chrono::seconds kProbeTimeout{5};

// Empty text, or a number too large for long, counts as 0; thus "3." is read as (3, 0).
long number(std::string_view digits) {
  long value = 0;
  if (digits.empty() ||
      std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc{})
    return 0;
  return value;
}

// The last word of the version line, cut to digits and points: "tmux 3.3a" gives (3, 3), "next-3.5" (3, 5);
// no digits, or more than one point, gives (0, 0).
Version versionNumber(const std::string& text) {
  // Splitting on white space also drops a trailing newline, and empty text leaves no last word,
  // which ends as (0, 0).
  std::istringstream words(text);
  std::string word, last;
  while (words >> word) last = word;
  std::string kept;
  for (char c : last)
    if ((c >= '0' && c <= '9') || c == '.') kept += c;
  auto point = kept.find('.');
  if (kept.empty() || kept == "." ||
      (point != std::string::npos && kept.find('.', point + 1) != std::string::npos))
    return {0, 0};
  // A version without a point has minor 0: "tmux 4" gives (4, 0), which passes the minimum.
  if (point == std::string::npos) return {number(kept), 0};
  return {number(std::string_view(kept).substr(0, point)), number(std::string_view(kept).substr(point + 1))};
}

void line(bool ok, const std::string& name, const std::string& detail) {
  // Versions, paths and the configuration's texts come from outside.
  std::cout << (ok ? "ok  " : "erro") << " " << name << ": " << foundation::displayLine(detail) << "\n";
  // The next check may have to wait for another program, so this line is pushed out before it
  // starts.
  std::cout.flush();
}

bool checkTmux(foundation::ExecutableLocator& locator) {
  auto tmux = locator.locate("tmux");
  if (!tmux) {
    line(false, "tmux", "não encontrado. Instale com: " + foundation::platform::installCommand("tmux"));
    return false;
  }
  // The "?" used when no version is obtained has no digits, so it becomes (0, 0) and fails the
  // minimum.
  std::string text = locator.version(*tmux, {"-V"}, kProbeTimeout).value_or("?");
  // Pairs compare the major first: (3, 3) and (4, 0) pass, (3, 2) does not.
  bool ok = versionNumber(text) >= kMinimumTmux;
  line(ok, "tmux", text + " em " + *tmux + (ok ? "" : " (precisa 3.3 ou mais)"));
  return ok;
}

bool checkGit(foundation::ExecutableLocator& locator) {
  auto git = locator.locate("git");
  if (!git) {
    line(false, "git", "não encontrado");
    return false;
  }
  // Being found is enough for git: the version is only shown, and the path takes its place when
  // there is none.
  line(true, "git", locator.version(*git, {"--version"}, kProbeTimeout).value_or(*git));
  return true;
}

void runDoctor() {
  auto& locator = host().tools();
  bool ok = checkTmux(locator);
  // The call stands left of && so that git is checked and reported even after tmux failed.
  ok = checkGit(locator) && ok;

  config::ZuntaConfig config;
  try {
    // Loaded directly: its issues are part of this report, not warnings.
    config = config::ZuntaConfig::load(standardPaths());
  } catch (const std::exception& e) {
    line(false, "config", e.what());
    throw ExitStatus{1};
  }
  line(config.issues.empty(), "config",
       std::to_string(config.agents.size()) + " agentes, " + std::to_string(config.providers.size()) +
           " providers, " + std::to_string(config.issues.size()) + " avisos");
  for (const auto& issue : config.issues)
    std::cout << "     " << foundation::displayLine("[" + issue.section + "] " + issue.message) << "\n";
  ok = ok && config.issues.empty();

  foundation::Environment environment = host().environment();
  std::string found;
  for (const auto& agent : config.sortedAgents()) {
    if (!locator.locate(agent.executableName(environment))) continue;
    found += (found.empty() ? "" : ", ") + agent.id;
  }
  line(!found.empty(), "agentes instalados", found);
  // The agents are not part of ok, so an empty list is tested here; one installed agent is enough.
  if (!ok || found.empty()) throw ExitStatus{1};
}

}  // namespace

void addDoctor(Command& root) {
  root.subcommand("doctor", "Confere as dependências e a configuração.").run(runDoctor);
}

}  // namespace zunta::cli
