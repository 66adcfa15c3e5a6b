#pragma once
// The figures bench_side_by_side prints, each measured in `rounds` turns.
#include "fixtures.h"
#include "foundation/environment.h"

namespace zunta::bench {

// `zunta --version` against an empty C program.
void startFigures(int rounds, const foundation::Environment& env);
// `zunta hook working` against a C program committing the same, also with a session bus.
void hookFigures(int rounds, const Scratch& scratch);
// `zunta ls -a` over 1,000 sessions against `zunta --version`, under a login profile that sleeps.
void listFigures(int rounds, const Scratch& scratch);
// `zunta new` against `git worktree add` and `tmux new-session` of the same folder.
void newFigures(int rounds);
// `zunta usage --conversation` over a long transcript, in MB/s.
void usageFigures(int rounds);
// `zunta usage --conversation` over a 47 MB transcript against ccusage's report of the same file.
void usageAgainstCcusage(int rounds);

}  // namespace zunta::bench
