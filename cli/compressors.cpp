
/*
 * Lists the configured compressors in a table that tells whether the program of each can be
 * located and, if not, how to install it. Each compressor becomes one row of text, and the table
 * is printed once all rows are gathered.
 */
#include "commands.h"
#include "config/zunta_config.h"
#include "foundation/executable_locator.h"
#include "shared.h"

namespace zunta::cli {
namespace {

void runCompressors() {
  config::ZuntaConfig config = loadConfig();
  auto& locator = host().tools();
  std::vector<std::vector<std::string>> rows{{"ID", "NOME", "AGENTES", "INSTALADO"}};
  for (const auto& compressor : config.sortedCompressors()) {
    std::string agents;
    for (const auto& agent : compressor.supportedAgents()) agents += (agents.empty() ? "" : ",") + agent;
    // The program as written: its first blank-separated word, environment references not expanded.
    std::string program = compressor.cmd.substr(0, compressor.cmd.find(' '));
    // A cmd that starts with a blank has an empty first word; the whole text is then looked up
    // instead.
    if (program.empty()) program = compressor.cmd;
    // An entry without install text points to the documentation.
    std::string installed =
        locator.locate(program) ? "sim" : "não: " + compressor.install.value_or("veja a documentação");
    rows.push_back({compressor.id, compressor.name, agents, installed});
  }
  printTable(rows);
}

}  // namespace

void addCompressors(Command& root) {
  Command command =
      root.subcommand("compressors", "Lista os compressores (opcionais) e se estão instalados.");
  command.footer(
      "Um compressor é um proxy local que encolhe o que o agente manda ao modelo. Só entra na sessão criada "
      "com "
      "--compressor.");
  command.run(runCompressors);
}

}  // namespace zunta::cli
