#pragma once
// Registration of every command of the root, one function per command file, in help order (root.cpp
// calls them).
#include "command.h"

namespace zunta::cli {

void addNew(Command& root);
void addList(Command& root);
void addAttach(Command& root);
void addMsg(Command& root);
void addStop(Command& root);
void addResume(Command& root);
void addSwap(Command& root);
void addRemove(Command& root);
void addSeen(Command& root);
void addLog(Command& root);
void addTeam(Command& root);
void addProjects(Command& root);
void addImport(Command& root);
void addUsage(Command& root);
void addReport(Command& root);
void addAgents(Command& root);
void addProviders(Command& root);
void addCompressors(Command& root);
void addThemes(Command& root);
void addMcp(Command& root);
void addPlan(Command& root);
void addSecret(Command& root);
void addConfig(Command& root);
void addDoctor(Command& root);
void addRun(Command& root);
void addHook(Command& root);
void addMcpBridge(Command& root);

}  // namespace zunta::cli
