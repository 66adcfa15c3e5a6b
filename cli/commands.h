#pragma once
// Registration of every command of the root, one function per command file, in help order.
namespace CLI {
class App;
}

namespace zunta::cli {

void addNew(CLI::App& root);
void addList(CLI::App& root);
void addAttach(CLI::App& root);
void addMsg(CLI::App& root);
void addStop(CLI::App& root);
void addResume(CLI::App& root);
void addSwap(CLI::App& root);
void addRemove(CLI::App& root);
void addSeen(CLI::App& root);
void addLog(CLI::App& root);
void addTeam(CLI::App& root);
void addProjects(CLI::App& root);
void addImport(CLI::App& root);
void addUsage(CLI::App& root);
void addReport(CLI::App& root);
void addAgents(CLI::App& root);
void addProviders(CLI::App& root);
void addCompressors(CLI::App& root);
void addThemes(CLI::App& root);
void addMcp(CLI::App& root);
void addPlan(CLI::App& root);
void addSecret(CLI::App& root);
void addConfig(CLI::App& root);
void addDoctor(CLI::App& root);
void addRun(CLI::App& root);
void addHook(CLI::App& root);
void addMcpBridge(CLI::App& root);

}  // namespace zunta::cli
