#pragma once
// The subcommands of `zunta team`, one registration per command file, in help order (team.cpp calls them).
#include "command.h"

namespace zunta::cli {

void addTeamNew(Command& team);
void addTeamList(Command& team);  // also what `zunta team` alone runs
void addTeamShow(Command& team);
void addTeamTemplates(Command& team);
void addTeamAdd(Command& team);
void addTeamConnect(Command& team);
void addTeamDisconnect(Command& team);
void addTeamDelegate(Command& team);
void addTeamOutput(Command& team);
void addTeamStart(Command& team);
void addTeamStop(Command& team);
void addTeamRemove(Command& team);

}  // namespace zunta::cli
