#pragma once
// The subcommands of `zunta team`, one registration per command file, in help order (team.cpp calls them).
#include "command.h"

namespace zunta::cli {

void addTeamNew(Command& team);
void addTeamList(Command& team);  // also what `zunta team` alone runs
void addTeamShow(Command& team);
void addTeamTemplates(Command& team);

}  // namespace zunta::cli
